#pragma once
// The small window shown while files are copied to or from the PSP: the file in progress, the bytes
// done of all, a bar and Cancel. The copy runs on a worker thread, so the window keeps painting;
// Cancel (or closing the window) stops it between or inside files and no partial file stays.
#include "FileCopyJob.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class CCopyProgressDlg : public QDialog {
    Q_OBJECT
public:
    CCopyProgressDlg(kvc::devices::CopyRequest request, const QString& caption, QWidget* parent = nullptr);

    // Copies with the window shown modally until the copy ends; returns how it ended.
    static kvc::devices::CopyResult Run(kvc::devices::CopyRequest request, const QString& caption,
                                        QWidget* parent);

    const kvc::devices::CopyResult& Result() const { return m_job.Result(); }
    void Cancel();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override; // Escape and the window's close request: cancel, then close on the end

private:
    void ShowProgress(const kvc::devices::CopyProgress& progress);

    kvc::devices::FileCopyJob m_job;
    QLabel* m_file = nullptr;
    QLabel* m_bytes = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
};

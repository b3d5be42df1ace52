#pragma once
// The progress window of a recording and of its finishing step. It is modeless and belongs to
// the screen that opened it, which stays disabled while it is shown. Cancel (and the window's
// close request) never closes it: it asks the owner screen to stop, and the engine closes the
// window once the run is over. One exists per process at most.
#include <QDialog>

class QCheckBox;
class QLabel;
class QProgressBar;

class CProgressDlg : public QDialog {
    Q_OBJECT
public:
    enum ProgressMode { RecordingMode = 3, FinishingMode = 4 };

    // Replaces an open progress window with a new one over owner, titled caption, in recording
    // mode; disables the owner while it is shown.
    static CProgressDlg* Open(QWidget* owner, const QString& caption);
    // Closes the open window and enables its owner again; nothing when none is open.
    static void Close();
    // The open window, or null.
    static CProgressDlg* Current();

    // The finishing step's progress: switches to finishing mode. Ignored without a window.
    static void SetFinishingProgress(int percent);
    // A recording's progress, from the screens' time handler. Ignored without a window.
    static void SetRecordingProgress(int percent, const QString& text);

    ProgressMode Mode() const { return m_mode; }
    QString Text() const;
    int BarPosition() const;
    // The percent the bar shows as text.
    QString BarText() const;
    // Whether "Shutoff preview video" is checked.
    bool PreviewShutOff() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape: the same as Cancel.
    void reject() override;

private:
    explicit CProgressDlg(QWidget* owner);
    void SetProgress(int percent, const QString& text);
    void AskOwnerToCancel();
    void TogglePreview();

    ProgressMode m_mode = RecordingMode;
    QLabel* m_text = nullptr;
    QProgressBar* m_bar = nullptr;
    QCheckBox* m_preview = nullptr;
};

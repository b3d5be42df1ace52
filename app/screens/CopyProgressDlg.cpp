/*
 * Runs one FileCopyJob behind a modal dialog. Run builds the dialog and exec shows it; showEvent
 * starts the job only once the window is being shown. The job's Progress signal updates the labels
 * and the bar, and Finished accepts the dialog, which ends exec so that Run can return the job's
 * Result. Cancel and reject only ask the job to stop, and the window stays open until Finished
 * arrives.
 */
#include "CopyProgressDlg.h"

#include "AppLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

CCopyProgressDlg::CCopyProgressDlg(kvc::devices::CopyRequest request, const QString& caption, QWidget* parent)
    : QDialog(parent), m_job(std::move(request)) {
    setObjectName(QStringLiteral("copyProgress"));
    kvc::SetWindowSkin(*this, kvc::WindowSkin::GenDialog);
    setWindowTitle(caption);
    setModal(true);

    m_file = new QLabel(tr("Preparing..."), this);
    m_file->setObjectName(QStringLiteral("copyFile"));
    m_file->setToolTip(tr("The file being copied"));
    m_file->setMinimumWidth(360);
    m_file->setTextFormat(Qt::PlainText);
    m_bytes = new QLabel(this);
    m_bytes->setObjectName(QStringLiteral("copyBytes"));
    m_bytes->setProperty("kvcRole", QStringLiteral("secondary"));
    m_bytes->setToolTip(tr("How much of the selected files has been copied"));
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("copyBar"));
    // The range 0 to 1000 gives steps of a tenth of a percent while keeping the bar's int values
    // small, whatever the byte counts.
    m_bar->setRange(0, 1000);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_bar->setToolTip(m_bytes->toolTip());
    m_cancel = new QPushButton(tr("&Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("copyCancel"));
    m_cancel->setToolTip(tr("Stop copying; the file in progress is removed, finished files stay (Esc)"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_file);
    layout->addWidget(m_bar);
    layout->addWidget(m_bytes);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    // Fixes the height at the laid-out size, so only the width can change.
    setFixedHeight(sizeHint().height());

    connect(m_cancel, &QPushButton::clicked, this, &CCopyProgressDlg::Cancel);
    connect(&m_job, &kvc::devices::FileCopyJob::Progress, this, &CCopyProgressDlg::ShowProgress);
    connect(&m_job, &kvc::devices::FileCopyJob::Finished, this, &QDialog::accept);
}

kvc::devices::CopyResult CCopyProgressDlg::Run(kvc::devices::CopyRequest request, const QString& caption,
                                               QWidget* parent) {
    CCopyProgressDlg dialog(std::move(request), caption, parent);
    dialog.exec();
    return dialog.Result();
}

void CCopyProgressDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Started after the base handler, so the window is already being shown when the first Progress
    // arrives.
    m_job.Start();
}

void CCopyProgressDlg::Cancel() {
    m_job.Cancel();
    // Disabling the button blocks a second cancel, and ShowProgress checks it so that
    // "Cancelling..." is not replaced by file names.
    m_cancel->setEnabled(false);
    m_file->setText(tr("Cancelling..."));
}

void CCopyProgressDlg::reject() {
    // The window closes once the worker has removed its partial file.
    if (m_job.Running())
        Cancel();
    else
        QDialog::reject();
}

void CCopyProgressDlg::ShowProgress(const kvc::devices::CopyProgress& progress) {
    // The file text changes only while the job runs and has not been cancelled; the byte counts
    // and the bar keep updating.
    if (m_job.Running() && m_cancel->isEnabled())
        m_file->setText(tr("Copying \"%1\" (%2 of %3)")
                            .arg(progress.fileName)
                            .arg(progress.fileIndex + 1)
                            .arg(progress.fileCount));
    m_bytes->setText(tr("%1 of %2")
                         .arg(kvc::devices::ByteSizeText(progress.totalDone),
                              kvc::devices::ByteSizeText(progress.totalBytes)));
    // Zero total bytes shows a full bar instead of dividing by zero. Otherwise the division is
    // done in double before the cast: 250 of 1000 bytes gives 250, and 3 GB of 4 GB gives 750.
    m_bar->setValue(progress.totalBytes == 0
                        ? 1000
                        : int(1000.0 * double(progress.totalDone) / double(progress.totalBytes)));
}

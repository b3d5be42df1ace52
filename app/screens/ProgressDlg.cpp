#include "ProgressDlg.h"

#include "AppSettings.h"
#include "ConversionRun.h"
#include "MessageBus.h"
#include "OwnerLock.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// GUI thread.
kvc::OwnedWindowSlot<CProgressDlg> g_progress;

constexpr int kBarMinimum = 1;
constexpr int kBarMaximum = 100;

} // namespace

CProgressDlg::CProgressDlg(QWidget* owner) : QDialog(owner, Qt::Dialog) {
    m_text = new QLabel(this);
    m_text->setMinimumWidth(360);
    m_bar = new QProgressBar(this);
    m_bar->setRange(kBarMinimum, kBarMaximum);
    m_bar->setValue(kBarMinimum);
    m_bar->setFormat(QStringLiteral("0%"));
    m_bar->setTextVisible(true);
    m_preview = new QCheckBox(
        QStringLiteral("Shutoff preview video, check this setting will speed up ripping engine"), this);
    // Checked means the preview is off.
    m_preview->setChecked(g_settings.displayVideoWhenConvert == 0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    layout->addWidget(m_preview);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &CProgressDlg::AskOwnerToCancel);
    connect(m_preview, &QCheckBox::clicked, this, &CProgressDlg::TogglePreview);
}

CProgressDlg* CProgressDlg::Open(QWidget* owner, const QString& caption) {
    if (!owner) {
        g_progress.Close();
        return nullptr;
    }
    auto* dialog = new CProgressDlg(owner);
    dialog->setWindowTitle(caption);
    return g_progress.Show(dialog);
}

void CProgressDlg::Close() {
    g_progress.Close();
}

CProgressDlg* CProgressDlg::Current() {
    return g_progress.Current();
}

void CProgressDlg::SetFinishingProgress(int percent) {
    if (CProgressDlg* dialog = Current()) {
        dialog->m_mode = FinishingMode;
        dialog->SetProgress(percent, QStringLiteral("Remuxing output file, Please wait!"));
    }
}

void CProgressDlg::SetRecordingProgress(int percent, const QString& text) {
    if (CProgressDlg* dialog = Current())
        dialog->SetProgress(percent, text);
}

QString CProgressDlg::Text() const {
    return m_text->text();
}

int CProgressDlg::BarPosition() const {
    return m_bar->value();
}

QString CProgressDlg::BarText() const {
    return m_bar->text();
}

bool CProgressDlg::PreviewShutOff() const {
    return m_preview->isChecked();
}

void CProgressDlg::closeEvent(QCloseEvent* event) {
    // The window stays until the engine closes it; the request only asks the owner to stop.
    event->ignore();
    AskOwnerToCancel();
}

void CProgressDlg::reject() {
    AskOwnerToCancel();
}

void CProgressDlg::SetProgress(int percent, const QString& text) {
    percent = std::clamp(percent, 0, kBarMaximum);
    // Below the range a progress bar would show nothing at all: 0 is its lowest position.
    m_bar->setValue(std::max(percent, kBarMinimum));
    // The bar's own percent counts from the range's start; the user reads the engine's.
    m_bar->setFormat(QStringLiteral("%1%").arg(percent));
    m_text->setText(text);
}

void CProgressDlg::AskOwnerToCancel() {
    const int message = m_mode == FinishingMode ? kvc::msg::CancelRemuxQuery : kvc::msg::CancelRecordQuery;
    kvc::SendAppMessage(parentWidget(), message);
}

void CProgressDlg::TogglePreview() {
    const bool wasOff = g_settings.displayVideoWhenConvert == 0;
    g_settings.displayVideoWhenConvert = wasOff ? 1 : 0;
    // The run in progress follows the choice at once, not only the next one.
    kvc::engine::ActiveRun().preview = g_settings.displayVideoWhenConvert != 0;
    m_preview->setChecked(g_settings.displayVideoWhenConvert == 0);
}

#include "LoadingDlg.h"

#include "WindowPlacement.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

// GUI thread; cleared by Qt when the notice or its screen is destroyed.
QPointer<CLoadingDlg> g_loading;

} // namespace

CLoadingDlg::CLoadingDlg(QWidget* screen)
    : QWidget(screen, Qt::Tool | Qt::FramelessWindowHint), m_screen(screen) {
    auto* text = new QLabel(QStringLiteral("Loading media files,please wait..."), this);
    text->setObjectName(QStringLiteral("loadingText"));
    text->setAlignment(Qt::AlignCenter);
    // A bar without a range is the style's busy indicator: it moves as long as events flow.
    auto* busy = new QProgressBar(this);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->addWidget(text);
    layout->addWidget(busy);
}

CLoadingDlg* CLoadingDlg::Open(QWidget* screen) {
    Close();
    if (!screen)
        return nullptr;
    auto* notice = new CLoadingDlg(screen);
    screen->setEnabled(false);
    // Disabling the screen disables its child windows too; the notice keeps its normal look.
    notice->setEnabled(true);
    notice->adjustSize();
    kvc::CentreOver(notice, screen);
    g_loading = notice;
    notice->show();
    // The window frame is known only once shown: centre again with it.
    kvc::CentreOver(notice, screen);
    return notice;
}

void CLoadingDlg::Close() {
    CLoadingDlg* notice = g_loading.data();
    if (!notice)
        return;
    g_loading.clear();
    if (notice->m_screen)
        notice->m_screen->setEnabled(true);
    notice->hide();
    notice->deleteLater();
}

CLoadingDlg* CLoadingDlg::Current() {
    return g_loading.data();
}

QString CLoadingDlg::Text() const {
    const auto* text = findChild<QLabel*>(QStringLiteral("loadingText"));
    return text ? text->text() : QString();
}

void CLoadingDlg::paintEvent(QPaintEvent*) {
    // Without a frame the notice needs its own edge to stand out from the screen below.
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

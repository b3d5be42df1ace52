#include "LoadingDlg.h"

#include "OwnerLock.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

// GUI thread.
kvc::OwnedWindowSlot<CLoadingDlg> g_loading;

} // namespace

CLoadingDlg::CLoadingDlg(QWidget* screen) : QWidget(screen, Qt::Tool | Qt::FramelessWindowHint) {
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
    if (!screen) {
        g_loading.Close();
        return nullptr;
    }
    auto* notice = new CLoadingDlg(screen);
    return g_loading.Show(notice);
}

void CLoadingDlg::Close() {
    g_loading.Close();
}

CLoadingDlg* CLoadingDlg::Current() {
    return g_loading.Current();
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

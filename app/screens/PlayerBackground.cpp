/*
 * Paints the idle video area on each paint: a dark vertical gradient, then the application's mark
 * sized from the widget and set a little above the middle, then a wrapped hint below the mark.
 * Every position is worked out again from the current size, so a resize needs no extra state.
 */
#include "PlayerBackground.h"

#include "AppIcon.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

CPlayerBackground::CPlayerBackground(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ScreenBackground"));
    setAccessibleName(tr("No disc is playing"));
}

void CPlayerBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dark in either look, as a video frame is.
    QLinearGradient shade(rect().topLeft(), rect().bottomLeft());
    shade.setColorAt(0.0, QColor(0x24, 0x27, 0x2e));
    shade.setColorAt(1.0, QColor(0x10, 0x11, 0x15));
    painter.fillRect(rect(), shade);

    // The mark's side is a quarter of the smaller dimension, held between 32 and 160. An 800 by
    // 600 frame gives 150, and a 1000 by 1000 frame is capped at 160.
    const int side = std::clamp(std::min(width(), height()) / 4, 32, 160);
    // Three quarters of the mark sit above the middle line. With height 600 and side 150, the top
    // is 300 - 150 + 37 = 187.
    const QRect mark((width() - side) / 2, height() / 2 - side + side / 4, side, side);
    painter.setOpacity(0.85);
    kvc::AppIcon(QStringLiteral("kvcindermark")).paint(&painter, mark);
    painter.setOpacity(1.0);

    QFont font = painter.font();
    font.setPointSizeF(font.pointSizeF() * 1.15);
    painter.setFont(font);
    painter.setPen(QColor(0xd8, 0xdc, 0xe4));
    const QRect textArea(0, mark.bottom() + side / 4, width(), height() - mark.bottom() - side / 4);
    painter.drawText(textArea, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     tr("Open a DVD folder, an ISO image or a disc in a drive (Ctrl+O),\n"
                        "or drop one onto this window."));
}

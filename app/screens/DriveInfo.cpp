/*
 * Draws a drive's capacity, used and free space for the folder given to SetFolder. Each repaint
 * asks the volume source for that folder's space again, so nothing is cached between paints. Lines
 * gives the same three texts paintEvent draws; an empty folder or unknown space leaves a bare
 * frame.
 */
#include "DriveInfo.h"

#include <QPainter>

CDriveInfo::CDriveInfo(std::shared_ptr<const kvc::devices::VolumeSource> volumes, QWidget* parent)
    : QFrame(parent), m_volumes(std::move(volumes)) {
    setObjectName(QStringLiteral("driveInfo"));
    setFrameShape(QFrame::StyledPanel);
    setToolTip(tr("Capacity, used and free space of the PSP"));
    setAccessibleName(tr("Driver info"));
}

void CDriveInfo::SetFolder(const QString& folder) {
    m_folder = folder;
    update();
}

std::optional<kvc::devices::DriveFigures> CDriveInfo::Figures() const {
    if (m_folder.isEmpty())
        return std::nullopt;
    // A folder whose space the volume source cannot give yields no figures, as an empty folder
    // does.
    const auto space = m_volumes->SpaceOf(m_folder);
    if (!space)
        return std::nullopt;
    return kvc::devices::FiguresFrom(*space);
}

QStringList CDriveInfo::Lines() const {
    const auto figures = Figures();
    if (!figures)
        return {};
    return {kvc::devices::FigureText(QStringLiteral("Capacity"), figures->capacity),
            kvc::devices::FigureText(QStringLiteral("Used"), figures->used),
            kvc::devices::FigureText(QStringLiteral("Free"), figures->free)};
}

QSize CDriveInfo::sizeHint() const {
    const int line = fontMetrics().height();
    // Width is the sample line plus room for a pie up to four lines tall plus 24 pixels of gaps;
    // height is the taller of three padded lines and the pie. With a 16-pixel line: max(64, 64) =
    // 64.
    return {fontMetrics().horizontalAdvance(QStringLiteral("Capacity: 0000.00 MB")) + 4 * line + 24,
            std::max(3 * line + 16, 4 * line)};
}

void CDriveInfo::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    const auto figures = Figures();
    if (!figures)
        return;
    const QStringList lines = Lines();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor usedColour = palette().color(QPalette::Highlight);
    const QColor freeColour = palette().color(QPalette::Mid);
    const QRect area = contentsRect().adjusted(8, 6, -8, -6);
    const int line = fontMetrics().height();
    const int square = fontMetrics().ascent() - 2;
    const int textTop = area.top() + (area.height() - 3 * line) / 2;

    // The text: capacity, then used and free, each after its slice's legend square.
    const QColor legend[3] = {QColor(), usedColour, freeColour};
    // Every line starts after the square's width, so the capacity line, whose invalid colour draws
    // no square, lines up with the other two.
    int textLeft = area.left() + square + 6;
    for (int i = 0; i < 3; ++i) {
        const int y = textTop + i * line;
        if (legend[i].isValid()) {
            painter.setPen(palette().color(QPalette::WindowText));
            painter.setBrush(legend[i]);
            painter.drawRect(QRect(area.left(), y + (line - square) / 2, square, square));
        }
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(textLeft, y, area.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                         lines.at(i));
    }

    // The pie on the right, as tall as the panel allows.
    const int diameter = std::min(area.height(), 4 * line);
    const QRect pie(area.right() - diameter, area.top() + (area.height() - diameter) / 2, diameter, diameter);
    painter.setPen(palette().color(QPalette::Window));
    // Zero capacity draws a whole free circle, which also keeps the division below from dividing
    // by zero.
    if (figures->capacity == 0) {
        painter.setBrush(freeColour);
        painter.drawEllipse(pie);
        return;
    }
    // Angles are in sixteenths of a degree, counter-clockwise from three o'clock; used starts at
    // twelve o'clock and runs clockwise.
    const int usedSpan = int(5760.0 * double(figures->used) / double(figures->capacity));
    // The free colour fills the whole circle and the used slice is painted over it: with used a
    // quarter of capacity, usedSpan is 1440, twelve to three o'clock.
    painter.setBrush(freeColour);
    painter.drawEllipse(pie);
    // A span truncated to zero draws no slice.
    if (usedSpan > 0) {
        painter.setBrush(usedColour);
        painter.drawPie(pie, 90 * 16, -usedSpan);
    }
}

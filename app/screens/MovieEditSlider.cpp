/*
 * Draws and drives the movie editor's slider over a MovieSliderGeometry, which holds the range,
 * the two thumbs, the pointer, the widget's width and the drag state. The setters change the
 * geometry and repaint. The mouse handlers hand press, move and release to the geometry and report
 * what moved through rangeChanging during a drag and through rangeChanged at its end. Keys move
 * only the pointer and emit both signals at once. The geometry turns values into x positions, so
 * it must be told the current width.
 */
#include "MovieEditSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using kvc::disc::MovieSliderGeometry;

CMovieEditSlider::CMovieEditSlider(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MFCMovieEditSlider"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The width is given here and again on each resize, so XOf and the hit tests match the pixels
    // drawn.
    m_geometry.SetWidth(width());
}

QSize CMovieEditSlider::sizeHint() const {
    return {400, MovieSliderGeometry::kHeight};
}

QSize CMovieEditSlider::minimumSizeHint() const {
    return {120, MovieSliderGeometry::kHeight};
}

void CMovieEditSlider::SetRange(double minimum, double maximum) {
    m_geometry.SetRange(minimum, maximum);
    update();
}

void CMovieEditSlider::SetValues(double left, double right, double position) {
    m_geometry.SetValues(left, right, position);
    update();
}

void CMovieEditSlider::SetLeft(double left) {
    // Each single setter passes the other two current values through SetValues, so every change
    // takes one path and ends in a repaint.
    SetValues(left, m_geometry.Right(), m_geometry.Position());
}

void CMovieEditSlider::SetRight(double right) {
    SetValues(m_geometry.Left(), right, m_geometry.Position());
}

void CMovieEditSlider::SetPosition(double position) {
    SetValues(m_geometry.Left(), m_geometry.Right(), position);
}

void CMovieEditSlider::resizeEvent(QResizeEvent* event) {
    m_geometry.SetWidth(width());
    QWidget::resizeEvent(event);
}

void CMovieEditSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const int y = MovieSliderGeometry::kTrackY;
    const int x0 = MovieSliderGeometry::kMargin;
    // The track runs from kMargin to kMargin short of the right edge. The part between the two
    // thumbs is drawn over it in the highlight colour, or in the track's colour when the slider is
    // disabled.
    const int x1 = width() - MovieSliderGeometry::kMargin;
    painter.setPen(Qt::NoPen);
    painter.setBrush(pal.color(QPalette::Mid));
    painter.drawRoundedRect(QRectF(x0, y - 2, x1 - x0, 4), 2, 2);
    const int left = m_geometry.XOf(m_geometry.Left());
    const int right = m_geometry.XOf(m_geometry.Right());
    painter.setBrush(pal.color(isEnabled() ? QPalette::Highlight : QPalette::Mid));
    painter.drawRect(QRectF(left, y - 2, right - left, 4));

    const QColor thumb = pal.color(isEnabled() ? QPalette::Highlight : QPalette::Mid);
    const QColor outline = pal.color(QPalette::Text);
    const auto triangle = [&](const kvc::disc::ThumbBox& box, bool edgeOnRight) {
        // Each thumb is a right triangle with a vertical side at edge and a bottom side running to
        // tip. The left thumb has its vertical side at its box's right and the right thumb at its
        // box's left, so both upright sides face the chosen part.
        const int edge = edgeOnRight ? box.right : box.left;
        const int tip = edgeOnRight ? box.left : box.right;
        QPainterPath path;
        path.moveTo(edge, box.top);
        path.lineTo(edge, box.bottom);
        path.lineTo(tip, box.bottom);
        path.closeSubpath();
        painter.setPen(QPen(outline, 1));
        painter.setBrush(thumb);
        painter.drawPath(path);
    };
    triangle(m_geometry.LeftBox(), true);
    triangle(m_geometry.RightBox(), false);

    // The position pointer: a five-sided shape pointing down at the track.
    const kvc::disc::ThumbBox p = m_geometry.PointerBox();
    QPainterPath pointer;
    pointer.moveTo(p.left, p.top);
    pointer.lineTo(p.right, p.top);
    // The sides stop 5 pixels above the box's bottom and meet at the middle there to form the
    // point.
    pointer.lineTo(p.right, p.bottom - 5);
    pointer.lineTo((p.left + p.right) / 2.0, p.bottom);
    pointer.lineTo(p.left, p.bottom - 5);
    pointer.closeSubpath();
    painter.setPen(QPen(outline, 1));
    painter.setBrush(pal.color(QPalette::Button));
    painter.drawPath(pointer);

    if (hasFocus()) {
        painter.setPen(QPen(pal.color(QPalette::Highlight), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void CMovieEditSlider::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const QPoint at = event->position().toPoint();
    // The mouse is grabbed only when the press hit a thumb, so moves and the release outside the
    // widget still reach it; a press elsewhere only takes the focus.
    if (m_geometry.Press(at.x(), at.y()) != kvc::disc::NoThumb)
        grabMouse();
}

void CMovieEditSlider::mouseMoveEvent(QMouseEvent* event) {
    // With no drag in progress, moves are ignored, so hovering emits nothing.
    if (m_geometry.Dragging() == kvc::disc::NoThumb)
        return;
    const uint32_t changed = m_geometry.DragTo(event->position().toPoint().x());
    emit rangeChanging(changed);
    update();
}

void CMovieEditSlider::mouseReleaseEvent(QMouseEvent*) {
    if (m_geometry.Dragging() == kvc::disc::NoThumb)
        return;
    releaseMouse();
    // Release ends the drag in the geometry and returns the dragged thumb, which rangeChanged
    // carries.
    emit rangeChanged(m_geometry.Release());
    update();
}

void CMovieEditSlider::keyPressEvent(QKeyEvent* event) {
    // Steps are in tenths: 10 is one second and 100 is ten seconds.
    double step = 0.0;
    switch (event->key()) {
    case Qt::Key_Left:
        step = -10.0;
        break;
    case Qt::Key_Right:
        step = 10.0;
        break;
    case Qt::Key_PageDown:
        step = -100.0;
        break;
    case Qt::Key_PageUp:
        step = 100.0;
        break;
    case Qt::Key_Home:
        // Home and End are turned into steps to the minimum and the maximum, so they land exactly
        // there through the same SetPosition.
        step = m_geometry.Minimum() - m_geometry.Position();
        break;
    case Qt::Key_End:
        step = m_geometry.Maximum() - m_geometry.Position();
        break;
    default:
        // Other keys go to QWidget, which ignores them, so the dialog still receives them.
        QWidget::keyPressEvent(event);
        return;
    }
    const double before = m_geometry.Position();
    SetPosition(before + step);
    // The signals go out only when the position really moved, so a key that the geometry does not
    // let move the pointer emits nothing.
    if (m_geometry.Position() != before) {
        emit rangeChanging(kvc::disc::PositionThumb);
        emit rangeChanged(kvc::disc::PositionThumb);
    }
}

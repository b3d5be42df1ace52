/*
 * Shows a frameless, always-on-top pop-up that slides in from the screen edge FindPanelSide picks,
 * shows a text, and slides away again. Show restarts the phase timing kept in m_phases, and may be
 * called from any thread. Step, driven by a 15 ms timer, reads the current extent, then places and
 * masks the window through NotifierSlideFrame. Once the phases report Hidden, Step hides the
 * window and stops the timer. The clock and screen areas can be replaced, so sliding can run
 * without a real clock or screen. A left click posts OpenDownloadPage to the controller.
 */
#include "TaskbarNotifier.h"

#include "MessageBus.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QThread>

#include <chrono>

namespace {

constexpr int kSkinWidth = 240;
constexpr int kSkinHeight = 110;
constexpr qreal kCornerRadius = 10.0;
constexpr int kAccentWidth = 6;
// About one step per frame of a 60 Hz display.
constexpr int kStepMs = 15;

int64_t SteadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The skin's rounded panel; inset by half a pixel, it is where the border line runs.
QPainterPath SkinOutline(qreal inset = 0.0) {
    QPainterPath path;
    path.addRoundedRect(QRectF(inset, inset, kSkinWidth - 2 * inset, kSkinHeight - 2 * inset), kCornerRadius,
                        kCornerRadius);
    return path;
}

} // namespace

CTaskbarNotifier::CTaskbarNotifier(QObject* controller, QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_controller(controller), m_clock(SteadyMilliseconds) {
    // With the window flags, this lets the pop-up appear while the active window keeps its
    // activation and focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    QFont font = this->font();
    font.setPointSize(9);
    font.setWeight(QFont::Normal);
    setFont(font);
    m_steps.setInterval(kStepMs);
    connect(&m_steps, &QTimer::timeout, this, &CTaskbarNotifier::Step);
}

QSize CTaskbarNotifier::SkinSize() {
    return {kSkinWidth, kSkinHeight};
}

QRect CTaskbarNotifier::TextRect() {
    // The text spans (30,10) to (230,85) of the 240 by 110 skin.
    return QRect(QPoint(30, 10), QPoint(kSkinWidth - 10, kSkinHeight - 25));
}

void CTaskbarNotifier::SetTimes(const kvc::NotifierTimes& times) {
    m_phases = kvc::NotifierPhases(times);
}

void CTaskbarNotifier::SetClock(std::function<int64_t()> clock) {
    // An empty function brings back the steady clock, so m_clock is never empty when called.
    m_clock = clock ? std::move(clock) : SteadyMilliseconds;
}

void CTaskbarNotifier::SetScreenAreas(const QRect& screen, const QRect& workArea) {
    // Once set, these areas replace the primary screen's in CurrentSide.
    m_screenAreas = std::make_pair(screen, workArea);
}

void CTaskbarNotifier::Show(const QString& text) {
    // Calls from other threads are queued onto the widget's thread. The text is captured by value,
    // so the caller's string need not outlive the call.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, text] { ShowHere(text); }, Qt::QueuedConnection);
        return;
    }
    ShowHere(text);
}

void CTaskbarNotifier::ShowHere(const QString& text) {
    m_text = text;
    // Stepping right after the restart places and shows the window without waiting for the first
    // 15 ms tick.
    m_phases.Show(m_clock());
    Step();
    update();
}

kvc::PanelSide CTaskbarNotifier::CurrentSide(QRect* workArea) const {
    if (m_screenAreas) {
        *workArea = m_screenAreas->second;
        return kvc::FindPanelSide(m_screenAreas->first, m_screenAreas->second);
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without any screen, the work area falls back to a skin-sized rectangle at the origin, with
    // the panel at the bottom.
    if (!screen) {
        *workArea = QRect(QPoint(0, 0), SkinSize());
        return kvc::PanelSide::Bottom;
    }
    *workArea = screen->availableGeometry();
    return kvc::FindPanelSide(screen->geometry(), *workArea);
}

void CTaskbarNotifier::Step() {
    const int64_t now = m_clock();
    // The phase is checked first, so a finished slide hides the window before any geometry is
    // computed.
    if (m_phases.Advance(now) == kvc::NotifierPhase::Hidden) {
        m_steps.stop();
        hide();
        return;
    }
    QRect workArea;
    const kvc::PanelSide side = CurrentSide(&workArea);
    // The side, the work area and the phase extent at now give both the window rectangle and the
    // skin's offset inside it.
    const kvc::SlideFrame frame = kvc::NotifierSlideFrame(side, workArea, SkinSize(), m_phases.Extent(now));
    m_skinOffset = frame.skinOffset;
    setGeometry(frame.window);
    // Only the skin's rounded panel is the window; the corners let the desktop show through.
    setMask(QRegion(SkinOutline().toFillPolygon().toPolygon()).translated(m_skinOffset));
    // show and start run only when needed, so the usual step just moves, masks and repaints the
    // window.
    if (!isVisible())
        show();
    if (!m_steps.isActive())
        m_steps.start();
    update();
}

void CTaskbarNotifier::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Painting is done in skin coordinates, offset the same way as the mask.
    painter.translate(m_skinOffset);
    const QPainterPath outline = SkinOutline();
    const QPalette& colours = palette();
    painter.fillPath(outline, colours.color(QPalette::Window));
    // The accent edge on the side away from the text marks the pop-up as the application's.
    painter.save();
    painter.setClipPath(outline);
    // Clipping to the outline makes the accent bar follow the rounded left corners.
    painter.fillRect(QRect(0, 0, kAccentWidth, kSkinHeight), colours.color(QPalette::Highlight));
    painter.restore();
    painter.setPen(QPen(colours.color(QPalette::Mid), 1.0));
    painter.drawPath(SkinOutline(0.5));

    QFont font = this->font();
    // Hovering underlines the text and switches it to the visited-link colour.
    font.setUnderline(m_hovered);
    painter.setFont(font);
    painter.setPen(colours.color(m_hovered ? QPalette::LinkVisited : QPalette::Link));
    painter.drawText(TextRect(), Qt::AlignCenter | Qt::TextWordWrap, m_text);
}

void CTaskbarNotifier::enterEvent(QEnterEvent*) {
    m_hovered = true;
    update();
}

void CTaskbarNotifier::leaveEvent(QEvent*) {
    m_hovered = false;
    update();
}

void CTaskbarNotifier::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left-button release inside the window counts, so pressing and then dragging off sends
    // nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        kvc::PostAppMessage(m_controller.data(), kvc::msg::OpenDownloadPage);
}

/*
 * Computes the pop-up's placement and timing as plain functions of rectangles and a millisecond
 * clock that the caller supplies. FindPanelSide picks the panel's side, and NotifierSlideFrame
 * turns that side and an extent into a window and a skin offset. NotifierPhases turns the clock
 * into a phase and an extent. Extent never advances the phase itself, so a caller moves the clock
 * on with Advance before asking it.
 */
#include "NotifierMotion.h"

#include <algorithm>
#include <cmath>

namespace kvc {

PanelSide FindPanelSide(const QRect& screen, const QRect& workArea) {
    // With a 1920x1080 screen and a 1920x1040 work area at 0,40, the widths are equal and the top
    // is not flush, which gives Top; the same work area at 0,0 gives Bottom.
    if (workArea.width() < screen.width())
        return workArea.left() == screen.left() ? PanelSide::Right : PanelSide::Left;
    if (workArea.height() < screen.height() && workArea.top() != screen.top())
        return PanelSide::Top;
    return PanelSide::Bottom;
}

SlideFrame NotifierSlideFrame(PanelSide side, const QRect& workArea, const QSize& skin, double extent) {
    extent = std::clamp(extent, 0.0, 1.0);
    const int w = skin.width();
    const int h = skin.height();
    // A 300x120 skin at extent 0.5 gives tall 60 and wide 150; extent 0 would give 0, raised to 1.
    // QRect's right() and bottom() are the last pixel inside, hence the +1. In a 1920x1040 work
    // area at 0,0, the bottom window is 300x60 at 1620,980.
    const int tall = std::max(1, static_cast<int>(std::lround(h * extent)));
    const int wide = std::max(1, static_cast<int>(std::lround(w * extent)));
    const QRect& a = workArea;
    switch (side) {
    case PanelSide::Top:
        // The negative offset shifts the skin up, and for Left it shifts it left, so the edge
        // nearest the panel is the last part to come into the window.
        return {QRect(a.right() + 1 - w, a.top(), w, tall), QPoint(0, tall - h)};
    case PanelSide::Left:
        return {QRect(a.left(), a.bottom() + 1 - h, wide, h), QPoint(wide - w, 0)};
    case PanelSide::Right:
        return {QRect(a.right() + 1 - wide, a.bottom() + 1 - h, wide, h), QPoint(0, 0)};
    case PanelSide::Bottom:
        break;
    }
    return {QRect(a.right() + 1 - w, a.bottom() + 1 - tall, w, tall), QPoint(0, 0)};
}

void NotifierPhases::Show(int64_t now) {
    // The pending phase changes are applied first, so the request is judged on the phase that now
    // holds.
    Advance(now);
    switch (m_phase) {
    case NotifierPhase::Hidden:
        m_phase = NotifierPhase::Appearing;
        m_phaseStart = now;
        break;
    case NotifierPhase::Appearing:
        break;
    case NotifierPhase::Staying:
    case NotifierPhase::Disappearing:
        m_phase = NotifierPhase::Staying;
        m_phaseStart = now;
        break;
    }
}

NotifierPhase NotifierPhases::Advance(int64_t now) {
    // Each phase ends where its time is up, not where a late tick found it, so the next phase
    // keeps its full length.
    for (;;) {
        // With times 500/3000/500, appearing from 0, Advance(3700) moves to Staying at 500 and to
        // Disappearing at 3500, then stops with 200 ms of that phase gone.
        const int64_t elapsed = now - m_phaseStart;
        if (m_phase == NotifierPhase::Appearing && elapsed >= m_times.appearMs) {
            m_phase = NotifierPhase::Staying;
            m_phaseStart += m_times.appearMs;
        } else if (m_phase == NotifierPhase::Staying && elapsed >= m_times.stayMs) {
            m_phase = NotifierPhase::Disappearing;
            m_phaseStart += m_times.stayMs;
        } else if (m_phase == NotifierPhase::Disappearing && elapsed >= m_times.disappearMs) {
            m_phase = NotifierPhase::Hidden;
            m_phaseStart += m_times.disappearMs;
        } else {
            return m_phase;
        }
    }
}

double NotifierPhases::Extent(int64_t now) const {
    const double elapsed = static_cast<double>(now - m_phaseStart);
    switch (m_phase) {
    case NotifierPhase::Hidden:
        return 0.0;
    case NotifierPhase::Appearing:
        // A zero-length appearance counts as fully out. Disappearing at 200 of 500 ms gives 1 -
        // 0.4 = 0.6, and past a phase's end the clamp holds the value at that end.
        return m_times.appearMs > 0 ? std::clamp(elapsed / m_times.appearMs, 0.0, 1.0) : 1.0;
    case NotifierPhase::Staying:
        return 1.0;
    case NotifierPhase::Disappearing:
        return m_times.disappearMs > 0 ? std::clamp(1.0 - elapsed / m_times.disappearMs, 0.0, 1.0) : 0.0;
    }
    return 0.0;
}

} // namespace kvc

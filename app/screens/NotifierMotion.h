#pragma once
// How the taskbar pop-up moves: which side of the screen the desktop's panel is on, where the
// pop-up is while it slides out of that side, and the timing of its phases (appearing, staying,
// disappearing). Plain values, so the rules are checked without waiting or a real screen.
#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>

namespace kvc {

enum class PanelSide { Bottom, Top, Left, Right };

// The panel's side from the screen and its work area (the screen less the panels): narrower
// and flush left means a panel on the right, narrower otherwise on the left; lower and not
// flush with the top a panel on the top; anything else, no panel included, the bottom.
PanelSide FindPanelSide(const QRect& screen, const QRect& workArea);

// The pop-up's window while extent (0 hidden .. 1 fully out) of it shows, and where its skin
// is drawn inside that window so that the edge nearest the panel comes out last.
struct SlideFrame {
    QRect window;
    QPoint skinOffset;
    bool operator==(const SlideFrame&) const = default;
};

// Bottom panel: bottom-right corner, upwards; top: top-right corner, downwards; left:
// bottom-left corner, rightwards; right: bottom-right corner, leftwards. The window is never
// thinner than one pixel.
SlideFrame NotifierSlideFrame(PanelSide side, const QRect& workArea, const QSize& skin, double extent);

struct NotifierTimes {
    int appearMs = 500;
    int stayMs = 3000;
    int disappearMs = 500;
};

enum class NotifierPhase { Hidden, Appearing, Staying, Disappearing };

// The pop-up's phases on a clock in milliseconds that the caller gives.
class NotifierPhases {
public:
    explicit NotifierPhases(NotifierTimes times = {}) : m_times(times) {}

    // A show request: starts the appearance when hidden; while appearing it changes nothing;
    // while staying the stay starts again; while disappearing the pop-up is fully out again and
    // the stay starts again.
    void Show(int64_t now);
    // Moves on to the phase that now falls in and returns it.
    NotifierPhase Advance(int64_t now);

    NotifierPhase Phase() const { return m_phase; }
    // How much of the pop-up is out at now within the current phase, 0 .. 1.
    double Extent(int64_t now) const;
    const NotifierTimes& Times() const { return m_times; }

private:
    NotifierTimes m_times;
    NotifierPhase m_phase = NotifierPhase::Hidden;
    int64_t m_phaseStart = 0;
};

} // namespace kvc

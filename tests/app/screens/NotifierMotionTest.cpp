// The taskbar pop-up's motion: the panel's side, the slide frames out of each side, and the
// phases with their repeated-show rules on a clock the test sets.
#include "NotifierMotion.h"

#include <gtest/gtest.h>

#include <vector>

using kvc::NotifierPhase;
using kvc::PanelSide;

namespace {

// Name turns a side into text so that a failing case prints words; the return after the switch
// covers any value outside the four enumerators.
const char* Name(PanelSide side) {
    switch (side) {
    case PanelSide::Bottom:
        return "bottom";
    case PanelSide::Top:
        return "top";
    case PanelSide::Left:
        return "left";
    case PanelSide::Right:
        return "right";
    }
    return "?";
}

TEST(NotifierMotion, PanelSideFromTheWorkArea) {
    struct Case {
        const char* what;
        QRect screen;
        QRect workArea;
        PanelSide expected;
    };
    const QRect screen(0, 0, 800, 600);
    const QRect second(800, 0, 1024, 768); // a screen right of the first
    // Each case shrinks the screen by a panel on one side and expects that side; a work area equal
    // to the screen counts as Bottom. The second screen starts at x 800, so a work area from 860
    // is a 60 px panel on the left, which checks that edges are compared with the screen's own
    // origin rather than with 0,0.
    const Case cases[] = {
        {"no panel", screen, screen, PanelSide::Bottom},
        {"bottom", screen, QRect(0, 0, 800, 560), PanelSide::Bottom},
        {"top", screen, QRect(0, 40, 800, 560), PanelSide::Top},
        {"left", screen, QRect(60, 0, 740, 600), PanelSide::Left},
        {"right", screen, QRect(0, 0, 740, 600), PanelSide::Right},
        {"second screen, no panel", second, second, PanelSide::Bottom},
        {"second screen, left", second, QRect(860, 0, 964, 768), PanelSide::Left},
        {"second screen, right", second, QRect(800, 0, 964, 768), PanelSide::Right},
        {"second screen, top", second, QRect(800, 30, 1024, 738), PanelSide::Top},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Name(kvc::FindPanelSide(c.screen, c.workArea)), std::string(Name(c.expected))) << c.what;
}

TEST(NotifierMotion, SlidesOutOfThePanelsSideAtItsCorner) {
    struct Case {
        PanelSide side;
        QRect workArea;
        double extent;
        kvc::SlideFrame expected;
    };
    const QSize skin(240, 110);
    const QRect bottom(0, 0, 800, 560), top(0, 40, 800, 560), left(60, 0, 740, 600), right(0, 0, 740, 600);
    // For bottom at 0.5, the height is 110 × 0.5 = 55 and the window's bottom stays on the work
    // area's last row 559, so top = 560 − 55 = 505 and left = 800 − 240 = 560; at 0.0 one row
    // remains. On the top side the skin is shifted up by 55 (by 109 = 110 − 1 at 0.0) so its lower
    // part shows, and on the left it is shifted by −120 for the same reason.
    const Case cases[] = {
        // Upwards out of a bottom panel at the bottom-right corner; the top shows first.
        {PanelSide::Bottom, bottom, 1.0, {QRect(560, 450, 240, 110), QPoint(0, 0)}},
        {PanelSide::Bottom, bottom, 0.5, {QRect(560, 505, 240, 55), QPoint(0, 0)}},
        {PanelSide::Bottom, bottom, 0.0, {QRect(560, 559, 240, 1), QPoint(0, 0)}},
        // Downwards out of a top panel at the top-right corner; the bottom shows first.
        {PanelSide::Top, top, 1.0, {QRect(560, 40, 240, 110), QPoint(0, 0)}},
        {PanelSide::Top, top, 0.5, {QRect(560, 40, 240, 55), QPoint(0, -55)}},
        {PanelSide::Top, top, 0.0, {QRect(560, 40, 240, 1), QPoint(0, -109)}},
        // Rightwards out of a left panel at the bottom-left corner; the right edge shows first.
        {PanelSide::Left, left, 1.0, {QRect(60, 490, 240, 110), QPoint(0, 0)}},
        {PanelSide::Left, left, 0.5, {QRect(60, 490, 120, 110), QPoint(-120, 0)}},
        // Leftwards out of a right panel at the bottom-right corner; the left edge shows first.
        {PanelSide::Right, right, 1.0, {QRect(500, 490, 240, 110), QPoint(0, 0)}},
        {PanelSide::Right, right, 0.5, {QRect(620, 490, 120, 110), QPoint(0, 0)}},
        {PanelSide::Right, right, 0.0, {QRect(739, 490, 1, 110), QPoint(0, 0)}},
        // Out of range is clamped.
        {PanelSide::Bottom, bottom, 1.5, {QRect(560, 450, 240, 110), QPoint(0, 0)}},
    };
    for (const Case& c : cases) {
        const kvc::SlideFrame frame = kvc::NotifierSlideFrame(c.side, c.workArea, skin, c.extent);
        EXPECT_EQ(frame.window, c.expected.window) << Name(c.side) << " " << c.extent;
        EXPECT_EQ(frame.skinOffset, c.expected.skinOffset) << Name(c.side) << " " << c.extent;
        // Each frame must lie inside the work area whatever the extent.
        EXPECT_TRUE(c.workArea.contains(frame.window)) << "never over the panel";
    }
}

TEST(NotifierMotion, PhasesAndRepeatedShows) {
    struct Step {
        int64_t at;
        bool show; // a show request at this time, else only the clock moves on
        NotifierPhase phase;
        double extent;
    };
    struct Scenario {
        const char* what;
        std::vector<Step> steps;
    };
    using P = NotifierPhase;
    // With the default lengths, appearing takes 500, staying 3000 and disappearing 500 clock
    // units, and Extent rises linearly, 0.5 at 250. A show while staying restarts the stay: 2000 +
    // 3000 = 5000. A show at 3750 while disappearing jumps to full extent and stays until 6750,
    // hidden at 7250. The late clock at 3600 is 100 into a 500-long disappear, so the extent is 1
    // − 0.2 = 0.8.
    const Scenario scenarios[] = {
        {"a single show",
         {{0, true, P::Appearing, 0.0},
          {250, false, P::Appearing, 0.5},
          {500, false, P::Staying, 1.0},
          {3499, false, P::Staying, 1.0},
          {3500, false, P::Disappearing, 1.0},
          {3750, false, P::Disappearing, 0.5},
          {4000, false, P::Hidden, 0.0}}},
        {"a show while appearing changes nothing",
         {{0, true, P::Appearing, 0.0},
          {300, true, P::Appearing, 0.6},
          {500, false, P::Staying, 1.0},
          {3500, false, P::Disappearing, 1.0}}},
        {"a show while staying starts the stay again",
         {{0, true, P::Appearing, 0.0},
          {2000, true, P::Staying, 1.0},
          {4999, false, P::Staying, 1.0},
          {5000, false, P::Disappearing, 1.0}}},
        {"a show while disappearing is fully out again and stays",
         {{0, true, P::Appearing, 0.0},
          {3750, true, P::Staying, 1.0},
          {6749, false, P::Staying, 1.0},
          {6750, false, P::Disappearing, 1.0},
          {7250, false, P::Hidden, 0.0}}},
        {"a late clock passes every phase it missed",
         {{0, true, P::Appearing, 0.0}, {3600, false, P::Disappearing, 0.8}, {9000, false, P::Hidden, 0.0}}},
        {"a show after hiding appears again",
         {{0, true, P::Appearing, 0.0}, {5000, true, P::Appearing, 0.0}, {5500, false, P::Staying, 1.0}}},
    };
    for (const Scenario& s : scenarios) {
        kvc::NotifierPhases phases;
        for (const Step& step : s.steps) {
            // Show is called before Advance at the same time, so a single step both requests a
            // show and observes its result.
            if (step.show)
                phases.Show(step.at);
            EXPECT_EQ(phases.Advance(step.at), step.phase) << s.what << " at " << step.at;
            EXPECT_NEAR(phases.Extent(step.at), step.extent, 1e-9) << s.what << " at " << step.at;
        }
    }
}

TEST(NotifierMotion, TheTimesAreThePhasesLengths) {
    // The three numbers are taken in phase order: appearing ends at 110, staying at 130 and
    // disappearing at 160; 145 is 15 of 30, an extent of 0.5.
    kvc::NotifierPhases phases({10, 20, 30});
    phases.Show(100);
    EXPECT_EQ(phases.Advance(109), NotifierPhase::Appearing);
    EXPECT_EQ(phases.Advance(110), NotifierPhase::Staying);
    EXPECT_EQ(phases.Advance(130), NotifierPhase::Disappearing);
    EXPECT_NEAR(phases.Extent(145), 0.5, 1e-9);
    EXPECT_EQ(phases.Advance(160), NotifierPhase::Hidden);
}

} // namespace

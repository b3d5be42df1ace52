// The movie editor slider's geometry: where values are drawn, which thumb a press hits, and how
// each thumb's drag is kept inside its bounds.
#include "MovieSliderGeometry.h"

#include <gtest/gtest.h>

using namespace kvc::disc;

namespace {

// A 330 pixel slider over 0..300 tenths: one pixel per tenth from x = 15 to x = 315.
MovieSliderGeometry Slider(double left, double right, double position) {
    MovieSliderGeometry slider;
    slider.SetWidth(330);
    slider.SetRange(0, 300);
    slider.SetValues(left, right, position);
    return slider;
}

} // namespace

TEST(MovieSliderGeometry, DrawsValuesAlongTheTrack) {
    MovieSliderGeometry slider = Slider(0, 300, 0);
    EXPECT_EQ(slider.XOf(0), 15);
    EXPECT_EQ(slider.XOf(300), 315);
    EXPECT_EQ(slider.XOf(150), 165);
    // A range given high first is the same range.
    slider.SetRange(300, 0);
    EXPECT_EQ(slider.Minimum(), 0);
    EXPECT_EQ(slider.XOf(300), 315);
    // No range at all draws everything at the track's start rather than dividing by zero.
    slider.SetRange(50, 50);
    EXPECT_EQ(slider.XOf(50), 15);
}

TEST(MovieSliderGeometry, PressHitsMarkInThenMarkOutThenPointer) {
    struct Case {
        int x, y;
        SliderThumb hit;
    };
    // Mark-in at 100 (x 115), mark-out at 200 (x 215), pointer at 150 (x 165).
    const Case cases[] = {
        {110, 30, LeftThumb},  {101, 22, LeftThumb},    {116, 30, NoThumb},       {220, 30, RightThumb},
        {230, 36, RightThumb}, {165, 8, PositionThumb}, {172, 15, PositionThumb}, {165, 18, NoThumb},
        {165, 30, NoThumb},    {5, 5, NoThumb},
    };
    for (const Case& c : cases) {
        MovieSliderGeometry slider = Slider(100, 200, 150);
        EXPECT_EQ(slider.Press(c.x, c.y), c.hit) << c.x << "," << c.y;
    }
    // Marks on the same value: the mark-in thumb is tested first and wins at the shared x.
    MovieSliderGeometry together = Slider(100, 100, 100);
    EXPECT_EQ(together.Press(115, 30), LeftThumb);
    EXPECT_EQ(together.Press(116, 30), RightThumb);
}

TEST(MovieSliderGeometry, DragsStayWithinTheirBounds) {
    struct Case {
        SliderThumb thumb;
        int pressX, moveX;
        double left, right, position;
        uint32_t changed;
    };
    const int pressLeft = 110, pressRight = 220, pressPointer = 165;
    const Case cases[] = {
        // Mark-in follows the pointer and pulls the position with it.
        {LeftThumb, pressLeft, pressLeft - 50, 50, 200, 50, LeftThumb | PositionThumb},
        // Dragged past mark-out it stops at mark-out.
        {LeftThumb, pressLeft, 320, 200, 200, 200, LeftThumb | PositionThumb},
        // Dragged before the start it stops at the minimum.
        {LeftThumb, pressLeft, -40, 0, 200, 0, LeftThumb | PositionThumb},
        {RightThumb, pressRight, 60, 100, 100, 100, RightThumb | PositionThumb},
        {RightThumb, pressRight, 900, 100, 300, 300, RightThumb | PositionThumb},
        {PositionThumb, pressPointer, 900, 100, 200, 300, PositionThumb},
        {PositionThumb, pressPointer, -900, 100, 200, 0, PositionThumb},
        // No move: nothing changed.
        {PositionThumb, pressPointer, pressPointer, 100, 200, 150, 0},
    };
    for (const Case& c : cases) {
        MovieSliderGeometry slider = Slider(100, 200, 150);
        ASSERT_EQ(slider.Press(c.pressX, c.thumb == PositionThumb ? 8 : 30), c.thumb);
        EXPECT_EQ(slider.DragTo(c.moveX), c.changed) << c.thumb << " to " << c.moveX;
        EXPECT_EQ(slider.Left(), c.left) << c.thumb << " to " << c.moveX;
        EXPECT_EQ(slider.Right(), c.right) << c.thumb << " to " << c.moveX;
        EXPECT_EQ(slider.Position(), c.position) << c.thumb << " to " << c.moveX;
        EXPECT_EQ(slider.Release(), c.thumb);
        EXPECT_EQ(slider.Dragging(), NoThumb);
    }
}

TEST(MovieSliderGeometry, DragKeepsThePressOffset) {
    // Pressed 5 pixels left of the mark-in's x, a move of 20 pixels moves the value by 20 tenths.
    MovieSliderGeometry slider = Slider(100, 200, 150);
    ASSERT_EQ(slider.Press(110, 30), LeftThumb);
    slider.DragTo(130);
    EXPECT_EQ(slider.Left(), 120);
}

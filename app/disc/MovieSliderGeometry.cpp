/*
 * Maps slider values to pixel x along a track inset by kMargin, and back again. It builds each
 * thumb's hit box from that x and runs a press, drag and release cycle: Press picks the thumb and
 * remembers the grab offset, and DragTo turns the shifted x into a value clamped against the other
 * marks. SetRange and SetValues keep minimum ≤ left ≤ right ≤ maximum, with the position inside
 * the range.
 */
#include "MovieSliderGeometry.h"

#include <algorithm>
#include <cmath>

namespace kvc::disc {

void MovieSliderGeometry::SetRange(double minimum, double maximum) {
    minimum_ = std::min(minimum, maximum);
    maximum_ = std::max(minimum, maximum);
    // Re-clamps the current values into the new range: with range 0..100, a left of 120 becomes
    // 100.
    SetValues(left_, right_, position_);
}

void MovieSliderGeometry::SetValues(double left, double right, double position) {
    left_ = std::clamp(left, minimum_, maximum_);
    // Right is clamped from the new left, not from the minimum, so it never falls below left.
    right_ = std::clamp(right, left_, maximum_);
    position_ = std::clamp(position, minimum_, maximum_);
}

int MovieSliderGeometry::XOf(double value) const {
    const double span = maximum_ - minimum_;
    // An empty range puts every value at the track's start.
    const double fraction = span > 0.0 ? (value - minimum_) / span : 0.0;
    // Width 200, range 0..100, value 50: 15 + round(0.5 × 170) = 100.
    return kMargin + static_cast<int>(std::lround(fraction * (width_ - 2 * kMargin)));
}

ThumbBox MovieSliderGeometry::LeftBox() const {
    const int x = XOf(left_);
    // The mark-in triangle lies to the left of its x and the mark-out triangle to the right, so
    // equal marks sit side by side.
    return {x - kMarkWidth, kMarkTop, x, kMarkBottom};
}

ThumbBox MovieSliderGeometry::RightBox() const {
    const int x = XOf(right_);
    return {x, kMarkTop, x + kMarkWidth, kMarkBottom};
}

ThumbBox MovieSliderGeometry::PointerBox() const {
    const int x = XOf(position_);
    return {x - kPointerWidth / 2, kPointerTop, x + kPointerWidth / 2, kPointerBottom};
}

double MovieSliderGeometry::ValueAtX(int x) const {
    const int track = width_ - 2 * kMargin;
    if (track <= 0)
        return minimum_;
    // An x outside the track yields a value outside the range; DragTo clamps it.
    return minimum_ + double(x - kMargin) / track * (maximum_ - minimum_);
}

SliderThumb MovieSliderGeometry::Press(int x, int y) {
    dragging_ = NoThumb;
    if (LeftBox().Contains(x, y)) {
        dragging_ = LeftThumb;
        // The offset keeps the thumb from jumping under the pointer on the first DragTo.
        dragOffset_ = x - XOf(left_);
    } else if (RightBox().Contains(x, y)) {
        dragging_ = RightThumb;
        dragOffset_ = x - XOf(right_);
    } else if (PointerBox().Contains(x, y)) {
        dragging_ = PositionThumb;
        dragOffset_ = x - XOf(position_);
    }
    return dragging_;
}

uint32_t MovieSliderGeometry::DragTo(int x) {
    const double value = ValueAtX(x - dragOffset_);
    uint32_t changed = 0;
    const auto set = [&changed](double& field, double to, uint32_t bit) {
        if (field != to) {
            field = to;
            changed |= bit;
        }
    };
    switch (dragging_) {
    case LeftThumb:
        set(left_, std::clamp(value, minimum_, right_), LeftThumb);
        set(position_, left_, PositionThumb);
        break;
    case RightThumb:
        set(right_, std::clamp(value, left_, maximum_), RightThumb);
        set(position_, right_, PositionThumb);
        break;
    case PositionThumb:
        set(position_, std::clamp(value, minimum_, maximum_), PositionThumb);
        break;
    case NoThumb:
        break;
    }
    return changed;
}

SliderThumb MovieSliderGeometry::Release() {
    const SliderThumb was = dragging_;
    dragging_ = NoThumb;
    return was;
}

} // namespace kvc::disc

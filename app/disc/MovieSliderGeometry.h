#pragma once
// The movie editor's three-thumb slider without any widget: where its track and thumbs lie for
// a width, which thumb a press hits, and how a drag moves the values. Values are tenths of a
// second; the mark thumbs sit below the track, the position pointer above it.
#include <cstdint>

namespace kvc::disc {

// A thumb, as the bit of the values it changes.
enum SliderThumb : uint32_t { NoThumb = 0, LeftThumb = 1, RightThumb = 2, PositionThumb = 4 };

struct ThumbBox {
    int left = 0;
    int top = 0;
    int right = 0; // inclusive
    int bottom = 0;
    bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

class MovieSliderGeometry {
public:
    static constexpr int kMargin = 15;    // the track runs from kMargin to width - kMargin
    static constexpr int kMarkWidth = 15; // the mark triangles' width
    static constexpr int kMarkTop = 21;   // rows of the mark triangles
    static constexpr int kMarkBottom = 36;
    static constexpr int kPointerWidth = 14; // the position pointer
    static constexpr int kPointerTop = 1;
    static constexpr int kPointerBottom = 15;
    static constexpr int kTrackY = 18;
    static constexpr int kHeight = 38;

    void SetWidth(int width) { width_ = width; }
    int Width() const { return width_; }
    // minimum and maximum in either order; the values are kept inside them.
    void SetRange(double minimum, double maximum);
    void SetValues(double left, double right, double position);

    double Minimum() const { return minimum_; }
    double Maximum() const { return maximum_; }
    double Left() const { return left_; }
    double Right() const { return right_; }
    double Position() const { return position_; }

    // The x of a value on the track.
    int XOf(double value) const;
    ThumbBox LeftBox() const;
    ThumbBox RightBox() const;
    ThumbBox PointerBox() const;

    // A press: the thumb hit (mark-in first, then mark-out, then the pointer), which starts a
    // drag that keeps the pointer's distance to the thumb's x. NoThumb when nothing is hit.
    SliderThumb Press(int x, int y);
    // The pointer moved to x during a drag: the bits of the values that changed.
    uint32_t DragTo(int x);
    // The drag ends: the thumb that was dragged.
    SliderThumb Release();
    SliderThumb Dragging() const { return dragging_; }

private:
    double ValueAtX(int x) const;

    int width_ = 200;
    double minimum_ = 0.0;
    double maximum_ = 0.0;
    double left_ = 0.0;
    double right_ = 0.0;
    double position_ = 0.0;
    SliderThumb dragging_ = NoThumb;
    int dragOffset_ = 0;
};

} // namespace kvc::disc

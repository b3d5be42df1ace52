#pragma once
// Resizes 8-bit picture planes in width only, with a bicubic filter (B = 0, C = 0.6, the
// general scaler's own), for pictures whose height stays: a DVD's 720 columns to 640 for a 4:3
// screen with square pixels, or to 704. The general scaler fetches each output pixel's taps on
// their own and then runs a vertical pass that here changes nothing; this one filters a row in
// one pass and makes eight output pixels from a single load of sixteen source pixels, shuffled
// into place for each pair of taps.
#include <cstdint>
#include <vector>

namespace kvc::encoder {

class WidthScaler {
public:
    WidthScaler(int fromWidth, int toWidth);

    // False when the processor lacks AVX2 or the ratio is too steep for an output group's taps
    // to fit in sixteen source pixels; the general scaler is then the one to use.
    bool Usable() const { return usable_; }

    // rows rows of fromWidth pixels to rows rows of toWidth pixels. The source is read only
    // inside each row's fromWidth pixels.
    void Scale(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int rows) const;

    // The same filter one pixel at a time, where the vector loop cannot run, and for tests.
    uint8_t Pixel(const uint8_t* srcRow, int x) const;

private:
    void ScaleRowsAvx2(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int rows) const;

    int toWidth_;
    int taps_ = 0;             // weights per output pixel, even unless the source row is narrower
    std::vector<int> start_;   // each output pixel's first source pixel
    std::vector<int> weights_; // taps_ per output pixel, 14-bit fixed point, each set summing to 1 << 14
    // The vector loop's tables: per sixteen output pixels (two groups of eight), the first of
    // them, the groups' first source pixels, and per pair of taps two shuffles and two sets
    // of weights.
    std::vector<int> pairOutput_;
    std::vector<int> groupStart_;
    std::vector<uint8_t> shuffles_;
    std::vector<int16_t> pairWeights_;
    bool usable_ = false;
};

} // namespace kvc::encoder

// The width-only scaler gives the general scaler's bicubic pictures to within rounding, its
// vector loop gives exactly what its one-pixel path gives, it never reads past a row, and it
// leaves ratios too steep for it to the general scaler.
#include "FfmpegHandles.h"
#include "WidthScaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using kvc::encoder::WidthScaler;
namespace ff = kvc::encoder::ff;

namespace {

struct Widths {
    std::string name;
    int from, to;
};

// Gradients with noise on top: smooth areas and sharp steps, like a picture and unlike one.
std::vector<uint8_t> Content(int width, int rows) {
    std::vector<uint8_t> pixels(size_t(width) * rows);
    uint32_t seed = 2024;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int ramp = (x * 255 / width + y * 3) % 192;
            pixels[size_t(y) * width + x] = uint8_t(ramp + ((seed >> 16) & 63));
        }
    return pixels;
}

// The general scaler's bicubic result of the same plane, height unchanged.
std::vector<uint8_t> GeneralScaler(const std::vector<uint8_t>& from, const Widths& w, int rows) {
    ff::Sws scaler(sws_getContext(w.from, rows, AV_PIX_FMT_GRAY8, w.to, rows, AV_PIX_FMT_GRAY8, SWS_BICUBIC,
                                  nullptr, nullptr, nullptr));
    EXPECT_TRUE(scaler);
    std::vector<uint8_t> to(size_t(w.to) * rows);
    const uint8_t* src[4] = {from.data()};
    const int srcStride[4] = {w.from};
    uint8_t* dst[4] = {to.data()};
    const int dstStride[4] = {w.to};
    sws_scale(scaler.get(), src, srcStride, 0, rows, dst, dstStride);
    return to;
}

class WidthScalerWidths : public ::testing::TestWithParam<Widths> {};

TEST_P(WidthScalerWidths, MatchesTheGeneralScalerAndItsOwnOnePixelPath) {
    const Widths& w = GetParam();
    constexpr int kRows = 24;
    // Rows packed without padding, the last one ending where the allocation ends: a read past
    // a row's end reads the next row, or past the buffer under the address sanitizer.
    const std::vector<uint8_t> from = Content(w.from, kRows);
    const WidthScaler scaler(w.from, w.to);
    if (__builtin_cpu_supports("avx2")) {
        EXPECT_TRUE(scaler.Usable()) << "a gentle ratio on an AVX2 processor takes the vector loop";
    }
    std::vector<uint8_t> to(size_t(w.to) * kRows);
    scaler.Scale(from.data(), w.from, to.data(), w.to, kRows);

    const std::vector<uint8_t> general = GeneralScaler(from, w, kRows);
    int largest = 0, differ = 0;
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < w.to; ++x) {
            const size_t at = size_t(y) * w.to + x;
            ASSERT_EQ(to[at], scaler.Pixel(&from[size_t(y) * w.from], x)) << "row " << y << " pixel " << x;
            const int d = std::abs(int(to[at]) - int(general[at]));
            largest = std::max(largest, d);
            differ += d > 0;
        }
    // The two keep their sums at different precisions; a shifted or mis-weighted filter would
    // miss the noise by tens of levels on most pixels.
    EXPECT_LE(largest, 3);
    EXPECT_LT(differ, w.to * kRows / 10);
}

TEST_P(WidthScalerWidths, FlatRowsStayFlatToTheEdges) {
    const Widths& w = GetParam();
    const WidthScaler scaler(w.from, w.to);
    for (const uint8_t level : {uint8_t(0), uint8_t(16), uint8_t(128), uint8_t(255)}) {
        const std::vector<uint8_t> from(size_t(w.from) * 2, level);
        std::vector<uint8_t> to(size_t(w.to) * 2);
        scaler.Scale(from.data(), w.from, to.data(), w.to, 2);
        for (size_t x = 0; x < to.size(); ++x)
            ASSERT_EQ(to[x], level) << "level " << int(level) << " pixel " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Ratios, WidthScalerWidths,
                         ::testing::Values(Widths{"dvd_to_square_4x3", 720, 640},
                                           Widths{"dvd_chroma", 360, 320}, Widths{"dvd_to_704", 720, 704},
                                           Widths{"cropped_704_to_640", 704, 640},
                                           Widths{"widen_to_16x9", 720, 854}, Widths{"half_d1", 352, 320},
                                           Widths{"odd_widths", 717, 633}, Widths{"narrow", 40, 34},
                                           Widths{"two_thirds", 720, 480}),
                         [](const auto& info) { return info.param.name; });

TEST(WidthScaler, LeavesSteepRatiosToTheGeneralScaler) {
    for (const auto& [from, to] : {std::pair{720, 320}, std::pair{720, 400}, std::pair{720, 8}}) {
        EXPECT_FALSE(WidthScaler(from, to).Usable()) << from << " to " << to;
    }
}

TEST(WidthScaler, RowsNarrowerThanTheFilterStillScale) {
    for (const auto& [from, to] : {std::pair{1, 2}, std::pair{3, 2}, std::pair{5, 3}}) {
        const WidthScaler scaler(from, to);
        const std::vector<uint8_t> row(size_t(from), 77);
        std::vector<uint8_t> out(static_cast<size_t>(to));
        scaler.Scale(row.data(), from, out.data(), to, 1);
        for (const uint8_t pixel : out)
            EXPECT_EQ(pixel, 77) << from << " to " << to;
    }
}

} // namespace

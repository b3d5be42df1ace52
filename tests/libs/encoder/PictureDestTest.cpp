// A packed picture copied into a destination with its own line lengths: every pixel lands on its
// place in its plane, line padding is left alone, and a picture of another size than the
// destination is cut or leaves the rest as it was, never writing past the destination's planes.
#include "PictureDest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using kvc::encoder::CopyPackedPicture;
using kvc::encoder::PackedPicture;
using kvc::encoder::PictureDest;

namespace {

constexpr uint8_t kUntouched = 0xEE;

uint8_t Pixel(int plane, int x, int y) {
    return static_cast<uint8_t>(plane * 80 + y * 7 + x);
}

std::vector<uint8_t> PackedSource(int w, int h) {
    std::vector<uint8_t> packed(size_t(w) * h * 3 / 2);
    const PictureDest d = PackedPicture(packed.data(), w, h);
    for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < (plane ? h / 2 : h); ++y)
            for (int x = 0; x < (plane ? w / 2 : w); ++x)
                d.planes[plane][y * d.strides[plane] + x] = Pixel(plane, x, y);
    return packed;
}

struct Case {
    std::string name;
    int pictureW, pictureH; // the packed picture
    int destW, destH;       // the destination
    int padding;            // bytes after each luma line (half of it after each chroma line)
};

} // namespace

TEST(PictureDest, EveryPixelLandsInItsPlaceAndNothingOutsideTheDestinationIsWritten) {
    const Case cases[] = {
        {"packed to packed", 16, 8, 16, 8, 0},
        {"into padded lines", 16, 8, 16, 8, 16},
        {"larger picture is cut", 24, 12, 16, 8, 8},
        {"smaller picture leaves the rest", 8, 4, 16, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> source = PackedSource(c.pictureW, c.pictureH);
        const int strides[3] = {c.destW + c.padding, c.destW / 2 + c.padding / 2,
                                c.destW / 2 + c.padding / 2};
        const int lines[3] = {c.destH, c.destH / 2, c.destH / 2};
        // Each plane in memory of its own, with a guard line after it.
        std::vector<std::vector<uint8_t>> planes;
        PictureDest dest;
        dest.width = c.destW;
        dest.height = c.destH;
        for (int p = 0; p < 3; ++p) {
            planes.emplace_back(size_t(strides[p]) * (lines[p] + 1), kUntouched);
            dest.planes[p] = planes[p].data();
            dest.strides[p] = strides[p];
        }
        CopyPackedPicture(source.data(), c.pictureW, c.pictureH, dest);
        for (int p = 0; p < 3; ++p) {
            const int columns = p ? c.destW / 2 : c.destW;
            const int given = p ? c.pictureW / 2 : c.pictureW;
            const int givenLines = p ? c.pictureH / 2 : c.pictureH;
            for (int y = 0; y <= lines[p]; ++y)
                for (int x = 0; x < strides[p]; ++x) {
                    const bool inPicture = y < lines[p] && x < columns && x < given && y < givenLines;
                    const uint8_t want = inPicture ? Pixel(p, x, y) : kUntouched;
                    ASSERT_EQ(planes[p][size_t(y) * strides[p] + x], want)
                        << "plane " << p << " at " << x << "," << y;
                }
        }
    }
}

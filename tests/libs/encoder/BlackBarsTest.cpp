// The black-bar detector on letterboxed and pillarboxed pictures: what it crops, what it keeps
// when scenes are dark or bars are noisy, and when it gives no answer.
#include "BlackBars.h"

#include <gtest/gtest.h>

using namespace kvc::encoder;

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 480;

// A picture of video black (16) with a textured picture in the given rectangle.
LumaPicture Boxed(int x, int y, int width, int height, uint8_t seed = 0) {
    LumaPicture p{kWidth, kHeight, std::vector<uint8_t>(size_t(kWidth) * kHeight, 16)};
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column)
            p.luma[size_t(row) * kWidth + column] = uint8_t(40 + (row * 7 + column * 3 + seed) % 180);
    return p;
}

LumaPicture Black() {
    return Boxed(0, 0, 0, 0);
}

} // namespace

TEST(BlackBars, CropsTheBarsEveryPictureShares) {
    struct Case {
        const char* what;
        std::vector<LumaPicture> pictures;
        BarCrop expected;
    };
    const Case cases[] = {
        {"letterbox", {Boxed(0, 60, 720, 360), Boxed(0, 60, 720, 360, 9)}, {0, 60, 720, 360}},
        {"pillarbox", {Boxed(90, 0, 540, 480)}, {90, 0, 540, 480}},
        {"both", {Boxed(8, 56, 704, 368)}, {8, 56, 704, 368}},
        {"no bars", {Boxed(0, 0, 720, 480)}, {0, 0, 720, 480}},
        // Odd bars (rows 0-60 and 418-479): the edges move out to even lines, keeping every line
        // of picture.
        {"odd letterbox", {Boxed(0, 61, 720, 357)}, {0, 60, 720, 358}},
        // A dark scene, seen in one picture only, does not make bars of the picture's edges.
        {"dark scene", {Boxed(0, 60, 720, 360), Boxed(200, 150, 320, 180)}, {0, 60, 720, 360}},
        // Fades to black tell nothing and are passed over.
        {"black pictures", {Black(), Boxed(0, 60, 720, 360), Black()}, {0, 60, 720, 360}},
    };
    for (const Case& c : cases) {
        const std::optional<BarCrop> crop = DetectBlackBars(c.pictures);
        ASSERT_TRUE(crop.has_value()) << c.what;
        EXPECT_EQ(*crop, c.expected) << c.what << ": " << crop->x << "," << crop->y << " " << crop->width
                                     << "x" << crop->height;
    }
}

TEST(BlackBars, NoisyBarsAreStillBars) {
    // Bars of a real disc: not quite video black, and a few speckles of noise in them.
    LumaPicture p = Boxed(0, 60, 720, 360);
    for (int row = 0; row < 60; ++row)
        for (int column = 0; column < kWidth; ++column) {
            uint8_t& value = p.luma[size_t(row) * kWidth + column];
            value = uint8_t(18 + (row + column) % 9);
            if ((row * kWidth + column) % 173 == 0)
                value = 200;
        }
    const std::optional<BarCrop> crop = DetectBlackBars({p});
    ASSERT_TRUE(crop.has_value());
    EXPECT_EQ(*crop, (BarCrop{0, 60, 720, 360}));
}

TEST(BlackBars, NoAnswerWithoutPicture) {
    EXPECT_FALSE(DetectBlackBars({}).has_value());
    EXPECT_FALSE(DetectBlackBars({Black(), Black()}).has_value());
    // Pictures of different sizes cannot share bars.
    LumaPicture small{360, 240, std::vector<uint8_t>(360 * 240, 120)};
    EXPECT_FALSE(DetectBlackBars({Boxed(0, 60, 720, 360), small}).has_value());
    // A picture whose pixels do not fill it is refused rather than read past its end.
    LumaPicture cut{720, 480, std::vector<uint8_t>(100, 120)};
    EXPECT_FALSE(DetectBlackBars({cut}).has_value());
}

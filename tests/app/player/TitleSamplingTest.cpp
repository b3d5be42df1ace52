// Pictures sampled across a title and the crop proposed from them, with a title whose pictures
// are drawn on demand: letterboxed, pillarboxed, shown at another size, dark or all black.
#include "TitleSampling.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>

using kvc::encoder::LumaPicture;
using kvc::player::LumaKeepingSink;
using kvc::player::ProposeBarCrop;
using kvc::player::SampleTitlePictures;
using kvc::player::TitlePictures;

namespace {

// A picture of w x h: black bars of the given sizes around a picture whose stripes move with
// the time (so no two places look alike), at most `brightest` bright.
LumaPicture Letterboxed(int w, int h, int top, int bottom, int left, int right, double at,
                        int brightest = 200) {
    LumaPicture p{w, h, std::vector<uint8_t>(size_t(w) * h, 16)};
    for (int y = top; y < h - bottom; ++y)
        for (int x = left; x < w - right; ++x)
            p.luma[size_t(y) * w + x] = uint8_t(40 + (x + y + int(at * 7)) % (brightest - 39));
    return p;
}

// A title of `length` seconds; it shows a picture each time it is asked how many it has shown,
// unless `delivers` is off.
class DrawnTitle : public TitlePictures {
public:
    explicit DrawnTitle(std::function<LumaPicture(double)> draw, double length = 100.0)
        : m_draw(std::move(draw)), m_length(length) {}
    bool Live() const override { return live; }
    double Length() const override { return m_length; }
    void Seek(double seconds) override {
        seeks.push_back(seconds);
        m_at = seconds;
    }
    uint64_t PresentedCount() const override { return delivers ? ++m_presented : m_presented; }
    LumaPicture CurrentLuma() const override { return m_presented ? m_draw(m_at) : LumaPicture{}; }

    bool live = true;
    bool delivers = true;
    std::vector<double> seeks;

private:
    std::function<LumaPicture(double)> m_draw;
    double m_length;
    double m_at = 0.0;
    mutable uint64_t m_presented = 0;
};

class TitleSampling : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "TitleSamplingTest";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
};

TEST_F(TitleSampling, JumpsSpreadOverTheWholeTitle) {
    DrawnTitle title([](double at) { return Letterboxed(64, 48, 0, 0, 0, 0, at); }, 100.0);
    const std::vector<LumaPicture> pictures = SampleTitlePictures(title, 9);
    EXPECT_EQ(pictures.size(), 9u);
    EXPECT_EQ(title.seeks, (std::vector<double>{10, 20, 30, 40, 50, 60, 70, 80, 90}))
        << "neither the very start nor the end, which are often black";
}

TEST_F(TitleSampling, ProposesTheCropOfTheBarsOnly) {
    const CropRect pal{0, 0, 720, 576};
    struct Case {
        const char* name;
        std::function<LumaPicture(double)> draw;
        CropRect full;
        std::optional<CropRect> crop;
    } cases[] = {
        {"letterbox", [](double at) { return Letterboxed(720, 576, 72, 72, 0, 0, at); }, pal,
         CropRect{0, 72, 720, 432}},
        {"pillarbox", [](double at) { return Letterboxed(720, 576, 0, 0, 90, 90, at); }, pal,
         CropRect{90, 0, 540, 576}},
        // The player showed the pictures at half size; the crop is in the source's pixels.
        {"shown at half size", [](double at) { return Letterboxed(360, 288, 36, 36, 0, 0, at); }, pal,
         CropRect{0, 72, 720, 432}},
        // Of a bar of 61 rows, 60 go: the crop is even and loses no line of picture.
        {"odd bar", [](double at) { return Letterboxed(720, 576, 61, 61, 0, 0, at); }, pal,
         CropRect{0, 60, 720, 456}},
        // A dark scene in one place reaches less far; the bars are what all places share.
        {"dark scene",
         [](double at) {
             return at == 50 ? Letterboxed(720, 576, 150, 150, 0, 0, at)
                             : Letterboxed(720, 576, 72, 72, 0, 0, at);
         },
         pal, CropRect{0, 72, 720, 432}},
        {"no bars", [](double at) { return Letterboxed(720, 480, 0, 0, 0, 0, at); }, CropRect{0, 0, 720, 480},
         CropRect{0, 0, 720, 480}},
        // Nothing to tell the bars from: no crop rather than a wrong one.
        {"all black", [](double at) { return Letterboxed(720, 576, 288, 288, 0, 0, at); }, pal, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawnTitle title(c.draw);
        const std::optional<CropRect> crop = ProposeBarCrop(SampleTitlePictures(title), c.full);
        ASSERT_EQ(crop.has_value(), c.crop.has_value());
        if (crop) {
            EXPECT_EQ(crop->x, c.crop->x);
            EXPECT_EQ(crop->y, c.crop->y);
            EXPECT_EQ(crop->width, c.crop->width);
            EXPECT_EQ(crop->height, c.crop->height);
        }
    }
}

TEST_F(TitleSampling, AGonePlayerOrMissingPicturesGiveNoCrop) {
    const auto draw = [](double at) { return Letterboxed(720, 576, 72, 72, 0, 0, at); };
    DrawnTitle gone(draw);
    gone.live = false;
    EXPECT_TRUE(SampleTitlePictures(gone).empty());
    EXPECT_TRUE(gone.seeks.empty());

    // A jump whose pictures never come is skipped after a short wait.
    DrawnTitle stalled(draw);
    stalled.delivers = false;
    EXPECT_TRUE(SampleTitlePictures(stalled, 1).empty());
    EXPECT_EQ(stalled.seeks.size(), 1u);
    EXPECT_FALSE(ProposeBarCrop({}, CropRect{0, 0, 720, 576}));
}

TEST(LumaKeepingSink, KeepsTheLumaPlaneOfTheLastPicture) {
    LumaKeepingSink sink;
    EXPECT_EQ(sink.Last().width, 0);
    // 4x2 planar YUV 4:2:0: eight luma bytes, then one byte each of U and V.
    const uint8_t first[] = {1, 2, 3, 4, 5, 6, 7, 8, 128, 128};
    const uint8_t second[] = {9, 9, 9, 9, 9, 9, 9, 9, 100, 100};
    kvc::playback::VideoPicture picture;
    picture.width = 4;
    picture.height = 2;
    picture.pixels = first;
    sink.PresentPicture(picture, {}, {});
    EXPECT_EQ(sink.Last().luma, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    picture.pixels = second;
    sink.PresentPicture(picture, {}, {});
    const LumaPicture last = sink.Last();
    EXPECT_EQ(last.width, 4);
    EXPECT_EQ(last.height, 2);
    EXPECT_EQ(last.luma, std::vector<uint8_t>(8, 9));
    EXPECT_EQ(sink.PresentedCount(), 2u);
}

} // namespace

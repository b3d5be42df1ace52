// The crop model: edits and their refusals, commit, the trimmed aspect, and the overlay as
// the mixer receives it and the host window paints it.
#include "CoreFixture.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace kvc::playertest;

namespace {

// Each case copies its start rect, applies one edit against the full 720x480 frame, and checks
// both the returned acceptance and the rect afterwards; every refused case expects the rect
// unchanged.
TEST(CropEdits, EachEditMovesOneLineOrIsRefused) {
    const CropRect full{0, 0, 720, 480};
    struct Case {
        const char* name;
        CropRect start;
        CropEdit edit;
        bool accepted;
        CropRect after;
    };
    // Edits move one line by 4: "up top" from y 8, h 400 gives y 4, h 404, keeping the bottom at
    // 408. An edit that would cross the frame or shrink a side to zero is refused rather than
    // clamped: "left left" at x 2 and "down bottom" ending at 478 stay put, and height 5 shrinks
    // to 1 while height 4 cannot move.
    const Case cases[] = {
        {"up top", {0, 8, 720, 400}, CropEdit::UpTop, true, {0, 4, 720, 404}},
        {"up top at the edge", {0, 0, 720, 480}, CropEdit::UpTop, false, {0, 0, 720, 480}},
        {"up top to the edge", {0, 4, 720, 476}, CropEdit::UpTop, true, {0, 0, 720, 480}},
        {"down top", {0, 0, 720, 480}, CropEdit::DownTop, true, {0, 4, 720, 476}},
        {"down top at 4 high", {0, 100, 720, 4}, CropEdit::DownTop, false, {0, 100, 720, 4}},
        {"down top at 5 high", {0, 100, 720, 5}, CropEdit::DownTop, true, {0, 104, 720, 1}},
        {"up bottom", {0, 0, 720, 480}, CropEdit::UpBottom, true, {0, 0, 720, 476}},
        {"up bottom at 4 high", {0, 0, 720, 4}, CropEdit::UpBottom, false, {0, 0, 720, 4}},
        {"down bottom at the edge", {0, 0, 720, 480}, CropEdit::DownBottom, false, {0, 0, 720, 480}},
        {"down bottom to the edge", {0, 8, 720, 468}, CropEdit::DownBottom, true, {0, 8, 720, 472}},
        {"down bottom past the edge", {0, 8, 720, 470}, CropEdit::DownBottom, false, {0, 8, 720, 470}},
        {"left left", {8, 0, 700, 480}, CropEdit::LeftLeft, true, {4, 0, 704, 480}},
        {"left left at the edge", {2, 0, 700, 480}, CropEdit::LeftLeft, false, {2, 0, 700, 480}},
        {"right left", {0, 0, 720, 480}, CropEdit::RightLeft, true, {4, 0, 716, 480}},
        {"right left at 4 wide", {0, 0, 4, 480}, CropEdit::RightLeft, false, {0, 0, 4, 480}},
        {"left right", {0, 0, 720, 480}, CropEdit::LeftRight, true, {0, 0, 716, 480}},
        {"left right at 4 wide", {0, 0, 4, 480}, CropEdit::LeftRight, false, {0, 0, 4, 480}},
        {"right right at the edge", {0, 0, 720, 480}, CropEdit::RightRight, false, {0, 0, 720, 480}},
        {"right right", {4, 0, 712, 480}, CropEdit::RightRight, true, {4, 0, 716, 480}},
        {"reset", {12, 16, 100, 100}, CropEdit::Reset, true, {0, 0, 720, 480}},
    };
    for (const Case& c : cases) {
        CropRect r = c.start;
        EXPECT_EQ(ApplyCropEdit(r, full, c.edit), c.accepted) << c.name;
        EXPECT_EQ(r, c.after) << c.name;
    }
}

TEST(CropEdits, TrimmedAspectReportsTheCroppedPicturesShape) {
    struct Case {
        int32_t w, h;
        uint32_t ax, ay;
        CropRect crop;
        double aspect;
    };
    // The last case keeps 360 of 480 rows, so the 1.35 of the full picture grows by 480/360 to
    // 1.80.
    const Case cases[] = {
        {720, 576, 4, 3, {0, 0, 720, 576}, 1.33},
        {720, 480, 4, 3, {0, 0, 720, 480}, 1.35},
        {720, 480, 16, 9, {0, 0, 720, 480}, 1.78},
        {720, 480, 4, 3, {0, 60, 720, 360}, 1.80}, // bars cropped from a 4:3 picture
    };
    for (const Case& c : cases) {
        const kvc::AspectPair t = ComputeTrimmedAspect(c.w, c.h, c.ax, c.ay, c.crop);
        ASSERT_GT(t.height, 0);
        EXPECT_NEAR(static_cast<double>(t.width) / t.height, c.aspect, 0.005) << c.w << "x" << c.h;
    }
}

// Opens the disc and loads title 1 so the core knows the source picture size that the crop rects
// below assume.
class CropFixture : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        Open();
        core->RefreshTitleInfo(1);
        ASSERT_EQ(core->m_ulSourceWidth, 720u);
    }
};

// Eight DownTop edits of 4 rows take the drawn rect to top 32 and height 480 - 32 = 448. Edits
// change only m_rcCropDrawn; m_rcCrop stays empty until CommitCrop copies it across, and a later
// Reset again touches only the drawn rect.
TEST_F(CropFixture, EditsCommitAndReset) {
    ASSERT_TRUE(core->BuildCropOverlay());
    EXPECT_EQ(core->m_rcCropDrawn, (CropRect{0, 0, 720, 480}));
    EXPECT_EQ(core->m_rcCropFull, (CropRect{0, 0, 720, 480}));
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(core->EditCrop(CropEdit::DownTop));
    }
    EXPECT_EQ(core->m_rcCropDrawn, (CropRect{0, 32, 720, 448}));
    EXPECT_TRUE(core->m_rcCrop.IsEmpty());
    core->CommitCrop();
    EXPECT_EQ(core->m_rcCrop, (CropRect{0, 32, 720, 448}));
    EXPECT_TRUE(core->EditCrop(CropEdit::Reset));
    EXPECT_EQ(core->m_rcCropDrawn, core->m_rcCropFull);
    EXPECT_EQ(core->m_rcCrop, (CropRect{0, 32, 720, 448})); // unchanged until committed
    // A rebuilt overlay starts from the committed crop.
    core->HideCropOverlay();
    ASSERT_TRUE(core->BuildCropOverlay());
    EXPECT_EQ(core->m_rcCropDrawn, (CropRect{0, 32, 720, 448}));
    // Every shown state was reported to the owner: 8 edits and the reset.
    EXPECT_EQ(screen.cropAspects.size(), 9u);
    // The last report follows the reset, so it matches the 1.35 the trimmed-aspect table gives for
    // a full 720x480 picture.
    const auto [w, h] = screen.cropAspects.back();
    EXPECT_NEAR(double(w) / double(h), 1.35, 0.005);
}

TEST_F(CropFixture, OverlayIsAVeilWithARedFrameShownWithBlackKeyedOut) {
    // Sets the committed crop directly, so the overlay is built around it without any edits.
    core->m_rcCrop = CropRect{100, 60, 400, 300};
    ASSERT_TRUE(core->BuildCropOverlay());
    ASSERT_TRUE(core->ShowCropOverlay());
    const QImage image = core->CropOverlayImage();
    ASSERT_EQ(image.size(), QSize(720, 480));
    EXPECT_EQ(image.pixel(10, 10), 0xCF000000u);   // veil outside the frame
    EXPECT_EQ(image.pixel(300, 200), 0xCF000000u); // and inside it
    EXPECT_EQ(image.pixel(100, 200), 0xFFFF0000u); // the left line
    EXPECT_EQ(image.pixel(102, 200), 0xFFFF0000u); // 6 pixels wide, centred on the edge
    EXPECT_EQ(image.pixel(97, 200), 0xFFFF0000u);
    // Pixels 97 and 102 are red while 104 is veil, bounding the 6-pixel line around x 100; the
    // bottom edge lies at 60 + 300 = 360.
    EXPECT_EQ(image.pixel(104, 200), 0xCF000000u);
    EXPECT_EQ(image.pixel(300, 360), 0xFFFF0000u); // the bottom line

    // graph->bitmaps records each bitmap handed to the mixer; its pixels run row by row, so index
    // 10 * 720 + 10 is pixel (10, 10).
    ASSERT_FALSE(graph->bitmaps.empty());
    const kvc::playback::AlphaBitmap& b = graph->bitmaps.back();
    EXPECT_EQ(b.width, 720);
    EXPECT_EQ(b.pixels.size(), 720u * 480u);
    EXPECT_EQ(b.pixels[10 * 720 + 10], 0xCF000000u);
    EXPECT_FLOAT_EQ(b.alpha, 0.5f);
    EXPECT_TRUE(b.useColorKey);
    // Only the low 24 colour bits are compared: the key is black, matching the veil's colour, and
    // its alpha byte is not checked.
    EXPECT_EQ(b.colorKey & 0xFFFFFFu, 0u);
    EXPECT_FLOAT_EQ(b.destRight, 1.f);
    EXPECT_FLOAT_EQ(b.destBottom, 1.f);

    // Hiding sends the mixer a bitmap with zero alpha and zero extent, and drops both the image
    // and the host's overlay.
    core->HideCropOverlay();
    EXPECT_FLOAT_EQ(graph->bitmaps.back().alpha, 0.f);
    EXPECT_FLOAT_EQ(graph->bitmaps.back().destRight, 0.f);
    EXPECT_TRUE(core->CropOverlayImage().isNull());
    EXPECT_FALSE(host->HasOverlay());
}

TEST_F(CropFixture, TheHostPaintsOnlyTheFrameOverThePicture) {
    host->resize(720, 480);
    // A mid-grey picture (Y 128, neutral chroma) presented as the graph would.
    std::vector<uint8_t> yuv(720 * 480 * 3 / 2, 128);
    kvc::playback::VideoPicture picture;
    picture.width = 720;
    picture.height = 480;
    picture.pixels = yuv.data();
    host->VideoSink()->PresentPicture(picture, {0, 0, 720, 480}, {0, 0, 720, 480});
    core->m_rcCrop = CropRect{100, 60, 400, 300};
    ASSERT_TRUE(core->BuildCropOverlay());
    ASSERT_TRUE(core->ShowCropOverlay());
    ASSERT_TRUE(host->HasOverlay());
    const QImage shot = host->grab().toImage();
    const QColor veiled = shot.pixelColor(10, 10);
    const QColor inside = shot.pixelColor(300, 200);
    const QColor frame = shot.pixelColor(100, 200);
    // The picture shows undimmed outside and inside the frame.
    for (const QColor& c : {veiled, inside}) {
        // Both samples stay within 12 of grey, so the black veil pixels are keyed out instead of
        // painted.
        EXPECT_NEAR(c.red(), 128, 12);
        EXPECT_NEAR(c.green(), 128, 12);
        EXPECT_NEAR(c.blue(), 128, 12);
    }
    // The frame is red at half strength over the grey.
    EXPECT_GT(frame.red(), 170);
    EXPECT_LT(frame.green(), 90);
    EXPECT_LT(frame.blue(), 90);
}

// Each case rebuilds the fixture from nothing: TearDown, a fresh FakeGraph that SetUp then
// installs, and CropFixture's SetUp again, so one case's changes cannot reach the next.
TEST_F(CropFixture, FailuresLogAndTellTheUser) {
    struct Case {
        const char* name;
        std::function<void(CropFixture&)> prepare;
        const char* logLine;
        const char* notice;
    };
    const Case cases[] = {
        {"no mixer", [](CropFixture& f) { f.core->m_pMixerBitmap.reset(); },
         "Init IVMRMixerBitmap9 failed! So cannot edit input size.\n",
         "Init Mix window failed, so cannot edit video input size."},
        {"mixer refuses", [](CropFixture& f) { f.graph->mixerResult = kvc::playback::kFail; },
         "Can't display the bitmap", "Create mix bitmap and render failed."},
        {"no picture size", [](CropFixture& f) { f.core->m_ulSourceWidth = 0; },
         "Create Off Screen Plain Surface Failed.",
         "Init Mix window failed, so cannot edit video input size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        graph = std::make_shared<FakeGraph>();
        SetUp();
        LogCapture log;
        c.prepare(*this);
        // Cleared after prepare, so the one notice expected comes from ShowCropOverlay alone.
        notices.clear();
        EXPECT_FALSE(core->ShowCropOverlay());
        // Each failure must give exactly one notice, log its text once beside the failure's own
        // log line, and report no aspect to the screen.
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].text, QString::fromUtf8(c.notice));
        EXPECT_EQ(log.Count(QString::fromUtf8(c.logLine)), 1);
        EXPECT_EQ(log.Count(QString::fromUtf8(c.notice)), 1); // shown (above) and logged
        EXPECT_TRUE(screen.cropAspects.empty());
    }
}

} // namespace

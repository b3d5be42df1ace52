// Output geometry: both option branches on the sizes the converter meets, and the inputs it
// refuses instead of dividing by zero.
#include "OutputGeometry.h"

#include <gtest/gtest.h>

namespace kvc::engine {
namespace {

// Kept as float so they compare exactly with GeometryInput's float displayAspect.
constexpr float k43 = 4.0f / 3.0f;
constexpr float k169 = 16.0f / 9.0f;

// Builds a 720x480 source with profile 12; the option is 0 for keeping the aspect and 1 for
// zooming, going by the case names.
GeometryInput Source(float aspect, const char* size, const char* aspectValue, int option) {
    GeometryInput in;
    in.displayAspect = aspect;
    in.sourceWidth = 720;
    in.sourceHeight = 480;
    in.sizeValue = size;
    in.aspectValue = aspectValue;
    in.profileId = 12;
    in.videoAspectOption = option;
    return in;
}

// The crop fields are edge coordinates, not sizes. The expected crop text is width:height:x:y, so
// edges 8, 8, 712, 472 give 712-8=704 and 472-8=464, written "704:464:8:8".
GeometryInput Cropped(GeometryInput in, int left, int top, int right, int bottom) {
    in.crop = true;
    in.cropLeft = left;
    in.cropTop = top;
    in.cropRight = right;
    in.cropBottom = bottom;
    return in;
}

// Expected frame size, picture size and crop text as strings, with the output size as numbers.
struct Case {
    const char* name;
    GeometryInput in;
    const char* frame;
    const char* picture;
    const char* crop;
    int outW, outH;
};

TEST(OutputGeometry, ComputesFrameAndPictureSizes) {
    // Profile 300 is the audio profile: unzoomed, its frame size stays "Original" and only its
    // picture gets the source's 720x480.
    GeometryInput audioProfile = Source(k43, "Original", kKeepAspect, 0);
    audioProfile.profileId = 300;
    GeometryInput audioProfileZoomed = audioProfile;
    audioProfileZoomed.videoAspectOption = 1;
    // As a worked number, the 16:9 picture in a sized 320x240 frame that keeps the aspect is 320 /
    // (16/9) = 180 high. The 16:9 original expects 864x484 unzoomed but 864x486 zoomed.
    const Case cases[] = {
        {"4:3 original keeps the 4:3 preset", Source(k43, "Original", kKeepAspect, 0), "640x480", "640x480",
         "", 640, 480},
        {"16:9 original rounds the preset down", Source(k169, "Original", kKeepAspect, 0), "864x484",
         "864x484", "", 864, 484},
        {"16:9 zoomed keeps the preset", Source(k169, "Original", kKeepAspect, 1), "864x486", "864x486", "",
         864, 486},
        {"other aspect keeps the source size", Source(2.35f, "Original", "Full screen", 0), "720x480",
         "720x480", "", 720, 480},
        {"other aspect without a preset, keep", Source(2.35f, "Original", kKeepAspect, 0), "720x480",
         "720x480", "", 720, 480},
        {"other aspect without a preset, zoomed", Source(2.35f, "Original", kKeepAspect, 1), "720x480",
         "720x480", "", 720, 480},
        {"sized 16:9 profile on a 4:3 source", Source(k43, "320x240", "16:9", 0), "320x240", "240x240", "",
         320, 240},
        {"original 16:9 target on a 4:3 source", Source(k43, "Original", "16:9", 0), "640x480", "480x480", "",
         640, 480},
        {"sized profile keeping the aspect", Source(k169, "320x240", kKeepAspect, 0), "320x240", "320x180",
         "", 320, 240},
        {"crop, original, keep", Cropped(Source(k43, "Original", kKeepAspect, 0), 8, 8, 712, 472), "704x516",
         "704x516", "704:464:8:8", 704, 516},
        {"crop, original, zoomed", Cropped(Source(k43, "Original", kKeepAspect, 1), 8, 8, 712, 472),
         "704x516", "704x516", "704:464:8:8", 704, 516},
        {"crop on a 16:9 title widens the width",
         Cropped(Source(k169, "Original", kKeepAspect, 1), 0, 60, 720, 420), "856x360", "856x360",
         "720:360:0:60", 856, 360},
        {"crop, sized, zoomed", Cropped(Source(k43, "320x240", kKeepAspect, 1), 8, 8, 712, 472), "320x240",
         "320x240", "704:464:8:8", 320, 240},
        {"sized, zoomed, no crop", Source(k169, "480x272", "16:9", 1), "480x272", "480x272", "", 480, 272},
        {"audio profile", audioProfile, "Original", "720x480", "", 720, 480},
        {"audio profile zoomed follows the zoom rules", audioProfileZoomed, "640x480", "640x480", "", 640,
         480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GeometryResult r = ComputeOutputGeometry(c.in);
        // ASSERT returns from the whole test, so a case that is refused stops all the cases after
        // it, with its error printed.
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.frameSize, c.frame);
        EXPECT_EQ(r.pictureSize, c.picture);
        EXPECT_EQ(r.cropText, c.crop);
        EXPECT_EQ(r.outputWidth, c.outW);
        EXPECT_EQ(r.outputHeight, c.outH);
    }
}

TEST(OutputGeometry, RefusesSizesItCannotUse) {
    struct Refusal {
        const char* name;
        GeometryInput in;
    };
    // A zero source height or a zero display aspect would otherwise be used as a divisor, so both
    // must be refused.
    GeometryInput noHeight = Source(k43, "Original", "16:9", 0);
    noHeight.sourceHeight = 0;
    GeometryInput noAspect = Source(0.0f, "Original", "16:9", 0);
    // A size must be exactly width, an "x" and height, with both numbers above zero. A crop is
    // refused when its height is zero (top equals bottom) or its right edge lies left of its left
    // edge.
    const Refusal cases[] = {
        {"no x", Source(k43, "320-240", kKeepAspect, 0)},
        {"letters", Source(k43, "abcx240", kKeepAspect, 0)},
        {"trailing text", Source(k43, "320x240p", kKeepAspect, 1)},
        {"empty", Source(k43, "", kKeepAspect, 0)},
        {"zero width", Source(k43, "0x240", kKeepAspect, 0)},
        {"zero height", Source(k43, "320x0", "16:9", 1)},
        {"zero crop height", Cropped(Source(k43, "Original", kKeepAspect, 0), 8, 100, 712, 100)},
        {"inverted crop", Cropped(Source(k43, "320x240", kKeepAspect, 1), 700, 8, 10, 472)},
        {"zero source height", noHeight},
        {"zero display aspect", noAspect},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const GeometryResult r = ComputeOutputGeometry(c.in);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error.empty());
        // A refusal must also clear the output size, so no caller can act on half-computed
        // numbers.
        EXPECT_EQ(r.outputWidth, 0);
        EXPECT_EQ(r.outputHeight, 0);
    }
}

} // namespace
} // namespace kvc::engine

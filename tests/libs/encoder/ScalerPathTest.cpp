// The scaler's two horizontal paths give the same pixels, so choosing the faster one never
// changes a picture; and the choice, once made, holds for the process.
#include "FfmpegHandles.h"
#include "ScalerPath.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/cpu.h>
}

#include <cstdint>
#include <string>
#include <vector>

using kvc::encoder::ChooseScalerPath;
using kvc::encoder::ScalerPath;
namespace ff = kvc::encoder::ff;

namespace {

struct Geometry {
    std::string name;
    int fromW, fromH, toW, toH;
};

// Scales a picture of noise-like content with the given processor flags forced while the scaler
// is set up; returns the output's planes without line padding.
std::vector<uint8_t> Scale(const Geometry& g, int cpuFlags) {
    const int prior = av_get_cpu_flags();
    av_force_cpu_flags(cpuFlags);
    ff::Sws scaler(sws_getContext(g.fromW, g.fromH, AV_PIX_FMT_YUV420P, g.toW, g.toH, AV_PIX_FMT_YUV420P,
                                  SWS_BICUBIC, nullptr, nullptr, nullptr));
    av_force_cpu_flags(prior);
    EXPECT_TRUE(scaler);
    ff::Frame from(av_frame_alloc()), to(av_frame_alloc());
    from->format = to->format = AV_PIX_FMT_YUV420P;
    from->width = g.fromW;
    from->height = g.fromH;
    to->width = g.toW;
    to->height = g.toH;
    EXPECT_GE(av_frame_get_buffer(from.get(), 0), 0);
    EXPECT_GE(av_frame_get_buffer(to.get(), 0), 0);
    uint32_t seed = 12345;
    for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < (plane ? g.fromH / 2 : g.fromH); ++y)
            for (int x = 0; x < (plane ? g.fromW / 2 : g.fromW); ++x) {
                seed = seed * 1103515245u + 12345u;
                from->data[plane][y * from->linesize[plane] + x] = static_cast<uint8_t>(seed >> 16);
            }
    sws_scale(scaler.get(), from->data, from->linesize, 0, g.fromH, to->data, to->linesize);
    std::vector<uint8_t> pixels;
    for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < (plane ? g.toH / 2 : g.toH); ++y)
            pixels.insert(pixels.end(), to->data[plane] + y * to->linesize[plane],
                          to->data[plane] + y * to->linesize[plane] + (plane ? g.toW / 2 : g.toW));
    return pixels;
}

} // namespace

TEST(ScalerPath, BothPathsGiveTheSamePixels) {
    const int flags = av_get_cpu_flags();
    if (!(flags & AV_CPU_FLAG_AVX2))
        GTEST_SKIP() << "this processor has only one path";
    const Geometry geometries[] = {
        {"NTSC to 4:3 640", 720, 480, 640, 480},
        {"PAL to 16:9 1024", 720, 576, 1024, 576},
        {"NTSC to a quarter", 720, 480, 352, 240},
        {"704 wide, cropped, to 720", 704, 480, 720, 480},
    };
    for (const Geometry& g : geometries) {
        SCOPED_TRACE(g.name);
        EXPECT_EQ(Scale(g, flags & ~AV_CPU_FLAG_SLOW_GATHER), Scale(g, flags | AV_CPU_FLAG_SLOW_GATHER));
    }
}

TEST(ScalerPath, TheChoiceIsMadeOnceAndTakesEffect) {
    const int before = av_get_cpu_flags();
    const ScalerPath first = ChooseScalerPath();
    const ScalerPath again = ChooseScalerPath();
    EXPECT_EQ(first.measured, again.measured);
    EXPECT_EQ(first.withoutGathers, again.withoutGathers);
    EXPECT_EQ(first.gatherMs, again.gatherMs);
    if (!first.measured) {
        EXPECT_FALSE(first.withoutGathers);
        EXPECT_EQ(av_get_cpu_flags(), before);
        return;
    }
    EXPECT_GT(first.gatherMs, 0);
    EXPECT_GT(first.withoutGathersMs, 0);
    // The scalers set up from now on take the chosen path; nothing else in the flags moved.
    EXPECT_EQ(av_get_cpu_flags(), first.withoutGathers ? before | AV_CPU_FLAG_SLOW_GATHER : before);
}

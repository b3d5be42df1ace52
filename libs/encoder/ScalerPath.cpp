#include "ScalerPath.h"

#include "FfmpegHandles.h"

extern "C" {
#include <libavutil/cpu.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace kvc::encoder {
namespace {

// A DVD picture to the common 4:3 output: the horizontal filter is the work being compared.
constexpr int kSourceW = 720, kSourceH = 480, kOutputW = 640, kOutputH = 480;
constexpr int kRounds = 4;
// The path without gathers is kept only when it is clearly faster, so timing noise on a
// processor with fast gathers does not move it off them.
constexpr double kClearlyFaster = 0.9;

ff::Frame NewPicture(int w, int h) {
    ff::Frame f(av_frame_alloc());
    if (!f)
        return nullptr;
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return nullptr;
    // Any content will do; a gradient keeps the filter's arithmetic honest.
    for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < (plane ? h / 2 : h); ++y)
            for (int x = 0; x < (plane ? w / 2 : w); ++x)
                f->data[plane][y * f->linesize[plane] + x] = static_cast<uint8_t>(x * 3 + y * 5 + plane * 40);
    return f;
}

ff::Sws NewScaler() {
    return ff::Sws(sws_getContext(kSourceW, kSourceH, AV_PIX_FMT_YUV420P, kOutputW, kOutputH,
                                  AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
}

double ScaleMs(SwsContext* scaler, const AVFrame& from, AVFrame& to) {
    const auto t0 = std::chrono::steady_clock::now();
    sws_scale(scaler, from.data, from.linesize, 0, from.height, to.data, to.linesize);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

ScalerPath Measure() {
    ScalerPath path;
    const int flags = av_get_cpu_flags();
    if (!(flags & AV_CPU_FLAG_AVX2) || (flags & AV_CPU_FLAG_SLOW_GATHER))
        return path;
    ff::Frame from = NewPicture(kSourceW, kSourceH), to = NewPicture(kOutputW, kOutputH);
    ff::Sws gathers = NewScaler();
    av_force_cpu_flags(flags | AV_CPU_FLAG_SLOW_GATHER);
    ff::Sws noGathers = NewScaler();
    av_force_cpu_flags(flags);
    if (!from || !to || !gathers || !noGathers)
        return path;
    path.measured = true;
    path.gatherMs = path.withoutGathersMs = 1e9;
    // In turns, so a slow moment of the machine falls on both.
    for (int round = 0; round < kRounds; ++round) {
        path.gatherMs = std::min(path.gatherMs, ScaleMs(gathers.get(), *from, *to));
        path.withoutGathersMs = std::min(path.withoutGathersMs, ScaleMs(noGathers.get(), *from, *to));
    }
    path.withoutGathers = path.withoutGathersMs < path.gatherMs * kClearlyFaster;
    if (path.withoutGathers)
        av_force_cpu_flags(flags | AV_CPU_FLAG_SLOW_GATHER);
    return path;
}

} // namespace

ScalerPath ChooseScalerPath() {
    static std::once_flag once;
    static ScalerPath chosen;
    std::call_once(once, [] { chosen = Measure(); });
    return chosen;
}

} // namespace kvc::encoder

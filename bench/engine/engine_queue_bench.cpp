// The cost of one frame through the engine's queues: its pixels and one frame's worth of
// 48 kHz stereo PCM pushed in, then pulled out as the encoder does, copies included. One
// benchmark goes straight to the queues, the other through the capture callbacks with their
// time-stamp checks. The "allocs" counter counts operator new calls on the benchmark thread
// after the first reset; it must stay 0.
#include "CaptureRepair.h"
#include "ConversionRun.h"
#include "FrameQueues.h"
#include "PlayerLink.h"
#include "SharedFlags.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "AllocationCounter.h"

namespace kvc::engine {
namespace {

constexpr int64_t kFrameTicks = 333667;
constexpr int32_t kSamplesPerFrame = 1600; // 48 kHz at 30 fps

class StillPlayer final : public PlayerLink {
public:
    uint32_t CurrentTitle() const override { return 1; }
    uint32_t CurrentDomain() const override { return kTitleDomain; }
    uint32_t SourceWidth() const override { return 720; }
    uint32_t SourceHeight() const override { return 480; }
    uint32_t AspectX() const override { return 4; }
    uint32_t AspectY() const override { return 3; }
    bool FastForwarding() const override { return false; }
    uint64_t DeliveryGeneration() const override { return 1; }
    int32_t GetClockMode() const override { return VCM_RECORD; }
    void SetClockMode(int32_t) override {}
    void SyncToFrame(int64_t, int64_t) override {}
    void CaptureWaits(bool) override {}
};

StillPlayer g_player;

void StartRun() {
    SetPlayerLink(&g_player);
    ResetQueues();
    ActiveRun().range.startTitle = 1;
    ActiveRun().range.startDomain = kTitleDomain;
    ActiveRun().range.stopSeconds = 1 << 30;
    ActiveRun().range.currentSeconds = 0;
    ActiveRun().preview = true;
    ActiveRun().stopRequested = 0;
    g_bRecording = 1;
}

void Finish(benchmark::State& state, int64_t frameBytes) {
    g_bRecording = 0;
    SetPlayerLink(nullptr);
    state.SetBytesProcessed(state.iterations() * (frameBytes + kSamplesPerFrame * 4) * 2);
    state.counters["allocs"] = double(g_allocations.load());
}

void BM_QueuePushPull(benchmark::State& state) {
    const int32_t width = int32_t(state.range(0));
    const int32_t height = int32_t(state.range(1));
    const int64_t frameBytes = int64_t(width) * height * 3 / 2;
    std::vector<uint8_t> pixels(frameBytes, 80), dest(kSlotBytes), pcm(kSamplesPerFrame * 4, 3),
        out(kSamplesPerFrame * 4);
    StartRun();
    FrameQueues& q = TheFrameQueues();
    encoder::VideoFrameInfo info;
    encoder::AudioRequest request;
    request.sampleFrames = kSamplesPerFrame;
    int64_t time = 1000;
    // One frame and a little audio stay queued, as a frame is only handed out with a successor.
    q.PushVideoFrame(width, height, pixels.data(), time, kFrameTicks);
    q.AppendAudio(pcm.data(), int64_t(pcm.size()), time);
    g_allocations = 0;
    t_counting = true;
    for (auto _ : state) {
        time += kFrameTicks;
        q.PushVideoFrame(width, height, pixels.data(), time, kFrameTicks);
        q.AppendAudio(pcm.data(), int64_t(pcm.size()), time);
        getVideoFrame(info, encoder::PackedPicture(dest.data(), width, height));
        getAudioSamples(nullptr, out.data(), request);
        benchmark::DoNotOptimize(dest.data());
        benchmark::DoNotOptimize(out.data());
    }
    t_counting = false;
    Finish(state, frameBytes);
}
BENCHMARK(BM_QueuePushPull)->Args({720, 480})->Args({720, 576})->Unit(benchmark::kMicrosecond);

void BM_CallbacksPushPull(benchmark::State& state) {
    const int32_t width = int32_t(state.range(0));
    const int32_t height = int32_t(state.range(1));
    const int64_t frameBytes = int64_t(width) * height * 3 / 2;
    std::vector<uint8_t> pixels(frameBytes, 80), dest(kSlotBytes), out(kSamplesPerFrame * 4);
    std::vector<int16_t> pcm(kSamplesPerFrame * 2, 3);
    StartRun();
    encoder::VideoFrameInfo info;
    encoder::AudioRequest request;
    request.sampleFrames = kSamplesPerFrame;
    const int64_t audioTicks = int64_t(kSamplesPerFrame) * 10000000 / 48000;
    int64_t videoTime = 10000000, audioTime = 10000000;
    OnVideoFrame(width, height, 0, videoTime, videoTime + kFrameTicks, pixels.data());
    OnAudioBlock(2, 48000, kSamplesPerFrame, audioTime, pcm.data());
    g_allocations = 0;
    t_counting = true;
    for (auto _ : state) {
        videoTime += kFrameTicks;
        audioTime += audioTicks;
        OnVideoFrame(width, height, 0, videoTime, videoTime + kFrameTicks, pixels.data());
        OnAudioBlock(2, 48000, kSamplesPerFrame, audioTime, pcm.data());
        getVideoFrame(info, encoder::PackedPicture(dest.data(), width, height));
        getAudioSamples(nullptr, out.data(), request);
        benchmark::DoNotOptimize(dest.data());
    }
    t_counting = false;
    Finish(state, frameBytes);
}
BENCHMARK(BM_CallbacksPushPull)->Args({720, 480})->Args({720, 576})->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kvc::engine

BENCHMARK_MAIN();

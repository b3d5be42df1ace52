// Ten minutes of synthetic NTSC video (720x480, 29.97 fps) and 48 kHz stereo audio, with three
// forward time-stamp discontinuities, pushed through the capture callbacks by a video and an
// audio delivery thread while a consumer thread pulls like the encoder does: the stream probe,
// then frames and the samples that go with each frame. Every frame after the start point must
// come out once and in order, on a time line without the jumps, and the audio that goes with
// each frame must start with it and stay within one frame of it.
#include "CaptureRepair.h"
#include "ConversionRun.h"
#include "EngineWait.h"
#include "FrameQueues.h"
#include "PlayerLink.h"
#include "SharedFlags.h"
#include "StreamProbe.h"
#include "EngineFakes.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace kvc::engine::testing {
namespace {

constexpr int32_t kW = 720;
constexpr int32_t kH = 480;
constexpr int64_t kFrameBytes = int64_t(kW) * kH * 3 / 2;
constexpr int64_t kSeconds = 600;
constexpr int64_t kTicks = 10000000;
constexpr int64_t kFrames = kSeconds * 30000 / 1001; // 17,982
constexpr int32_t kBlockSamples = 1536;              // 32 ms
constexpr int64_t kBlockTicks = 320000;
constexpr int64_t kBlocks = kSeconds * 48000 / kBlockSamples;
constexpr int64_t kBase = kTicks; // stamps start one second in
constexpr int32_t kPullSamples = 1600;

// Content time of frame f, in ticks (29.97 fps exactly, truncated).
int64_t FrameContent(int64_t f) {
    return f * 10010000 / 30;
}

struct Jump {
    int64_t at;     // content time where the stamps jump (an audio block boundary)
    int64_t amount; // forward jump of the stamps
};
constexpr Jump kJumps[] = {{120 * kTicks, 3 * kTicks}, {300 * kTicks, 7000000}, {480 * kTicks, 12 * kTicks}};

int64_t Stamp(int64_t content) {
    int64_t stamp = content + kBase;
    for (const Jump& j : kJumps)
        if (content >= j.at)
            stamp += j.amount;
    return stamp;
}

void NameThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

struct Pulled {
    int64_t frame;
    int64_t time;     // microseconds
    int32_t duration; // microseconds
    int64_t audioAt;  // audio content sample at the frame's time
};

TEST(EngineStream, TenMinutesWithThreeDiscontinuities) {
    for (const Jump& j : kJumps) {
        ASSERT_EQ(j.at % kBlockTicks, 0);
        // The first frame after the jump starts after the jump's first audio block.
        int64_t f = 0;
        while (FrameContent(f) < j.at)
            ++f;
        ASSERT_GT(FrameContent(f), j.at);
    }

    FakePlayer player;
    SetPlayerLink(&player);
    SetEngineClock(nullptr);
    LogCollector log;
    ActiveRun().preview = false;
    ResetQueues();
    ActiveRun().range.startTitle = 1;
    ActiveRun().range.startDomain = kTitleDomain;
    ActiveRun().range.stopSeconds = 100000;
    ActiveRun().range.currentSeconds = 0;
    ActiveRun().range.durationSeconds = int32_t(kSeconds);
    ActiveRun().stopRequested = 0;
    g_bRecording = 1;

    std::atomic<int64_t> videoContent{0}; // content time of the next frame to deliver
    std::atomic<int64_t> audioContent{0}; // content time of the next block to deliver
    std::atomic<bool> videoDone{false}, audioDone{false};

    std::thread video([&] {
        NameThread("test-video-in");
        std::vector<uint8_t> pixels(kFrameBytes, 16);
        for (int64_t f = 0; f < kFrames; ++f) {
            const int64_t content = FrameContent(f);
            // Audio is decoded a little ahead of the picture, as on a disc.
            while (!audioDone && audioContent.load() < content + 1000000)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            // Until the probe puts the clock into record mode the player runs in real time.
            if (player.clockMode.load() != VCM_RECORD)
                std::this_thread::sleep_for(std::chrono::microseconds(33367));
            std::memcpy(pixels.data(), &f, sizeof f);
            std::memcpy(pixels.data() + kFrameBytes - sizeof f, &f, sizeof f);
            const int64_t start = Stamp(content);
            OnVideoFrame(kW, kH, 0, start, start + FrameContent(f + 1) - content, pixels.data());
            videoContent = FrameContent(f + 1);
        }
        videoDone = true;
    });
    std::thread audio([&] {
        NameThread("test-audio-in");
        std::vector<int16_t> pcm(kBlockSamples * 2);
        for (int64_t b = 0; b < kBlocks; ++b) {
            const int64_t content = b * kBlockTicks;
            while (!videoDone && content > videoContent.load() + 10000000)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            for (int32_t i = 0; i < kBlockSamples; ++i) {
                const int64_t sample = b * kBlockSamples + i;
                pcm[2 * i] = int16_t(uint16_t(sample & 0xffff));
                pcm[2 * i + 1] = int16_t(uint16_t(sample >> 16));
            }
            OnAudioBlock(2, 48000, kBlockSamples, Stamp(content), pcm.data());
            audioContent = content + kBlockTicks;
        }
        audioDone = true;
    });

    // The encoder starts once the player has delivered something, as after a real start.
    while (TheFrameQueues().videoCount.load() < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::vector<Pulled> pulled;
    pulled.reserve(kFrames);
    int32_t probeResult = 0;
    int64_t audioSamplesPulled = 0;
    int64_t firstAudioSample = -1;
    bool audioContinuous = true;
    std::thread consumer([&] {
        NameThread("test-encoder");
        encoder::MediaInfo info;
        probeResult = fetchMediaInfo(info);
        if (probeResult < 0)
            return;
        std::vector<uint8_t> frame(kSlotBytes);
        std::vector<uint8_t> samples(kPullSamples * 4);
        encoder::AudioRequest request;
        request.sampleFrames = kPullSamples;
        while (checkStop() == 0) {
            encoder::VideoFrameInfo v;
            if (getVideoFrame(v, encoder::PackedPicture(frame.data(), kW, kH)) != 0)
                break;
            int64_t head = 0, tail = 0;
            std::memcpy(&head, frame.data(), sizeof head);
            std::memcpy(&tail, frame.data() + kFrameBytes - sizeof tail, sizeof tail);
            if (head != tail)
                head = -1;
            // Audio up to the end of this frame, as an interleaving encoder pulls it.
            bool audioOk = true;
            while (audioSamplesPulled * 1000000 < (v.time + v.duration) * 48000) {
                if (getAudioSamples(nullptr, samples.data(), request) != 0) {
                    audioOk = false;
                    break;
                }
                int16_t lo = 0, hi = 0;
                std::memcpy(&lo, samples.data(), 2);
                std::memcpy(&hi, samples.data() + 2, 2);
                const int64_t sample = int64_t(uint16_t(lo)) | (int64_t(uint16_t(hi)) << 16);
                if (firstAudioSample < 0)
                    firstAudioSample = sample;
                else if (sample != firstAudioSample + audioSamplesPulled)
                    audioContinuous = false;
                audioSamplesPulled += kPullSamples;
            }
            pulled.push_back({head, v.time, v.duration, firstAudioSample + v.time * 48000 / 1000000});
            if (!audioOk)
                break;
        }
    });

    video.join();
    audio.join();
    // The player reaches the end of the range.
    ActiveRun().range.currentSeconds = ActiveRun().range.stopSeconds.load() + 1;
    consumer.join();
    g_bRecording = 0;
    SetPlayerLink(nullptr);

    ASSERT_GT(probeResult, 0);
    EXPECT_EQ(log.Count("Get duplicate Video frame"), 0) << "no frame was dropped at a full queue";
    EXPECT_EQ(log.Count("Find audio lost frame pts"), 3);
    EXPECT_EQ(log.Count("Find Video lost find right video pts"), 3);
    EXPECT_EQ(log.Count("Find Video lost video too big"), 0);
    EXPECT_TRUE(audioContinuous) << "every audio sample once, in order";
    ASSERT_GT(pulled.size(), size_t(kFrames - 60));

    const Pulled& first = pulled.front();
    const int64_t firstContent = FrameContent(first.frame);
    const int64_t startOffset = first.audioAt * kTicks / 48000 - firstContent;
    EXPECT_LE(std::abs(startOffset), 333667) << "the first frame starts with its own audio";
    int64_t worst = 0;
    for (size_t i = 0; i < pulled.size(); ++i) {
        const Pulled& p = pulled[i];
        SCOPED_TRACE("frame " + std::to_string(p.frame));
        ASSERT_EQ(p.frame, first.frame + int64_t(i)) << "every frame once, in order";
        const int64_t expectedTime = (FrameContent(p.frame) - firstContent) / 10;
        ASSERT_LE(std::abs(p.time - expectedTime), 1) << "the jumps are taken out of the time line";
        if (i > 0) {
            ASSERT_GT(p.time, pulled[i - 1].time);
            // Time and duration are truncated to microseconds separately.
            ASSERT_LE(std::abs(pulled[i - 1].time + pulled[i - 1].duration - p.time), 1);
        }
        const int64_t offset = p.audioAt * kTicks / 48000 - FrameContent(p.frame);
        worst = std::max(worst, std::abs(offset - startOffset));
        ASSERT_LE(std::abs(offset - startOffset), 333667) << "audio within one frame of the video";
    }
    std::printf("frames out: %zu of %lld (first %lld), audio offset %.3f ms, worst drift %.3f ms\n",
                pulled.size(), static_cast<long long>(kFrames), static_cast<long long>(first.frame),
                startOffset / 10000.0, worst / 10000.0);
}

} // namespace
} // namespace kvc::engine::testing

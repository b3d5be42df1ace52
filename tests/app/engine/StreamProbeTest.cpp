// The stream probe on prepared queues: the waits and their time-outs, the start point with and
// without audio jumps, the leading-audio skip, the ring distance it waits for and the three
// frame-rate windows.
#include "StreamProbe.h"

#include "EngineFakes.h"

#include <vector>

namespace kvc::engine::testing {
namespace {

constexpr int32_t kW = 720;
constexpr int32_t kH = 480;
constexpr int64_t kFrameTicks = 333667;
constexpr int64_t kFirst = 10000000; // repaired time of the first queued frame

// Time stamp of frame i, on the time line the audio shares.
int64_t StampOf(int i) {
    return kFirst + i * kFrameTicks;
}

// Queue time of frame i.
int64_t QueueTime(int i) {
    return StampOf(i) + kQueueTimeOffset;
}

class Probe : public EngineFixture {
protected:
    void PushFrames(int count, int64_t duration = kFrameTicks, int from = 0) {
        for (int i = from; i < from + count; ++i)
            ASSERT_TRUE(q.PushVideoFrame(kW, kH, pixels.data(), kFirst + i * duration, int32_t(duration)));
    }
    void AppendAudio(int64_t firstTime, int64_t bytes) {
        std::vector<uint8_t> pcm(size_t(bytes), 0);
        ASSERT_TRUE(q.AppendAudio(pcm.data(), bytes, firstTime));
        TheCaptureState().lastAudioTime = firstTime + bytes * 10000000 / 192000;
    }
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kW * kH * 3 / 2, 1);
    encoder::MediaInfo info;
};

TEST_F(Probe, FrameRateWindows) {
    struct Case {
        int64_t duration;
        int32_t raten, rated, numFrames;
        int64_t frameEstimate;
    };
    // A 600-second range; the estimates use the single-precision rates 23.97f and 29.97f.
    const Case cases[] = {
        {400000, 25, 1, 150000, -7},               // 25.0
        {401000, 25, 1, 150000, -7},               // 24.94
        {416667, 4000000, 166833, 143819, 143819}, // 24.0: film
        {418000, 4000000, 166833, 143819, 143819}, // 23.92
        {333667, 5000000, 166833, 179819, -7},     // 29.97
        {333333, 5000000, 166833, 179819, -7},     // 30.0
        {425000, 5000000, 166833, 179819, -7},     // 23.5: outside every window
        {398000, 5000000, 166833, 179819, -7},     // 25.13
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        ResetQueues();
        ActiveRun().stopRequested = 0;
        log.Clear();
        ActiveRun().range.durationSeconds = 600;
        PushFrames(6, c.duration);
        AppendAudio(kFirst, 192000);
        info = {};
        info.frameEstimate = -7;
        EXPECT_EQ(fetchMediaInfo(info), c.numFrames);
        EXPECT_EQ(info.raten, c.raten);
        EXPECT_EQ(info.rated, c.rated);
        EXPECT_EQ(info.num_frames, c.numFrames);
        EXPECT_EQ(info.frameEstimate, c.frameEstimate);
        EXPECT_TRUE(log.Has("Cal fps:" + std::to_string(20000000.0 / double(2 * c.duration)) +
                            ", timelength:" + std::to_string(2 * c.duration) + "\n"));
        EXPECT_EQ(ActiveRun().stopRequested.load(), 0);
    }
}

TEST_F(Probe, DescribesTheStream) {
    struct Case {
        uint32_t aspectX, aspectY;
        int32_t aspectd;
    };
    const Case cases[] = {{4, 3, 112500}, {16, 9, 84375}, {0, 0, 100000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aspectX);
        ResetQueues();
        ActiveRun().stopRequested = 0;
        log.Clear();
        player.aspectX = c.aspectX;
        player.aspectY = c.aspectY;
        player.clockMode = VCM_NORMAL;
        PushFrames(6);
        AppendAudio(kFirst, 192000);
        info = {};
        ASSERT_GT(fetchMediaInfo(info), 0);
        EXPECT_EQ(player.clockMode.load(), VCM_RECORD);
        EXPECT_EQ(info.width, 720);
        EXPECT_EQ(info.height, 480);
        EXPECT_EQ(info.aspectn, 100000);
        EXPECT_EQ(info.aspectd, c.aspectd);
        EXPECT_EQ(info.interlaced_frame, 0);
        EXPECT_EQ(info.top_field_first, 0);
        EXPECT_EQ(info.audio_samples_per_second, 48000);
        EXPECT_EQ(info.sample_type, 0);
        EXPECT_EQ(info.nchannels, 2);
        EXPECT_TRUE(log.Has("Begin Fetch media info!\n"));
        EXPECT_TRUE(log.Has("End Fetch media info: width:720, height:480; \nraten:5000000, rated:166833"));
    }
}

TEST_F(Probe, NoDataForTwentySecondsGivesTheFallbackDescription) {
    PushFrames(5); // video without audio
    const int64_t before = clock.now;
    EXPECT_EQ(fetchMediaInfo(info), -1);
    EXPECT_GT(clock.now - before, 20000);
    EXPECT_LE(clock.now - before, 20100);
    EXPECT_EQ(ActiveRun().stopRequested.load(), 1);
    EXPECT_TRUE(log.Has("Detect video data transfer error!\n"));
    EXPECT_TRUE(log.Has("Wait for video and audio frame get 1 frames:2, 0\n"));
    EXPECT_EQ(q.videoCount.load(), 2) << "the ring is kept short while waiting";
    encoder::MediaInfo fallback;
    FillFallbackMediaInfo(fallback);
    EXPECT_EQ(info.width, 720);
    EXPECT_EQ(info.height, 480);
    EXPECT_EQ(info.raten, 5000000);
    EXPECT_EQ(info.rated, 166833);
    EXPECT_EQ(info.aspectn, 0);
    EXPECT_EQ(info.aspectd, 1);
    EXPECT_EQ(info.num_frames, 185155);
    EXPECT_EQ(info.audio_samples_per_second, 48000);
    EXPECT_EQ(info.frameEstimate, 272449800);
    EXPECT_EQ(info.sample_type, 2);
    EXPECT_EQ(info.nchannels, 2);
}

// Where video and audio start, and how much leading audio is skipped.
TEST_F(Probe, AlignsVideoAndAudio) {
    struct Case {
        const char* name;
        int64_t audioStart;
        int64_t audioBytes;
        int32_t result; // -1, or 1 for success
        int32_t readIndex;
        int64_t audioReadPos;
        const char* logLine;
    };
    const Case cases[] = {
        {"audio starts after the third frame", StampOf(3) - 1000, 192000, 1, 3, 20, nullptr},
        {"audio starts with the first frame", StampOf(0), 192000, 1, 0, 0, nullptr},
        {"audio starts 0.2 s before the video", StampOf(0) - 2000000, 192000, 1, 0, 38400, nullptr},
        {"audio starts after every frame", StampOf(9) + 1, 192000, -1, 9, 0,
         "wait for video frame too long time, stop ripper process\n"},
        {"not enough audio to skip", StampOf(0) - 10000000, 100000, -1, 0, 0,
         "wait for right audio too long time, stop ripper process\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetQueues();
        ActiveRun().stopRequested = 0;
        log.Clear();
        PushFrames(10);
        AppendAudio(c.audioStart, c.audioBytes);
        const int64_t before = clock.now;
        const int32_t result = fetchMediaInfo(info);
        EXPECT_EQ(result > 0 ? 1 : result, c.result);
        EXPECT_EQ(q.readIndex.load(), c.readIndex);
        EXPECT_EQ(q.audioReadPos.load(), c.audioReadPos);
        EXPECT_EQ(q.firstVideoTime.load(), QueueTime(0));
        if (c.result > 0) {
            EXPECT_EQ(q.videoBeginTime.load(), QueueTime(c.readIndex));
            EXPECT_EQ(q.audioBufferedBytes.load(), c.audioBytes - c.audioReadPos);
            EXPECT_TRUE(log.Has("Get Media info vframe:" + std::to_string(10 - c.readIndex) +
                                ", vbegin:" + std::to_string(c.readIndex) + ", aframe:"));
        } else {
            EXPECT_TRUE(log.Has(c.logLine));
            EXPECT_EQ(ActiveRun().stopRequested.load(), 1);
            EXPECT_GT(clock.now - before, 10000);
            EXPECT_LT(clock.now - before, 10200);
        }
    }
}

// An audio jump captured before the probe: when it lies past the start, the start moves to the
// first frame at or after it once audio has reached that frame; either way the jumps are
// dropped and their gaps no longer count as audio to skip.
TEST_F(Probe, AudioJumpsBeforeTheStart) {
    struct Case {
        const char* name;
        int64_t jumpTime, gap;
        int64_t lastAudioTime; // 0: as far as the appended audio reaches
        int32_t result;
        int32_t readIndex;
        int64_t audioReadPos;
        const char* logLine;
    };
    const Case cases[] = {
        {"jump past the start", StampOf(4) - 100, 1000000, 0, 1, 4, 6424,
         "Get right video and audio pts all bigger then last jump pts: "},
        {"jump before the start, gap larger than the lead: skip nothing", StampOf(0) - 100, 5000000, 0, 1, 0,
         0, "Drop all audio jumps\n"},
        {"jump past the start, audio not there yet", StampOf(4) - 100, 1000000, StampOf(4) - 1, -1, 4, 0,
         "wait for video frame too long time, stop ripper process\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetQueues();
        ActiveRun().stopRequested = 0;
        log.Clear();
        PushFrames(10);
        AppendAudio(StampOf(0), 192000);
        if (c.lastAudioTime != 0)
            TheCaptureState().lastAudioTime = c.lastAudioTime;
        ASSERT_TRUE(q.AddAudioJump({c.jumpTime - 10 * kFrameTicks, 123}));
        ASSERT_TRUE(q.AddAudioJump({c.jumpTime, c.gap}));
        const int32_t result = fetchMediaInfo(info);
        EXPECT_EQ(result > 0 ? 1 : result, c.result);
        EXPECT_TRUE(log.Has("Get a audio jump, process it here\n"));
        EXPECT_TRUE(log.Has(c.logLine)) << c.logLine;
        EXPECT_EQ(q.readIndex.load(), c.readIndex);
        EXPECT_EQ(q.audioReadPos.load(), c.audioReadPos);
        if (c.result > 0) {
            EXPECT_EQ(q.jumpnumber.load(), 0);
            EXPECT_EQ(q.videoBeginTime.load(), QueueTime(c.readIndex));
        }
    }
}

// The rate is measured once more than four frames lie between the read and the write index,
// counted around the ring.
TEST_F(Probe, WaitsForFiveFramesAroundTheRing) {
    struct Case {
        int32_t frames; // queued after the ring was advanced to read index 57
        int32_t writeIndex;
        bool measured;
    };
    const Case cases[] = {{6, 2, true}, {5, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        ResetQueues();
        ActiveRun().stopRequested = 0;
        log.Clear();
        for (int i = 0; i < 57; ++i) {
            q.PushVideoFrame(kW, kH, pixels.data(), 1000 + i, 1);
            q.DropOldestFrame();
        }
        PushFrames(c.frames);
        AppendAudio(StampOf(0), 192000);
        ASSERT_EQ(q.readIndex.load(), 57);
        ASSERT_EQ(q.writeIndex.load(), c.writeIndex);
        // The wait has no time limit; a title that ends meanwhile ends it.
        if (!c.measured)
            player.title = 2;
        const int32_t result = fetchMediaInfo(info);
        EXPECT_TRUE(log.Has("Get Media info vend:" + std::to_string(c.writeIndex) + ", vbegin:57\n"));
        EXPECT_EQ(result > 0, c.measured);
        EXPECT_EQ(log.Has("Cal fps:"), c.measured);
        player.title = 1;
    }
}

} // namespace
} // namespace kvc::engine::testing

// The capture callbacks: what they admit, duplicates, the jump bounds, the video-side repair of
// a discontinuity, the full-queue hold, the throttle and the preview rule, and the stop test.
#include "EngineFakes.h"

#include <cstdlib>
#include <vector>

namespace kvc::engine::testing {
namespace {

constexpr int32_t kW = 720;
constexpr int32_t kH = 480;
constexpr int64_t kFrameTicks = 333667;
constexpr int64_t kBlockTicks = 320000; // 1536 sample frames at 48 kHz
constexpr int32_t kBlockSamples = 1536;

class Capture : public EngineFixture {
protected:
    int32_t Video(int64_t start, int64_t duration = kFrameTicks) {
        return OnVideoFrame(kW, kH, 7, start, start + duration, pixels.data());
    }
    int32_t Audio(int64_t time, int32_t samples = kBlockSamples) {
        pcm.assign(size_t(samples) * 2, 100);
        return OnAudioBlock(2, 48000, samples, time, pcm.data());
    }
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kW * kH * 3 / 2, 50);
    std::vector<int16_t> pcm;
};

TEST_F(Capture, AdmitsFramesOnlyDuringTheRunsTitle) {
    struct Case {
        const char* name;
        int recording, stop;
        int32_t clockMode;
        bool fastForwarding;
        uint32_t domain, title;
        int32_t currentSeconds;
        int32_t width;
        bool nullData;
        int32_t video, audio; // expected answers
        bool queued;
    };
    const Case cases[] = {
        {"idle player", 0, 0, VCM_NORMAL, false, 4, 1, 0, kW, false, 1, 0, false},
        {"idle fast clock / fast forward", 0, 0, VCM_FAST, true, 4, 1, 0, kW, false, 0, -1, false},
        {"empty frame", 1, 0, VCM_RECORD, false, 4, 1, 0, 0, false, 1, 1, false},
        {"no data", 1, 0, VCM_RECORD, false, 4, 1, 0, kW, true, 1, 1, false},
        {"stop requested", 1, 1, VCM_RECORD, false, 4, 1, 0, kW, false, 1, 1, false},
        {"menu domain", 1, 0, VCM_RECORD, false, 3, 1, 0, kW, false, 0, 1, false},
        {"other title", 1, 0, VCM_RECORD, false, 4, 2, 0, kW, false, 0, 1, false},
        {"past the stop time", 1, 0, VCM_RECORD, false, 4, 1, 101, kW, false, 0, 1, false},
        {"recorded", 1, 0, VCM_RECORD, false, 4, 1, 100, kW, false, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetQueues();
        ActiveRun().range.stopSeconds = 100;
        ActiveRun().range.currentSeconds = c.currentSeconds;
        g_bRecording = c.recording;
        ActiveRun().stopRequested = c.stop;
        player.clockMode = c.clockMode;
        player.fastForwarding = c.fastForwarding;
        player.domain = c.domain;
        player.title = c.title;
        const uint8_t* frame = c.nullData ? nullptr : pixels.data();
        pcm.assign(kBlockSamples * 2, 1);
        const int16_t* block = c.nullData ? nullptr : pcm.data();
        EXPECT_EQ(OnVideoFrame(c.width, kH, 0, 1000, 1000 + kFrameTicks, frame), c.video);
        EXPECT_EQ(OnAudioBlock(c.width == 0 ? 0 : 2, 48000, kBlockSamples, 1000, block), c.audio);
        EXPECT_EQ(q.videoCount.load(), c.queued ? 1 : 0);
        EXPECT_EQ(q.audioBufferedBytes.load(), c.queued ? kBlockSamples * 4 : 0);
    }
}

// After the player has left the title, the audio thread may still deliver the title's last
// blocks: those starting before the end of the last recorded frame are kept, later ones (the
// menu's) are not, and no frame is admitted any more.
TEST_F(Capture, TheTitlesLastAudioIsKeptAfterThePlayerLeftIt) {
    ASSERT_EQ(Audio(1000000), 1);
    ASSERT_EQ(Video(1000000), 1);
    ASSERT_EQ(Video(1000000 + kFrameTicks), 1);
    const int64_t videoEnd = 1000000 + 2 * kFrameTicks;
    player.domain = 2;
    const int64_t bytesBefore = q.audioBufferedBytes.load();
    EXPECT_EQ(Audio(1000000 + kBlockTicks), 1);
    EXPECT_EQ(q.audioBufferedBytes.load(), bytesBefore + kBlockSamples * 4) << "before the video's end";
    EXPECT_EQ(Audio(videoEnd), 1);
    EXPECT_EQ(q.audioBufferedBytes.load(), bytesBefore + kBlockSamples * 4) << "at the video's end";
    EXPECT_EQ(Video(videoEnd), 0);
    EXPECT_EQ(q.videoCount.load(), 2);
}

// The decoder hands a title's last pictures out about when the player moves on (to the menu
// its end calls, or the stop), and a menu's first pictures may come before the player shows
// the menu. A frame is judged by the title it was read in; without that, the player's place
// decides.
TEST_F(Capture, AFrameIsJudgedByTheTitleItWasReadIn) {
    struct Case {
        const char* name;
        int32_t readIn; // the frame's title, 0 a menu's, -1 unknown
        uint32_t domain, title;
        int32_t currentSeconds;
        int32_t answer;
    };
    const Case cases[] = {
        {"the title's picture while the player shows it", 1, 4, 1, 0, 1},
        {"the title's picture after the player went to the menu", 1, 2, 1, 0, 1},
        {"the title's picture after the player stopped", 1, 5, 1, 0, 1},
        {"a menu's picture while the player still shows the title", 0, 4, 1, 0, 0},
        {"another title's picture", 2, 4, 1, 0, 0},
        {"the title's picture after the player was sent to another title", 1, 4, 2, 0, 0},
        {"the title's picture past the stop time", 1, 4, 1, 101, 0},
        {"unknown title while the player shows the title", -1, 4, 1, 0, 1},
        {"unknown title after the player went to the menu", -1, 2, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetQueues();
        ActiveRun().stopRequested = 0;
        ActiveRun().range.stopSeconds = 100;
        ActiveRun().range.currentSeconds = c.currentSeconds;
        player.deliveryTitle = c.readIn;
        player.domain = c.domain;
        player.title = c.title;
        EXPECT_EQ(Video(1000000), c.answer);
        EXPECT_EQ(q.videoCount.load(), c.answer);
    }
    player.deliveryTitle = -1;
    player.domain = kTitleDomain;
    player.title = 1;
}

// A run that starts with a jump records from the jump's generation on: what was decoded before
// it (and still reaches the callbacks) is not admitted, whatever its time. The generation of
// every frame is noted, recording or not, so that a starter knows which one comes next.
TEST_F(Capture, FramesDecodedBeforeTheRunsJumpAreNotRecorded) {
    g_bRecording = 0;
    player.generation = 6;
    EXPECT_EQ(Video(500000), 1);
    EXPECT_EQ(LastDeliveredGeneration(), 6u);
    EXPECT_EQ(q.videoCount.load(), 0);

    g_bRecording = 1;
    ActiveRun().range.firstGeneration = LastDeliveredGeneration() + 1;
    EXPECT_EQ(Video(900000), 0);
    EXPECT_EQ(Audio(900000), 1);
    EXPECT_EQ(q.videoCount.load(), 0);
    EXPECT_EQ(q.audioBufferedBytes.load(), 0);

    player.generation = 7;
    EXPECT_EQ(Audio(1000000), 1);
    EXPECT_EQ(Video(1000000), 1);
    EXPECT_EQ(q.videoCount.load(), 1);
    EXPECT_EQ(q.audioBufferedBytes.load(), kBlockSamples * 4);
}

TEST_F(Capture, DuplicatesAreDroppedButPresented) {
    ASSERT_EQ(Video(1000000), 1);
    log.Clear();
    EXPECT_EQ(Video(1000000), 1);
    EXPECT_EQ(Video(999999), 1);
    EXPECT_EQ(q.videoCount.load(), 1);
    EXPECT_EQ(log.Count("Get duplicate Video frame last pts:1000000, cur pts:1000000\n"), 1);
    EXPECT_EQ(log.Count("Get duplicate Video frame last pts:1000000, cur pts:999999\n"), 1);

    ASSERT_EQ(Audio(2000000), 1);
    EXPECT_EQ(Audio(2000000), 1);
    EXPECT_EQ(q.audioBufferedBytes.load(), kBlockSamples * 4);
    EXPECT_TRUE(log.Has("Get duplicate audio frame last pts:2000000, curPts:2000000\n"));
}

// A video gap counts as a jump only beyond 10,000 ticks, in either direction.
TEST_F(Capture, VideoJumpBound) {
    struct Case {
        int64_t gap;
        bool jump;
    };
    const Case cases[] = {{10000, false}, {10001, true}, {-10000, false}, {-10001, true}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        ResetQueues();
        ActiveRun().stopRequested = 0;
        ASSERT_EQ(Video(5000000, 400000), 1);
        log.Clear();
        const int64_t start = 5000000 + 400000 + c.gap;
        ASSERT_EQ(Video(start, 400000), 1);
        EXPECT_EQ(log.Has("Video pts jump but cannot detect audio jump now: " +
                          std::to_string(start - 5000000) + "\n"),
                  c.jump);
        EXPECT_EQ(TheCaptureState().videocalpts.load(), start) << "no audio jump: nothing to repair";
        EXPECT_EQ(q.videoCount.load(), 2);
    }
}

// An audio gap is stored as a jump only beyond 320,000 ticks; a shorter one is sound the disc
// lost, queued as silence so that what follows keeps its place.
TEST_F(Capture, AudioJumpBound) {
    struct Case {
        int64_t gap;
        bool jump;
        int64_t silentFrames; // sample frames of silence queued before the block
    };
    const Case cases[] = {{320000, false, 1536}, {320001, true, 0}, {0, false, 0},
                          {-1, false, 0},        {1000, false, 4},  {100, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        ResetQueues();
        ActiveRun().stopRequested = 0;
        ASSERT_EQ(Audio(8000000), 1);
        ASSERT_EQ(Audio(8000000 + kBlockTicks), 1);
        log.Clear();
        const int64_t time = 8000000 + 2 * kBlockTicks + c.gap;
        ASSERT_EQ(Audio(time), 1);
        EXPECT_EQ(q.jumpnumber.load(), c.jump ? 1 : 0);
        EXPECT_EQ(log.Has("Find audio lost frame pts nAudioPts:" + std::to_string(time) +
                          ", interval: " + std::to_string(c.gap) + ", saved jump data:1\n"),
                  c.jump);
        AudioJump j;
        if (c.jump) {
            ASSERT_TRUE(q.OldestAudioJump(j));
            EXPECT_EQ(j.time, time);
            EXPECT_EQ(j.gap, c.gap);
        }
        EXPECT_EQ(q.audioBufferedBytes.load(), (3 * kBlockSamples + c.silentFrames) * 4)
            << "every block is queued";
        EXPECT_EQ(TheCaptureState().audiocalpts.load(),
                  8000000 + 2 * kBlockTicks + c.silentFrames * 10000000 / 48000);
    }
}

// The silence fills the gap in the queue: the PCM after it is the block's own.
TEST_F(Capture, ALostAudioFrameIsHeardAsSilence) {
    ASSERT_EQ(Audio(8000000), 1);
    ASSERT_EQ(Audio(8000000 + 2 * kBlockTicks), 1); // the frame between them did not decode
    ASSERT_EQ(q.audioBufferedBytes.load(), 3 * kBlockSamples * 4);
    const auto* ring = reinterpret_cast<const int16_t*>(q.AudioRing());
    EXPECT_EQ(ring[kBlockSamples * 2 - 1], 100);
    for (int i = kBlockSamples * 2; i < kBlockSamples * 4; ++i)
        ASSERT_EQ(ring[i], 0) << i;
    EXPECT_EQ(ring[kBlockSamples * 4], 100);
}

// A first block longer than the jump bound must not make the second one look like a jump.
TEST_F(Capture, LongFirstAudioBlockIsNoJump) {
    const int32_t samples = 2048; // 426,666 ticks
    ASSERT_EQ(Audio(8000000, samples), 1);
    ASSERT_EQ(Audio(8000000 + 426666, samples), 1);
    EXPECT_EQ(q.jumpnumber.load(), 0);
}

TEST_F(Capture, TheTenthPendingJumpIsLoggedButNotStored) {
    int64_t time = 8000000;
    ASSERT_EQ(Audio(time), 1);
    for (int i = 1; i <= 10; ++i) {
        time += kBlockTicks + 1000000;
        ASSERT_EQ(Audio(time), 1);
    }
    EXPECT_EQ(q.jumpnumber.load(), 9);
    EXPECT_EQ(log.Count("Find audio lost frame pts nAudioPts:"), 10);
    EXPECT_TRUE(log.Has("Find audio lost frame pts nAudioPts:" + std::to_string(time) +
                        ", interval: 1000000, saved jump data:9\n"));
    AudioJump newest;
    ASSERT_TRUE(q.NewestAudioJump(newest));
    EXPECT_EQ(newest.time, time - kBlockTicks - 1000000) << "the tenth is not stored";
}

// How a frame that follows an earlier one meets the pending audio jumps.
TEST_F(Capture, VideoSideRepairOfDiscontinuities) {
    constexpr int64_t L = 100000000; // the previous frame's start
    constexpr int64_t D = 50000000;  // a 5-second jump
    constexpr int64_t next = L + kFrameTicks;
    struct Case {
        const char* name;
        int64_t start;
        std::vector<AudioJump> jumps;
        int64_t videocalpts; // of the previous frame
        int32_t answer;
        bool queued;
        int64_t calVA; // afterwards
        int32_t jumpsLeft;
        const char* logLine;
    };
    const Case cases[] = {
        {"video jump matches the audio jump",
         next + D,
         {{next + D - 10000, D}},
         L,
         1,
         true,
         D,
         0,
         "Find Video lost find right video pts and modify calVAInterval to :50000000, frameptsinterval:-"},
        {"the pictures lost 2.4 frames more than the sound: the shift keeps the frame grid",
         next + D + 800000,
         {{next + D - 10000, D}},
         L,
         1,
         true,
         D + 800000 - 2 * kFrameTicks,
         0,
         "Find Video lost find right video pts and modify calVAInterval to :50132666, frameptsinterval:-"},
        {"video still before the audio jump",
         next + D,
         {{next + D + 5000, D}},
         L,
         1,
         true,
         0,
         1,
         "Find Video lost video pts is smaller then jump pts\n"},
        {"video at the audio jump time",
         next + D,
         {{next + D, D}},
         L,
         1,
         true,
         0,
         1,
         "Find Video lost video pts is smaller then jump pts\n"},
        {"no video jump yet",
         next,
         {{next - 500000, D}},
         L,
         1,
         true,
         0,
         1,
         "Find Video wait for video pts jump\n"},
        {"a second past the jump, frame too early: cast",
         next,
         {{next - 20000000, D}},
         L,
         0,
         false,
         0,
         1,
         "Find Video lost video too big but cannot find right pts so we should process it cast this video "
         "frame\n"},
        {"a second past the jump: give up and apply the gap",
         next,
         {{next - 20000000, 200000}},
         L,
         1,
         true,
         200000,
         0,
         "Find Video lost video too big but cannot find right pts so we should process it change all "
         "interval:200000\n"},
        {"matched jump, the next one is still ahead",
         next + D,
         {{next + D - 10000, D}, {next + D + 3000000, 1000000}},
         L,
         1,
         true,
         D,
         1,
         "Find Video lost video pts is smaller then jump pts\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetQueues();
        ActiveRun().stopRequested = 0;
        CaptureState& s = TheCaptureState();
        s.lastVideoTime = L;
        s.lastVideoDuration = kFrameTicks;
        s.videocalpts = c.videocalpts;
        for (const AudioJump& j : c.jumps)
            ASSERT_TRUE(q.AddAudioJump(j));
        const int syncsBefore = player.syncs.load();
        log.Clear();

        EXPECT_EQ(Video(c.start), c.answer);
        EXPECT_EQ(q.videoCount.load(), c.queued ? 1 : 0);
        EXPECT_EQ(s.calVAInterval.load(), c.calVA);
        EXPECT_EQ(q.jumpnumber.load(), c.jumpsLeft);
        EXPECT_TRUE(log.Has(c.logLine)) << c.logLine;
        EXPECT_TRUE(
            log.Has("Find Video check calVAInterval:0, jumpnumber:" + std::to_string(c.jumps.size())));
        EXPECT_EQ(log.Has("Find Video lost break loop pts nVideoPts:" + std::to_string(c.start)),
                  c.jumpsLeft == 0);
        EXPECT_EQ(player.syncs.load(), syncsBefore + 1) << "the clock follows every frame, kept or cast";
        if (c.queued) {
            EXPECT_EQ(s.videocalpts.load(), c.start - c.calVA);
            EXPECT_EQ(q.Slot(0).time.load(), c.start - c.calVA + kQueueTimeOffset);
            EXPECT_EQ(s.lastVideoTime.load(), c.start);
        } else {
            EXPECT_EQ(s.lastVideoTime.load(), L) << "a cast frame leaves the time line alone";
        }
    }
}

// The pictures after a jump move back by the sound's gap made a whole number of frames short of
// their own gap, so that they stay on the grid of the pictures before it; sound and picture then
// differ by half a frame at most.
TEST(VideoShift, KeepsThePicturesOnTheirFrameGrid) {
    constexpr int64_t F = kFrameTicks;
    constexpr int64_t kPal = 400000;
    struct Case {
        const char* name;
        int64_t videoGap, audioGap, frame;
        int64_t shift;
    };
    const Case cases[] = {
        {"equal gaps", 4000000, 4000000, F, 4000000},
        {"the pictures lost 2.4 frames more", 4800000, 4000000, F, 4800000 - 2 * F},
        {"the pictures lost 2.6 frames more", 4000000 + 867534, 4000000, F, 4000000 + 867534 - 3 * F},
        {"the sound lost 1.5 frames more (just under)", 4000000 - 500000, 4000000, F, 4000000 - 500000 + F},
        {"the sound lost 4.7 frames more", 3670333, 5245000, F, 3670333 + 5 * F},
        {"the pictures did not jump", 0, 1000000, kPal, 1200000},
        {"PAL frames", 5000000, 4900000, kPal, 5000000},
        {"no frame length known", 4800000, 4000000, 0, 4000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t shift = VideoShiftOnTheFrameGrid(c.videoGap, c.audioGap, c.frame);
        EXPECT_EQ(shift, c.shift);
        if (c.frame > 0) {
            EXPECT_EQ((c.videoGap - shift) % c.frame, 0) << "off the grid";
            EXPECT_LE(std::llabs(shift - c.audioGap), c.frame / 2) << "more than half a frame from the sound";
        }
    }
}

// A frame arriving while the encoder is a whole ring behind waits for room instead of being
// lost; the wait ends without queuing it when the run is stopped or ends, or the title is left.
TEST_F(Capture, AFrameArrivingAtAFullQueueWaitsForRoom) {
    struct Case {
        const char* name;
        int sleepsBeforeEvent;
        enum { EncoderTakesAFrame, StopRequested, RecordingEnded, TitleLeft } event;
        int32_t answer;
        bool queued;
    };
    const Case cases[] = {
        {"encoder takes a frame", 3, Case::EncoderTakesAFrame, 1, true},
        {"stop while waiting", 2, Case::StopRequested, 1, false},
        {"run ended while waiting", 2, Case::RecordingEnded, 1, false},
        {"title left while waiting", 1, Case::TitleLeft, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetQueues();
        ResetCaptureState();
        ActiveRun().stopRequested = 0;
        g_bRecording = 1;
        player.title = 1;
        ASSERT_EQ(Video(8000000), 1);
        for (int i = 1; i < kVideoSlots; ++i)
            ASSERT_TRUE(q.PushVideoFrame(kW, kH, pixels.data(), 1000 + i, 1));
        const int syncsBefore = player.syncs.load();
        clock.ClearSleeps();
        log.Clear();
        {
            std::lock_guard lock(clock.mutex);
            clock.onSleep = [&](int sleeps) {
                if (sleeps != c.sleepsBeforeEvent)
                    return;
                if (c.event == Case::EncoderTakesAFrame)
                    q.DropOldestFrame();
                else if (c.event == Case::StopRequested)
                    ActiveRun().stopRequested = 1;
                else if (c.event == Case::RecordingEnded)
                    g_bRecording = 0;
                else
                    player.title = 2;
            };
        }
        EXPECT_EQ(Video(9000000), c.answer);
        {
            std::lock_guard lock(clock.mutex);
            clock.onSleep = nullptr;
        }
        EXPECT_EQ(clock.Sleeps(), std::vector<int>(size_t(c.sleepsBeforeEvent), 10));
        EXPECT_FALSE(log.Has("Get duplicate Video frame"));
        EXPECT_EQ(q.videoCount.load(), kVideoSlots);
        EXPECT_EQ(TheCaptureState().lastVideoTime.load(), c.queued ? 9000000 : 8000000);
        EXPECT_EQ(player.syncs.load(), syncsBefore + (c.queued ? 1 : 0)) << "a queued frame moves the clock";
        // The ring wrapped: the waiting frame took the slot the encoder freed.
        EXPECT_EQ(q.Slot(0).time.load(), (c.queued ? 9000000 : 8000000) + kQueueTimeOffset);
    }
}

TEST_F(Capture, ThrottleTable) {
    struct Case {
        int32_t t, band, extra;
        int32_t sleep, newBand, newExtra;
    };
    const Case cases[] = {
        {-3, 10, 7, 0, 5, 7},         {3, 0, 5, 0, 5, 5},         {4, 0, 5, 5, 5, 5},
        {5, 5, 5, 5, 5, 0},           {5, 10, 5, 10, 5, 5},       {6, 0, 5, 15, 10, 5},
        {10, 5, 5, 20, 10, 10},       {10, 10, 5, 10, 10, 0},     {11, 0, 5, 20, 15, 5},
        {15, 10, 5, 25, 15, 10},      {15, 15, 5, 15, 15, 0},     {16, 0, 5, 25, 10, 5},
        {20, 15, 5, 30, 20, 10},      {20, 20, 3, 20, 20, 0},     {21, 0, 5, 35, 25, 5},
        {25, 25, 0, 35, 25, 10},      {25, 30, 15, 30, 25, 5},    {26, 0, 5, 45, 30, 5},
        {30, 30, 5, 55, 30, 25},      {30, 35, 25, 35, 30, 5},    {31, 0, 5, 55, 35, 5},
        {35, 35, 5, 80, 35, 45},      {35, 40, 25, 35, 35, 0},    {36, 0, 5, 70, 40, 5},
        {40, 40, 5, 125, 40, 55},     {40, 50, 100, 140, 40, 70}, {41, 0, 5, 100, 50, 5},
        {100, 50, 100, 300, 50, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("t=" + std::to_string(c.t) + " L=" + std::to_string(c.band) +
                     " E=" + std::to_string(c.extra));
        int32_t band = c.band, extra = c.extra;
        EXPECT_EQ(ThrottleStep(c.t, band, extra), c.sleep);
        EXPECT_EQ(band, c.newBand);
        EXPECT_EQ(extra, c.newExtra);
    }
}

// The throttle holds the delivery thread only once the encoder has started, and counts the
// smaller of the queued frames and the queued audio blocks.
TEST_F(Capture, ThrottleRunsOnceTheEncoderHasStarted) {
    std::vector<uint8_t> pcm8000(8000, 0);
    for (int i = 0; i < 10; ++i) {
        q.PushVideoFrame(kW, kH, pixels.data(), 1000 + i, 1);
        q.AppendAudio(pcm8000.data(), 8000, 1000);
    }
    clock.ClearSleeps();
    ASSERT_EQ(Video(5000000), 1); // 11 frames, 10 blocks: t = 10, idle band
    EXPECT_TRUE(clock.Sleeps().empty());
    q.videoBeginTime = 4000000;
    ASSERT_EQ(Video(5000000 + kFrameTicks), 1); // 12 frames, 10 blocks
    EXPECT_EQ(clock.Sleeps(), std::vector<int>{15});
    EXPECT_EQ(TheCaptureState().throttleBand.load(), 10);
}

TEST_F(Capture, PreviewStopsFiveSecondsIntoTheRecordingWhenSwitchedOff) {
    struct Case {
        bool preview;
        int64_t firstVideoTime;
        int64_t start;
        int32_t answer;
    };
    const Case cases[] = {
        {true, 4000000, 100000000, 1}, {false, 4000000, 53999999, 1},
        {false, 4000000, 54000000, 0}, {false, -1, 49999998, 1}, // before the probe the first time is -1
        {false, -1, 49999999, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        ResetQueues();
        ActiveRun().stopRequested = 0;
        ActiveRun().preview = c.preview;
        q.firstVideoTime = c.firstVideoTime;
        EXPECT_EQ(Video(c.start), c.answer);
        EXPECT_EQ(q.videoCount.load(), 1);
    }
}

TEST_F(Capture, CheckStop) {
    struct Case {
        const char* name;
        int stop;
        uint32_t title, domain;
        int32_t currentSeconds;
        bool queued; // a frame of the title waits in the queue
        int32_t result;
        const char* logLine;
    };
    const Case cases[] = {
        {"running", 0, 1, 4, 99, false, 0, nullptr},
        {"stop requested", 1, 1, 4, 0, true, 1, nullptr},
        {"title changed", 0, 2, 4, 0, false, 1,
         "Detect title changed or domain changed, stop ripper process\n"},
        {"domain changed", 0, 1, 3, 0, false, 1,
         "Detect title changed or domain changed, stop ripper process\n"},
        {"title changed, its last frame still queued", 0, 2, 4, 0, true, 0, nullptr},
        {"stop time reached", 0, 1, 4, 101, false, 1,
         "Detect convert time bigger then stop time, stop ripper process\n"},
        // As at a title's end, the frames queued before the stop are encoded first.
        {"stop time reached with frames queued", 0, 1, 4, 101, true, 0, nullptr},
    };
    ActiveRun().range.stopSeconds = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        ResetQueues();
        if (c.queued)
            q.PushVideoFrame(kW, kH, pixels.data(), 1000, int32_t(kFrameTicks));
        ActiveRun().stopRequested = c.stop;
        player.title = c.title;
        player.domain = c.domain;
        ActiveRun().range.currentSeconds = c.currentSeconds;
        EXPECT_EQ(checkStop(), c.result);
        if (c.logLine)
            EXPECT_TRUE(log.Has(c.logLine));
        else
            EXPECT_TRUE(log.Lines().empty());
    }
    SetPlayerLink(nullptr);
    ResetQueues();
    ActiveRun().stopRequested = 0;
    EXPECT_EQ(checkStop(), 1) << "without a player the run cannot go on";
}

// Each frame is kept or cut by its own title time: before the start it is dropped, from half a
// frame before the end on the run has left its range there, and sound from that frame's time
// on is not the run's. NTSC title times count 30 pictures a second, so they are turned into
// clock time first; PAL's are clock time.
TEST_F(Capture, FramesAreCutByTheirOwnTitleTime) {
    constexpr int64_t kTicksPerSecond = 10000000;
    struct Case {
        const char* name;
        uint32_t height;
        double titleSeconds;
        int32_t answer;
        bool queued, endsTheRange;
    };
    const Case cases[] = {
        {"before the start", 576, 9.9, 0, false, false},
        {"PAL: under a frame before the start", 576, 9.99, 1, true, false},
        {"PAL: a frame before the start", 576, 9.975, 0, false, false},
        {"NTSC: the same time code is the start's frame on the clock", 480, 9.975, 1, true, false},
        {"PAL: the last frame before the end", 576, 11.975, 1, true, false},
        {"NTSC: the same time code is past the end on the clock", 480, 11.975, 0, false, true},
        {"at the end", 576, 11.99, 0, false, true},
        {"unknown title time", 576, -1, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetQueues();
        ActiveRun().stopRequested = 0;
        ActiveRun().range.startTime = 10 * kTicksPerSecond;
        ActiveRun().range.stopTime = 12 * kTicksPerSecond;
        ActiveRun().range.endStream = INT64_MAX;
        g_bRecording = 1;
        player.clockMode = VCM_RECORD;
        player.height = c.height;
        player.titleTime = c.titleSeconds < 0 ? -1 : int64_t(c.titleSeconds * kTicksPerSecond);
        EXPECT_EQ(OnVideoFrame(kW, kH, 0, 5000, 5000 + kFrameTicks, pixels.data()), c.answer);
        EXPECT_EQ(q.videoCount.load(), c.queued ? 1 : 0);
        EXPECT_EQ(ActiveRun().range.endStream.load(), c.endsTheRange ? 5000 : INT64_MAX);
        if (c.endsTheRange) {
            // The sound from the cut on is refused; the run has left its range.
            pcm.assign(kBlockSamples * 2, 1);
            EXPECT_EQ(OnAudioBlock(2, 48000, kBlockSamples, 5000, pcm.data()), 1);
            EXPECT_EQ(q.audioBufferedBytes.load(), 0);
            EXPECT_EQ(checkStop(), 1);
        }
    }
    player.titleTime = -1;
    player.height = kH;
    ActiveRun().range.startTime = 0;
    ActiveRun().range.stopTime = INT64_MAX;
    ActiveRun().range.endStream = INT64_MAX;
    g_bRecording = 0;
}

} // namespace
} // namespace kvc::engine::testing

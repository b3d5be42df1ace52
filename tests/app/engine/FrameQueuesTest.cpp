// The frame queues: storage, ring arithmetic at the rings' ends, the pulls' waits and
// time-outs, and that a run allocates nothing once the queues exist.
#include "EncoderLibrary.h"
#include "EngineFakes.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include <unistd.h>

#include "AllocationCounter.h"

namespace kvc::engine::testing {
namespace {

constexpr int32_t kW = 720;
constexpr int32_t kH = 480;
constexpr int64_t kFrameBytes = int64_t(kW) * kH * 3 / 2;

std::vector<uint8_t> Frame(uint8_t fill) {
    return std::vector<uint8_t>(kFrameBytes, fill);
}

encoder::AudioRequest Request(int64_t sampleFrames) {
    encoder::AudioRequest r;
    r.sampleFrames = sampleFrames;
    return r;
}

using Queues = EngineFixture;

TEST_F(Queues, ResetKeepsOneAlignedStorageAndEmptiesEverything) {
    const uint8_t* area = q.Slot(0).buffer;
    std::vector<uint8_t> pixels = Frame(7);
    std::vector<uint8_t> pcm(20000, 9);
    ASSERT_TRUE(q.PushVideoFrame(kW, kH, pixels.data(), 100, 333667));
    ASSERT_TRUE(q.AppendAudio(pcm.data(), int64_t(pcm.size()), 500));
    ASSERT_TRUE(q.AddAudioJump({1, 2}));
    q.firstVideoTime = 5;
    q.videoBeginTime = 6;
    ActiveRun().stopRequested = 0;

    ResetQueues();

    EXPECT_EQ(ActiveRun().stopRequested.load(), 1);
    EXPECT_EQ(q.Slot(0).buffer, area) << "the storage is taken once";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q.WorkBuffer(0)) % 32, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q.WorkBuffer(1)) % 32, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q.AudioRing()) % 32, 0u);
    for (int32_t i = 0; i < kVideoSlots; ++i)
        ASSERT_EQ(q.Slot(i).buffer, area + int64_t(i) * kSlotBytes);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(area) % 32, 0u);
    EXPECT_EQ(q.WorkBuffer(0)[0], 0) << "the work buffers are zeroed";
    EXPECT_EQ(q.videoCount.load(), 0);
    EXPECT_EQ(q.readIndex.load(), 0);
    EXPECT_EQ(q.writeIndex.load(), 59);
    EXPECT_EQ(q.firstVideoTime.load(), -1);
    EXPECT_EQ(q.videoBeginTime.load(), 0);
    EXPECT_EQ(q.audioWritePos.load(), 0);
    EXPECT_EQ(q.audioReadPos.load(), 0);
    EXPECT_EQ(q.audioBlocks.load(), 0);
    EXPECT_EQ(q.audioBufferedBytes.load(), 0);
    EXPECT_EQ(q.firstAudioTime.load(), -1);
    EXPECT_EQ(q.jumpnumber.load(), 0);
}

// Frames written and read across the end of the 60-slot ring: each lands in the next slot,
// 59 wraps to 0, and the pull hands out times relative to the begin time with the distance to
// the next frame as duration.
TEST_F(Queues, VideoRingWrapsAndPullsComputeTimeAndDuration) {
    struct Case {
        int32_t advance; // frames pushed and dropped first
        int32_t firstSlot, secondSlot;
    };
    const Case cases[] = {{0, 0, 1}, {58, 58, 59}, {59, 59, 0}, {119, 59, 0}};
    std::vector<uint8_t> a = Frame(0x11), b = Frame(0x22), dest(kSlotBytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.advance);
        ResetQueues();
        ActiveRun().stopRequested = 0;
        for (int32_t i = 0; i < c.advance; ++i) {
            q.PushVideoFrame(kW, kH, a.data(), 10, 1);
            q.DropOldestFrame();
        }
        q.videoBeginTime = 4000000 + 1000000;
        ASSERT_TRUE(q.PushVideoFrame(kW, kH, a.data(), 1000000 + 333667 * 3, 333667));
        EXPECT_EQ(q.writeIndex.load(), c.firstSlot);
        ASSERT_TRUE(q.PushVideoFrame(kW, kH, b.data(), 1000000 + 333667 * 4 + 5, 333667));
        EXPECT_EQ(q.writeIndex.load(), c.secondSlot);
        EXPECT_EQ(q.Slot(c.firstSlot).time.load(), 4000000 + 1000000 + 333667 * 3);
        EXPECT_EQ(q.Slot(c.firstSlot).size.load(), kFrameBytes);

        encoder::VideoFrameInfo info;
        ASSERT_EQ(getVideoFrame(info, encoder::PackedPicture(dest.data(), kW, kH)), 0);
        EXPECT_EQ(info.time, 333667 * 3 / 10);
        EXPECT_EQ(info.duration, (333667 + 5) / 10);
        EXPECT_EQ(dest[0], 0x11);
        EXPECT_EQ(dest[kFrameBytes - 1], 0x11);
        EXPECT_EQ(q.readIndex.load(), c.secondSlot);
        EXPECT_EQ(q.videoCount.load(), 1);
    }
}

TEST_F(Queues, AFrameWaitsForTheNextOneUnlessTheRunIsOver) {
    std::vector<uint8_t> a = Frame(1), b = Frame(2), last = Frame(3), dest(kSlotBytes);
    encoder::VideoFrameInfo info;

    // With the run over, the lone frame is the last one: handed out with the duration it was
    // delivered with, then the pull reports the end.
    q.PushVideoFrame(kW, kH, last.data(), 1000, 400000);
    ActiveRun().range.currentSeconds = ActiveRun().range.stopSeconds.load() + 1;
    ASSERT_EQ(getVideoFrame(info, encoder::PackedPicture(dest.data(), kW, kH)), 0);
    EXPECT_EQ(dest[0], 3);
    EXPECT_EQ(info.duration, 40000);
    EXPECT_EQ(q.videoCount.load(), 0);
    EXPECT_EQ(getVideoFrame(info, encoder::PackedPicture(dest.data(), kW, kH)), -1);
    ActiveRun().range.currentSeconds = 0;

    q.PushVideoFrame(kW, kH, a.data(), 1000, 400000);

    // The next frame arrives while the pull waits (after its tenth sleep).
    std::atomic<bool> pushed{false};
    {
        std::lock_guard lock(clock.mutex);
        clock.onSleep = [&](int count) {
            if (count == 10 && !pushed.exchange(true))
                q.PushVideoFrame(kW, kH, b.data(), 401000, 400000);
        };
    }
    EXPECT_EQ(getVideoFrame(info, encoder::PackedPicture(dest.data(), kW, kH)), 0);
    {
        std::lock_guard lock(clock.mutex);
        clock.onSleep = nullptr;
    }
    EXPECT_TRUE(pushed.load());
    EXPECT_EQ(dest[0], 1);
    EXPECT_EQ(player.captureWaits.load(), 10) << "every wait tells the clock the capture side waits";
    EXPECT_EQ(player.waitingNow.load(), 0) << "and says when it stops waiting";

    ActiveRun().stopRequested = 1;
    EXPECT_EQ(getVideoFrame(info, encoder::PackedPicture(dest.data(), kW, kH)), -1);
}

// A wait on a thread with an event loop keeps handling that thread's events: here the event
// itself queues the frame the wait needs.
TEST_F(Queues, WaitsHandleTheCallingThreadsEvents) {
    int argc = 1;
    char name[] = "FrameQueuesTest";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    std::vector<uint8_t> a = Frame(1), b = Frame(2), dest(kSlotBytes);
    q.PushVideoFrame(kW, kH, a.data(), 1000, 400000);
    bool handled = false;
    QMetaObject::invokeMethod(
        &app,
        [&] {
            handled = true;
            q.PushVideoFrame(kW, kH, b.data(), 401000, 400000);
        },
        Qt::QueuedConnection);
    encoder::VideoFrameInfo info;
    EXPECT_EQ(getVideoFrame(info, encoder::PackedPicture(dest.data(), kW, kH)), 0);
    EXPECT_TRUE(handled);
    EXPECT_EQ(dest[0], 1);
}

TEST_F(Queues, FramesLargerThanASlotAreRefused) {
    struct Case {
        int32_t w, h;
        bool fits;
    };
    const Case cases[] = {
        {720, 576, true}, {1024, 682, true}, {1024, 683, false}, {1920, 1080, false}, {-720, 480, false}};
    std::vector<uint8_t> big(1920 * 1080 * 3 / 2, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const int32_t before = q.videoCount.load();
        EXPECT_EQ(q.PushVideoFrame(c.w, c.h, big.data(), 1000, 1), c.fits);
        EXPECT_EQ(q.videoCount.load(), before + (c.fits ? 1 : 0));
    }
    log.Clear();
    EXPECT_EQ(OnVideoFrame(1920, 1080, 0, 5000, 405000, big.data()), 1);
    EXPECT_TRUE(log.Has("Drop video frame 1920x1080"));
    EXPECT_EQ(TheCaptureState().lastVideoTime.load(), 0) << "a refused frame leaves the time line alone";
}

// A request is served only when the data reaches past its end: ending exactly at the write
// position waits (and times out after 10 seconds), one byte more is enough.
TEST_F(Queues, AudioRequestEndingAtTheWritePositionWaits) {
    struct Case {
        int64_t appended;
        int64_t frames;
        bool served;
    };
    const Case cases[] = {{4000, 1000, false}, {4001, 1000, true}, {8000, 1999, true}, {3, 1, false}};
    std::vector<uint8_t> pcm(8000), dest(8000);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = uint8_t(i * 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appended);
        ResetQueues();
        ActiveRun().stopRequested = 0;
        ActiveRun().sourceFailed = 0;
        TakeEncodeFailure();
        log.Clear();
        q.AppendAudio(pcm.data(), c.appended, 1000);
        const int64_t before = clock.now;
        const int32_t result = getAudioSamples(nullptr, dest.data(), Request(c.frames));
        if (c.served) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(std::memcmp(dest.data(), pcm.data(), c.frames * 4), 0);
            EXPECT_EQ(q.audioReadPos.load(), c.frames * 4);
            EXPECT_EQ(q.audioBufferedBytes.load(), c.appended - c.frames * 4);
            EXPECT_EQ(clock.now - before, 0);
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(ActiveRun().stopRequested.load(), 1);
            EXPECT_TRUE(log.Has("wait for audio too long time, stop ripper process\n"));
            EXPECT_EQ(ActiveRun().sourceFailed.load(), 1) << "a run the disc left without sound fails";
            EXPECT_EQ(TakeEncodeFailure(), "no sound came from the disc for 10 seconds");
            EXPECT_GT(clock.now - before, 10000);
            EXPECT_LE(clock.now - before, 10004);
            EXPECT_EQ(q.audioReadPos.load(), 0);
            EXPECT_EQ(q.audioBlocks.load(), 0);
        }
    }
}

// A disc that stops delivering pictures mid-title (a read error it could not pass) must not
// hold the encoder for ever, nor let the run pass for done with what came before.
TEST_F(Queues, NoPictureFor20SecondsFailsTheRun) {
    std::vector<uint8_t> a = Frame(1), dest(kSlotBytes);
    for (const int32_t queued : {0, 1}) {
        SCOPED_TRACE(queued);
        ResetQueues();
        ActiveRun().stopRequested = 0;
        ActiveRun().sourceFailed = 0;
        TakeEncodeFailure();
        log.Clear();
        if (queued)
            q.PushVideoFrame(kW, kH, a.data(), 1000, 400000);
        encoder::VideoFrameInfo info;
        const int64_t before = clock.now;
        EXPECT_EQ(getVideoFrame(info, encoder::PackedPicture(dest.data(), kW, kH)), -1);
        EXPECT_GT(clock.now - before, 20000);
        EXPECT_LE(clock.now - before, 20004);
        EXPECT_EQ(ActiveRun().stopRequested.load(), 1);
        EXPECT_EQ(ActiveRun().sourceFailed.load(), 1);
        EXPECT_TRUE(log.Has("wait for video too long time, stop ripper process\n"));
        EXPECT_EQ(TakeEncodeFailure(), "no picture came from the disc for 20 seconds");
    }
    ActiveRun().sourceFailed = 0;
}

// Once the run has left its title, a request the ring cannot fill is answered, after the audio
// has been quiet for a moment, with what is left and silence; more than half a second of
// silence over the run ends it instead, and that is no time-out.
TEST_F(Queues, AudioAfterTheTitleEndsIsCompletedWithShortSilence) {
    std::vector<uint8_t> pcm(400, 9), dest(100000, 0xEE);
    ASSERT_TRUE(q.AppendAudio(pcm.data(), int64_t(pcm.size()), 1000));
    player.title = 2;
    const int64_t before = clock.now;

    ASSERT_EQ(getAudioSamples(nullptr, dest.data(), Request(1000)), 0);
    EXPECT_GE(clock.now - before, 300) << "the title's last blocks may still be on their way";
    EXPECT_EQ(std::memcmp(dest.data(), pcm.data(), pcm.size()), 0);
    EXPECT_TRUE(std::all_of(dest.begin() + 400, dest.begin() + 4000, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(dest[4000], 0xEE);
    EXPECT_EQ(q.audioReadPos.load(), 400);
    EXPECT_EQ(q.audioBufferedBytes.load(), 0);

    EXPECT_EQ(getAudioSamples(nullptr, dest.data(), Request(22000)), 0) << "3,600 + 88,000 bytes";
    EXPECT_EQ(getAudioSamples(nullptr, dest.data(), Request(1200)), -1) << "4,800 more is too much";
    EXPECT_EQ(ActiveRun().stopRequested.load(), 0);
}

// Appends and reads that cross the end of the PCM ring are split and go on at offset 0.
TEST_F(Queues, AudioCopiesSplitAtTheRingEnd) {
    struct Case {
        int64_t start;  // read and write position before the append
        int64_t count;  // bytes appended
        int64_t frames; // sample frames read back
    };
    const Case cases[] = {
        {kAudioRingBytes - 100, 300, 50},     // both copies cross the end
        {kAudioRingBytes - 100, 100, 24},     // the append ends exactly at the end
        {kAudioRingBytes - 8000, 8004, 2000}, // the read ends exactly at the end
        {kAudioRingBytes - 4, 8, 1},          // nothing crosses on the read
    };
    std::vector<uint8_t> pcm(9000), dest(9000);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = uint8_t(i * 13 + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start + c.count);
        ResetQueues();
        ActiveRun().stopRequested = 0;
        q.audioWritePos = c.start;
        q.audioReadPos = c.start;
        ASSERT_TRUE(q.AppendAudio(pcm.data(), c.count, 1000));
        const int64_t expectedWrite = (c.start + c.count) % kAudioRingBytes;
        EXPECT_EQ(q.audioWritePos.load(), expectedWrite);
        const int64_t head = std::min(c.count, kAudioRingBytes - c.start);
        EXPECT_EQ(std::memcmp(q.AudioRing() + c.start, pcm.data(), head), 0);
        EXPECT_EQ(std::memcmp(q.AudioRing(), pcm.data() + head, c.count - head), 0);
        EXPECT_EQ(q.audioBlocks.load(), c.count / 8000);

        ASSERT_EQ(getAudioSamples(nullptr, dest.data(), Request(c.frames)), 0);
        EXPECT_EQ(std::memcmp(dest.data(), pcm.data(), c.frames * 4), 0);
        EXPECT_EQ(q.audioReadPos.load(), (c.start + c.frames * 4) % kAudioRingBytes);
        EXPECT_EQ(q.audioBufferedBytes.load(), c.count - c.frames * 4);
    }
}

TEST_F(Queues, SkipAudioRoundsUpToWholeSamplesAndRecounts) {
    struct Case {
        int64_t start, n, end, blocks, buffered;
    };
    // 20,000 bytes are appended from the start position.
    const Case cases[] = {
        {0, 0, 0, 2, 20000},
        {0, 1, 4, 2, 19996},
        {0, 3999, 4000, 2, 16000},
        {0, 4000, 4000, 2, 16000},
        {0, 12001, 12004, 0, 7996},
        {0, -50, 0, 2, 20000},
        {kAudioRingBytes - 2, 5, 4, 2, 19994},
        // The probe may skip up to one block past the data: the read position then waits
        // ahead of the writer and nothing counts as buffered.
        {0, 20100, 20100, 0, -100},
    };
    std::vector<uint8_t> pcm(20000, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.n));
        ResetQueues();
        q.audioWritePos = c.start;
        q.audioReadPos = c.start;
        q.AppendAudio(pcm.data(), int64_t(pcm.size()), 1000);
        q.SkipAudio(c.n);
        EXPECT_EQ(q.audioReadPos.load(), c.end);
        EXPECT_EQ(q.audioBlocks.load(), c.blocks);
        EXPECT_EQ(q.audioBufferedBytes.load(), c.buffered);
    }
}

TEST_F(Queues, TheJumpListHoldsNineInArrivalOrder) {
    for (int64_t i = 1; i <= 9; ++i)
        ASSERT_TRUE(q.AddAudioJump({i * 100, i}));
    EXPECT_FALSE(q.AddAudioJump({1000, 10}));
    EXPECT_EQ(q.jumpnumber.load(), 9);
    AudioJump j;
    ASSERT_TRUE(q.OldestAudioJump(j));
    EXPECT_EQ(j.time, 100);
    ASSERT_TRUE(q.NewestAudioJump(j));
    EXPECT_EQ(j.time, 900);
    q.RemoveOldestAudioJump();
    ASSERT_TRUE(q.AddAudioJump({1100, 11})); // wraps inside the list's storage
    ASSERT_TRUE(q.OldestAudioJump(j));
    EXPECT_EQ(j.time, 200);
    ASSERT_TRUE(q.NewestAudioJump(j));
    EXPECT_EQ(j.time, 1100);
    EXPECT_EQ(q.RemoveAllAudioJumps(), 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 11);
    EXPECT_EQ(q.jumpnumber.load(), 0);
    EXPECT_FALSE(q.OldestAudioJump(j));
}

// Once the storage exists, queueing and pulling frames and PCM allocates nothing.
TEST_F(Queues, NothingIsAllocatedAfterTheFirstReset) {
    std::vector<uint8_t> frame = Frame(9), dest(kSlotBytes), pcm(6400, 1), out(6400);
    encoder::VideoFrameInfo info;
    const encoder::AudioRequest request = Request(1600);
    g_allocations = 0;
    t_counting = true;
    int64_t time = 1000;
    for (int i = 0; i < 500; ++i) {
        q.PushVideoFrame(kW, kH, frame.data(), time, 333667);
        time += 333667;
        q.AppendAudio(pcm.data(), int64_t(pcm.size()), time);
        q.AppendAudio(pcm.data(), int64_t(pcm.size()), time);
        if (q.videoCount.load() > 1)
            getVideoFrame(info, encoder::PackedPicture(dest.data(), kW, kH));
        getAudioSamples(nullptr, out.data(), request);
    }
    t_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_GT(q.audioReadPos.load(), 0);
}

// Pages of this process that are in memory.
int64_t ResidentBytes() {
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return -1;
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? int64_t(resident) * sysconf(_SC_PAGESIZE) : -1;
}

// The rings take memory as frames and sound fill them, not when a run starts: a short title
// must not cost the whole 120 MiB of both rings.
TEST(QueueMemory, ResetLeavesTheRingsUntouchedUntilTheyFill) {
    FrameQueues fresh;
    const int64_t before = ResidentBytes();
    ASSERT_GE(before, 0);
    fresh.Reset();
    const int64_t afterReset = ResidentBytes();
    EXPECT_LT(afterReset - before, kVideoAreaBytes / 4);

    std::vector<uint8_t> frame = Frame(3);
    for (int i = 0; i < kVideoSlots; ++i)
        ASSERT_TRUE(fresh.PushVideoFrame(kW, kH, frame.data(), 1000 + i, 333667));
    EXPECT_GE(ResidentBytes() - afterReset, kVideoSlots * kFrameBytes * 9 / 10)
        << "the filled slots are in memory";
    fresh.ReleaseStorage();
}

} // namespace
} // namespace kvc::engine::testing

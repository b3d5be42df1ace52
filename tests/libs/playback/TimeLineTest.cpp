// The time line alone: stream time across cells and stills, title time of pictures, and the
// presentation clock's anchor under re-basing, rate changes and pauses.
#include "TimeLine.h"

#include "ManualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kvc::playback::detail {
namespace {

TEST(StreamTimeline, KeepsStreamTimeContinuousAcrossCellsAndLeavesStillGaps) {
    struct Vobu {
        int64_t start, end, titleNow;
        int64_t gapBefore; // still time shown before this VOBU
        int64_t mappedEnd; // expected stream time where it ends
    };
    // Two cells that each start their own time stamps at 0x1000, the second after a 2 s still,
    // then a VOBU whose stamps jump ahead without a still: it follows on without a gap.
    const std::vector<Vobu> vobus = {
        {0x1000, 0x1000 + 45000, 0, 0, kTimelineStart90k + 45000},
        {0x1000 + 45000, 0x1000 + 90000, 45000, 0, kTimelineStart90k + 90000},
        {0x1000, 0x1000 + 45000, 90000, 180000, kTimelineStart90k + 90000 + 180000 + 45000},
        {0x1000 + 45000, 0x1000 + 90000, 135000, 0, kTimelineStart90k + 90000 + 180000 + 90000},
        {0x1000 + 900000, 0x1000 + 945000, 180000, 0, kTimelineStart90k + 90000 + 180000 + 135000},
    };
    StreamTimeline timeline;
    for (size_t i = 0; i < vobus.size(); ++i) {
        const Vobu& v = vobus[i];
        timeline.AddGap(v.gapBefore);
        EXPECT_EQ(timeline.MapVobu(v.start, v.end, v.titleNow), v.mappedEnd) << i;
        // A packet stamped at the VOBU's start lands where the VOBU was placed, and its title
        // time is the navigator's.
        const int64_t mappedStart = v.mappedEnd - (v.end - v.start);
        EXPECT_EQ(timeline.ToStream(v.start), mappedStart) << i;
        EXPECT_EQ(mappedStart + timeline.TitleOffset(), v.titleNow) << i;
    }
    EXPECT_EQ(timeline.ToStream(kNoPts), kNoPts);
}

TEST(TitleTimeMap, EachPictureTakesTheOffsetNotedLastBeforeItsStreamTime) {
    TitleTimeMap map;
    EXPECT_EQ(map.TitleTimeOf(1000), -1);
    map.Note(90000, -90000);  // a title from its start
    map.Note(180000, -90000); // same offset: no new segment
    map.Note(270000, 500000); // a jump further into the title
    EXPECT_EQ(map.TitleTimeOf(100000), 10000);
    EXPECT_EQ(map.TitleTimeOf(270000), 770000);
    EXPECT_EQ(map.TitleTimeOf(80000), 0); // before the first segment: its offset, never negative
    // Only the newest eight mappings are kept; older pictures take the oldest one kept.
    for (int i = 0; i < 8; ++i) {
        map.Note(300000 + i * 1000, i * 10);
    }
    EXPECT_EQ(map.TitleTimeOf(280000), 280000);
    EXPECT_EQ(map.TitleTimeOf(307500), 307500 + 70);
    map.Clear();
    EXPECT_EQ(map.TitleTimeOf(307500), -1);
}

// The decoder still holds a title's last pictures when the reader has gone on to the menu the
// title's end calls, or straight into the next title: those pictures keep the title they were
// read in, and a new title starts a new mapping even where its time offset happens to be the
// same.
TEST(TitleTimeMap, PicturesKeepTheTitleTheyWereReadInAfterTheNextPlaceIsNoted) {
    TitleTimeMap map;
    EXPECT_EQ(map.TitleOf(1000), -1);
    map.Note(90000, -90000, 1);   // title 1 from its start
    map.Note(180000, -90000, 1);  // its next VOBU
    map.Note(450000, -450000, 0); // the menu its end calls
    map.Note(540000, -450000, 2); // title 2 from the menu, at the same offset
    struct Case {
        int64_t stream90k;
        int32_t title;
        int64_t titleTime90k;
    };
    const Case cases[] = {
        {80000, 1, 0},       // before the first mapping: the first one's
        {100000, 1, 10000},  // title 1
        {449999, 1, 359999}, // title 1's last picture, still held when the menu was noted
        {450000, 0, 0},      // the menu's first picture
        {539999, 0, 89999},  // the menu's last picture
        {540000, 2, 90000},  // title 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream90k);
        EXPECT_EQ(map.TitleOf(c.stream90k), c.title);
        EXPECT_EQ(map.TitleTimeOf(c.stream90k), c.titleTime90k);
    }
    map.Clear();
    EXPECT_EQ(map.TitleOf(100000), -1);
}

constexpr int64_t kPreroll = 400000; // a re-based stream time is due 40 ms after "now"

class PresentationClockTest : public ::testing::Test {
protected:
    void SetUp() override { clock.SetSource(source); }
    std::shared_ptr<test::ManualClock> source = std::make_shared<test::ManualClock>(50000000);
    RunState run;
    PresentationClock clock{run};
};

TEST_F(PresentationClockTest, RebaseRateAndPauseMoveTheAnchorAsPlaybackWould) {
    clock.RebaseTo(20000000);
    EXPECT_EQ(clock.Reference(), 50000000 + kPreroll - 20000000);
    // Double speed from clock time 60 s: the stream time due then stays due then.
    source->Set(60000000);
    const int64_t positionAt60 = 20000000 + (60000000 - 50000000 - kPreroll);
    EXPECT_TRUE(clock.SetRate(2.0));
    EXPECT_FALSE(clock.SetRate(2.0));
    EXPECT_EQ(clock.Reference(), 60000000 - positionAt60);
    EXPECT_TRUE(clock.SetRate(1.0));
    // A pause of 5 s moves everything to come 5 s later.
    const int64_t before = clock.Reference();
    clock.SetPaused(true);
    source->Set(65000000);
    clock.SetPaused(false);
    EXPECT_EQ(clock.Reference(), before + 5000000);
    // A still of 3 s at half speed lasts 6 s of clock time.
    EXPECT_TRUE(clock.SetRate(0.5));
    EXPECT_EQ(clock.StillEnd(3), 65000000 + 60000000);
}

TEST_F(PresentationClockTest, RebaseOnlyWhenAsked) {
    EXPECT_TRUE(clock.TakeRebase()); // a new graph starts by re-basing
    EXPECT_FALSE(clock.TakeRebase());
    clock.RequestRebase();
    EXPECT_TRUE(clock.TakeRebase());
    EXPECT_FALSE(clock.TakeRebase());
}

TEST_F(PresentationClockTest, WaitUntilDueWaitsForTheClockAndSlipsWhenFarBehind) {
    clock.RebaseTo(0); // stream time 0 due at 5.04 s
    ClockEvent event;
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        EXPECT_TRUE(clock.WaitUntilDue(10000000, event, run.gen, false)); // due at 6.04 s
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done);
    source->Set(60400000);
    waiter.join();
    // Three seconds late with slip: the time line moves so that time is due now.
    source->Set(80400000 + 30000000);
    const int64_t before = clock.Reference();
    EXPECT_TRUE(clock.WaitUntilDue(30000000, event, run.gen, true));
    EXPECT_EQ(clock.Reference(), before + 30000000);
    // Without slip the time line stays.
    EXPECT_TRUE(clock.WaitUntilDue(0, event, run.gen, false));
    EXPECT_EQ(clock.Reference(), before + 30000000);
}

TEST_F(PresentationClockTest, WaitUntilDueGivesUpOnAJumpAStopOrWhilePausedAndStopped) {
    clock.RebaseTo(0);
    ClockEvent event;
    EXPECT_FALSE(clock.WaitUntilDue(0, event, run.gen - 1, false)); // an older generation
    std::thread jumper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        run.gen++;
        event.Set();
    });
    const uint64_t gen = run.gen;
    EXPECT_FALSE(clock.WaitUntilDue(100000000, event, gen, false));
    jumper.join();
    clock.SetPaused(true);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        run.quit = true;
        clock.WakeAll();
    });
    EXPECT_FALSE(clock.WaitUntilDue(0, event, run.gen, false)); // due, but paused until the stop
    stopper.join();
}

} // namespace
} // namespace kvc::playback::detail

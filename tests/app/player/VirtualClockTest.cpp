// The virtual clock driven by a hand-moved millisecond timer.
#include "VirtualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

struct ClockFixture : ::testing::Test {
    std::shared_ptr<std::atomic<int64_t>> ms = std::make_shared<std::atomic<int64_t>>(1000);
    std::unique_ptr<CVirtualClock> clock = std::make_unique<CVirtualClock>([ms = ms] { return ms->load(); });

    // Reads the private time through the base class, as the graph does.
    int64_t Now() { return clock->GetTime(); }
    // Puts the clock in record mode and synchronises it once with a frame at its own time, so
    // the creep rules apply.
    void EnterSyncedRecord() {
        clock->SetMode(VCM_RECORD);
        clock->SyncToFrame(0, clock->VirtualTime());
    }
};

TEST_F(ClockFixture, StartsAtTheTimerAndFollowsItInNormalMode) {
    EXPECT_EQ(clock->GetMode(), VCM_NORMAL);
    EXPECT_EQ(Now(), 1000 * 10000);
    *ms += 250;
    EXPECT_EQ(Now(), 1250 * 10000);
}

TEST_F(ClockFixture, FastModeRunsEightTimesRealTime) {
    const int64_t before = Now();
    clock->SetMode(VCM_FAST);
    *ms += 100;
    EXPECT_EQ(Now() - before, 800 * 10000);
    // Back to normal: real time again from where the fast clock stood.
    clock->SetMode(VCM_NORMAL);
    const int64_t mid = Now();
    *ms += 100;
    EXPECT_EQ(Now() - mid, 100 * 10000);
}

TEST_F(ClockFixture, RecordModeRunsInRealTimeUntilTheFirstSync) {
    clock->SetMode(VCM_RECORD);
    EXPECT_TRUE(clock->Unsynchronised());
    const int64_t before = Now();
    *ms += 40;
    EXPECT_EQ(Now() - before, 40 * 10000);
    clock->SyncToFrame(0, clock->VirtualTime());
    EXPECT_FALSE(clock->Unsynchronised());
    // Now the clock creeps and ignores the wall clock.
    *ms += 1000;
    const int64_t t0 = clock->VirtualTime();
    EXPECT_EQ(Now() - t0, 1000);
}

TEST_F(ClockFixture, SettingRecordAgainDoesNotUnsynchronise) {
    EnterSyncedRecord();
    clock->SetMode(VCM_RECORD);
    EXPECT_FALSE(clock->Unsynchronised());
}

TEST_F(ClockFixture, CreepStepsAreFiveTenthsOfMillisecondsThenTenMicroseconds) {
    EnterSyncedRecord();
    int64_t last = clock->VirtualTime();
    const int64_t expected[] = {1000, 1000, 1000, 1000, 1000, 100, 100, 100};
    for (int64_t step : expected) {
        const int64_t t = Now();
        EXPECT_EQ(t - last, step);
        last = t;
    }
    // A sync starts the count again.
    clock->SyncToFrame(0, clock->VirtualTime());
    EXPECT_EQ(Now() - clock->VirtualTime() + 1000, 1000); // the read itself stepped by 1000
}

TEST_F(ClockFixture, SyncStepTable) {
    struct Case {
        int64_t lag;
        int64_t move;
        bool farBehind;
    };
    const Case cases[] = {
        {-5, 0, false},           {0, 0, false},           {150000, 0, false}, // 15 ms ahead: no move
        {200000, 0, false},      // the boundary belongs to the lower row
        {200001, 300000, false}, // 50,000 plus the extra 250,000
        {250000, 300000, false}, // 25 ms ahead moves 30 ms
        {300001, 350000, false},  {400001, 450000, false}, {500001, 550000, false},
        {600001, 650000, false},  {700001, 750000, false}, {800001, 850000, false},
        {900001, 950000, false},  {950000, 950000, false}, // 95 ms ahead moves 95 ms
        {1000000, 950000, false}, {1000001, 950000, true}, // more than 100 ms ahead: real time until the next
                                                           // sync
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lag);
        clock->SetMode(VCM_NORMAL);
        EnterSyncedRecord();
        const int64_t before = clock->VirtualTime();
        clock->SyncToFrame(before, c.lag); // base + stamp − virtual time = lag
        EXPECT_EQ(clock->VirtualTime() - before, c.move);
        EXPECT_EQ(clock->FarBehind(), c.farBehind);
    }
}

TEST_F(ClockFixture, FarBehindFollowsRealTimeUntilTheNextSync) {
    EnterSyncedRecord();
    clock->SyncToFrame(clock->VirtualTime(), 2000000);
    ASSERT_TRUE(clock->FarBehind());
    const int64_t before = Now();
    *ms += 30;
    EXPECT_EQ(Now() - before, 30 * 10000);
    clock->SyncToFrame(0, clock->VirtualTime());
    EXPECT_FALSE(clock->FarBehind());
    *ms += 30;
    const int64_t t = clock->VirtualTime();
    EXPECT_EQ(Now() - t, 1000);
}

TEST_F(ClockFixture, SyncOutsideRecordModeDoesNothing) {
    for (int32_t mode : {VCM_NORMAL, VCM_FAST}) {
        clock->SetMode(mode);
        const int64_t before = clock->VirtualTime();
        clock->SyncToFrame(before, 950000);
        EXPECT_EQ(clock->VirtualTime(), before);
    }
}

// Advises are served by the base class's scheduler; the kick only moves the clock.
TEST_F(ClockFixture, KickReleasesOnlyANearPendingAdvise) {
    struct Case {
        int64_t ahead; // advise time minus virtual time
        bool moved;
    };
    const Case cases[] = {
        {5000000, true},   // half a second ahead: released
        {10000000, true},  // exactly one second: still released
        {20000000, false}, // two seconds ahead: left alone
        {0, false},        // already reached
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ahead);
        auto local = std::make_unique<CVirtualClock>([ms = ms] { return ms->load(); });
        local->SetMode(VCM_RECORD);
        local->SyncToFrame(0, local->VirtualTime());
        kvc::playback::ClockEvent event;
        kvc::playback::ReferenceClock::Cookie cookie = 0;
        const int64_t due = local->VirtualTime() + c.ahead;
        ASSERT_EQ(local->AdviseTime(due, 0, &event, &cookie), kvc::playback::kOk);
        if (c.ahead == 0) {
            // The scheduler fires it at once; nothing is pending afterwards.
            ASSERT_TRUE(event.Wait(2000));
        }
        const int64_t before = local->VirtualTime();
        local->KickPendingAdvise();
        if (c.moved) {
            // The kick lands 5 ms past the advise; the released scheduler may already have
            // read the clock since, and each such read creeps it on by a step of at most 100 us.
            const int64_t after = local->VirtualTime();
            EXPECT_GE(after, due + 50000);
            EXPECT_LE(after, due + 50000 + 5 * 1000);
            EXPECT_TRUE(event.Wait(2000));
        } else {
            // Only the scheduler's own creeping reads may have moved it, by microseconds.
            EXPECT_LT(local->VirtualTime() - before, 1000000);
        }
        local->Unadvise(cookie);
    }
}

// While the capture side waits for pictures or sound, a recording clock releases every advise
// at once, pending or new; otherwise an advise waits for the clock to be moved.
TEST_F(ClockFixture, AnAdviseIsReleasedAtOnceOnlyWhileTheCaptureSideWaits) {
    struct Case {
        const char* name;
        int32_t mode;
        int waitsBegun;
        int waitsEnded;
        bool adviseFirst; // the advise is pending before the wait begins
        bool released;
    };
    const Case cases[] = {
        {"capture side waits, new advise", VCM_RECORD, 1, 0, false, true},
        {"capture side waits, pending advise", VCM_RECORD, 1, 0, true, true},
        {"one of two waits ended", VCM_RECORD, 2, 1, false, true},
        {"the wait ended", VCM_RECORD, 1, 1, false, false},
        {"nobody waits", VCM_RECORD, 0, 0, false, false},
        {"playing, not recording", VCM_NORMAL, 1, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto local = std::make_unique<CVirtualClock>([ms = ms] { return ms->load(); });
        local->SetMode(c.mode);
        if (c.mode == VCM_RECORD)
            local->SyncToFrame(0, local->VirtualTime());
        kvc::playback::ClockEvent event;
        kvc::playback::ReferenceClock::Cookie cookie = 0;
        const int64_t due = local->VirtualTime() + 5000000; // half a second ahead
        auto advise = [&] { ASSERT_EQ(local->AdviseTime(due, 0, &event, &cookie), kvc::playback::kOk); };
        if (c.adviseFirst)
            advise();
        for (int i = 0; i < c.waitsBegun; ++i)
            local->CaptureWaits(true);
        for (int i = 0; i < c.waitsEnded; ++i)
            local->CaptureWaits(false);
        if (!c.adviseFirst)
            advise();
        // A release is immediate; a held advise would need the hand-moved timer or a frame.
        EXPECT_EQ(event.Wait(c.released ? 2000 : 200), c.released);
        if (c.released) {
            EXPECT_GE(local->VirtualTime(), due);
        }
        local->Unadvise(cookie);
    }
}

// Between frames a recording clock moves only when told, so its scheduler sleeps until then
// rather than reading the time every few milliseconds (each read would creep it on).
TEST_F(ClockFixture, ARecordingClocksSchedulerSleepsUntilTold) {
    EnterSyncedRecord();
    kvc::playback::ClockEvent event;
    kvc::playback::ReferenceClock::Cookie cookie = 0;
    ASSERT_EQ(clock->AdviseTime(clock->VirtualTime() + 5000000, 0, &event, &cookie), kvc::playback::kOk);
    const int64_t before = clock->VirtualTime();
    EXPECT_FALSE(event.Wait(300));
    // A scheduler looking every 4 ms would have read the clock some 75 times in 300 ms, creeping
    // it by 100 us each time; one that sleeps reads it once or twice.
    EXPECT_LT(clock->VirtualTime() - before, 5 * 1000);
    clock->Unadvise(cookie);
}

TEST(ClockWithoutCore, ModeCallsAreHarmlessWithoutALiveCore) {
    SetClockMode(VCM_FAST);
    EXPECT_EQ(GetClockMode(), VCM_NORMAL);
}

} // namespace

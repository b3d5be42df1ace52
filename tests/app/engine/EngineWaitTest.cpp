// The engine's change wait on the real clock: a waiter wakes on a change made while it waits or
// just before it began, and sleeps its whole bound when nothing changes. The bounds given to the
// waits that must wake early are a minute long, so a missed wake-up shows as a wait that lasted
// far longer than the change took; nothing here depends on how fast the machine is.
#include "EngineWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kvc::engine {
namespace {

constexpr int kLongBoundMs = 60000;
// Far below the long bound, far above any scheduling delay of a loaded machine.
constexpr auto kWokeEarly = std::chrono::seconds(30);

enum class ChangeAt { BeforeTheWait, DuringTheWait };

struct WakeCase {
    const char* name;
    ChangeAt when;
};

class ChangeWait : public ::testing::TestWithParam<WakeCase> {};

TEST_P(ChangeWait, WakesOnTheChange) {
    SetEngineClock(nullptr);
    const uint64_t seen = ChangeCount();
    std::thread signaller;
    if (GetParam().when == ChangeAt::BeforeTheWait) {
        SignalChange();
    } else {
        signaller = std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            SignalChange();
        });
    }
    const auto start = std::chrono::steady_clock::now();
    WaitForChange(seen, kLongBoundMs);
    const auto waited = std::chrono::steady_clock::now() - start;
    if (signaller.joinable())
        signaller.join();
    EXPECT_NE(ChangeCount(), seen);
    EXPECT_LT(waited, kWokeEarly);
}

INSTANTIATE_TEST_SUITE_P(Engine, ChangeWait,
                         ::testing::Values(WakeCase{"BeforeTheWait", ChangeAt::BeforeTheWait},
                                           WakeCase{"DuringTheWait", ChangeAt::DuringTheWait}),
                         [](const ::testing::TestParamInfo<WakeCase>& info) { return info.param.name; });

TEST(ChangeWaitBound, WithoutAChangeTheWaitLastsItsBound) {
    SetEngineClock(nullptr);
    const uint64_t seen = ChangeCount();
    const auto start = std::chrono::steady_clock::now();
    WaitForChange(seen, 30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_EQ(ChangeCount(), seen);
}

// A clock a test installs sees the wait as a sleep of the whole bound, so time-outs built on it
// stay observable without waiting.
TEST(ChangeWaitBound, AnInstalledClockSleepsTheBound) {
    struct CountingClock final : EngineClock {
        int64_t now = 0;
        int64_t NowMs() override { return now; }
        void WaitForChange(uint64_t, int ms) override { now += ms; }
    } clock;
    SetEngineClock(&clock);
    WaitForChange(ChangeCount(), 10);
    SetEngineClock(nullptr);
    EXPECT_EQ(clock.now, 10);
}

} // namespace
} // namespace kvc::engine

// Waits end on the wake-up they wait for, not at the end of a polling step: every step here is
// a minute long, so a missed wake-up shows as a wait far longer than the wake-up took; nothing
// depends on how fast the machine is.
#include "Wait.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

namespace kvc {
namespace {

constexpr int kMinuteMs = 60000;
constexpr qint64 kWokeEarlyMs = 30000;

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "WaitTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

enum class Waiter { MainThread, PlainThread };
enum class Wake { WakeWaiters, PostedEvent };

struct WakeCase {
    const char* name;
    Waiter waiter;
    Wake wake;
};

class WaitWakes : public ::testing::TestWithParam<WakeCase> {};

// The condition turns true on another thread 50 ms into the wait and the waiter is told, either
// by WakeWaiters or (on a thread with an event loop) by an event posted to it.
TEST_P(WaitWakes, TheConditionIsSeenAtOnce) {
    App();
    const WakeCase c = GetParam();
    std::atomic<bool> ready{false};
    auto wait = [&] {
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(WaitUntil([&] { return ready.load(); }, -1, kMinuteMs));
        EXPECT_LT(timer.elapsed(), kWokeEarlyMs);
    };
    QObject* mainThreadObject = QCoreApplication::instance();
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (c.wake == Wake::WakeWaiters) {
            ready = true;
            WakeWaiters();
        } else {
            QMetaObject::invokeMethod(
                mainThreadObject, [&ready] { ready = true; }, Qt::QueuedConnection);
        }
    });
    if (c.waiter == Waiter::MainThread) {
        ASSERT_NE(QAbstractEventDispatcher::instance(), nullptr);
        wait();
    } else {
        std::thread(wait).join();
    }
    waker.join();
}

INSTANTIATE_TEST_SUITE_P(
    Platform, WaitWakes,
    ::testing::Values(WakeCase{"MainThreadWokenByWakeWaiters", Waiter::MainThread, Wake::WakeWaiters},
                      WakeCase{"MainThreadWokenByAPostedEvent", Waiter::MainThread, Wake::PostedEvent},
                      WakeCase{"PlainThreadWokenByWakeWaiters", Waiter::PlainThread, Wake::WakeWaiters}),
    [](const ::testing::TestParamInfo<WakeCase>& info) { return info.param.name; });

// A wake-up between the waiter's look at its count and its wait is not lost.
TEST(WaitForWake, AWakeBeforeTheWaitEndsItAtOnce) {
    App();
    for (bool mainThread : {true, false}) {
        SCOPED_TRACE(mainThread ? "main thread" : "plain thread");
        auto wait = [] {
            const uint64_t seen = WakeCount();
            WakeWaiters();
            QElapsedTimer timer;
            timer.start();
            WaitForWake(seen, kMinuteMs);
            EXPECT_LT(timer.elapsed(), kWokeEarlyMs);
        };
        if (mainThread)
            wait();
        else
            std::thread(wait).join();
    }
}

// Without a wake-up a wait lasts its bound, and a condition that never holds gives up at the
// time-out even when the step is longer.
TEST(WaitForWake, WithoutAWakeTheWaitLastsItsBound) {
    App();
    for (bool mainThread : {true, false}) {
        SCOPED_TRACE(mainThread ? "main thread" : "plain thread");
        auto wait = [] {
            // What earlier tests left pending for this thread would end the wait early.
            QCoreApplication::processEvents();
            QElapsedTimer timer;
            timer.start();
            WaitForWake(WakeCount(), 100);
            EXPECT_GE(timer.elapsed(), 95);
            timer.restart();
            EXPECT_FALSE(WaitUntil([] { return false; }, 120, kMinuteMs));
            EXPECT_GE(timer.elapsed(), 115);
            EXPECT_LT(timer.elapsed(), kWokeEarlyMs);
        };
        if (mainThread)
            wait();
        else
            std::thread(wait).join();
    }
}

} // namespace
} // namespace kvc

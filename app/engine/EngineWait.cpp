#include "EngineWait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kvc::engine {
namespace {

std::atomic<uint64_t> g_changes{0};
std::atomic<int> g_changeWaiters{0};
std::mutex g_changeMutex;
std::condition_variable g_changed;

class RealClock final : public EngineClock {
public:
    int64_t NowMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void SleepMs(int ms) override {
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    void WaitForChange(uint64_t seen, int ms) override {
        if (ms <= 0)
            return;
        std::unique_lock lock(g_changeMutex);
        // Counted before the count is looked at: a signaller that sees no waiter has changed
        // the count before this look (both are sequentially consistent), so nothing is missed.
        g_changeWaiters.fetch_add(1);
        g_changed.wait_for(lock, std::chrono::milliseconds(ms), [seen] { return g_changes.load() != seen; });
        g_changeWaiters.fetch_sub(1);
    }
};

RealClock g_realClock;
std::atomic<EngineClock*> g_clock{&g_realClock};

} // namespace

void SetEngineClock(EngineClock* clock) {
    g_clock.store(clock ? clock : &g_realClock);
}

int64_t NowMs() {
    return g_clock.load()->NowMs();
}

void SleepMs(int ms) {
    g_clock.load()->SleepMs(ms);
}

void SignalChange() {
    g_changes.fetch_add(1);
    if (g_changeWaiters.load() == 0)
        return;
    // Taking the lock orders the notification after a waiter's look at the count.
    { std::lock_guard lock(g_changeMutex); }
    g_changed.notify_all();
}

uint64_t ChangeCount() {
    return g_changes.load();
}

void WaitForChange(uint64_t seen, int ms) {
    g_clock.load()->WaitForChange(seen, ms);
}

void PumpEvents() {
    if (QCoreApplication::instance() == nullptr)
        return;
    if (QAbstractEventDispatcher::instance(QThread::currentThread()) == nullptr)
        return;
    QCoreApplication::processEvents();
}

} // namespace kvc::engine

/*
 * Routes the engine's time reads and change waits through a replaceable clock, by default a
 * steady-clock one. Change signals and counts always go straight to the shared wake counter.
 */
#include "EngineWait.h"

#include "Wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <atomic>

namespace kvc::engine {
namespace {

class RealClock final : public EngineClock {
public:
    int64_t NowMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void WaitForChange(uint64_t seen, int ms) override { kvc::WaitForWake(seen, ms); }
};

RealClock g_realClock;
// Atomic so engine threads read it without a lock. It never holds nullptr, because SetEngineClock
// maps nullptr to the real clock.
std::atomic<EngineClock*> g_clock{&g_realClock};

} // namespace

void SetEngineClock(EngineClock* clock) {
    g_clock.store(clock ? clock : &g_realClock);
}

int64_t NowMs() {
    return g_clock.load()->NowMs();
}

void SignalChange() {
    kvc::WakeWaiters();
}

uint64_t ChangeCount() {
    return kvc::WakeCount();
}

void WaitForChange(uint64_t seen, int ms) {
    g_clock.load()->WaitForChange(seen, ms);
}

void PumpEvents() {
    // Returns without handling events when there is no application object or the thread has no
    // dispatcher.
    if (QCoreApplication::instance() == nullptr)
        return;
    if (QAbstractEventDispatcher::instance(QThread::currentThread()) == nullptr)
        return;
    QCoreApplication::processEvents();
}

} // namespace kvc::engine

#include "EngineWait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

namespace kvc::engine {
namespace {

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

void PumpEvents() {
    if (QCoreApplication::instance() == nullptr)
        return;
    if (QAbstractEventDispatcher::instance(QThread::currentThread()) == nullptr)
        return;
    QCoreApplication::processEvents();
}

} // namespace kvc::engine

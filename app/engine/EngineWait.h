#pragma once
// Time and waiting for the engine's loops. Every wait in the engine sleeps in short steps and
// lets the calling thread handle its pending events in between. Tests install their own clock
// so that the 10- and 20-second time-outs and the throttle's sleeps can be observed without
// waiting for them.
#include <cstdint>

namespace kvc::engine {

class EngineClock {
public:
    virtual ~EngineClock() = default;
    // Monotonic milliseconds.
    virtual int64_t NowMs() = 0;
    virtual void SleepMs(int ms) = 0;
};

// nullptr restores the real clock. Install it before any engine thread runs.
void SetEngineClock(EngineClock* clock);

int64_t NowMs();
void SleepMs(int ms);
// Handles the calling thread's pending Qt events when that thread has an event dispatcher;
// nothing on plain worker threads.
void PumpEvents();

} // namespace kvc::engine

#pragma once
// Time and waiting for the engine's loops. A wait for the queues or the player sleeps until
// something changes (SignalChange) or its bound passes, and lets the calling thread handle its
// pending events in between. Tests install their own clock so that the 10- and 20-second
// time-outs and the throttle's pauses can be observed without waiting for them.
#include <cstdint>

namespace kvc::engine {

class EngineClock {
public:
    virtual ~EngineClock() = default;
    // Monotonic milliseconds.
    virtual int64_t NowMs() = 0;
    // Sleeps until ChangeCount() differs from seen, at most ms. A test's clock may ignore the
    // changes and pass the whole bound.
    virtual void WaitForChange(uint64_t seen, int ms) = 0;
};

// nullptr restores the real clock. Install it before any engine thread runs.
void SetEngineClock(EngineClock* clock);

int64_t NowMs();

// Something an engine wait may be waiting for happened: a frame or sound block was queued or
// taken, the queues were reset, a run was asked to stop, the player went away. A waiter reads
// ChangeCount before it looks at its condition and then waits for a count past that, so a
// change between the look and the wait is not missed.
void SignalChange();
uint64_t ChangeCount();
void WaitForChange(uint64_t seen, int ms);
// Handles the calling thread's pending Qt events when that thread has an event dispatcher;
// nothing on plain worker threads.
void PumpEvents();

} // namespace kvc::engine

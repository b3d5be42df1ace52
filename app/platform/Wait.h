#pragma once
// Waits that keep the calling thread responsive: on a thread with a Qt event dispatcher the
// thread's pending events are processed while waiting, elsewhere the thread simply blocks.
// Every wait also ends early when WakeWaiters is called, so a condition that changes where
// WakeWaiters is called is seen at once rather than at the end of a polling step.
#include <cstdint>
#include <functional>

namespace kvc {

// Something a wait may be waiting for happened: every wait in progress looks again now.
// Cheap when nobody waits; safe from any thread.
void WakeWaiters();

// Rises with every WakeWaiters. A waiter reads it before it looks at its condition and then
// waits for a count past that, so a wake between the look and the wait is not missed.
uint64_t WakeCount();

// Blocks until WakeCount() differs from seen or ms milliseconds pass. On a thread with an event
// dispatcher it handles the thread's events meanwhile and also returns once it has handled
// some, so the caller looks at its condition again after anything they changed.
void WaitForWake(uint64_t seen, int ms);

// Waits ms milliseconds, processing the calling thread's events meanwhile when it has an event
// dispatcher.
void WaitStep(int ms);

// Waits until condition holds or timeoutMs has passed; a negative timeoutMs waits without limit.
// The condition is looked at on every WakeWaiters and at least every stepMs milliseconds (for
// conditions nobody wakes the waiters for). Returns whether the condition held.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, int stepMs = 50);

} // namespace kvc

#pragma once
// Waits that keep the calling thread responsive: on a thread with a Qt event dispatcher the
// thread's pending events are processed while waiting, elsewhere the thread simply sleeps.
#include <functional>

namespace kvc {

// Waits about ms milliseconds, processing the calling thread's events meanwhile when it has an
// event dispatcher.
void WaitStep(int ms);

// Checks condition every stepMs milliseconds (processing events between checks as WaitStep does)
// until it holds or timeoutMs has passed; a negative timeoutMs waits without limit. Returns whether
// the condition held.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, int stepMs = 50);

} // namespace kvc

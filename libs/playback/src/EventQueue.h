#pragma once
// The queue of navigator events on their way to the player core, with the hook that tells the
// host a batch has arrived.
#include "NavEvents.h"
#include "PlaybackTypes.h"
#include "Ring.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace kvc::playback::detail {

class EventQueue {
public:
    // Queues the event; the hook runs when it lands in a queue drained since the hook last ran.
    void Post(const NavEvent& event);
    // Takes the oldest event, waiting up to timeoutMs (0 = do not wait); kTimeout when none.
    Result Get(NavEvent& event, int32_t timeoutMs);
    // An empty function removes the hook.
    void SetHook(std::function<void()> hook);
    // Discards every queued event.
    void Clear();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv; // with m_mutex: an event arrived
    Ring<NavEvent> m_events{256}; // guarded by m_mutex
    bool m_notified = false;      // guarded by m_mutex: the hook ran since the queue was last drained
    std::mutex m_hookMutex;
    std::function<void()> m_hook; // guarded by m_hookMutex
};

} // namespace kvc::playback::detail

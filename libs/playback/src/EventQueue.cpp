/*
 * Queues navigator events under one mutex and wakes any waiting Get. The host hook runs outside
 * that mutex, under its own, once per batch; a batch ends when Get, a timeout or Clear leaves the
 * queue empty.
 */
#include "EventQueue.h"

#include <chrono>

namespace kvc::playback::detail {

void EventQueue::Post(const NavEvent& event) {
    bool notify = false;
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
        if (!m_notified) {
            m_notified = true;
            notify = true;
        }
    }
    // Waiters are woken for every event, and only after the queue mutex has been released.
    m_cv.notify_all();
    if (notify) {
        std::lock_guard hook(m_hookMutex);
        if (m_hook) {
            m_hook();
        }
    }
}

Result EventQueue::Get(NavEvent& event, int32_t timeoutMs) {
    std::unique_lock lock(m_mutex);
    // A timeout of 0 or less checks the queue once without waiting.
    if (m_events.empty() && timeoutMs > 0) {
        m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_events.empty(); });
    }
    if (m_events.empty()) {
        // A timed-out Get also makes the next Post run the hook.
        m_notified = false;
        return kTimeout;
    }
    event = m_events.front();
    m_events.pop_front();
    if (m_events.empty()) {
        m_notified = false;
    }
    return kOk;
}

void EventQueue::SetHook(std::function<void()> hook) {
    std::lock_guard lock(m_hookMutex);
    m_hook = std::move(hook);
}

void EventQueue::Clear() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
    m_notified = false;
}

} // namespace kvc::playback::detail

#include "ReferenceClock.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace kvc::playback {

void ClockEvent::Set() {
    // Notified under the lock: a waiter that sees the event set may destroy it at once, which
    // must not happen while the notify still touches it.
    std::lock_guard lock(m_mutex);
    m_set = true;
    m_cv.notify_all();
}

void ClockEvent::Reset() {
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool ClockEvent::Wait(int64_t timeoutMs) {
    std::unique_lock lock(m_mutex);
    if (timeoutMs < 0) {
        m_cv.wait(lock, [this] { return m_set; });
    } else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_set; })) {
        return false;
    }
    if (!m_manual) {
        m_set = false;
    }
    return true;
}

bool ClockEvent::IsSet() const {
    std::lock_guard lock(m_mutex);
    return m_set;
}

ReferenceClock::ReferenceClock() {
    m_advises.reserve(32);
}

ReferenceClock::~ReferenceClock() {
    StopScheduler();
}

int64_t ReferenceClock::MonotonicNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
               .count() /
           100;
}

int64_t ReferenceClock::GetPrivateTime() {
    return MonotonicNow();
}

int64_t ReferenceClock::GetTime() {
    const int64_t now = GetPrivateTime();
    int64_t last = m_lastTime.load(std::memory_order_relaxed);
    // Publish the larger of the two so concurrent readers never see time step back.
    while (now > last && !m_lastTime.compare_exchange_weak(last, now, std::memory_order_relaxed)) {
    }
    return std::max(now, last);
}

void ReferenceClock::EnsureScheduler() {
    if (!m_scheduler.joinable() && !m_quit) {
        m_scheduler = std::thread([this] { SchedulerLoop(); });
    }
}

Result ReferenceClock::AdviseTime(int64_t baseTime, int64_t streamTime, ClockEvent* event, Cookie* cookie) {
    if (event == nullptr || cookie == nullptr) {
        return kInvalidArg;
    }
    const int64_t due = baseTime + streamTime;
    {
        std::lock_guard lock(m_adviseMutex);
        *cookie = m_nextCookie++;
        m_advises.push_back(Advise{*cookie, due, 0, event});
        m_wake = true;
        EnsureScheduler();
    }
    m_adviseCv.notify_all();
    OnAdvised();
    return kOk;
}

Result ReferenceClock::AdvisePeriodic(int64_t startTime, int64_t period, ClockEvent* event, Cookie* cookie) {
    if (event == nullptr || cookie == nullptr || period <= 0 || startTime < 0) {
        return kInvalidArg;
    }
    {
        std::lock_guard lock(m_adviseMutex);
        *cookie = m_nextCookie++;
        m_advises.push_back(Advise{*cookie, startTime, period, event});
        m_wake = true;
        EnsureScheduler();
    }
    m_adviseCv.notify_all();
    OnAdvised();
    return kOk;
}

Result ReferenceClock::Unadvise(Cookie cookie) {
    std::lock_guard lock(m_adviseMutex);
    for (size_t i = 0; i < m_advises.size(); ++i) {
        if (m_advises[i].cookie == cookie) {
            m_advises[i] = m_advises.back();
            m_advises.pop_back();
            return kOk;
        }
    }
    return kFalse;
}

int ReferenceClock::GetPendingAdviseCount() {
    std::lock_guard lock(m_adviseMutex);
    return static_cast<int>(m_advises.size());
}

int64_t ReferenceClock::GetNextAdviseTime() {
    std::lock_guard lock(m_adviseMutex);
    int64_t next = 0;
    for (const Advise& advise : m_advises) {
        if (next == 0 || advise.due < next) {
            next = advise.due;
        }
    }
    return next;
}

void ReferenceClock::SignalScheduler() {
    {
        std::lock_guard lock(m_adviseMutex);
        m_wake = true;
    }
    m_adviseCv.notify_all();
}

void ReferenceClock::StopScheduler() {
    std::thread thread;
    {
        std::lock_guard lock(m_adviseMutex);
        m_quit = true;
        m_advises.clear();
        thread = std::move(m_scheduler);
    }
    m_adviseCv.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}

void ReferenceClock::SchedulerLoop() {
    pthread_setname_np(pthread_self(), "kvc-clock");
    std::vector<ClockEvent*> due;
    due.reserve(32);
    int64_t lastNow = INT64_MIN;
    for (;;) {
        // The time is read with no base lock held: a derived clock's private time may take its
        // own lock, and that lock may be held by a caller of GetNextAdviseTime.
        const int64_t now = GetTime();
        const bool toldOnly = MovesOnlyWhenTold();
        due.clear();
        int64_t waitMs = -1;
        std::unique_lock lock(m_adviseMutex);
        if (m_quit) {
            return;
        }
        for (size_t i = 0; i < m_advises.size();) {
            Advise& a = m_advises[i];
            if (a.due <= now) {
                due.push_back(a.event);
                if (a.period > 0) {
                    // Fire once per wake, however many periods were missed.
                    a.due += ((now - a.due) / a.period + 1) * a.period;
                } else {
                    a = m_advises.back();
                    m_advises.pop_back();
                    continue;
                }
            }
            const int64_t ms = std::clamp<int64_t>((a.due - now) / 10000, 0, kMaxSchedulerWaitMs);
            waitMs = waitMs < 0 ? ms : std::min(waitMs, ms);
            ++i;
        }
        // Firing under the advise lock keeps an Unadvise from racing with the event's end of life.
        for (ClockEvent* e : due) {
            e->Set();
        }
        if (waitMs == 0 && now != lastNow && !toldOnly) {
            // Less than a millisecond to go: look again at once rather than sleep a whole
            // millisecond past it.
            lastNow = now;
            m_wake = false;
            lock.unlock();
            std::this_thread::yield();
            continue;
        }
        lastNow = now;
        if (!m_wake) {
            if (waitMs < 0 || toldOnly) {
                m_adviseCv.wait(lock, [this] { return m_wake || m_quit; });
            } else {
                m_adviseCv.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(waitMs, 1)),
                                    [this] { return m_wake || m_quit; });
            }
        }
        m_wake = false;
    }
}

} // namespace kvc::playback

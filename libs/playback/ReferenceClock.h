#pragma once
// The reference clock the playback graph presents against. A clock reports time in 100-ns
// units that never goes backwards, and wakes waiters at chosen clock times ("advises") from a
// scheduler thread of its own. Derived clocks change only where the time comes from
// (GetPrivateTime); the virtual clock of the player core is one of them.
#include "PlaybackTypes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace kvc::playback {

// An event a thread can wait on. Auto-reset events wake one wait and clear themselves;
// manual-reset events stay set until Reset.
class ClockEvent {
public:
    // Creates the event unsignalled.
    explicit ClockEvent(bool manualReset = false) : m_manual(manualReset) {}
    // Signals the event.
    void Set();
    // Clears the event.
    void Reset();
    // Waits until the event is set or timeoutMs passes (negative = no limit); true when set.
    bool Wait(int64_t timeoutMs);
    // True when the event is set (does not clear it).
    bool IsSet() const;

private:
    const bool m_manual;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set = false; // guarded by m_mutex
};

class ReferenceClock {
public:
    using Cookie = uint64_t;

    ReferenceClock();
    // Stops the scheduler thread. Derived clocks whose private time reads their own members
    // call StopScheduler() in their own destructor first.
    virtual ~ReferenceClock();
    ReferenceClock(const ReferenceClock&) = delete;
    ReferenceClock& operator=(const ReferenceClock&) = delete;

    // Current clock time in 100-ns units: the private time, but never less than any time
    // reported before.
    int64_t GetTime();

    // One-shot advise: sets event once the clock reaches baseTime + streamTime (at once when it
    // already has). The event must outlive the advise; Unadvise before destroying it.
    Result AdviseTime(int64_t baseTime, int64_t streamTime, ClockEvent* event, Cookie* cookie);

    // Periodic advise: sets event at startTime and then every period (> 0) until Unadvise.
    Result AdvisePeriodic(int64_t startTime, int64_t period, ClockEvent* event, Cookie* cookie);

    // Cancels an advise; kFalse when the cookie is unknown (already fired or removed).
    Result Unadvise(Cookie cookie);

    // Number of advises not yet fired (periodic advises count while they exist).
    int GetPendingAdviseCount();

    // Clock time of the earliest pending advise; 0 when none is pending.
    int64_t GetNextAdviseTime();

    // Wakes the scheduler so it re-reads the time and fires every advise that is now due. Safe
    // from any thread and under any lock of a derived clock.
    void SignalScheduler();

    // Joins the scheduler thread; pending advises are dropped without firing. Idempotent.
    void StopScheduler();

    // Longest the scheduler sleeps between looks at the time while advises are pending, so
    // clocks that run faster than real time still wake their waiters promptly.
    static constexpr int64_t kMaxSchedulerWaitMs = 4;

    // Monotonic system time in 100-ns units (the default private time).
    static int64_t MonotonicNow();

protected:
    // Source of the clock's time in 100-ns units. The default follows the system's monotonic
    // clock. Called without any lock of the base class held.
    virtual int64_t GetPrivateTime();

    // True while the private time moves only when the clock is told to (SignalScheduler follows
    // every such move): the scheduler then sleeps until it is signalled or an advise is added,
    // instead of looking at the time every few milliseconds. A clock whose answer can turn false
    // signals the scheduler when it does. Called without any lock of the base class held.
    virtual bool MovesOnlyWhenTold() { return false; }

    // Called after every advise is added, without any lock of the base class held.
    virtual void OnAdvised() {}

private:
    struct Advise {
        Cookie cookie = 0;
        int64_t due = 0;
        int64_t period = 0; // 0 = one-shot
        ClockEvent* event = nullptr;
    };

    void EnsureScheduler();
    void SchedulerLoop();

    std::atomic<int64_t> m_lastTime{INT64_MIN};

    std::mutex m_adviseMutex;
    std::condition_variable m_adviseCv;
    std::vector<Advise> m_advises; // guarded by m_adviseMutex; reserved so advising allocates nothing
    Cookie m_nextCookie = 1;       // guarded by m_adviseMutex
    bool m_wake = false;           // guarded by m_adviseMutex
    bool m_quit = false;           // guarded by m_adviseMutex
    std::thread m_scheduler;       // started on the first advise; joined by StopScheduler
};

// The graph's default clock: real time from the system's monotonic clock.
class RealTimeClock : public ReferenceClock {
public:
    ~RealTimeClock() override { StopScheduler(); }
};

} // namespace kvc::playback

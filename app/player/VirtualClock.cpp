/*
 * Keeps a virtual time in 100-ns ticks that the playback graph reads as its reference. Normal mode
 * follows the monotonic timer and fast mode advances eight times as quickly. Record mode moves
 * only by SyncToFrame, KickPendingAdvise and a small creep, except while unsynchronised or far
 * behind, when it follows real time. One mutex guards all state, and the scheduler is signalled
 * only after it is released.
 */
#include "VirtualClock.h"

#include "DvdMpcCore.h"

#include <algorithm>
#include <chrono>

namespace {
// 10,000 ticks of 100 ns make one millisecond.
constexpr int64_t kTicksPerMs = 10000;
} // namespace

int64_t CVirtualClock::SystemMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CVirtualClock::CVirtualClock(MillisecondTimer timer)
    : m_timer(timer ? std::move(timer) : MillisecondTimer(&CVirtualClock::SystemMilliseconds)) {
    m_lastWall = m_timer();
    // The virtual time starts at the wall time on the tick scale.
    m_virtualTime = m_lastWall * kTicksPerMs;
}

CVirtualClock::~CVirtualClock() {
    // The scheduler reads the private time, which uses our members.
    StopScheduler();
}

void CVirtualClock::SetMode(int32_t mode) {
    {
        std::lock_guard lock(m_lock);
        // Entering record mode marks the clock unsynchronised, so it follows real time until the
        // first frame sync.
        if (m_mode != VCM_RECORD && mode == VCM_RECORD) {
            m_unsynchronised = true;
        }
        m_mode = mode;
    }
    // The scheduler may sleep until told while recording: it looks at the new pace now.
    SignalScheduler();
}

int32_t CVirtualClock::GetMode() const {
    std::lock_guard lock(m_lock);
    return m_mode;
}

int64_t CVirtualClock::GetPrivateTime() {
    std::lock_guard lock(m_lock);
    const bool realTime = m_mode == VCM_NORMAL || (m_mode == VCM_RECORD && (m_unsynchronised || m_farBehind));
    if (realTime) {
        const int64_t now = m_timer();
        m_virtualTime += (now - m_lastWall) * kTicksPerMs;
        m_lastWall = now;
    } else if (m_mode == VCM_FAST) {
        const int64_t now = m_timer();
        // Example: 10 ms of wall time adds 10·10,000·8 = 800,000 ticks, i.e. 80 ms.
        m_virtualTime = static_cast<int64_t>(static_cast<double>(m_virtualTime) +
                                             static_cast<double>(now - m_lastWall) * kTicksPerMs * 8.0);
        m_lastWall = now;
    } else {
        // Record mode between frames: creep so waiting renderers see time move, first in
        // steps of 0.1 ms, then 10 us.
        const int64_t step = m_creep < 5000 ? 1000 : 100;
        m_virtualTime += step;
        m_creep += step;
    }
    return m_virtualTime;
}

void CVirtualClock::SyncToFrame(int64_t base, int64_t stamp) {
    bool signal = false;
    {
        std::lock_guard lock(m_lock);
        if (m_mode != VCM_RECORD) {
            return;
        }
        // The wall mark is reset so that a later real-time read does not count the time spent
        // before this sync.
        m_lastWall = m_timer();
        m_farBehind = false;
        // Example: a lag of 850,000 gets 600,000 plus 250,000 and lands exactly on the frame. A
        // lag of 250,000 gets 50,000 plus 250,000, 50,000 beyond it. A lag of 150,000 gets
        // nothing. A lag above 1,000,000 marks far behind, so reads follow real time until the
        // next sync.
        const int64_t lag = base + stamp - m_virtualTime;
        int64_t step = 0;
        if (lag > 1000000) {
            step = 700000;
            m_farBehind = true;
        } else if (lag < 0) {
            step = 0;
        } else if (lag > 900000) {
            step = 700000;
        } else if (lag > 800000) {
            step = 600000;
        } else if (lag > 700000) {
            step = 500000;
        } else if (lag > 600000) {
            step = 400000;
        } else if (lag > 500000) {
            step = 300000;
        } else if (lag > 400000) {
            step = 200000;
        } else if (lag > 300000) {
            step = 100000;
        } else if (lag > 200000) {
            step = 50000;
        }
        m_virtualTime += step;
        if (step >= 50000) {
            m_virtualTime += 250000;
        }
        // Steps are either 0 or at least 50,000, so a signal follows any real move while advises
        // wait.
        signal = step > 5000 && GetPendingAdviseCount() > 0;
        m_unsynchronised = false;
        m_creep = 0;
    }
    if (signal) {
        SignalScheduler();
    }
}

void CVirtualClock::KickPendingAdvise() {
    bool signal = false;
    {
        std::lock_guard lock(m_lock);
        if (GetPendingAdviseCount() <= 0) {
            return;
        }
        const int64_t next = GetNextAdviseTime();
        // Only an advise within ±10,000,000 ticks (1 s) that the clock has not yet reached is
        // kicked; the clock then jumps 50,000 ticks (5 ms) past it.
        if (next == 0 || next > m_virtualTime + 10000000 || next < m_virtualTime - 10000000 ||
            m_virtualTime >= next) {
            return;
        }
        m_virtualTime = next + 50000;
        signal = true;
    }
    if (signal) {
        SignalScheduler();
    }
}

void CVirtualClock::CaptureWaits(bool waiting) {
    {
        std::lock_guard lock(m_lock);
        // Clamped at zero, so an extra stop cannot leave the count negative.
        m_captureWaiters = std::max(0, m_captureWaiters + (waiting ? 1 : -1));
    }
    if (waiting) {
        // The advises already pending are released as a new one would be.
        OnAdvised();
    }
}

bool CVirtualClock::MovesOnlyWhenTold() {
    std::lock_guard lock(m_lock);
    return m_mode == VCM_RECORD && !m_unsynchronised && !m_farBehind;
}

void CVirtualClock::OnAdvised() {
    bool kick = false;
    {
        std::lock_guard lock(m_lock);
        // Read under the lock and acted on after it, because KickPendingAdvise takes the same
        // non-recursive mutex.
        kick = m_captureWaiters > 0 && m_mode == VCM_RECORD;
    }
    if (kick) {
        KickPendingAdvise();
    }
}

int64_t CVirtualClock::VirtualTime() const {
    std::lock_guard lock(m_lock);
    return m_virtualTime;
}

bool CVirtualClock::Unsynchronised() const {
    std::lock_guard lock(m_lock);
    return m_unsynchronised;
}

bool CVirtualClock::FarBehind() const {
    std::lock_guard lock(m_lock);
    return m_farBehind;
}

void SetClockMode(int32_t mode) {
    // With no live core or clock, the mode change is dropped.
    if (auto clock = CDvdMpcCore::LiveClock()) {
        clock->SetMode(mode);
    }
}

int32_t GetClockMode() {
    if (auto clock = CDvdMpcCore::LiveClock()) {
        return clock->GetMode();
    }
    return VCM_NORMAL;
}

#pragma once
// The reference clock the player core installs in the playback graph. It decides how fast the
// disc plays: real time, eight times real time (fast forward and title search), or, while a
// title is converted, as fast as the capture side takes the frames.
#include "PlayerLink.h"
#include "ReferenceClock.h"

#include <cstdint>
#include <functional>
#include <mutex>

// The clock's modes are the engine's (PlayerLink sets them).
using kvc::engine::VCM_FAST;
using kvc::engine::VCM_NORMAL;
using kvc::engine::VCM_RECORD;
using kvc::engine::VirtualClockMode;

class CVirtualClock : public kvc::playback::ReferenceClock {
public:
    // Milliseconds of a monotonic timer; replaceable so tests can drive the clock by hand.
    using MillisecondTimer = std::function<int64_t()>;

    explicit CVirtualClock(MillisecondTimer timer = {});
    ~CVirtualClock() override;

    void SetMode(int32_t mode);
    int32_t GetMode() const;

    // A delivered frame's presentation time is base + stamp on this clock's scale. In record
    // mode the clock steps towards it so the renderer presents without real-time waits.
    void SyncToFrame(int64_t base, int64_t stamp);

    // Releases a renderer that waits on an advise the record-mode clock would take long to
    // reach by creeping.
    void KickPendingAdvise();

    // The capture side starts (true) or stops (false) waiting for pictures or sound; calls
    // nest, one per waiting thread. While any waits in record mode, every advise that is
    // pending or added is released at once, so the renderers hand over what the capture side
    // is waiting for without waiting for the clock.
    void CaptureWaits(bool waiting);

    // The default timer: steady clock in milliseconds.
    static int64_t SystemMilliseconds();

    // For tests and diagnostics.
    int64_t VirtualTime() const;
    bool Unsynchronised() const;
    bool FarBehind() const;

protected:
    int64_t GetPrivateTime() override;
    // In record mode between frames the time moves only on SyncToFrame and kicks.
    bool MovesOnlyWhenTold() override;
    void OnAdvised() override;

private:
    const MillisecondTimer m_timer;
    mutable std::mutex m_lock;
    int32_t m_mode = VCM_NORMAL;   // guarded by m_lock
    int64_t m_virtualTime = 0;     // guarded by m_lock; 100-ns units
    int64_t m_lastWall = 0;        // guarded by m_lock; milliseconds
    bool m_unsynchronised = false; // guarded by m_lock
    int64_t m_creep = 0;           // guarded by m_lock
    bool m_farBehind = false;      // guarded by m_lock
    int m_captureWaiters = 0;      // guarded by m_lock
};

// The live core's clock: SetClockMode does nothing and GetClockMode answers VCM_NORMAL when no
// core (or no clock) is live.
void SetClockMode(int32_t mode);
int32_t GetClockMode();

#pragma once
// Time in the graph. The reader maps the disc's per-cell presentation times onto one
// continuous stream time line (StreamTimeline); the video decoder turns stream time back into
// title time (TitleTimeMap); the presenters ask when a stream time is due on the reference
// clock (PresentationClock).
#include "PesDemux.h"
#include "ReferenceClock.h"
#include "RunState.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kvc::playback::detail {

// Stream time starts at one second: 0 means "no time" downstream.
constexpr int64_t kTimelineStart90k = 90000;

// 90 kHz ticks to 100-ns units.
inline int64_t To100ns(int64_t t90k) {
    return t90k * 1000 / 9;
}

// Used by the reader thread only.
class StreamTimeline {
public:
    // Places a VOBU that runs from start to end in the disc's time (90 kHz) on the time line:
    // right after the last one plus any still time left since, unless it is the first.
    // titleNow: the navigator's title time at the VOBU's start. Returns the mapped end.
    int64_t MapVobu(int64_t start, int64_t end, int64_t titleNow);
    // Still time shown before the next VOBU (90 kHz); it leaves a gap of that length.
    void AddGap(int64_t gap90k) { m_pendingGap += gap90k; }
    // Stream time of a PES time stamp of the current VOBU (kNoPts stays kNoPts).
    int64_t ToStream(int64_t pts) const { return pts == kNoPts ? kNoPts : pts + m_tsOffset; }
    // title time = stream time + TitleOffset(), for the current VOBU.
    int64_t TitleOffset() const { return m_titleOffset - m_tsOffset; }

private:
    int64_t m_tsOffset = 0;       // stream = pts + offset (90 kHz)
    int64_t m_titleOffset = 0;    // title = pts + offset (90 kHz)
    int64_t m_lastEndMapped = -1; // stream time where the last VOBU ended
    int64_t m_pendingGap = 0;     // still time to leave before the next VOBU
    bool m_started = false;
};

// The title time and the title of a stream time, from what was noted as packets arrived. Used
// by the video decoder thread only; a few recent mappings cover the pictures still held in the
// decoder, which may belong to a place the reader has already left.
class TitleTimeMap {
public:
    // From stream time stream90k on, title time = stream time + offset, read in title (0 for
    // none: a menu).
    void Note(int64_t stream90k, int64_t offset, int32_t title = 0);
    // Title time (90 kHz, never negative) of a stream time; -1 when nothing was noted.
    int64_t TitleTimeOf(int64_t stream90k) const;
    // The title a stream time was read in (0 for none); -1 when nothing was noted.
    int32_t TitleOf(int64_t stream90k) const;
    void Clear() { m_count = 0; }

private:
    struct Segment {
        int64_t start = 0;  // stream time (90 kHz) from which the offset holds
        int64_t offset = 0; // title time = stream time + offset
        int32_t title = 0;
    };
    // The segment a stream time falls in (before the first: the first); null when none.
    const Segment* SegmentOf(int64_t stream90k) const;
    static constexpr int kSegments = 8;
    Segment m_segments[kSegments]; // newest last
    int m_count = 0;
};

// When each stream time is due on the reference clock: an anchor pairing a clock time with a
// stream time, a rate and a pause. Safe from any thread.
class PresentationClock {
public:
    explicit PresentationClock(RunState& run);

    // The clock's current time.
    int64_t Now();
    // Clock time at which stream time 0 falls.
    int64_t Reference();
    // Makes streamTime due a little after now.
    void RebaseTo(int64_t streamTime);
    // Asks the next presenter to re-base the time line on what it delivers next.
    void RequestRebase() { m_rebasePending = true; }
    // True once per request: the caller re-bases.
    bool TakeRebase() { return m_rebasePending.exchange(false); }
    // Waits until streamTime is due (and not paused); false when the graph stops or leaves
    // generation gen. event is the caller's own, set to cut the wait short. With slip, a time
    // far behind the clock moves the time line instead of being rushed through.
    bool WaitUntilDue(int64_t streamTime, ClockEvent& event, uint64_t gen, bool slip);
    // Presents against clock from now on (null: real time), keeping the position.
    void SetSource(std::shared_ptr<ReferenceClock> clock);
    std::shared_ptr<ReferenceClock> Source();
    // Plays at rate speed from now on; true when it changed.
    bool SetRate(double speed);
    void SetPaused(bool paused);
    // Leaves a pause without moving the time line (the graph stopped).
    void ClearPause();
    // Clock time at which a still of that many seconds shown now ends.
    int64_t StillEnd(int seconds);
    // Wakes a presenter held by a pause so it sees the stop flag.
    void WakeAll();

private:
    RunState& m_run;
    std::mutex m_mutex;
    std::shared_ptr<ReferenceClock> m_clock; // guarded by m_mutex
    int64_t m_anchorClock = 0;               // guarded by m_mutex
    int64_t m_anchorStream = 0;              // guarded by m_mutex
    double m_rate = 1.0;                     // guarded by m_mutex
    bool m_paused = false;                   // guarded by m_mutex
    int64_t m_pauseClock = 0;                // guarded by m_mutex: when the pause began
    std::condition_variable m_pauseCv;       // with m_mutex: the pause ended
    std::atomic<bool> m_rebasePending{true};
};

} // namespace kvc::playback::detail

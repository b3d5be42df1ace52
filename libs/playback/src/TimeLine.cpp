#include "TimeLine.h"

#include <algorithm>
#include <chrono>

namespace kvc::playback::detail {

namespace {
constexpr int64_t kSlipLimit = 10000000; // frames more than a second late re-base the time line
constexpr int64_t kPreroll = 400000;     // 40 ms between a re-base and the first due time
} // namespace

int64_t StreamTimeline::MapVobu(int64_t start, int64_t end, int64_t titleNow) {
    // Continuous unless the disc itself leaves a gap.
    if (!m_started) {
        m_tsOffset = kTimelineStart90k - start;
        m_started = true;
    } else if (m_lastEndMapped >= 0 && start + m_tsOffset != m_lastEndMapped + m_pendingGap) {
        m_tsOffset = m_lastEndMapped + m_pendingGap - start;
    }
    m_pendingGap = 0;
    m_lastEndMapped = end + m_tsOffset;
    m_titleOffset = titleNow - start;
    return m_lastEndMapped;
}

void TitleTimeMap::Note(int64_t stream90k, int64_t offset, int32_t title) {
    if (m_count > 0 && m_segments[m_count - 1].offset == offset && m_segments[m_count - 1].title == title) {
        return;
    }
    if (m_count == kSegments) {
        std::move(m_segments + 1, m_segments + kSegments, m_segments);
        m_count = kSegments - 1;
    }
    m_segments[m_count++] = Segment{stream90k, offset, title};
}

const TitleTimeMap::Segment* TitleTimeMap::SegmentOf(int64_t stream90k) const {
    for (int i = m_count - 1; i >= 0; --i) {
        if (m_segments[i].start <= stream90k || i == 0) {
            return &m_segments[i];
        }
    }
    return nullptr;
}

int64_t TitleTimeMap::TitleTimeOf(int64_t stream90k) const {
    const Segment* segment = SegmentOf(stream90k);
    return segment != nullptr ? std::max<int64_t>(stream90k + segment->offset, 0) : -1;
}

int32_t TitleTimeMap::TitleOf(int64_t stream90k) const {
    const Segment* segment = SegmentOf(stream90k);
    return segment != nullptr ? segment->title : -1;
}

PresentationClock::PresentationClock(RunState& run)
    : m_run(run), m_clock(std::make_shared<RealTimeClock>()) {}

int64_t PresentationClock::Now() {
    std::shared_ptr<ReferenceClock> clock;
    {
        std::lock_guard lock(m_mutex);
        clock = m_clock;
    }
    return clock->GetTime();
}

int64_t PresentationClock::Reference() {
    std::lock_guard lock(m_mutex);
    return m_anchorClock - m_anchorStream;
}

void PresentationClock::RebaseTo(int64_t streamTime) {
    std::lock_guard lock(m_mutex);
    m_anchorClock = m_clock->GetTime() + kPreroll;
    m_anchorStream = streamTime;
    if (m_paused) {
        m_pauseClock = m_anchorClock - kPreroll;
    }
}

bool PresentationClock::WaitUntilDue(int64_t streamTime, ClockEvent& event, uint64_t gen, bool slip) {
    for (;;) {
        if (m_run.quit || m_run.gen != gen) {
            return false;
        }
        std::shared_ptr<ReferenceClock> clock;
        int64_t due = 0;
        {
            std::unique_lock lock(m_mutex);
            while (m_paused && !m_run.quit && m_run.gen == gen) {
                m_pauseCv.wait_for(lock, std::chrono::milliseconds(50));
            }
            if (m_run.quit || m_run.gen != gen) {
                return false;
            }
            clock = m_clock;
            due = m_anchorClock + static_cast<int64_t>((streamTime - m_anchorStream) / m_rate);
        }
        const int64_t now = clock->GetTime();
        if (now >= due) {
            if (slip && now - due > kSlipLimit) {
                // Far behind the clock (a slow start, a clock that jumped): pick up from now
                // instead of rushing through everything that is late.
                std::lock_guard lock(m_mutex);
                m_anchorClock += now - due;
            }
            return true;
        }
        ReferenceClock::Cookie cookie = 0;
        clock->AdviseTime(due, 0, &event, &cookie);
        event.Wait(100);
        clock->Unadvise(cookie);
    }
}

void PresentationClock::SetSource(std::shared_ptr<ReferenceClock> clock) {
    if (!clock) {
        clock = std::make_shared<RealTimeClock>();
    }
    std::lock_guard lock(m_mutex);
    // Keep the position: the stream time due now on the old clock is due now on the new one.
    const int64_t oldNow = m_clock->GetTime();
    const int64_t position = m_anchorStream + static_cast<int64_t>((oldNow - m_anchorClock) * m_rate);
    m_clock = std::move(clock);
    m_anchorClock = m_clock->GetTime();
    m_anchorStream = position;
    if (m_paused) {
        m_pauseClock = m_anchorClock;
    }
}

std::shared_ptr<ReferenceClock> PresentationClock::Source() {
    std::lock_guard lock(m_mutex);
    return m_clock;
}

bool PresentationClock::SetRate(double speed) {
    std::lock_guard lock(m_mutex);
    if (speed == m_rate) {
        return false;
    }
    // The picture due now stays due now; later ones come at the new rate.
    const int64_t now = m_clock->GetTime();
    const int64_t position = m_anchorStream + static_cast<int64_t>((now - m_anchorClock) * m_rate);
    m_anchorClock = now;
    m_anchorStream = position;
    m_rate = speed;
    return true;
}

void PresentationClock::SetPaused(bool paused) {
    std::lock_guard lock(m_mutex);
    const int64_t now = m_clock->GetTime();
    if (paused && !m_paused) {
        m_paused = true;
        m_pauseClock = now;
    } else if (!paused && m_paused) {
        // Everything still to come moves later by the time spent paused.
        m_anchorClock += now - m_pauseClock;
        m_paused = false;
        m_pauseCv.notify_all();
    }
}

void PresentationClock::ClearPause() {
    std::lock_guard lock(m_mutex);
    m_paused = false;
}

int64_t PresentationClock::StillEnd(int seconds) {
    std::lock_guard lock(m_mutex);
    // The still lasts its seconds of clock time from the moment it showed.
    return m_clock->GetTime() + int64_t(seconds) * 10000000 / std::max(m_rate, 0.01);
}

void PresentationClock::WakeAll() {
    { std::lock_guard lock(m_mutex); }
    m_pauseCv.notify_all();
}

} // namespace kvc::playback::detail

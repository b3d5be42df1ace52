#pragma once
// A clock that leaps one second at every look, so every due time passes at once: the graph
// runs as fast as it decodes, as it does while recording.
#include "ReferenceClock.h"

#include <atomic>
#include <cstdint>

namespace kvc::playback::test {

class LeapingClock : public ReferenceClock {
public:
    ~LeapingClock() override { StopScheduler(); }

protected:
    int64_t GetPrivateTime() override { return m_now.fetch_add(10000000) + 10000000; }

private:
    std::atomic<int64_t> m_now{10000000};
};

} // namespace kvc::playback::test

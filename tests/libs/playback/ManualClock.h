#pragma once
// A clock whose private time the test sets by hand.
#include "ReferenceClock.h"

#include <atomic>
#include <cstdint>

namespace kvc::playback::test {

class ManualClock : public ReferenceClock {
public:
    explicit ManualClock(int64_t start) : m_now(start) {}
    ~ManualClock() override { StopScheduler(); }
    void Set(int64_t t) { m_now = t; }

protected:
    int64_t GetPrivateTime() override { return m_now; }

private:
    std::atomic<int64_t> m_now;
};

} // namespace kvc::playback::test

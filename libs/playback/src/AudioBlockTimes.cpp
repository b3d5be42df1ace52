/*
 * Keeps a counted time for each audio block and follows a stamp that disagrees with it only when
 * the next stamp confirms the same jump.
 */
#include "AudioBlockTimes.h"

#include <cstdlib>

namespace kvc::playback::detail {

int64_t AudioBlockTimes::Place(int64_t stamp, int64_t duration) {
    int64_t time = m_next;
    if (stamp != kNoPts) {
        if (m_next == kNoPts) {
            time = stamp;
        } else {
            const int64_t jump = stamp - m_next;
            if (std::llabs(jump) <= kToleranceTicks) {
                m_pendingJump = 0;
            } else if (m_pendingJump != 0 && std::llabs(jump - m_pendingJump) <= kToleranceTicks) {
                time = stamp;
                m_pendingJump = 0;
            } else {
                m_pendingJump = jump;
            }
        }
    }
    if (time != kNoPts)
        m_next = time + duration;
    return time;
}

void AudioBlockTimes::Reset() {
    m_next = kNoPts;
    m_pendingJump = 0;
}

} // namespace kvc::playback::detail

#pragma once
// The stream time of each decoded audio block. Samples are counted from the last stamp
// followed, which is exact; a stamp is followed only where the time line really jumps.
//
// The parser at times hands a frame the stamp of the frame before or after it (a packet that
// starts on a frame boundary), so a single stamp one frame off is no jump: following it would
// move all later sound by a frame against the pictures, and after a damaged stretch is skipped
// the first frame read often carries such a stamp. A stamp that disagrees with the count is
// therefore followed only once the next stamp disagrees by the same amount.
#include "PesDemux.h"

#include <cstdint>

namespace kvc::playback::detail {

class AudioBlockTimes {
public:
    // Stamps within this of the count (100-ns units) agree with it.
    static constexpr int64_t kToleranceTicks = 100000;

    // The time of a block of the given duration (100-ns units) that carries stamp (kNoPts for
    // none); kNoPts while no stamp has been seen since the last Reset.
    int64_t Place(int64_t stamp, int64_t duration);
    // A new decoder: the next stamp starts the time line.
    void Reset();

private:
    int64_t m_next = kNoPts;   // the counted time of the next block
    int64_t m_pendingJump = 0; // stamp minus count of the last stamp that disagreed, or 0
};

} // namespace kvc::playback::detail

#pragma once
// The state of the conversion run in progress: its stop and end flags, its range as the stop
// test sees it, and the preview switch. The starters, the conversion thread, the capture
// callbacks and the encoder's callbacks share it, so every field is an atomic.
#include <atomic>
#include <cstdint>

namespace kvc::engine {

// The DVD domain in which a title plays.
constexpr int32_t kTitleDomain = 4;

// A disc's title times count NTSC pictures as 30 a second while 29.97 come (a time code, not a
// clock), so a title time runs 0.1 % behind the pictures' own clock. The clock time of a title
// time (both in the same units), and the whole title-time second to jump to so that the jump
// lands at or before a clock second. A picture height of 576 is PAL, where the two agree.
inline int64_t ClockTimeOfTitleTime(int64_t titleTime, uint32_t pictureHeight) {
    return pictureHeight == 576 ? titleTime : titleTime * 1001 / 1000;
}
inline int32_t TitleSecondAtOrBefore(int32_t clockSeconds, uint32_t pictureHeight) {
    return pictureHeight == 576 ? clockSeconds : int32_t(int64_t(clockSeconds) * 1000 / 1001);
}

// The run's range. Title and domain are the player's when the run started; seconds are whole
// seconds of title time. currentSeconds follows the playback position while recording.
struct RunRange {
    std::atomic<int32_t> startTitle{0};
    std::atomic<int32_t> startDomain{0};
    std::atomic<int32_t> startSeconds{0};
    std::atomic<int32_t> stopSeconds{0};
    std::atomic<int32_t> durationSeconds{0};
    std::atomic<int32_t> currentSeconds{0};
    // The range in title time (100-ns units), tested on every frame; stopTime is INT64_MAX for a
    // run to the title's end, which the title's end itself ends.
    std::atomic<int64_t> startTime{0};
    std::atomic<int64_t> stopTime{INT64_MAX};
    // Stream time of the first frame at or past stopTime, INT64_MAX before one came: the run has
    // left its range there, and sound from there on is not the run's.
    std::atomic<int64_t> endStream{INT64_MAX};
    // Frames and blocks of an earlier jump generation (decoded before the jump that starts the
    // run) are not the run's; 0 admits every generation.
    std::atomic<uint64_t> firstGeneration{0};
};

struct ConversionRun {
    // Tells the callbacks and the encoder to stop. Set by ResetQueues, by a stop and by the
    // time-outs of the queues and the stream probe; cleared by a starter right after ResetQueues.
    std::atomic<int> stopRequested{0};
    // Set once the encode step has returned; a stop waits for it.
    std::atomic<int> encodeDone{0};
    // The run or batch was stopped by the user.
    std::atomic<int> userStopped{0};
    // The disc stopped delivering pictures or sound before the run reached the end of its
    // range: what was encoded is not the title, so the run fails.
    std::atomic<int> sourceFailed{0};
    // While set, the finishing steps may go on; clearing it asks them to cancel.
    std::atomic<int> finishingAllowed{0};
    // The player keeps presenting frames while recording; the progress window may switch it
    // while the run goes on.
    std::atomic<bool> preview{true};
    // Process clock (ms) when the range was set.
    std::atomic<int64_t> startTicks{0};
    RunRange range;
};

// The run the callbacks serve. One for the process: the playback library calls the capture
// callbacks on its own threads without a context to carry a run, and a late callback must never
// find its run destroyed.
ConversionRun& ActiveRun();

} // namespace kvc::engine

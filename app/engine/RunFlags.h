#pragma once
// The flags of the one conversion run and the few facts of its range that the capture
// callbacks, the frame queues and the stream probe read. They are written by the screens and
// the conversion thread and read on the playback library's delivery threads, so every one is
// an atomic. The rest of the run's record (output path, owner screen, ...) belongs to the
// session controller, which fills these when it prepares a range.
#include <atomic>
#include <cstdint>

// A run is active; the capture callbacks ignore frames while it is 0.
extern std::atomic<int> g_bRecording;

namespace kvc::engine {

// Tells the callbacks and the encoder to stop. Set by ResetQueues, by a stop and by the
// time-outs of the queues and the stream probe; cleared by a starter right after ResetQueues.
extern std::atomic<int> stopRequested;
// Set once the encode step of a run has returned; a stop waits for it.
extern std::atomic<int> encodeDone;
// The run or batch was stopped by the user.
extern std::atomic<int> userStopped;
// While set, the finishing steps may go on; clearing it asks them to cancel.
extern std::atomic<int> finishingAllowed;

// The run's range as the stop test sees it. Title and domain are the player's when the run
// started; seconds are whole seconds of title time. currentSeconds is stored by the owner
// screen while recording, in steps of at least 5 seconds.
struct RunRange {
    std::atomic<int32_t> startTitle{0};
    std::atomic<int32_t> startDomain{0};
    std::atomic<int32_t> startSeconds{0};
    std::atomic<int32_t> stopSeconds{0};
    std::atomic<int32_t> durationSeconds{0};
    std::atomic<int32_t> currentSeconds{0};
    // Frames and blocks of an earlier jump generation (decoded before the jump that starts the
    // run) are not the run's; 0 admits every generation.
    std::atomic<uint64_t> firstGeneration{0};
};
extern RunRange g_runRange;

// The DVD domain in which a title plays.
constexpr int32_t kTitleDomain = 4;

} // namespace kvc::engine

#pragma once
// The state of the conversion run in progress: its stop and end flags, its range as the stop
// test sees it, and the preview switch. The starters, the conversion thread, the capture
// callbacks and the encoder's callbacks share it, so every field is an atomic.
#include <atomic>
#include <cstdint>

namespace kvc::engine {

// The DVD domain in which a title plays.
constexpr int32_t kTitleDomain = 4;

// The run's range. Title and domain are the player's when the run started; seconds are whole
// seconds of title time. currentSeconds follows the playback position while recording.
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

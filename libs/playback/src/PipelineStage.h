#pragma once
// What the video and audio pipelines share: a decoder thread and a presenter thread joined by a
// presentation queue, the event that cuts the presenter's wait for the clock short, and the
// capture callback the decoder hands each picture or block to.
#include "PresentationQueue.h"
#include "ReferenceClock.h"
#include "RunState.h"

#include <mutex>
#include <thread>

namespace kvc::playback::detail {

template <typename Slot, typename Callback> class PipelineStage {
public:
    PipelineStage(const PipelineStage&) = delete;
    PipelineStage& operator=(const PipelineStage&) = delete;

    void SetCallback(Callback callback) {
        std::lock_guard lock(m_callbackMutex);
        m_callback = std::move(callback);
    }
    // Wakes both threads so they see the stop flag.
    void Wake() {
        m_present.WakeAll();
        m_wake.Set();
    }
    // Drops what waits for presentation (a jump).
    void Flush() {
        m_present.Clear();
        m_wake.Set();
    }
    // Cuts the presenter's wait short so it looks at the clock again.
    void WakePresenter() { m_wake.Set(); }

protected:
    PipelineStage(RunState& run, size_t ringCapacity) : m_run(run), m_present(run, ringCapacity) {}
    ~PipelineStage() = default;

    // Makes the pool of slots (at the first start) and starts both threads.
    template <typename Decode, typename Present>
    void StartThreads(int slots, Decode&& decode, Present&& present) {
        m_present.Allocate(slots);
        m_decoder = std::thread(std::forward<Decode>(decode));
        m_presenter = std::thread(std::forward<Present>(present));
    }
    // Joins both threads, then drops what was queued.
    void JoinThreads() {
        for (std::thread* t : {&m_decoder, &m_presenter}) {
            if (t->joinable()) {
                t->join();
            }
        }
        m_present.Clear();
        m_wake.Reset();
    }

    RunState& m_run;
    PresentationQueue<Slot> m_present;
    ClockEvent m_wake; // set to cut the presenter's wait short
    // Held for the whole call, so KVStopMedia can wait for a call in progress.
    std::mutex m_callbackMutex;
    Callback m_callback; // guarded by m_callbackMutex

private:
    std::thread m_decoder, m_presenter;
};

} // namespace kvc::playback::detail

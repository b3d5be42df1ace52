#pragma once
// The queue between a decoder and its presenter: a fixed pool of slots (pictures or audio
// blocks) and the ring of filled ones in presentation order. The pool is small on purpose: it
// sets how far decoding runs ahead of presentation.
#include "Ring.h"
#include "RunState.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace kvc::playback::detail {

template <typename Slot> class PresentationQueue {
public:
    PresentationQueue(RunState& run, size_t ringCapacity) : m_run(run), m_present(ringCapacity) {}

    // Makes the pool at the first start; it stays for the graph's lifetime.
    void Allocate(int count) {
        std::lock_guard lock(m_mutex);
        if (!m_slots.empty()) {
            return;
        }
        for (int i = 0; i < count; ++i) {
            m_slots.push_back(std::make_unique<Slot>());
            m_free.push_back(m_slots.back().get());
        }
    }

    // A free slot, waiting for one; nullptr when the graph stops or leaves generation gen.
    Slot* Acquire(uint64_t gen) {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_run.quit || m_run.gen != gen || !m_free.empty(); });
        if (m_run.quit || m_run.gen != gen) {
            return nullptr;
        }
        Slot* slot = m_free.back();
        m_free.pop_back();
        return slot;
    }

    // Returns a slot to the pool.
    void Release(Slot* slot) {
        std::lock_guard lock(m_mutex);
        m_free.push_back(slot);
        m_cv.notify_all();
    }

    // Queues a filled slot for presentation.
    void Push(Slot* slot) {
        {
            std::lock_guard lock(m_mutex);
            m_present.push_back(slot);
        }
        m_cv.notify_all();
    }

    // Queues a filled slot of generation gen; it goes back to the pool instead when the graph
    // stopped or jumped meanwhile.
    void PushIfCurrent(Slot* slot, uint64_t gen) {
        {
            std::lock_guard lock(m_mutex);
            if (m_run.gen != gen || m_run.quit) {
                m_free.push_back(slot);
                return;
            }
            m_present.push_back(slot);
        }
        m_cv.notify_all();
    }

    // The next slot to present, waiting for one; nullptr once the graph stops.
    Slot* Next() {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_run.quit || !m_present.empty(); });
        if (m_run.quit) {
            return nullptr;
        }
        Slot* slot = m_present.front();
        m_present.pop_front();
        return slot;
    }

    // Returns every queued slot to the pool and wakes the waiters.
    void Clear() {
        {
            std::lock_guard lock(m_mutex);
            m_present.ForEach([this](Slot* s) { m_free.push_back(s); });
            m_present.clear();
        }
        m_cv.notify_all();
    }

    // Wakes every waiter so it sees the stop flag.
    void WakeAll() {
        { std::lock_guard lock(m_mutex); }
        m_cv.notify_all();
    }

private:
    RunState& m_run;
    std::mutex m_mutex;
    std::condition_variable m_cv;               // with m_mutex: a slot queued or freed
    std::vector<std::unique_ptr<Slot>> m_slots; // guarded by m_mutex; made once, never shrinks
    std::vector<Slot*> m_free;                  // guarded by m_mutex
    Ring<Slot*> m_present;                      // guarded by m_mutex
};

} // namespace kvc::playback::detail

#pragma once
// What every stage of one graph shares: the stop flag, the jump generation, the counters, and
// the marking of a thread that is inside a capture callback.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace kvc::playback::detail {

struct RunState {
    std::atomic<bool> quit{false}; // set while the threads are told to end
    std::atomic<uint64_t> gen{1};  // bumped by every flush; items of an older generation are dropped
};

// The counters handed out by IGraphStats; each stage adds to its own.
struct GraphCounters {
    std::atomic<uint64_t> decoded{0}, delivered{0}, presented{0};
    std::atomic<uint64_t> audioDelivered{0}, audioPlayed{0}, decodeErrors{0}, readErrors{0};

    // Counts a picture drawn into the video sink and tells the listener.
    void NotePresented();
    void SetPresentedListener(std::function<void()> listener);

private:
    std::mutex m_listenerMutex;
    std::function<void()> m_presentedListener; // guarded by m_listenerMutex
};

// Names the calling thread as tools (top, gdb, TSan reports) show it; at most 15 characters.
void NameThread(const char* name);

// Marks the calling thread as delivering a picture or block of one generation (and a picture's
// title time in 100-ns units and the title it was read in, each -1 unknown), for
// DeliveringGeneration(), DeliveringTitleTime() and DeliveringTitle() inside the capture callbacks.
class DeliveringScope {
public:
    explicit DeliveringScope(uint64_t gen, int64_t titleTime = -1, int32_t title = -1);
    ~DeliveringScope();
    DeliveringScope(const DeliveringScope&) = delete;
    DeliveringScope& operator=(const DeliveringScope&) = delete;
};

} // namespace kvc::playback::detail

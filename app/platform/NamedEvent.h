#pragma once
// Automatically resetting events, optionally registered under a name so that another part of the
// process can open the same event (a screen signals the ready event its controller waits on).
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace kvc {

class NamedEvent {
public:
    explicit NamedEvent(bool initiallySet = false) : m_set(initiallySet) {}
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // Signals the event: one waiter (present or future) is released and the event resets.
    void Set();
    void Reset();
    // Takes the signal if the event is set; never blocks.
    bool TryWait();
    // Blocks the calling thread up to timeoutMs (negative: no limit); true when signalled.
    bool Wait(int timeoutMs);
    // Waits in steps of stepMs, processing the calling thread's events between steps.
    bool WaitProcessingEvents(int timeoutMs, int stepMs = 50);

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_set; // guarded by m_mutex
};

// Creates the event with this name, or opens it when it already exists (then initiallySet is
// ignored). An event lives as long as someone holds it; an empty name gives an unnamed event.
std::shared_ptr<NamedEvent> CreateNamedEvent(const QString& name, bool initiallySet = false);
// The existing event with this name, or null.
std::shared_ptr<NamedEvent> OpenNamedEvent(const QString& name);

} // namespace kvc

/*
 * Auto-resetting events: Set marks the event and wakes one blocked Wait, and each successful wait
 * consumes the mark. Events can be registered by name in a process-wide map of weak pointers, so a
 * name resolves only while some holder keeps its event alive.
 */
#include "NamedEvent.h"
#include "Wait.h"
#include <chrono>
#include <map>

namespace kvc {

void NamedEvent::Set() {
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
    }
    m_cond.notify_one();
}

void NamedEvent::Reset() {
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool NamedEvent::TryWait() {
    std::lock_guard lock(m_mutex);
    const bool was = m_set;
    m_set = false;
    return was;
}

// A negative timeout waits with no limit. Only a wait that saw the mark clears it, so a timed-out
// wait leaves a later Set for the next waiter.
bool NamedEvent::Wait(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    auto ready = [this] { return m_set; };
    if (timeoutMs < 0)
        m_cond.wait(lock, ready);
    else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    m_set = false;
    return true;
}

bool NamedEvent::WaitProcessingEvents(int timeoutMs, int stepMs) {
    return WaitUntil([this] { return TryWait(); }, timeoutMs, stepMs);
}

namespace {
std::mutex g_registryMutex;
std::map<QString, std::weak_ptr<NamedEvent>>& Registry() { // guarded by g_registryMutex
    static std::map<QString, std::weak_ptr<NamedEvent>> registry;
    return registry;
}
} // namespace

std::shared_ptr<NamedEvent> CreateNamedEvent(const QString& name, bool initiallySet) {
    if (name.isEmpty())
        return std::make_shared<NamedEvent>(initiallySet);
    std::lock_guard lock(g_registryMutex);
    auto& registry = Registry();
    // Indexing inserts an empty weak entry when the name is new. That entry is spared from the
    // sweep of expired names and is filled just below.
    if (auto existing = registry[name].lock())
        return existing;
    // Drop names whose events are gone so the registry does not grow without bound.
    for (auto it = registry.begin(); it != registry.end();)
        it = it->second.expired() && it->first != name ? registry.erase(it) : std::next(it);
    auto event = std::make_shared<NamedEvent>(initiallySet);
    registry[name] = event;
    return event;
}

std::shared_ptr<NamedEvent> OpenNamedEvent(const QString& name) {
    if (name.isEmpty())
        return nullptr;
    std::lock_guard lock(g_registryMutex);
    auto& registry = Registry();
    auto it = registry.find(name);
    return it == registry.end() ? nullptr : it->second.lock();
}

} // namespace kvc

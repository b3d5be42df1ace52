/*
 * Keeps per-thread delivery marks that DeliveringScope sets when built and resets when destroyed,
 * for the Delivering* getters to read back. Outside a scope the getters return 0, -1 and -1. The
 * presented counter's listener and thread naming also live here.
 */
#include "RunState.h"

#include "CaptureCallbacks.h"

#include <pthread.h>

namespace kvc::playback {
namespace {
thread_local uint64_t t_deliveringGeneration = 0;
thread_local int64_t t_deliveringTitleTime = -1;
thread_local int32_t t_deliveringTitle = -1;
} // namespace

uint64_t DeliveringGeneration() {
    return t_deliveringGeneration;
}

int64_t DeliveringTitleTime() {
    return t_deliveringTitleTime;
}

int32_t DeliveringTitle() {
    return t_deliveringTitle;
}

namespace detail {

void GraphCounters::NotePresented() {
    presented++;
    // The listener runs while m_listenerMutex is held, so SetPresentedListener waits for any call
    // in progress to finish.
    std::lock_guard lock(m_listenerMutex);
    if (m_presentedListener)
        m_presentedListener();
}

void GraphCounters::SetPresentedListener(std::function<void()> listener) {
    std::lock_guard lock(m_listenerMutex);
    m_presentedListener = std::move(listener);
}

void NameThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

DeliveringScope::DeliveringScope(uint64_t gen, int64_t titleTime, int32_t title) {
    t_deliveringGeneration = gen;
    t_deliveringTitleTime = titleTime;
    t_deliveringTitle = title;
}

DeliveringScope::~DeliveringScope() {
    t_deliveringGeneration = 0;
    t_deliveringTitleTime = -1;
    t_deliveringTitle = -1;
}

} // namespace detail
} // namespace kvc::playback

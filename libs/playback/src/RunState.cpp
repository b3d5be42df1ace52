#include "RunState.h"

#include "CaptureCallbacks.h"

#include <pthread.h>

namespace kvc::playback {
namespace {
thread_local uint64_t t_deliveringGeneration = 0;
} // namespace

uint64_t DeliveringGeneration() {
    return t_deliveringGeneration;
}

namespace detail {

void NameThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

DeliveringScope::DeliveringScope(uint64_t gen) {
    t_deliveringGeneration = gen;
}

DeliveringScope::~DeliveringScope() {
    t_deliveringGeneration = 0;
}

} // namespace detail
} // namespace kvc::playback

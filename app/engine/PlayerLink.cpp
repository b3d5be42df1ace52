/*
 * Keeps the live core's link in one atomic pointer, wakes waiters whenever it is replaced, and
 * brackets capture waits with CaptureWaits calls on the link the wait began with.
 */
#include "PlayerLink.h"

#include "EngineWait.h"

namespace kvc::engine {
namespace {
std::atomic<PlayerLink*> g_link{nullptr};
}

void SetPlayerLink(PlayerLink* link) {
    g_link.store(link);
    SignalChange();
}

PlayerLink* CurrentPlayerLink() {
    return g_link.load();
}

void WaitForChangeAsCapture(uint64_t seen, int ms) {
    PlayerLink* const link = CurrentPlayerLink();
    if (link)
        link->CaptureWaits(true);
    WaitForChange(seen, ms);
    if (link && CurrentPlayerLink() == link)
        link->CaptureWaits(false);
}

} // namespace kvc::engine

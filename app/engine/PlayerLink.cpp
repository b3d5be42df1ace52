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

} // namespace kvc::engine

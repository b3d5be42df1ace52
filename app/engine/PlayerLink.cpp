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

CaptureWaitScope::CaptureWaitScope() : m_link(CurrentPlayerLink()) {
    if (m_link)
        m_link->CaptureWaits(true);
}

CaptureWaitScope::~CaptureWaitScope() {
    if (m_link && CurrentPlayerLink() == m_link)
        m_link->CaptureWaits(false);
}

} // namespace kvc::engine

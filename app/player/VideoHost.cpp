/*
 * A GraphNotify message posted to a host makes the attached core handle its graph events on the
 * host's thread. The null host detaches itself from the core when destroyed.
 */
#include "VideoHost.h"

#include "DvdMpcCore.h"
#include "MessageBus.h"

namespace kvc::player {

NullVideoHost::NullVideoHost(QObject* parent)
    : NullVideoHost(std::make_shared<kvc::playback::NullVideoSink>(), parent) {}

NullVideoHost::NullVideoHost(std::shared_ptr<kvc::playback::IVideoSink> sink, QObject* parent)
    : QObject(parent), m_sink(std::move(sink)) {}

// Detaching tells the core to stop using this host.
NullVideoHost::~NullVideoHost() {
    if (m_core) {
        m_core->DetachHost();
    }
}

bool HandleHostNotice(QEvent* event, CDvdMpcCore* core) {
    if (event->type() != kvc::AppMessageEvent::eventType() || !core ||
        static_cast<kvc::AppMessageEvent*>(event)->message != kvc::msg::GraphNotify) {
        return false;
    }
    core->HandleGraphEvents();
    return true;
}

bool NullVideoHost::event(QEvent* event) {
    // Anything that is not a GraphNotify for an attached core goes on to QObject's own handling.
    return HandleHostNotice(event, m_core) || QObject::event(event);
}

} // namespace kvc::player

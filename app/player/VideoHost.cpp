#include "VideoHost.h"

#include "DvdMpcCore.h"
#include "MessageBus.h"

namespace kvc::player {

NullVideoHost::NullVideoHost(QObject* parent) : QObject(parent) {}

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
    return HandleHostNotice(event, m_core) || QObject::event(event);
}

} // namespace kvc::player

/*
 * Picks the screen kind from the start setting, and signals that screen's ready event. It also
 * holds the controller's thread number, which arrives in a ServerThreadId message. That number
 * must arrive before the switch and end requests are posted.
 */
#include "ScreenLink.h"

#include "AppMessages.h"
#include "LogChannel.h"
#include "NamedEvent.h"
#include "ThreadMessages.h"

namespace kvc {

// Only setting 1 gives the title list; 0 and any other value give the player.
ScreenKind ScreenForSetting(int startScreen) {
    return startScreen == 1 ? ScreenKind::TitleList : ScreenKind::Player;
}

QString ReadyEventName(ScreenKind kind) {
    return kind == ScreenKind::TitleList ? QStringLiteral("KV_MAIN2_INIT_EVENT_NAME")
                                         : QStringLiteral("KV_MAIN1_INIT_EVENT_NAME");
}

void ScreenLink::SignalReady() const {
    if (const auto event = OpenNamedEvent(ReadyEventName(m_kind)))
        event->Set();
}

bool ScreenLink::HandleMessage(const AppMessageEvent& event) {
    if (event.message != msg::ServerThreadId)
        return false;
    // A zero is still stored and the message still counts as handled.
    m_controllerId = event.Number();
    if (m_controllerId == 0)
        WriteLog(LogError, "Get server thread id error!");
    return true;
}

void ScreenLink::RequestSwitch() {
    PostThreadAppMessage(m_controllerId, msg::SwitchScreen, msg::SwitchScreen);
    // Cleared after posting, so a later RequestEnd sends nothing to the same controller.
    m_controllerId = 0;
}

void ScreenLink::RequestEnd() {
    if (m_controllerId != 0)
        PostThreadAppMessage(m_controllerId, msg::EndApplication, msg::EndApplication);
    m_controllerId = 0;
}

} // namespace kvc

#pragma once
// A main screen's side of the conversation with the controller: the ready signal, the
// controller's number, and the requests to switch screens or to end the application.
#include "AppScreen.h"

namespace kvc {
class AppMessageEvent;

class ScreenLink {
public:
    explicit ScreenLink(ScreenKind kind) : m_kind(kind) {}

    // Signals this screen's ready event (opened by name; nothing when nobody waits on it).
    void SignalReady() const;
    // Takes kvc::msg::ServerThreadId: stores the controller's number ("Get server thread id
    // error!" is logged for 0). True when the message was this one.
    bool HandleMessage(const AppMessageEvent& event);

    // Posts the switch request to the controller and forgets its number.
    void RequestSwitch();
    // Posts the end request to the controller when its number is known, and forgets it.
    void RequestEnd();

    int ControllerId() const { return m_controllerId; }

private:
    ScreenKind m_kind;
    int m_controllerId = 0;
};

} // namespace kvc

#pragma once
// Delivery of the application messages (AppMessages.h) to QObject targets. A "posted" message is
// queued to the target's thread; a "sent" message is handled before the sender goes on.
#include "AppMessages.h"
#include <QEvent>
#include <QObject>
#include <cstdint>

namespace kvc {

// The event that carries one application message. Targets handle it in event() or customEvent()
// and may store a result for a sent message.
class AppMessageEvent : public QEvent {
public:
    AppMessageEvent(int message, intptr_t wParam, intptr_t lParam)
        : QEvent(eventType()), message(message), wParam(wParam), lParam(lParam) {}
    static QEvent::Type eventType();

    const int message;
    const intptr_t wParam;
    const intptr_t lParam;
    intptr_t result = 0;
};

// Queues the message to the target's thread; false when there is no target.
bool PostAppMessage(QObject* target, int message, intptr_t wParam = 0, intptr_t lParam = 0);

// Runs the target's handler before returning: directly on the target's own thread, otherwise as a
// blocking queued call on the target's thread (which must be running an event loop). Returns the
// result the handler stored, or 0 when there is no target or its thread is not running.
intptr_t SendAppMessage(QObject* target, int message, intptr_t wParam = 0, intptr_t lParam = 0);

} // namespace kvc

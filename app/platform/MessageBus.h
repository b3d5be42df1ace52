#pragma once
// Delivery of the application messages (AppMessages.h) to QObject targets. A "posted" message is
// queued to the target's thread; a "sent" message is handled before the sender goes on.
#include "AppMessages.h"

#include <QEvent>
#include <QObject>
#include <QString>

#include <cstdint>
#include <variant>

namespace kvc {

// The two sides of the crop's display aspect (CropAspect): their ratio is the aspect.
struct AspectPair {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const AspectPair&) const = default;
};

// What a message carries beside its number: nothing; a number (a percent, a status, a mode);
// a text (a progress window's caption); or an aspect pair. It travels by value, so a posted
// message owns what it carries.
using AppPayload = std::variant<std::monostate, int, QString, AspectPair>;

// The event that carries one application message. Targets handle it in event() or customEvent()
// and may store a result for a sent message.
class AppMessageEvent : public QEvent {
public:
    AppMessageEvent(int message, AppPayload payload)
        : QEvent(eventType()), message(message), payload(std::move(payload)) {}
    static QEvent::Type eventType();

    // The number carried, or 0 when the message carries none.
    int Number() const;
    // The text carried, or an empty text.
    QString Text() const;

    const int message;
    const AppPayload payload;
    int result = 0;
};

// Queues the message to the target's thread; false when there is no target.
bool PostAppMessage(QObject* target, int message, AppPayload payload = {});

// Runs the target's handler before returning: directly on the target's own thread, otherwise as a
// blocking queued call on the target's thread (which must be running an event loop). Returns the
// result the handler stored, or 0 when there is no target or its thread is not running.
int SendAppMessage(QObject* target, int message, AppPayload payload = {});

} // namespace kvc

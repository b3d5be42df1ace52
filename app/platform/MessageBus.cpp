#include "MessageBus.h"
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

namespace kvc {

QEvent::Type AppMessageEvent::eventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

int AppMessageEvent::Number() const {
    const int* number = std::get_if<int>(&payload);
    return number ? *number : 0;
}

QString AppMessageEvent::Text() const {
    const QString* text = std::get_if<QString>(&payload);
    return text ? *text : QString();
}

bool PostAppMessage(QObject* target, int message, AppPayload payload) {
    if (!target)
        return false;
    // postEvent takes ownership and delivers on the target's thread.
    QCoreApplication::postEvent(target, new AppMessageEvent(message, std::move(payload)));
    return true;
}

int SendAppMessage(QObject* target, int message, AppPayload payload) {
    if (!target)
        return 0;
    AppMessageEvent event(message, std::move(payload));
    QThread* targetThread = target->thread();
    if (targetThread == QThread::currentThread()) {
        QCoreApplication::sendEvent(target, &event);
        return event.result;
    }
    // A blocking call into a thread that is not running would never return.
    if (!targetThread || !targetThread->isRunning())
        return 0;
    QPointer<QObject> guard(target);
    QMetaObject::invokeMethod(
        target,
        [&event, guard] {
            if (guard)
                QCoreApplication::sendEvent(guard.data(), &event);
        },
        Qt::BlockingQueuedConnection);
    return event.result;
}

} // namespace kvc

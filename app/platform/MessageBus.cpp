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

bool PostAppMessage(QObject* target, int message, intptr_t wParam, intptr_t lParam) {
    if (!target)
        return false;
    // postEvent takes ownership and delivers on the target's thread.
    QCoreApplication::postEvent(target, new AppMessageEvent(message, wParam, lParam));
    return true;
}

intptr_t SendAppMessage(QObject* target, int message, intptr_t wParam, intptr_t lParam) {
    if (!target)
        return 0;
    AppMessageEvent event(message, wParam, lParam);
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

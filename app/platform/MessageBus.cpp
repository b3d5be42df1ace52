#include "MessageBus.h"
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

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
    // The event goes to the target's thread and this thread waits until the queued call has
    // run, or was dropped unrun. The hand-over goes through a mutex of the standard library in
    // both directions, so a thread checker sees it; Qt's own queue locks are hidden from it.
    struct Handover {
        std::mutex mutex;
        std::condition_variable finished;
        AppMessageEvent* event = nullptr; // guarded by mutex; null once the call is over
    };
    auto handover = std::make_shared<Handover>();
    {
        std::lock_guard lock(handover->mutex);
        handover->event = &event;
    }
    // Released with the last copy of the queued call, after it ran or when it is dropped.
    std::shared_ptr<void> release(nullptr, [handover](void*) {
        std::lock_guard lock(handover->mutex);
        handover->event = nullptr;
        handover->finished.notify_all();
    });
    QPointer<QObject> guard(target);
    QMetaObject::invokeMethod(
        target,
        [handover, release, guard] {
            AppMessageEvent* queued = nullptr;
            {
                std::lock_guard lock(handover->mutex);
                queued = handover->event;
            }
            if (guard && queued)
                QCoreApplication::sendEvent(guard.data(), queued);
        },
        Qt::QueuedConnection);
    release.reset();
    std::unique_lock lock(handover->mutex);
    handover->finished.wait(lock, [&] { return handover->event == nullptr; });
    return event.result;
}

} // namespace kvc

#include "Wait.h"
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <chrono>
#include <thread>

namespace kvc {

void WaitStep(int ms) {
    if (ms < 0)
        ms = 0;
    // A thread has a dispatcher once an event loop ran on it (the main thread and QThreads).
    if (QCoreApplication::instance() && QAbstractEventDispatcher::instance(QThread::currentThread())) {
        QDeadlineTimer deadline(ms);
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents,
                                            static_cast<int>(deadline.remainingTime()));
            const qint64 left = deadline.remainingTime();
            if (left <= 0)
                break;
            // processEvents returns at once when nothing is pending; nap briefly instead of spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(left < 2 ? left : 2));
        } while (!deadline.hasExpired());
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, int stepMs) {
    if (stepMs < 1)
        stepMs = 1;
    QDeadlineTimer deadline =
        timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    for (;;) {
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        const qint64 left = deadline.remainingTime();
        WaitStep(left < 0 || left > stepMs ? stepMs : static_cast<int>(left));
    }
}

} // namespace kvc

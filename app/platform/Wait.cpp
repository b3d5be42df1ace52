#include "Wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kvc {
namespace {

std::atomic<uint64_t> g_wakes{0};
std::atomic<int> g_waiters{0};
std::mutex g_mutex;
std::condition_variable g_woken;
// Dispatchers of the threads blocked in WaitForWake right now (a thread once per wait).
std::vector<QAbstractEventDispatcher*> g_dispatchers; // guarded by g_mutex

// A thread has a dispatcher once an event loop ran on it (the main thread and QThreads).
QAbstractEventDispatcher* CurrentDispatcher() {
    if (QCoreApplication::instance() == nullptr)
        return nullptr;
    return QAbstractEventDispatcher::instance(QThread::currentThread());
}

// Handles events until one arrives after the timer is started, the timer fires or the
// dispatcher is woken; the timer bounds the wait.
void HandleEventsFor(QAbstractEventDispatcher* dispatcher, int ms) {
    // A wait inside the handler of a posted event: events posted before that handler started
    // are not new to the dispatcher, which would leave them until the handler returns (a graph
    // notification among them stops every later one). Deliver them first.
    QCoreApplication::sendPostedEvents();
    QTimer bound;
    bound.setSingleShot(true);
    bound.setTimerType(Qt::PreciseTimer);
    bound.start(ms);
    dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace

void WakeWaiters() {
    g_wakes.fetch_add(1);
    if (g_waiters.load() == 0)
        return;
    std::lock_guard lock(g_mutex);
    for (QAbstractEventDispatcher* d : g_dispatchers)
        d->wakeUp();
    g_woken.notify_all();
}

uint64_t WakeCount() {
    return g_wakes.load();
}

void WaitForWake(uint64_t seen, int ms) {
    if (ms <= 0)
        return;
    QAbstractEventDispatcher* dispatcher = CurrentDispatcher();
    std::unique_lock lock(g_mutex);
    // Counted before the count is looked at: a waker that sees no waiter has raised the count
    // before this look (both are sequentially consistent), so nothing is missed.
    g_waiters.fetch_add(1);
    if (dispatcher == nullptr) {
        g_woken.wait_for(lock, std::chrono::milliseconds(ms), [seen] { return g_wakes.load() != seen; });
        g_waiters.fetch_sub(1);
        return;
    }
    if (g_wakes.load() != seen) {
        g_waiters.fetch_sub(1);
        return;
    }
    g_dispatchers.push_back(dispatcher);
    lock.unlock();
    // A wake-up that comes before the dispatcher blocks is kept by it and ends the wait at once.
    HandleEventsFor(dispatcher, ms);
    lock.lock();
    g_dispatchers.erase(std::find(g_dispatchers.begin(), g_dispatchers.end(), dispatcher));
    g_waiters.fetch_sub(1);
}

void WaitStep(int ms) {
    QAbstractEventDispatcher* dispatcher = CurrentDispatcher();
    if (dispatcher == nullptr) {
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    QCoreApplication::processEvents();
    QDeadlineTimer deadline(std::max(ms, 0));
    while (!deadline.hasExpired())
        HandleEventsFor(dispatcher, static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, int stepMs) {
    stepMs = std::max(stepMs, 1);
    const QDeadlineTimer deadline =
        timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    for (;;) {
        const uint64_t seen = WakeCount();
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        const qint64 left = deadline.remainingTime();
        WaitForWake(seen, left < 0 || left > stepMs ? stepMs : static_cast<int>(std::max<qint64>(left, 1)));
    }
}

} // namespace kvc

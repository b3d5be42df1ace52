/*
 * Maps numbers to QObject receivers in a mutex-guarded table. Numbers start at 1 and are never
 * reused, so 0 never matches.
 */
#include "ThreadMessages.h"

#include <QPointer>

#include <map>
#include <mutex>

namespace kvc {
namespace {

std::mutex g_mutex;
std::map<int, QPointer<QObject>> g_receivers; // guarded by g_mutex
int g_lastId = 0;                             // guarded by g_mutex

} // namespace

int RegisterMessageThread(QObject* receiver) {
    std::lock_guard lock(g_mutex);
    const int id = ++g_lastId;
    g_receivers[id] = receiver;
    return id;
}

void UnregisterMessageThread(int threadId) {
    std::lock_guard lock(g_mutex);
    g_receivers.erase(threadId);
}

bool PostThreadAppMessage(int threadId, int message, AppPayload payload) {
    QPointer<QObject> receiver;
    {
        std::lock_guard lock(g_mutex);
        const auto it = g_receivers.find(threadId);
        if (it == g_receivers.end())
            return false;
        receiver = it->second;
    }
    // The QPointer turns null once the receiver is destroyed, so posting to a dead receiver fails
    // even before it is unregistered. The post itself runs outside the lock.
    return receiver && PostAppMessage(receiver.data(), message, std::move(payload));
}

} // namespace kvc

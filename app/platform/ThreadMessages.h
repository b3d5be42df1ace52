#pragma once
// Messages addressed to a thread by number rather than to an object: a screen learns the
// controller's number once and later asks it to switch screens or to end the application,
// without holding a pointer to an object that may be gone by then.
#include "MessageBus.h"

namespace kvc {

// Makes receiver reachable under a number (never 0) until it is unregistered or destroyed.
// The receiver's thread handles the messages posted to that number.
int RegisterMessageThread(QObject* receiver);
void UnregisterMessageThread(int threadId);

// Queues the message to the receiver registered under threadId; false when the number is 0 or
// unknown, and the message is then dropped.
bool PostThreadAppMessage(int threadId, int message, AppPayload payload = {});

} // namespace kvc

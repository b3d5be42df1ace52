/*
 * Defines the fast-forward flag, which starts at zero, meaning off.
 */
#include "PlayerFlags.h"

std::atomic<int> g_bFastForwarding{0};

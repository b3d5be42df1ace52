#pragma once
// Process-wide flags of playback and navigation.
#include <atomic>

// A fast forward or a title search runs; the screens then ignore their play, pause, chapter
// and menu commands. Read by the capture callbacks on the playback library's threads.
extern std::atomic<int> g_bFastForwarding;

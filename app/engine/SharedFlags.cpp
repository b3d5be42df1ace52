#include "SharedFlags.h"

std::atomic<int> g_bRecording{0};
std::atomic<int> g_bFastForwarding{0};
std::atomic<int> g_bSeekDragging{0};
std::atomic<int> g_bBatchRip{0};
std::atomic<int> g_nSearchTitle{0};

#include "RunFlags.h"

std::atomic<int> g_bRecording{0};

namespace kvc::engine {

std::atomic<int> stopRequested{0};
std::atomic<int> encodeDone{0};
std::atomic<int> userStopped{0};
std::atomic<int> finishingAllowed{0};
RunRange g_runRange;

} // namespace kvc::engine

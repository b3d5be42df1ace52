#include "BatchScheduling.h"

#include <sched.h>

namespace kvc {

bool RunAsBatchWork() {
    const sched_param param{};
    // 0 names the calling thread; the policy is per thread on Linux.
    return sched_setscheduler(0, SCHED_BATCH, &param) == 0;
}

} // namespace kvc

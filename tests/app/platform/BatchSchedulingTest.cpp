// A conversion marks its thread as batch work; the threads it starts afterwards (the encoder's)
// must be batch work too, while the rest of the program, the desktop's thread above all, keeps
// its ordinary scheduling and its nice value.
#include "BatchScheduling.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace kvc {
namespace {

struct Scheduling {
    int policy = -1;
    int nice = 0;
};

Scheduling OfThisThread() {
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    return {sched_getscheduler(0), getpriority(PRIO_PROCESS, tid)};
}

TEST(BatchScheduling, TheMarkedThreadAndItsLaterThreadsAreBatchWorkAndNothingElseChanges) {
    const Scheduling before = OfThisThread();
    if (before.policy == SCHED_BATCH) {
        GTEST_SKIP() << "the test runs as batch work already";
    }
    Scheduling marked, started, sibling;
    bool accepted = false;
    std::thread run([&] {
        accepted = RunAsBatchWork();
        marked = OfThisThread();
        std::thread child([&] { started = OfThisThread(); });
        child.join();
    });
    run.join();
    std::thread([&] { sibling = OfThisThread(); }).join();

    ASSERT_TRUE(accepted);
    EXPECT_EQ(marked.policy, SCHED_BATCH);
    EXPECT_EQ(marked.nice, before.nice) << "batch work keeps its share of the processor";
    EXPECT_EQ(started.policy, SCHED_BATCH) << "threads started by batch work inherit it";
    EXPECT_EQ(OfThisThread().policy, before.policy) << "the calling thread only";
    EXPECT_EQ(sibling.policy, before.policy) << "threads started elsewhere stay ordinary";
}

} // namespace
} // namespace kvc

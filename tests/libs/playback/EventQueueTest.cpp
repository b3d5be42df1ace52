// The event queue alone: order, the once-per-batch hook, clearing and waiting.
#include "EventQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace kvc::playback::detail {
namespace {

// Only param1 carries the number; the event code is the same for each event.
NavEvent Numbered(int64_t n) {
    return NavEvent{NavEventCode::kChapterStart, n, 0};
}

// A timeout of 0 makes Get return at once, so the loop ends at the first answer other than kOk.
std::vector<int64_t> Drain(EventQueue& queue) {
    std::vector<int64_t> got;
    NavEvent e;
    while (queue.Get(e, 0) == kOk) {
        got.push_back(e.param1);
    }
    return got;
}

TEST(EventQueue, HandsEventsOutInTheOrderPostedEvenPastItsFirstCapacity) {
    EventQueue queue;
    std::vector<int64_t> posted;
    // 1000 events, more than the queue holds at first according to the test name, so it must grow
    // without losing order.
    for (int64_t n = 0; n < 1000; ++n) {
        queue.Post(Numbered(n));
        posted.push_back(n);
    }
    EXPECT_EQ(Drain(queue), posted);
    NavEvent e;
    EXPECT_EQ(queue.Get(e, 0), kTimeout);
}

TEST(EventQueue, HookRunsOncePerBatchUntilTheQueueIsDrained) {
    EventQueue queue;
    int calls = 0;
    queue.SetHook([&] { ++calls; });
    queue.Post(Numbered(1));
    queue.Post(Numbered(2));
    // Two posts, one call: the hook runs only for the post into an empty queue.
    EXPECT_EQ(calls, 1);
    NavEvent e;
    ASSERT_EQ(queue.Get(e, 0), kOk);
    queue.Post(Numbered(3)); // the host has not emptied the queue yet: no second call
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Drain(queue), (std::vector<int64_t>{2, 3}));
    // Drained before this post, so the hook is armed again and runs a second time.
    queue.Post(Numbered(4));
    EXPECT_EQ(calls, 2);
    // With no hook set, posting calls nothing; the count stays at 2.
    queue.SetHook(nullptr);
    Drain(queue);
    queue.Post(Numbered(5));
    EXPECT_EQ(calls, 2);
}

TEST(EventQueue, ClearDiscardsEverythingAndArmsTheHookAgain) {
    EventQueue queue;
    int calls = 0;
    queue.SetHook([&] { ++calls; });
    queue.Post(Numbered(1));
    queue.Post(Numbered(2));
    // After Clear the next post counts as the first of a new batch, so calls reaches 2.
    queue.Clear();
    EXPECT_TRUE(Drain(queue).empty());
    queue.Post(Numbered(3));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(Drain(queue), (std::vector<int64_t>{3}));
}

TEST(EventQueue, GetWaitsForAnEventFromAnotherThreadButNotPastItsTimeout) {
    EventQueue queue;
    NavEvent e;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(queue.Get(e, 30), kTimeout);
    // 30 ms asked for, 25 ms required, to allow for coarse timers.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(25));
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.Post(Numbered(7));
    });
    // The 5 s bound is only a safety net; Get should return once the post arrives after about 20
    // ms.
    EXPECT_EQ(queue.Get(e, 5000), kOk);
    EXPECT_EQ(e.param1, 7);
    poster.join();
}

} // namespace
} // namespace kvc::playback::detail

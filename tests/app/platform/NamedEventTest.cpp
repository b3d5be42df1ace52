/*
 * Checks an event that one successful wait takes: repeated Sets still release a single wait, and
 * Reset drops a pending signal. An unsignalled Wait ends false after about its bound, while a Set
 * from another thread ends WaitProcessingEvents early. A name maps to one shared object only while
 * some handle holds it.
 */
#include "NamedEvent.h"
#include "Wait.h"
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <thread>

using namespace kvc;

TEST(NamedEvent, ResetsItselfWhenTaken) {
    NamedEvent event;
    EXPECT_FALSE(event.TryWait());
    event.Set();
    event.Set(); // two signals still release one waiter
    EXPECT_TRUE(event.TryWait());
    EXPECT_FALSE(event.TryWait());
    event.Set();
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(NamedEvent, WaitIsReleasedFromAnotherThreadAndBoundedOtherwise) {
    NamedEvent event;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(event.Wait(100));
    // The 90 ms floor allows for timer rounding under the 100 ms bound; the 2000 ms ceiling only
    // catches a wait that never ended.
    EXPECT_GE(timer.elapsed(), 90);
    EXPECT_LT(timer.elapsed(), 2000);

    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        event.Set();
    });
    timer.restart();
    EXPECT_TRUE(event.WaitProcessingEvents(5000, 10));
    EXPECT_LT(timer.elapsed(), 2000);
    setter.join();
    EXPECT_FALSE(event.TryWait());
}

TEST(NamedEvent, NameOpensTheSameEventWhileSomeoneHoldsIt) {
    EXPECT_EQ(OpenNamedEvent("KV_TEST_EVENT"), nullptr);
    auto created = CreateNamedEvent("KV_TEST_EVENT");
    auto opened = OpenNamedEvent("KV_TEST_EVENT");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened, created);
    EXPECT_EQ(CreateNamedEvent("KV_TEST_EVENT", true), created); // opening ignores the initial state
    EXPECT_FALSE(created->TryWait());
    opened->Set();
    EXPECT_TRUE(created->TryWait());
    EXPECT_NE(CreateNamedEvent("KV_OTHER_EVENT"), created);
    created.reset();
    opened.reset();
    EXPECT_EQ(OpenNamedEvent("KV_TEST_EVENT"), nullptr);
    EXPECT_NE(CreateNamedEvent(""), CreateNamedEvent("")); // unnamed events are never shared
}

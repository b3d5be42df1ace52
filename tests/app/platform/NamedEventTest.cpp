#include "AppPaths.h"
#include "NamedEvent.h"
#include "TextConvert.h"
#include "Wait.h"
#include <QElapsedTimer>
#include <QFileInfo>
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

TEST(AppPaths, ExecutableFolderEndsWithSlashAndCanBeOverridden) {
    const QString real = ExecutableFolder();
    EXPECT_TRUE(real.endsWith(u'/'));
    EXPECT_TRUE(QFileInfo::exists(real + "NamedEventTest"));
    SetExecutableFolder("/tmp/somewhere");
    EXPECT_EQ(ExecutableFolder(), "/tmp/somewhere/");
    SetExecutableFolder({});
    EXPECT_EQ(ExecutableFolder(), real);
}

TEST(TextConvert, RoundTripsAndCutsWithoutSplittingPairs) {
    const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAC"; // a, e-acute, euro, clapper board
    const std::u16string utf16 = Utf8ToUtf16(utf8);
    EXPECT_EQ(utf16, (std::u16string{u'a', 0xE9, 0x20AC, 0xD83C, 0xDFAC}));
    EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
    EXPECT_EQ(Utf8ToUtf16("\xFF"), std::u16string(1, 0xFFFD));
    const QString text = FromUtf8(utf8);
    EXPECT_EQ(CutUtf16(text, 4), text.left(3)); // the pair would be split: it goes whole
    EXPECT_EQ(CutUtf16(text, 5), text);
    EXPECT_EQ(CutUtf16(text, 0), QString());
}

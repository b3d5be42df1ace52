#include "MessageBus.h"
#include "Wait.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace kvc;

namespace {

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "MessageBusTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Records the messages it handles and the thread that handled them; answers the number carried,
// the sum of an aspect pair's sides, or the length of a text.
class Receiver : public QObject {
public:
    struct Seen {
        int message;
        AppPayload payload;
        QThread* thread;
    };
    std::vector<Seen> seen; // written on the receiver's thread, read after it is joined or idle

protected:
    void customEvent(QEvent* event) override {
        if (event->type() != AppMessageEvent::eventType())
            return;
        auto* m = static_cast<AppMessageEvent*>(event);
        seen.push_back({m->message, m->payload, QThread::currentThread()});
        if (const auto* aspect = std::get_if<AspectPair>(&m->payload))
            m->result = aspect->width + aspect->height;
        else if (std::holds_alternative<QString>(m->payload))
            m->result = static_cast<int>(m->Text().size());
        else
            m->result = m->Number();
    }
};

class MessageBusTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }
};

TEST_F(MessageBusTest, SendAcrossThreadsRunsOnTheTargetThreadBeforeReturning) {
    QThread worker;
    worker.setObjectName("test receiver");
    Receiver receiver;
    receiver.moveToThread(&worker);
    worker.start();

    EXPECT_EQ(SendAppMessage(&receiver, msg::CropAspect, AspectPair{40, 2}), 42);
    ASSERT_EQ(receiver.seen.size(), 1u); // handled before the send returned
    EXPECT_EQ(receiver.seen[0].message, msg::CropAspect);
    EXPECT_EQ(receiver.seen[0].thread, &worker);

    // Posted messages arrive later, in order, each with its own payload: a posted text outlives
    // the sender's copy.
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(PostAppMessage(&receiver, msg::NextTitle, i));
    {
        const QString caption = QStringLiteral("Converting /tmp/title[1].mp4");
        EXPECT_TRUE(PostAppMessage(&receiver, msg::OpenProgress, caption));
    }
    SendAppMessage(&receiver, msg::BatchOver); // queued behind the posts, so they are all handled
    worker.quit();
    worker.wait();
    ASSERT_EQ(receiver.seen.size(), 103u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(receiver.seen[1 + i].payload, AppPayload(i));
    EXPECT_EQ(receiver.seen[101].payload, AppPayload(QStringLiteral("Converting /tmp/title[1].mp4")));
    EXPECT_EQ(receiver.seen.back().message, msg::BatchOver);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(receiver.seen.back().payload));

    // A thread that no longer runs cannot answer: the send returns at once instead of hanging.
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(SendAppMessage(&receiver, msg::BatchOver, 1), 0);
    EXPECT_LT(timer.elapsed(), 1000);
}

TEST_F(MessageBusTest, SendOnTheSameThreadIsADirectCallAndPostWaitsForTheLoop) {
    Receiver receiver;
    EXPECT_EQ(SendAppMessage(&receiver, msg::OpenProgress, QStringLiteral("Remuxing")), 8);
    ASSERT_EQ(receiver.seen.size(), 1u);
    EXPECT_EQ(receiver.seen[0].thread, QThread::currentThread());

    PostAppMessage(&receiver, msg::CloseProgress);
    EXPECT_EQ(receiver.seen.size(), 1u); // not before this thread processes its events
    WaitStep(20);
    ASSERT_EQ(receiver.seen.size(), 2u);
    EXPECT_EQ(receiver.seen[1].message, msg::CloseProgress);
    EXPECT_FALSE(PostAppMessage(nullptr, msg::CloseProgress));
    EXPECT_EQ(SendAppMessage(nullptr, msg::CloseProgress, 1), 0);
}

TEST_F(MessageBusTest, WaitsProcessEventsSoACrossThreadSendCannotDeadlock) {
    // The worker sends to an object of this thread while this thread waits: the wait must handle it.
    Receiver receiver;
    std::atomic<bool> done{false};
    int answer = 0;
    std::thread sender([&] {
        answer = SendAppMessage(&receiver, msg::ShowLoading, AspectPair{3, 4});
        done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 5000, 10));
    sender.join();
    EXPECT_EQ(answer, 7);

    // On a thread without an event dispatcher a wait is a plain sleep of about the asked time.
    std::thread plain([] {
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(WaitUntil([] { return false; }, 120, 50));
        EXPECT_GE(timer.elapsed(), 110);
        EXPECT_LT(timer.elapsed(), 1500);
    });
    plain.join();
}

} // namespace

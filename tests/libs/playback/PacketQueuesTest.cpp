// The rings between reader and decoders alone: routing, flushing, back-pressure and drains.
#include "PacketQueues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace kvc::playback::detail {
namespace {

using namespace std::chrono_literals;

class PacketQueuesTest : public ::testing::Test {
protected:
    PacketItem* Make(PacketItem::Kind kind, int64_t pts, uint64_t gen) {
        PacketItem* p = queues.Acquire();
        p->kind = kind;
        p->pts = pts;
        p->gen = gen;
        return p;
    }
    // Pops video-ring items until the ring is empty (quits the wait after a short while).
    std::vector<PacketItem*> PopAllVideo() {
        std::vector<PacketItem*> got;
        std::thread stopper([&] {
            std::this_thread::sleep_for(100ms);
            run.quit = true;
            queues.WakeAll();
        });
        while (PacketItem* p = queues.PopVideo([](const PacketItem&) {})) {
            got.push_back(p);
        }
        stopper.join();
        run.quit = false;
        return got;
    }

    RunState run;
    PacketQueues queues{run};
};

TEST_F(PacketQueuesTest, RoutesEachKindToItsRingInOrder) {
    std::vector<PacketItem*> items = {
        Make(PacketItem::Video, 1, run.gen), Make(PacketItem::Audio, 2, run.gen),
        Make(PacketItem::Subpicture, 3, run.gen), Make(PacketItem::Video, 4, run.gen),
        Make(PacketItem::Audio, 5, run.gen)};
    ASSERT_TRUE(queues.Push(items, run.gen));
    EXPECT_TRUE(items.empty());
    std::vector<int64_t> onPop;
    EXPECT_EQ(queues.PopVideo([&](const PacketItem& p) { onPop.push_back(p.pts); })->pts, 1);
    EXPECT_EQ(queues.PopVideo([&](const PacketItem& p) { onPop.push_back(p.pts); })->pts, 4);
    EXPECT_EQ(onPop, (std::vector<int64_t>{1, 4}));
    EXPECT_EQ(queues.PopAudio()->pts, 2);
    EXPECT_EQ(queues.PopAudio()->pts, 5);
    std::vector<int64_t> subpictures;
    queues.SetReaderHalted(); // nothing more to read: no wait for the subpictures' lead
    queues.TakeSubpictures(0, run.gen, [&](const PacketItem& p) { subpictures.push_back(p.pts); });
    EXPECT_EQ(subpictures, (std::vector<int64_t>{3}));
}

TEST_F(PacketQueuesTest, FlushStartsAGenerationDropsPacketsAndPassesQueuedEventsOn) {
    const uint64_t gen = run.gen;
    std::vector<PacketItem*> items = {Make(PacketItem::Video, 1, gen), Make(PacketItem::Audio, 2, gen)};
    ASSERT_TRUE(queues.Push(items, gen));
    queues.PushMarker(PacketItem::Event, NavEvent{NavEventCode::kTitleChange, 1, 0});
    queues.PushMarker(PacketItem::Event, NavEvent{NavEventCode::kChapterStart, 1, 0});
    std::vector<NavEventCode> passedOn;
    queues.Flush([&](const NavEvent& e) { passedOn.push_back(e.code); });
    EXPECT_EQ(run.gen, gen + 1);
    EXPECT_EQ(passedOn, (std::vector<NavEventCode>{NavEventCode::kTitleChange, NavEventCode::kChapterStart}));
    EXPECT_TRUE(PopAllVideo().empty());
    // The reader's packets of the old place are refused and go back to the pool.
    items = {Make(PacketItem::Video, 3, gen)};
    EXPECT_FALSE(queues.Push(items, gen));
    EXPECT_TRUE(items.empty());
    // A marker takes the generation current when it is queued.
    queues.PushMarker(PacketItem::Refresh);
    const auto after = PopAllVideo();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0]->gen, gen + 1);
}

TEST_F(PacketQueuesTest, AReaderThatFoundTheVideoRingFullWaitsUntilTheDecoderHasTakenARun) {
    std::vector<PacketItem*> items;
    for (size_t i = 0; i < kVideoQueueSoftLimit; ++i) {
        items.push_back(Make(PacketItem::Video, int64_t(i), run.gen));
    }
    ASSERT_TRUE(queues.Push(items, run.gen));
    std::atomic<bool> pushed{false};
    std::thread reader([&] {
        std::vector<PacketItem*> one = {Make(PacketItem::Video, -1, run.gen)};
        EXPECT_TRUE(queues.Push(one, run.gen));
        pushed = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(pushed);
    // One packet taken is not yet a run: the reader would fill it and wait again.
    queues.Release(queues.PopVideo([](const PacketItem&) {}));
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(pushed);
    for (size_t i = 1; i < kRefillPackets; ++i) {
        queues.Release(queues.PopVideo([](const PacketItem&) {}));
    }
    reader.join();
    EXPECT_TRUE(pushed);
    // Audio may overfill while no video is queued, so the pictures never starve behind it.
    queues.Clear();
    items.clear();
    for (size_t i = 0; i < kAudioQueueSoftLimit + 10; ++i) {
        items.push_back(Make(PacketItem::Audio, int64_t(i), run.gen));
    }
    EXPECT_TRUE(queues.Push(items, run.gen));
}

TEST_F(PacketQueuesTest, APictureDoesNotWaitForItsSubpicturesWhileTheReaderWaitsForRoom) {
    struct Case {
        const char* name;
        PacketItem::Kind fills; // the ring that is full
        size_t count;
    };
    const Case cases[] = {
        {"video ring full", PacketItem::Video, kVideoQueueSoftLimit},
        {"audio ring full while pictures are queued", PacketItem::Audio, kAudioQueueSoftLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        queues.Clear();
        std::vector<PacketItem*> items = {Make(PacketItem::Video, 0, run.gen)};
        for (size_t i = 0; i < c.count; ++i) {
            items.push_back(Make(c.fills, int64_t(i), run.gen));
        }
        ASSERT_TRUE(queues.Push(items, run.gen));
        queues.SetReadPosition(0); // far short of the subpictures' lead for the picture at 0
        std::thread reader([&] {
            std::vector<PacketItem*> more = {Make(c.fills, -1, run.gen)};
            EXPECT_FALSE(queues.Push(more, run.gen)); // refused by the jump below
        });
        std::this_thread::sleep_for(30ms);
        // The reader will not read past the picture until the decoder goes on, so waiting out
        // the bound for its subpictures would only hold the pictures up.
        const auto t0 = std::chrono::steady_clock::now();
        queues.TakeSubpictures(0, run.gen, [](const PacketItem&) {});
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 150ms);
        queues.Flush([](const NavEvent&) {});
        reader.join();
    }
}

TEST_F(PacketQueuesTest, ADrainIsAnsweredOnceItReachesPresentationOrACommandCutsTheWaitShort) {
    const uint64_t gen = run.gen;
    const uint64_t first = queues.PostDrain(gen);
    ASSERT_NE(first, 0u);
    std::thread presenter([&] {
        PacketItem* marker = queues.PopVideo([](const PacketItem&) {});
        EXPECT_EQ(marker->kind, PacketItem::Drain);
        std::this_thread::sleep_for(20ms);
        queues.NoteDrained(marker->drainId);
        queues.Release(marker);
    });
    EXPECT_TRUE(queues.WaitDrained(first, gen, queues.CommandSeq()));
    presenter.join();

    const uint64_t second = queues.PostDrain(gen);
    EXPECT_GT(second, first);
    const uint64_t seq = queues.CommandSeq();
    std::thread commander([&] {
        std::this_thread::sleep_for(20ms);
        queues.WakeReader();
    });
    EXPECT_FALSE(queues.WaitDrained(second, gen, seq));
    commander.join();
    EXPECT_NE(queues.CommandSeq(), seq);
    EXPECT_TRUE(queues.WaitForCommand(gen, seq, 0));
    EXPECT_FALSE(queues.WaitForCommand(gen, queues.CommandSeq(), 10));
    EXPECT_EQ(queues.PostDrain(gen - 1), 0u); // a drain for a place already left
}

} // namespace
} // namespace kvc::playback::detail

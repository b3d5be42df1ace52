// The navigation reader alone on the authored menu disc: its thread reads into the packet
// rings (drained here as the decoders would), and its commands move the navigator, flush
// the rings and report what changed.
#include "NavigationReader.h"
#include "TestDiscs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace kvc::playback::detail {
namespace {

namespace td = kvc::testdiscs;

// Runs the real reader thread on the menu disc with two threads in place of the decoders, which
// drain the rings so the reader never stalls for room.
class NavigationReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters for what follows: open the disc, then mark started and reserve the
        // rings, then start the reader thread.
        ASSERT_TRUE(reader.Open(td::DiscPath(td::kMenuDisc)));
        EXPECT_TRUE(reader.HasFirstPlay());
        reader.MarkStarted();
        packets.Reserve();
        reader.Start();
        // In place of the video decoder: pass events on, answer drains, note the packets.
        videoConsumer = std::thread([this] {
            auto passEventOn = [this](const PacketItem& item) {
                // Events queued before a flush carry an old generation and are not passed on.
                if (item.kind == PacketItem::Event && item.gen == run.gen) {
                    events.Post(item.event);
                }
            };
            // The loop ends when PopVideo returns null, which TearDown relies on after setting
            // quit and waking the rings.
            while (PacketItem* item = packets.PopVideo(passEventOn)) {
                if (item->kind == PacketItem::Drain) {
                    // Answering the drain releases the reader's wait for it.
                    packets.NoteDrained(item->drainId);
                } else if (item->kind == PacketItem::Video && item->gen == run.gen && item->pts != kNoPts) {
                    std::lock_guard lock(mutex);
                    lastVideoPts = item->pts;
                    lastVideoGen = item->gen;
                }
                // Every item goes back to the pool, whatever its kind, so the reader never runs
                // out of items.
                packets.Release(item);
            }
        });
        audioConsumer = std::thread([this] {
            while (PacketItem* item = packets.PopAudio()) {
                if (item->gen == run.gen) {
                    // Notes the codec of the latest current-generation audio packet; older
                    // generations are ignored.
                    lastAudioCodec = item->codec;
                }
                packets.Release(item);
            }
        });
    }
    void TearDown() override {
        // Quit first, then wake every ring and the clock so each blocked thread returns, then join
        // all threads before closing the disc.
        run.quit = true;
        packets.WakeAll();
        clock.WakeAll();
        reader.Join();
        videoConsumer.join();
        audioConsumer.join();
        reader.Close();
    }
    bool WaitEvent(NavEventCode code, int64_t p1) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            NavEvent e;
            // Events that do not match are taken and dropped; each Get waits at most 20 ms, the
            // whole search 20 s.
            if (events.Get(e, 20) == kOk && e.code == code && e.param1 == p1) {
                return true;
            }
        }
        return false;
    }
    // Polls the predicate every 5 ms for up to 20 s; it is true at once when the predicate already
    // holds.
    bool WaitFor(const std::function<bool()>& pred) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    RunState run;
    GraphCounters counters;
    EventQueue events;
    NavigatorState state;
    PacketQueues packets{run};
    PresentationClock clock{run};
    std::atomic<int> flushes{0};
    NavigationReader reader{
        run, packets, state, clock, events, counters, NavigationReader::Hooks{[this] { flushes++; }, [] {}}};
    std::thread videoConsumer, audioConsumer;
    std::mutex mutex;
    int64_t lastVideoPts = kNoPts; // guarded by mutex
    uint64_t lastVideoGen = 0;     // guarded by mutex
    // Atomic because the audio consumer thread writes it while the test reads it.
    std::atomic<AudioCodec> lastAudioCodec{AudioCodec::None};
};

TEST_F(NavigationReaderTest, PlayTitleFlushesTheMenuAndReadsTheTitleInItsChosenAudioStream) {
    ASSERT_TRUE(WaitEvent(NavEventCode::kDomainChange, kDomainVideoManagerMenu));
    Domain domain = kDomainStop;
    EXPECT_EQ(reader.GetCurrentDomain(domain), kOk);
    EXPECT_EQ(domain, kDomainVideoManagerMenu);
    // The menu's buttons arrive with its first navigation packet, which the reader may not have
    // read yet when the domain changes.
    uint32_t buttons = 0, selected = 0;
    EXPECT_TRUE(WaitFor([&] {
        return reader.GetCurrentButton(buttons, selected) == kOk && buttons == uint32_t(td::kMenuButtonCount);
    })) << "buttons: "
        << buttons;

    // Remembered so the test can show the flushing jump started a new generation.
    const uint64_t menuGen = run.gen;
    std::shared_ptr<IDvdCmd> cmd;
    ASSERT_EQ(reader.PlayTitle(1, kCmdBlock | kCmdFlush, &cmd), kOk);
    // With kCmdBlock the command object exists, and its end must report kOk.
    EXPECT_EQ(cmd->WaitForEnd(), kOk);
    EXPECT_GT(run.gen, menuGen);
    EXPECT_GE(flushes, 1);
    ASSERT_TRUE(WaitEvent(NavEventCode::kTitleChange, 1));
    ASSERT_TRUE(WaitEvent(NavEventCode::kChapterStart, 1));
    EXPECT_EQ(reader.GetCurrentDomain(domain), kOk);
    EXPECT_EQ(domain, kDomainTitle);
    // The title's pictures arrive on the stream time line, which starts one second in.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(mutex);
        return lastVideoGen == run.gen && lastVideoPts != kNoPts;
    }));
    {
        std::lock_guard lock(mutex);
        // Title pictures are stamped from kTimelineStart90k on, so none may lie before it.
        EXPECT_GE(lastVideoPts, kTimelineStart90k);
    }
    ASSERT_TRUE(WaitFor([&] { return lastAudioCodec == AudioCodec::Ac3; }));
    // current starts at 9 so the test can tell that GetCurrentAudio wrote it.
    uint32_t streams = 0, current = 9;
    EXPECT_EQ(reader.GetCurrentAudio(streams, current), kOk);
    // The title carries two audio streams, and stream 0 is the one chosen.
    EXPECT_EQ(streams, 2u);
    EXPECT_EQ(current, 0u);

    // Streams the title does not have are refused; another audio stream is reported at once,
    // and its packets (MPEG audio) are read from then on.
    EXPECT_EQ(reader.SelectAudioStream(5, 0, nullptr), kInvalidArg);
    EXPECT_EQ(reader.SelectSubpictureStream(31, 0, nullptr), kInvalidArg);
    EXPECT_EQ(reader.SelectAudioStream(1, 0, nullptr), kOk);
    EXPECT_TRUE(WaitEvent(NavEventCode::kAudioStreamChange, 1));
    EXPECT_TRUE(WaitFor([&] { return lastAudioCodec == AudioCodec::Mpeg; }));
}

TEST_F(NavigationReaderTest, CommandsTheDiscOrTheDomainRefusesAnswerWithoutMovingTheNavigator) {
    ASSERT_TRUE(WaitEvent(NavEventCode::kDomainChange, kDomainVideoManagerMenu));
    // Remembered to prove that no refused command flushed the rings.
    const uint64_t gen = run.gen;
    uint32_t chapters = 0;
    struct Case {
        const char* name;
        std::function<Result()> call;
        Result expected;
    };
    const Case cases[] = {
        {"chapter outside a title", [&] { return reader.PlayChapter(1, 0, nullptr); }, kInvalidDomain},
        {"time outside a title",
         [&] {
             return reader.PlayAtTime(HmsfTimecode{0, 0, 5, 0}, 0, nullptr);
         },
         kInvalidDomain},
        {"no speed", [&] { return reader.PlayForwards(0.0, 0, nullptr); }, kInvalidArg},
        {"title not on the disc", [&] { return reader.GetNumberOfChapters(9, chapters); }, kInvalidArg},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.expected) << c.name;
    }
    // Unchanged generation and no flush hook call: the refused commands left the rings alone.
    EXPECT_EQ(run.gen, gen);
    EXPECT_EQ(flushes, 0);
    Domain domain = kDomainStop;
    EXPECT_EQ(reader.GetCurrentDomain(domain), kOk);
    EXPECT_EQ(domain, kDomainVideoManagerMenu);

    // With kCmdSendEvents a command reports its start and its end with its result at once.
    EXPECT_EQ(reader.PlayChapter(1, kCmdSendEvents, nullptr), kInvalidDomain);
    // WaitEvent drops everything before kCmdStart; the very next event must then be the matching
    // kCmdEnd.
    ASSERT_TRUE(WaitEvent(NavEventCode::kCmdStart, 0));
    NavEvent end;
    ASSERT_EQ(events.Get(end, 1000), kOk);
    EXPECT_EQ(end.code, NavEventCode::kCmdEnd);
    // The end event carries the command's result in param2.
    EXPECT_EQ(end.param2, kInvalidDomain);
}

TEST_F(NavigationReaderTest, AClosedReaderAnswersWrongState) {
    // Stops the reader thread the way TearDown does, so Close can run inside the test.
    run.quit = true;
    packets.WakeAll();
    reader.Join();
    reader.Close();
    Domain domain;
    // After Close, commands, queries and options all answer kWrongState.
    EXPECT_EQ(reader.PlayTitle(1, 0, nullptr), kWrongState);
    EXPECT_EQ(reader.GetCurrentDomain(domain), kWrongState);
    EXPECT_EQ(reader.SetOption(kOptionResetOnStop, true), kWrongState);
}

} // namespace
} // namespace kvc::playback::detail

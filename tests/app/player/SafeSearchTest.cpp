// The title search against a scripted graph: when it presses, how often, how it ends.
#include "CoreFixture.h"

#include "PlayerLink.h"
#include "SharedFlags.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>

using namespace kvc::playertest;

namespace {

// A calendar ten times faster than the wall clock.
std::function<std::time_t()> FastCalendar() {
    const auto start = std::chrono::steady_clock::now();
    return [start] {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        return static_cast<std::time_t>(1700000000 + ms / 100);
    };
}

class SearchFixture : public CoreFixture {
public:
    void SetUp() override {
        CoreFixture::SetUp();
        Open();
        core->m_state = MLS_PLAYING;
        SetClockMode(VCM_FAST);
        options.target = 2;
        options.screen = &screen;
        options.searchEvent = &screen.searchEvent;
        options.calendarNow = FastCalendar();
        options.onSuccess = [this] {
            endings.push_back("success:" + std::to_string(screen.messages.size()));
        };
        options.onFailure = [this] {
            endings.push_back("failure:" + std::to_string(screen.messages.size()));
        };
    }
    SafeSearchOptions options;
    std::vector<std::string> endings;
};

TEST_F(SearchFixture, AReachableTitleEndsTheFirstTryWithoutJumpsOrPresses) {
    LogCapture log;
    core->m_ulCurTitle = 2;
    core->m_ulCurDomain = 4;
    EXPECT_TRUE(SafeSearch(options));
    EXPECT_EQ(graph->Count("PlayChapterInTitle:2:1"), 0);
    EXPECT_EQ(graph->Count("ActivateButton"), 0);
    const QStringList expected = {
        "\\\\\\\\\\\\\\\\\\\\SDTC: start search\\\\\\\\\\\\\\\\\\\\\\\\\\\n",
        "SDTC: times:0\n",
        "SDTC: reach target title charpter, output search loop.\n",
        "\\\\\\\\\\\\\\\\\\\\SDTC: end search\\\\\\\\\\\\\\\\\\\\\\\\\\\n",
    };
    EXPECT_EQ(log.Lines(), expected);
    // Dialog style: the loading notice closes before the ending runs.
    EXPECT_EQ(screen.messages, (std::vector<int>{kvc::msg::ShowLoading, kvc::msg::CloseLoading}));
    EXPECT_EQ(endings, (std::vector<std::string>{"success:2"}));
    EXPECT_EQ(g_bFastForwarding.load(), 0);
}

TEST_F(SearchFixture, AMenuThatNeverLeadsThereGetsOnePressPerTry) {
    struct Case {
        kvc::playback::Result activation;
        int timeouts; // tries whose wait ran out
        int outsideLoopPresses;
    };
    // A press that answers success leaves the wait at once; a refused one still counts, so
    // the wait runs out and no second press follows after it.
    for (const Case& c : {Case{kvc::playback::kOk, 0, 0}, Case{kvc::playback::kFail, 10, 0}}) {
        SCOPED_TRACE(c.activation);
        graph->calls.clear();
        screen.messages.clear();
        endings.clear();
        LogCapture log;
        core->m_ulCurDomain = 2;
        graph->activateResult = c.activation;
        graph->playTitleResult = kvc::playback::kOperationInhibited;
        EXPECT_FALSE(SafeSearch(options));
        EXPECT_EQ(log.Count("SDTC: times:"), 10);
        EXPECT_EQ(graph->Count("ActivateButton"), 10);
        EXPECT_EQ(graph->Count("PlayChapterInTitle:2:1"), 20); // two jumps per try
        EXPECT_EQ(log.Count("SDTC NO.3 way: get selected button resault:0, 2, 1\n"), 10);
        EXPECT_EQ(log.Count("SDTC NO.3 way: active selected button resault:0\n"), c.activation == 0 ? 10 : 0);
        EXPECT_EQ(log.Count("SDTC NO.3 way: time out(6), break the waiting loop\n"), c.timeouts);
        EXPECT_EQ(log.Count("out_wait_loop"), c.outsideLoopPresses);
        EXPECT_EQ(log.Count("SDTC NO.3 way: target:2; get current 2, title:0\n"), 10);
        EXPECT_EQ(endings, (std::vector<std::string>{"failure:2"}));
    }
}

TEST_F(SearchFixture, ASignalledEventEndsTheWaitAndStepTwelveDecides) {
    LogCapture log;
    graph->buttons = 0;
    // Each jump lands in a title-set menu a moment later; the screen's domain callback then
    // signals the event.
    graph->onPlayTitle = [this](uint32_t) {
        QTimer::singleShot(50, [this] {
            graph->Queue(kvc::playback::NavEventCode::kDomainChange, 3);
            graph->notify();
        });
    };
    options.calendarNow = {}; // the real calendar: a time-out would take 7 s per try
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(SafeSearch(options));
    EXPECT_LT(timer.elapsed(), 6000);
    EXPECT_EQ(log.Count("time out("), 0);
    EXPECT_EQ(log.Count("SDTC NO.3 way: target:2; get current 3, title:0\n"), 10);
}

TEST_F(SearchFixture, TheLastStepFindsATitleReachedAfterTheWait) {
    LogCapture log;
    core->m_ulCurDomain = 2;
    graph->activateResult = kvc::playback::kOk;
    graph->playTitleResult = kvc::playback::kOperationInhibited;
    // The press plays title 2; its events arrive while the search processes messages after
    // the wait.
    graph->onActivate = [this] {
        graph->location.title = 2;
        graph->Queue(kvc::playback::NavEventCode::kTitleChange, 2);
        graph->Queue(kvc::playback::NavEventCode::kDomainChange, 4);
        graph->notify();
    };
    EXPECT_TRUE(SafeSearch(options));
    EXPECT_EQ(log.Count("SDTC: times:"), 1);
    EXPECT_EQ(log.Count("SDTC NO.3 way: reach target title, output search loop.\n"), 1);
    EXPECT_EQ(endings, (std::vector<std::string>{"success:2"}));
}

TEST_F(SearchFixture, AClosedCoreFailsAtOnceAndTheTitleListClosesTheNoticeLast) {
    LogCapture log;
    core->m_state = MLS_CLOSED;
    options.titleListStyle = true;
    EXPECT_FALSE(SafeSearch(options));
    EXPECT_EQ(log.Lines(), QStringList{"\\\\\\\\\\\\\\\\\\\\SDTC: end search\\\\\\\\\\\\\\\\\\\\\\\\\\\n"});
    EXPECT_TRUE(graph->calls.empty());
    // The ending ran while only ShowLoading had arrived.
    EXPECT_EQ(endings, (std::vector<std::string>{"failure:1"}));
    EXPECT_EQ(screen.messages, (std::vector<int>{kvc::msg::ShowLoading, kvc::msg::CloseLoading}));
}

TEST_F(SearchFixture, TheTitleListFramesItsStartLineWithTheTarget) {
    LogCapture log;
    core->m_ulCurTitle = 2;
    core->m_ulCurDomain = 4;
    options.titleListStyle = true;
    EXPECT_TRUE(SafeSearch(options));
    EXPECT_EQ(log.Lines().value(0),
              QStringLiteral("\\\\\\\\\\\\\\\\\\\\SDTC: start search target:2\\\\\\\\\\\\\\\\\\\\\\\\\\\n"));
}

TEST_F(SearchFixture, TheEventIsSignalledOnlyWhileTheClockIsFast) {
    kvc::NamedEvent event;
    SetClockMode(VCM_NORMAL);
    SignalSearchEvent(&event);
    EXPECT_FALSE(event.TryWait());
    SetClockMode(VCM_FAST);
    SignalSearchEvent(&event);
    EXPECT_TRUE(event.TryWait());
}

} // namespace

// The player core on the authored menu disc: opening, the title search, the clock's speeds and
// a clean teardown.
#include "PlayerTestSupport.h"

#include "AudioOutput.h"
#include "KVPlayer.h"
#include "PlayerLink.h"
#include "SharedFlags.h"
#include "../../fixtures/TestDiscs.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <thread>

using namespace kvc::playertest;
namespace td = kvc::testdiscs;

namespace {

void Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

template <typename Pred> bool PumpUntil(Pred pred, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (pred()) {
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

// One opened disc, built and torn down in the order the screens use.
struct OpenedDisc {
    TestScreen screen;
    std::unique_ptr<CVideoHostWidget> host;
    std::unique_ptr<CDvdMpcCore> core;
    std::atomic<int64_t> lastVideoStart{0};
    std::atomic<int64_t> framesDelivered{0};
    // Answers of the capture side: what the engine does outside a run, unless a test replaces it.
    std::function<int32_t(int64_t reference, int64_t start)> onVideo;

    bool Open(const std::string& path, int32_t clockMode) {
        host = std::make_unique<CVideoHostWidget>();
        host->resize(640, 480);
        core = std::make_unique<CDvdMpcCore>(&screen, host.get(), &screen);
        g_pDvdCore = core.get();
        core->m_szPath = QString::fromStdString(path);
        if (!core->OpenMedia()) {
            core->CloseMedia();
            return false;
        }
        if (!core->AttachVideoWindow() || !core->SetDvdOptions()) {
            return false;
        }
        SetClockMode(clockMode);
        core->PlayMedia(
            [this](int32_t, int32_t, int64_t reference, int64_t start, int64_t, const uint8_t*) -> int32_t {
                lastVideoStart = start;
                ++framesDelivered;
                if (onVideo) {
                    return onVideo(reference, start);
                }
                return GetClockMode() == VCM_FAST ? 0 : 1;
            },
            [](int32_t, int32_t, int32_t, int64_t, const int16_t*) -> int32_t { return 0; }, nullptr);
        return kvc::playback::Succeeded(core->Play());
    }

    void Close() {
        if (!core) {
            return;
        }
        core->StopMedia();
        core->Stop();
        core.reset();
        g_pDvdCore = nullptr;
        host.reset();
    }
    ~OpenedDisc() { Close(); }
};

std::string MenuDisc() {
    return td::DiscPath(td::kMenuDisc);
}

// A calendar that runs ten times faster than the wall clock, so the search's six-second waits
// take 0.6 s while the rule in whole seconds stays the same.
std::function<std::time_t()> FastCalendar() {
    auto start = std::chrono::steady_clock::now();
    return [start] {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        return static_cast<std::time_t>(1700000000 + ms / 100);
    };
}

class CoreOnDisc : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        kvc::player::SetNullAudio(true);
        if (qEnvironmentVariableIsSet("KVC_TEST_LOG")) {
            kvc::playback::SetPlaybackLogger([](int, const char* line) { fprintf(stderr, "lib: %s", line); });
        }
        if (!std::ifstream(MenuDisc() + "/VIDEO_TS/VIDEO_TS.IFO")) {
            GTEST_SKIP() << "menu disc not authored in " << MenuDisc();
        }
    }
    void TearDown() override { kvc::playback::testing::SetPlayTitleInhibited(false); }
};

TEST_F(CoreOnDisc, OpensTheMenuDiscAndLandsInItsMenu) {
    OpenedDisc disc;
    ASSERT_TRUE(disc.Open(MenuDisc(), VCM_NORMAL));
    EXPECT_EQ(disc.core->m_state, MLS_PLAYING);
    ASSERT_TRUE(
        PumpUntil([&] { return disc.core->m_ulCurDomain == kvc::playback::kDomainVideoManagerMenu; }, 5000));
    EXPECT_EQ(disc.core->m_bInMenu, 1);
    ASSERT_TRUE(PumpUntil([&] { return disc.host->PresentedCount() > 0; }, 5000));
    EXPECT_EQ(disc.host->CurrentPicture().size(), QSize(720, 480));
}

// Opens the menu disc and, when asked, waits until the menu rests on its still: on a busy machine
// a search often starts only then. log must be capturing before the disc opens.
void OpenAtTheMenu(OpenedDisc& disc, const LogCapture& log, bool waitForTheMenuStill) {
    ASSERT_TRUE(disc.Open(MenuDisc(), VCM_FAST));
    if (waitForTheMenuStill) {
        ASSERT_TRUE(PumpUntil([&] { return log.Count("EC_DVD_STILL_ON, buttons:1") > 0; }, 10000));
        ASSERT_EQ(disc.core->m_ulCurDomain, static_cast<uint32_t>(kvc::playback::kDomainVideoManagerMenu));
    }
}

TEST_F(CoreOnDisc, SearchReachesTitlesFromTheMenu) {
    struct Case {
        int target;
        bool fromTheMenuStill;
    };
    for (const Case& c : {Case{2, false}, Case{1, false}, Case{2, true}}) {
        const int target = c.target;
        SCOPED_TRACE(testing::Message()
                     << "title " << target << (c.fromTheMenuStill ? " from the still" : ""));
        LogCapture log;
        OpenedDisc disc;
        OpenAtTheMenu(disc, log, c.fromTheMenuStill);
        int successes = 0, failures = 0;
        SafeSearchOptions options;
        options.target = target;
        options.screen = &disc.screen;
        options.searchEvent = &disc.screen.searchEvent;
        options.calendarNow = FastCalendar();
        options.onSuccess = [&] { ++successes; };
        options.onFailure = [&] { ++failures; };
        bool pressedMenuButton = true; // the search must clear it
        options.pressedMenuButton = &pressedMenuButton;
        ASSERT_TRUE(SafeSearch(options));
        EXPECT_EQ(successes, 1);
        EXPECT_EQ(failures, 0);
        EXPECT_FALSE(pressedMenuButton) << "the direct jump reached the title";
        EXPECT_EQ(disc.core->m_ulCurTitle, static_cast<uint32_t>(target));
        EXPECT_EQ(disc.core->m_ulCurDomain, static_cast<uint32_t>(kvc::playback::kDomainTitle));
        EXPECT_EQ(g_bFastForwarding.load(), 0);
        EXPECT_EQ(disc.screen.CountMessages(kvc::msg::ShowLoading), 1);
        EXPECT_EQ(disc.screen.CountMessages(kvc::msg::CloseLoading), 1);
        EXPECT_EQ(log.Count("SDTC: start search"), 1);
        EXPECT_EQ(log.Count("SDTC: end search"), 1);
        // The title facts were read on the way in.
        EXPECT_EQ(disc.core->m_ulSourceWidth, 720u);
        EXPECT_EQ(disc.core->m_ulNumTitles, 3u);
    }
}

TEST_F(CoreOnDisc, RefusedJumpsStillReachTheTitleThroughTheSelectedButton) {
    for (bool fromTheMenuStill : {false, true}) {
        SCOPED_TRACE(fromTheMenuStill ? "from the still" : "right after opening");
        kvc::playback::testing::SetPlayTitleInhibited(true);
        LogCapture log;
        OpenedDisc disc;
        OpenAtTheMenu(disc, log, fromTheMenuStill);
        if (fromTheMenuStill) {
            // A refused jump leaves the menu's still alone: released, the menu program would run
            // past its end and stop the disc, leaving no button to press.
            EXPECT_FALSE(disc.core->PlayTitle(1));
            EXPECT_FALSE(PumpUntil([&] { return disc.core->m_ulCurDomain != 2u; }, 1000))
                << "the disc left its menu for domain " << disc.core->m_ulCurDomain;
        }
        SafeSearchOptions options;
        options.target = 1; // the menu's selected button plays title 1
        options.screen = &disc.screen;
        options.searchEvent = &disc.screen.searchEvent;
        options.calendarNow = FastCalendar();
        bool pressedMenuButton = false;
        options.pressedMenuButton = &pressedMenuButton;
        ASSERT_TRUE(SafeSearch(options));
        EXPECT_TRUE(pressedMenuButton);
        EXPECT_GE(log.Count("SDTC NO.3 way: active selected button resault:0"), 1);
        EXPECT_GE(disc.screen.CountCalls("OnProhibited"), 1);
        // At most one press per try.
        const int tries = log.Count("SDTC: times:");
        const int presses = log.Count("get selected button resault");
        EXPECT_LE(presses, tries);
    }
}

TEST_F(CoreOnDisc, SearchForAMissingTitleFailsAfterTenTries) {
    LogCapture log;
    OpenedDisc disc;
    ASSERT_TRUE(disc.Open(MenuDisc(), VCM_FAST));
    int successes = 0, failures = 0;
    SafeSearchOptions options;
    options.target = 9;
    options.screen = &disc.screen;
    options.searchEvent = &disc.screen.searchEvent;
    options.calendarNow = FastCalendar();
    options.onSuccess = [&] { ++successes; };
    options.onFailure = [&] { ++failures; };
    EXPECT_FALSE(SafeSearch(options));
    EXPECT_EQ(successes, 0);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(log.Count("SDTC: times:"), 10);
    EXPECT_EQ(log.Count("SDTC: times:9"), 1);
    EXPECT_LE(log.Count("get selected button resault"), 10);
}

TEST_F(CoreOnDisc, MenuInputOnTheHostWindowPlaysTheChosenTitle) {
    struct Case {
        const char* name;
        std::function<void(QWidget*)> input;
        uint32_t title;
    };
    // The host shows the 720 x 480 picture 1:1, so host pixels are picture pixels.
    const QPoint button2 = QPoint((td::kMenuButtons[1].x0 + td::kMenuButtons[1].x1) / 2,
                                  (td::kMenuButtons[1].y0 + td::kMenuButtons[1].y1) / 2);
    const Case cases[] = {
        {"click on button 2", [&](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, button2); }, 2},
        {"Enter on the selected button", [](QWidget* w) { QTest::keyRelease(w, Qt::Key_Return); }, 1},
        {"Down then Enter",
         [](QWidget* w) {
             QTest::keyRelease(w, Qt::Key_Down);
             QTest::keyRelease(w, Qt::Key_Return);
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedDisc disc;
        ASSERT_TRUE(disc.Open(MenuDisc(), VCM_FAST));
        disc.host->resize(720, 480);
        disc.host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(disc.host.get()));
        ASSERT_TRUE(PumpUntil([&] { return disc.core->m_ulCurDomain == 2u; }, 5000));
        // Let the menu's highlight information arrive with its first picture.
        ASSERT_TRUE(PumpUntil([&] { return disc.framesDelivered > 0; }, 5000));
        Pump(200);
        c.input(disc.host.get());
        EXPECT_TRUE(PumpUntil(
            [&] { return disc.core->m_ulCurDomain == 4u && disc.core->m_ulCurTitle == c.title; }, 5000));
    }
}

// Title time as the navigator reports it through the time events.
double TitleSeconds(const CDvdMpcCore& core) {
    const auto tc = kvc::playback::HmsfTimecode::Unpack(core.m_tcCurTime);
    return tc.TotalSeconds();
}

// Title seconds per wall second over about wallMs, measured from one change of the reported
// second to another so the one-second steps of the time code do not skew it.
double MeasureTitleSpeed(OpenedDisc& disc, int wallMs) {
    const auto nextTick = [&](double after) {
        PumpUntil([&] { return TitleSeconds(*disc.core) != after; }, 5000);
        return TitleSeconds(*disc.core);
    };
    PumpUntil([&] { return TitleSeconds(*disc.core) >= 1; }, 5000);
    const double s0 = nextTick(TitleSeconds(*disc.core));
    QElapsedTimer timer;
    timer.start();
    Pump(wallMs);
    const double s1 = nextTick(TitleSeconds(*disc.core));
    return (s1 - s0) / (timer.elapsed() / 1000.0);
}

TEST_F(CoreOnDisc, ClockModesSetThePlayingSpeed) {
    struct Case {
        int32_t mode;
        double low, high;
    };
    // The fast clock runs at eight times real time (VirtualClockTest holds the factor), but the
    // graph shows every picture and never drops one to keep up: a busy machine that cannot
    // decode and show 240 pictures a second plays slower. So the fast mode must only play
    // clearly faster than real time, and never faster than its clock.
    for (const Case& c : {Case{VCM_FAST, 2.0, 10.0}, Case{VCM_NORMAL, 0.6, 1.4}}) {
        SCOPED_TRACE(c.mode);
        OpenedDisc disc;
        ASSERT_TRUE(disc.Open(MenuDisc(), c.mode));
        ASSERT_TRUE(PumpUntil([&] { return disc.core->m_ulCurDomain == 2u; }, 5000));
        ASSERT_TRUE(disc.core->PlayTitle(1));
        const double speed = MeasureTitleSpeed(disc, 3000);
        RecordProperty(c.mode == VCM_FAST ? "fast_speed" : "normal_speed", std::to_string(speed));
        EXPECT_GT(speed, c.low);
        EXPECT_LT(speed, c.high);
    }
}

TEST_F(CoreOnDisc, RecordModeWithAnImmediateConsumerPlaysFasterThanRealTime) {
    OpenedDisc disc;
    // A capture side that takes each frame at once and syncs the clock to it, as the engine does.
    disc.onVideo = [&](int64_t reference, int64_t start) -> int32_t {
        if (auto clock = CDvdMpcCore::LiveClock()) {
            clock->SyncToFrame(reference, start);
        }
        return 0;
    };
    ASSERT_TRUE(disc.Open(MenuDisc(), VCM_NORMAL));
    ASSERT_TRUE(PumpUntil([&] { return disc.core->m_ulCurDomain == 2u; }, 5000));
    ASSERT_TRUE(disc.core->PlayTitle(1));
    ASSERT_TRUE(PumpUntil([&] { return disc.framesDelivered > 10; }, 5000));
    SetClockMode(VCM_RECORD);
    const int64_t s0 = disc.lastVideoStart;
    QElapsedTimer timer;
    timer.start();
    Pump(2000);
    const double streamSeconds = (disc.lastVideoStart - s0) / 1e7;
    const double speed = streamSeconds / (timer.elapsed() / 1000.0);
    RecordProperty("record_speed", std::to_string(speed));
    EXPECT_GT(speed, 3.0) << "stream seconds " << streamSeconds;
}

int ThreadCount() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            n += e->d_name[0] != '.' ? 1 : 0;
        }
        closedir(dir);
    }
    return n;
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    }
    return 0;
}

TEST_F(CoreOnDisc, OpeningAndDestroyingTwentyTimesLeavesNoThreadAndNoGrowth) {
    // One cycle first, so lazily created process-wide state does not count as growth.
    {
        OpenedDisc warm;
        ASSERT_TRUE(warm.Open(MenuDisc(), VCM_FAST));
        PumpUntil([&] { return warm.framesDelivered > 0; }, 3000);
    }
    Pump(50);
    const int threads = ThreadCount();
    const long rss = ResidentKb();
    std::weak_ptr<CVirtualClock> lastClock;
    for (int i = 0; i < 20; ++i) {
        OpenedDisc disc;
        ASSERT_TRUE(disc.Open(MenuDisc(), VCM_FAST));
        lastClock = disc.core->Clock();
        EXPECT_TRUE(PumpUntil([&] { return disc.framesDelivered > 0; }, 3000));
    }
    Pump(50);
    EXPECT_TRUE(lastClock.expired());
    EXPECT_EQ(g_pDvdCore, nullptr);
    EXPECT_EQ(ThreadCount(), threads);
    const long growth = ResidentKb() - rss;
    RecordProperty("rss_growth_kb", std::to_string(growth));
#ifndef __SANITIZE_ADDRESS__
    // Under AddressSanitizer freed memory sits in its quarantine; its leak check takes over.
    EXPECT_LT(growth, 30 * 1024) << "resident memory grew by " << growth << " KiB";
#endif
}

} // namespace

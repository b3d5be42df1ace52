// The player core against a scripted graph: each operation's rules per state, the graph
// events, the host window's input, streams and volume.
#include "CoreFixture.h"

#include <gtest/gtest.h>

#include <QTest>

#include <thread>

using namespace kvc::playertest;

namespace {

// Opening with no path set must hand the graph the default path, leave the core loaded rather than
// playing, and install a clock that the graph and the core share.
TEST_F(CoreFixture, OpenUsesTheDefaultPathWhenNoneIsGivenAndInstallsTheClock) {
    ASSERT_TRUE(core->OpenMedia());
    EXPECT_EQ(FakeGraph::LastPath(), CDvdMpcCore::DefaultPath().toStdString());
    EXPECT_EQ(core->m_state, MLS_LOADED);
    ASSERT_TRUE(graph->clock);
    // Pointer equality: the graph must hold the very clock object the core exposes, not an equal
    // copy, so mode changes reach both.
    EXPECT_EQ(graph->clock, std::static_pointer_cast<kvc::playback::ReferenceClock>(core->Clock()));
    EXPECT_EQ(GetClockMode(), VCM_NORMAL);
    // The mode starts normal, and a change through the free SetClockMode must show on the core's
    // own clock.
    SetClockMode(VCM_FAST);
    EXPECT_EQ(core->Clock()->GetMode(), VCM_FAST);
    ASSERT_TRUE(graph->audioSink);
}

TEST_F(CoreFixture, FailedOpenOrLoadLeavesTheCoreClosed) {
    // OpenResult belongs to the FakeGraph class, not to one graph, so the refusal set here is
    // undone further down before the next open.
    FakeGraph::OpenResult() = 0;
    EXPECT_FALSE(core->OpenMedia());
    EXPECT_EQ(core->m_state, MLS_CLOSED);
    EXPECT_EQ(core->Clock(), nullptr);
    // CloseMedia after a failed open is still expected to return cleanly.
    core->CloseMedia();

    // The load failure is on only while the second core is built, so it is decided at
    // construction: that core's OpenMedia fails even with the graph willing to open.
    kvc::player::testing::SetPlaybackLoadFails(true);
    CDvdMpcCore unloaded(nullptr, nullptr, nullptr);
    kvc::player::testing::SetPlaybackLoadFails(false);
    FakeGraph::OpenResult() = 1;
    EXPECT_FALSE(unloaded.OpenMedia());
    EXPECT_EQ(unloaded.m_state, MLS_CLOSED);
    // Points g_pDvdCore back at the fixture's core, which building the second core may have
    // changed.
    g_pDvdCore = core.get();
}

TEST_F(CoreFixture, AttachOptionsAndFit) {
    ASSERT_TRUE(core->OpenMedia());
    // Caption and sizing-frame bits are set first so the check below proves that attaching
    // replaces the style with the child style alone.
    graph->style = kVideoStyleCaption | kVideoStyleSizingFrame;
    ASSERT_TRUE(core->AttachVideoWindow());
    EXPECT_TRUE(graph->notify);
    EXPECT_EQ(graph->sink, host->VideoSink());
    EXPECT_EQ(graph->style, kVideoStyleChild);
    // One position call covering the whole 640 x 480 host.
    EXPECT_EQ(graph->Count("SetWindowPosition:0:0:640:480"), 1);
    ASSERT_TRUE(core->SetDvdOptions());
    // Only the last three calls are compared: SetDvdOptions must end with these three options in
    // this order, whatever came before them.
    const std::vector<std::string> options(graph->calls.end() - 3, graph->calls.end());
    EXPECT_EQ(options, (std::vector<std::string>{"SetOption:1:0", "SetOption:2:1", "SetOption:3:1"}));
}

// One operation from one state: result, state afterwards and the navigator calls made.
struct OperationCase {
    // Shown by SCOPED_TRACE so a failure names its case.
    const char* name;
    // Written straight into m_state after opening, so no call is needed to reach it.
    int32_t state;
    bool stillOn;
    bool inMenu;
    // Bool-returning operations are cast to int so every case fits one signature.
    std::function<int(CDvdMpcCore&)> op;
    int result;
    int32_t stateAfter;
    // The navigator calls the operation must make, compared whole and in order; empty means none.
    std::vector<std::string> calls;
};

TEST_F(CoreFixture, OperationsFollowTheStateRules) {
    using C = CDvdMpcCore;
    // Play from loaded runs the graph, unpauses and plays forwards; from paused it plays forwards
    // before unpausing; a still needs only StillOff. ShowMenu while in a menu resumes instead, and
    // from loaded fails with no call. Stop clears events and notification even when closed. Packed
    // times read lowest byte first: 0x00150201 is hours 1, minutes 2, seconds 0x15 = 21, frames 0,
    // giving PlayAtTime:1:2:21; the last field is 4 with wait set and 1 without.
    const std::vector<OperationCase> cases = {
        {"Play closed",
         MLS_CLOSED,
         false,
         false,
         [](C& c) { return c.Play(); },
         kvc::playback::kFail,
         MLS_CLOSED,
         {}},
        {"Play loaded",
         MLS_LOADED,
         false,
         false,
         [](C& c) { return c.Play(); },
         kvc::playback::kOk,
         MLS_PLAYING,
         {"Run", "Pause:0", "PlayForwards"}},
        {"Play playing still",
         MLS_PLAYING,
         true,
         false,
         [](C& c) { return c.Play(); },
         kvc::playback::kOk,
         MLS_PLAYING,
         {"StillOff"}},
        {"Play playing",
         MLS_PLAYING,
         false,
         false,
         [](C& c) { return c.Play(); },
         kvc::playback::kOk,
         MLS_PLAYING,
         {}},
        {"Play paused",
         MLS_PAUSED,
         false,
         false,
         [](C& c) { return c.Play(); },
         kvc::playback::kOk,
         MLS_PLAYING,
         {"PlayForwards", "Pause:0"}},
        {"Pause playing",
         MLS_PLAYING,
         false,
         false,
         [](C& c) { return int(c.Pause()); },
         1,
         MLS_PAUSED,
         {"Pause:1"}},
        {"Pause paused", MLS_PAUSED, false, false, [](C& c) { return int(c.Pause()); }, 0, MLS_PAUSED, {}},
        {"Title closed",
         MLS_CLOSED,
         false,
         false,
         [](C& c) { return int(c.PlayTitle(2)); },
         0,
         MLS_CLOSED,
         {}},
        {"Title loaded",
         MLS_LOADED,
         false,
         false,
         [](C& c) { return int(c.PlayTitle(2)); },
         1,
         MLS_PLAYING,
         {"Run", "Pause:0", "PlayChapterInTitle:2:1"}},
        {"Title still",
         MLS_PLAYING,
         true,
         false,
         [](C& c) { return int(c.PlayTitle(3)); },
         1,
         MLS_PLAYING,
         {"StillOff", "PlayChapterInTitle:3:1"}},
        {"Title paused",
         MLS_PAUSED,
         false,
         false,
         [](C& c) { return int(c.PlayTitle(1)); },
         1,
         MLS_PLAYING,
         {"Pause:0", "PlayChapterInTitle:1:1"}},
        {"Chapter",
         MLS_PLAYING,
         false,
         false,
         [](C& c) { return int(c.PlayChapter(2)); },
         1,
         MLS_PLAYING,
         {"PlayChapter:2"}},
        {"Next",
         MLS_PAUSED,
         false,
         false,
         [](C& c) { return int(c.NextChapter()); },
         1,
         MLS_PLAYING,
         {"Pause:0", "PlayNextChapter"}},
        {"Prev closed",
         MLS_CLOSED,
         false,
         false,
         [](C& c) { return int(c.PrevChapter()); },
         0,
         MLS_CLOSED,
         {}},
        {"Time wait",
         MLS_PLAYING,
         false,
         false,
         [](C& c) { return int(c.PlayTime(0x00150201, true)); },
         1,
         MLS_PLAYING,
         {"PlayAtTime:1:2:21:4"}},
        {"Time flush",
         MLS_LOADED,
         false,
         false,
         [](C& c) { return int(c.PlayTime(0x00000100, false)); },
         1,
         MLS_PLAYING,
         {"Run", "Pause:0", "PlayAtTime:0:1:0:1"}},
        {"Menu closed", MLS_CLOSED, false, false, [](C& c) { return int(c.ShowMenu(3)); }, 0, MLS_CLOSED, {}},
        {"Menu loaded", MLS_LOADED, false, false, [](C& c) { return int(c.ShowMenu(3)); }, 0, MLS_LOADED, {}},
        {"Menu playing",
         MLS_PLAYING,
         false,
         false,
         [](C& c) { return int(c.ShowMenu(3)); },
         1,
         MLS_PLAYING,
         {"ShowMenu:3"}},
        {"Menu paused",
         MLS_PAUSED,
         false,
         false,
         [](C& c) { return int(c.ShowMenu(7)); },
         1,
         MLS_PLAYING,
         {"ShowMenu:7"}},
        {"Menu while in menu",
         MLS_PLAYING,
         false,
         true,
         [](C& c) { return int(c.ShowMenu(2)); },
         1,
         MLS_PLAYING,
         {"Resume"}},
        {"Stop closed",
         MLS_CLOSED,
         false,
         false,
         [](C& c) { return int(c.Stop()); },
         0,
         MLS_CLOSED,
         {"ClearEvents", "SetNotify:off"}},
        {"Stop paused",
         MLS_PAUSED,
         false,
         false,
         [](C& c) { return int(c.Stop()); },
         1,
         MLS_LOADED,
         {"ClearEvents", "SetNotify:off", "Pause:0", "SetOption:1:1", "Stop", "SetOption:1:0"}},
    };
    for (const OperationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is rebuilt around a fresh FakeGraph for each case, so recorded calls and
        // core state from the previous case cannot leak in.
        TearDown();
        graph = std::make_shared<FakeGraph>();
        SetUp();
        Open();
        // State and flags are forced after Open, so each case starts exactly from its own row.
        core->m_state = c.state;
        // Clearing the pending show keeps the first-Play window show out of every case.
        core->m_bShowPending = 0;
        core->m_bStillOn = c.stillOn;
        core->m_bInMenu = c.inMenu;
        EXPECT_EQ(c.op(*core), c.result);
        EXPECT_EQ(core->m_state, c.stateAfter);
        // Exact equality: an extra, missing or reordered navigator call fails the case.
        EXPECT_EQ(graph->calls, c.calls);
    }
}

TEST_F(CoreFixture, StateSideEffectsOfStillsAndMenus) {
    Open();
    // The host stays hidden until playback starts.
    EXPECT_FALSE(host->isVisible());
    EXPECT_EQ(core->Play(), kvc::playback::kOk); // the first Play shows the host window
    EXPECT_TRUE(host->isVisible());
    EXPECT_EQ(core->m_bShowPending, 0);
    core->m_state = MLS_PLAYING;
    core->m_bStillOn = 1;
    // With the still release refused, Play passes the failure on instead of carrying on to play.
    graph->stillOffResult = kvc::playback::kFail;
    EXPECT_EQ(core->Play(), kvc::playback::kFail);
    EXPECT_EQ(core->m_bStillOn, 1); // a refused still-off keeps the flag
    graph->stillOffResult = kvc::playback::kOk;
    EXPECT_EQ(core->Play(), kvc::playback::kOk);
    EXPECT_EQ(core->m_bStillOn, 0);

    // The first ShowMenu marks the core as in a menu; the second, seeing that flag, clears it.
    EXPECT_TRUE(core->ShowMenu(3));
    EXPECT_EQ(core->m_bInMenu, 1);
    EXPECT_TRUE(core->ShowMenu(5)); // resumes instead of showing another menu
    EXPECT_EQ(core->m_bInMenu, 0);
    EXPECT_EQ(graph->Count("ShowMenu:5"), 0);

    // Two subpicture entries, so the stream count read after enabling must be 2.
    graph->subpictures = {{{'e', 'n', 0}}, {{'f', 'r', 0}}};
    core->EnableSubpicture(true);
    EXPECT_EQ(graph->Count("SetSubpictureState:1"), 1);
    EXPECT_EQ(core->m_ulNumSubpicture, 2u);
    EXPECT_EQ(core->m_bSubpictureDisabled, 1u); // re-read from the navigator afterwards
}

TEST_F(CoreFixture, RefusedTitleJumpsReportProhibited) {
    Open();
    core->m_state = MLS_PLAYING;
    // One inhibited result makes both title and chapter jumps fail, each reporting OnProhibited to
    // the screen once.
    graph->playTitleResult = kvc::playback::kOperationInhibited;
    EXPECT_FALSE(core->PlayTitle(2));
    EXPECT_FALSE(core->PlayChapter(2));
    EXPECT_EQ(screen.CountCalls("OnProhibited"), 2);
    graph->playTitleResult = kvc::playback::kInvalidArg; // other failures are only false
    EXPECT_FALSE(core->PlayTitle(9));
    EXPECT_EQ(screen.CountCalls("OnProhibited"), 2);
}

TEST_F(CoreFixture, PlayTimeAndStopLogTheirLines) {
    Open();
    // Capture starts after Open, so only the lines of the calls below are compared.
    LogCapture log;
    core->m_state = MLS_PLAYING;
    EXPECT_TRUE(core->PlayTime(0x00150201, true)); // 1:02:21, 0 frames
    // The same fake result also refuses PlayTime, which then logs its time line followed by a fail
    // line.
    graph->playTitleResult = kvc::playback::kFail;
    EXPECT_FALSE(core->PlayTime(0x00150201, false));
    EXPECT_TRUE(core->Stop());
    // Times print without zero padding, 1:2:21 for the packed 0x00150201, each PlayTime logs the
    // time before its outcome, and Stop adds one line.
    const QStringList expected = {
        "CDvdMpcCore::PlayTime() hh:mm:ss 1:2:21\n", "CDvdMpcCore::PlayTime() successful\n",
        "CDvdMpcCore::PlayTime() hh:mm:ss 1:2:21\n", "CDvdMpcCore::PlayTime() fail\n", "Stop m_pIME:0\n"};
    EXPECT_EQ(log.Lines(), expected);
}

TEST_F(CoreFixture, VolumeAndLanguageNames) {
    Open();
    LogCapture log;
    struct VolumeCase {
        int v;
        int32_t hundredthsDb;
    };
    // The three cases fit (v - 100) * 100 hundredths of a decibel: 50 gives -5000 and 0 gives
    // -10000.
    for (const VolumeCase& c : {VolumeCase{100, 0}, VolumeCase{50, -5000}, VolumeCase{0, -10000}}) {
        core->SetVolume(c.v);
        EXPECT_EQ(graph->volume, c.hundredthsDb) << c.v;
    }
    // Index 1 is the line for 50 only if the first SetVolume logged exactly one line.
    EXPECT_EQ(log.Lines().value(1), QStringLiteral("set audio volume :50\n"));

    graph->audio = {{{'e', 'n', 0}}, {{'f', 'r', 0}}, {{0, 0, 0}}, {{'q', 'q', 0}}};
    graph->subpictures = {{{'d', 'e', 0}}};
    struct LanguageCase {
        bool audio;
        uint32_t stream;
        bool ok;
        const char* text;
    };
    // Known codes give English names; a zero or unknown code succeeds with an empty name; a stream
    // past the list fails and writes a single space.
    const LanguageCase cases[] = {
        {true, 0, true, "English"}, {true, 1, true, "French"},  {true, 2, true, ""},    {true, 3, true, ""},
        {true, 7, false, " "},      {false, 0, true, "German"}, {false, 1, false, " "},
    };
    for (const LanguageCase& c : cases) {
        // Starting from "old" proves each path overwrites the text, the failing ones included.
        QString text = QStringLiteral("old");
        const bool ok =
            c.audio ? core->GetAudioLanguage(c.stream, text) : core->GetSubpictureLanguage(c.stream, text);
        EXPECT_EQ(ok, c.ok) << c.stream;
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.stream;
    }
}

TEST_F(CoreFixture, FitLetterboxesAndPillarboxesWithEqualBands) {
    struct Case {
        uint32_t ax, ay;
        int32_t w, h;
        kvc::playback::Rect expected;
    };
    // 16:9 in 640 x 480: height 640 * 9 / 16 = 360, top (480 - 360) / 2 = 60. 4:3 in 1280 x 480:
    // width 480 * 4 / 3 = 640, left (1280 - 640) / 2 = 320. With 641 x 481 the values 360.56 and
    // 60.5 both truncate.
    const Case cases[] = {
        {16, 9, 640, 480, {0, 60, 640, 360}},  // 16:9 in 4:3: equal bands above and below
        {4, 3, 640, 480, {0, 0, 640, 480}},    // exact fit
        {4, 3, 1280, 480, {320, 0, 640, 480}}, // wider host: bands left and right
        {16, 9, 641, 481, {0, 60, 641, 360}},  // odd sizes truncate
        {0, 0, 640, 480, {0, 0, 640, 480}},    // aspect not known yet: fill
    };
    for (const Case& c : cases) {
        const kvc::playback::Rect r = FitPicture(c.ax, c.ay, c.w, c.h);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.width, c.expected.width);
        EXPECT_EQ(r.height, c.expected.height);
        // Only this case leaves an even 120 rows to split; the odd case's 481 - 360 = 121 cannot
        // give equal bands.
        if (c.ax == 16 && c.w == 640) {
            EXPECT_EQ(r.top, c.h - r.top - r.height); // the two bands are equal
        }
    }
    Open();
    // The core's own fit of a 16:9 picture into the 640 x 480 host must land on the same rectangle
    // FitPicture gives.
    core->m_ulAspectX = 16;
    core->m_ulAspectY = 9;
    core->FitVideoWindow();
    EXPECT_EQ(graph->dest.top, 60);
    EXPECT_EQ(graph->dest.height, 360);
}

TEST_F(CoreFixture, TheHostPaintsThePictureInsideItsBands) {
    Open();
    core->m_ulAspectX = 16;
    core->m_ulAspectY = 9;
    core->FitVideoWindow();
    // A white picture (Y 235) presented into the fitted destination.
    std::vector<uint8_t> yuv(720 * 480 * 3 / 2, 128);
    std::fill(yuv.begin(), yuv.begin() + 720 * 480, 235);
    kvc::playback::VideoPicture picture;
    picture.width = 720;
    picture.height = 480;
    picture.aspectX = 16;
    picture.aspectY = 9;
    picture.pixels = yuv.data();
    // The whole 720 x 480 source goes into the fitted destination 0, 60, 640, 360.
    host->VideoSink()->PresentPicture(picture, {0, 0, 720, 480}, graph->dest);
    EXPECT_EQ(host->PictureRect(), QRect(0, 60, 640, 360));
    const QImage shot = host->grab().toImage();
    // Rows 30 and 450 lie in the bands, above 60 and below 60 + 360 = 420.
    for (const QPoint p : {QPoint(320, 30), QPoint(320, 450)}) {
        EXPECT_EQ(shot.pixelColor(p), QColor(Qt::black)) << p.y();
    }
    EXPECT_GT(shot.pixelColor(320, 240).lightness(), 230);
    // Row 62 is just inside the top edge, so the picture starts where its rectangle does.
    EXPECT_GT(shot.pixelColor(320, 62).lightness(), 230);
    EXPECT_EQ(host->PresentedCount(), 1u);
}

// ------------------------------------------------------------------ events ---

TEST_F(CoreFixture, EventsUpdateFieldsAndReachTheScreen) {
    Open();
    using E = kvc::playback::NavEventCode;
    // Events are queued up front and delivered together by one Deliver, in queue order.
    graph->Queue(E::kChapterStart, 2);
    graph->Queue(E::kAudioStreamChange, 1);
    graph->Queue(E::kSubpictureStreamChange, 0);
    graph->Queue(E::kAngleChange, 1);
    graph->Queue(E::kButtonChange, 2);
    graph->Queue(E::kValidUopsChange, 0);
    graph->Queue(E::kStillOn, 0); // no buttons: the flag stays off
    graph->Queue(E::kPlaybackRateChange, 20000);
    graph->Queue(E::kAnglesAvailable, 1);
    graph->Queue(E::kCurrentHmsfTime, 0x00030201);
    graph->Queue(E::kCmdEnd, 1);       // ignored
    graph->Queue(E::kPlaybackStopped); // ignored
    // Expected to make the core start title 1 itself, seen as the PlayTitle:1:0 graph call.
    graph->Queue(E::kNoFirstPlayPgc);
    // A subpicture stream other than 0, so the change to 0 shows in the field.
    core->m_ulCurSubpicture = 5;
    Deliver();
    // Screen calls keep queue order; the still, command-end, stopped and first-play events add
    // none, and the stream and button changes carry no number.
    EXPECT_EQ(screen.calls,
              (std::vector<std::string>{"OnChapterStart:2", "OnAudioChange", "OnSubpictureChange",
                                        "OnAngleChange", "OnButtonChange", "OnValidUopsChange",
                                        "OnRateChange:20000", "OnAnglesAvailable", "OnTimeChanged"}));
    // Chapter and audio take the event values, and the subpicture field drops from 5 to 0.
    EXPECT_EQ(core->m_ulCurChapter, 2u);
    EXPECT_EQ(core->m_ulCurAudio, 1u);
    EXPECT_EQ(core->m_ulCurSubpicture, 0u);
    EXPECT_EQ(core->m_bStillOn, 0);
    EXPECT_EQ(core->m_tcCurTime, 0x00030201u);
    EXPECT_EQ(graph->Count("PlayTitle:1:0"), 1);
    // 13 events queued, 13 taken and 13 freed: ignored events are released too.
    EXPECT_EQ(graph->taken, 13);
    EXPECT_EQ(graph->freed, 13);

    graph->Queue(E::kStillOn, 1);
    Deliver();
    // A still with one button raises the flag, and a still-off lowers it.
    EXPECT_EQ(core->m_bStillOn, 1);
    graph->Queue(E::kStillOff);
    Deliver();
    EXPECT_EQ(core->m_bStillOn, 0);
}

TEST_F(CoreFixture, DomainChangesOutsideAndInsideRecordMode) {
    Open();
    LogCapture log;
    using E = kvc::playback::NavEventCode;
    struct Case {
        int64_t domain;
        int inMenuBefore;
        int inMenuAfter;
    };
    // Domains 2 and 3 set the menu flag and 1, 4 and 5 clear it, each starting from the opposite
    // value; 9 ends at 1 from 1.
    const Case cases[] = {{1, 1, 0}, {2, 0, 1}, {3, 0, 1}, {4, 1, 0}, {5, 1, 0}, {9, 1, 1}};
    for (const Case& c : cases) {
        core->m_bInMenu = c.inMenuBefore;
        graph->Queue(E::kDomainChange, c.domain);
        Deliver();
        EXPECT_EQ(core->m_ulCurDomain, static_cast<uint32_t>(c.domain));
        EXPECT_EQ(core->m_bInMenu, c.inMenuAfter) << c.domain;
    }
    // Outside record mode: the title domain refreshes the title and both callbacks run.
    EXPECT_EQ(screen.CountCalls("OnTitleChange:1"), 1);
    EXPECT_EQ(screen.CountCalls("OnDomainChange:4"), 1);
    EXPECT_EQ(screen.CountCalls("OnDomainChange:9"), 1);
    // The title domain was entered once, so the title details are read once.
    EXPECT_EQ(graph->Count("GetTotalTitleTime"), 1);
    EXPECT_EQ(core->m_tcTitleLength, graph->titleLength.Pack());
    EXPECT_EQ(core->m_ulNumTitles, 3u);
    EXPECT_EQ(core->m_ulNumChapters, 3u);
    EXPECT_EQ(core->m_ulSourceWidth, 720u);
    // The fake's title length 0:2:30:0 and title 1 appear together in one refresh log line.
    EXPECT_EQ(log.Count("RefreshTitleInfo, Get title length:0:2:30:0, curTitleId:1"), 1);

    // In record mode the title domain neither refreshes nor calls back, but a real title
    // change still refreshes the video attributes and calls OnTitleChange.
    screen.calls.clear();
    graph->calls.clear();
    // Record mode is set after the first pass, so only the events below run under it.
    SetClockMode(VCM_RECORD);
    // A new width the refresh must pick up, telling a refresh apart from the old 720.
    graph->video.sourceWidth = 704;
    graph->Queue(E::kDomainChange, 4);
    graph->Queue(E::kTitleChange, 2);
    Deliver();
    // The domain change calls nothing, while the title change still calls back.
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"OnTitleChange:2"}));
    EXPECT_EQ(graph->Count("GetTotalTitleTime"), 0);
    EXPECT_EQ(graph->Count("GetCurrentVideoAttributes"), 1);
    EXPECT_EQ(core->m_ulSourceWidth, 704u);
    EXPECT_EQ(log.Count("We are in record mode, don't catch title detail info.\n"), 1);
    EXPECT_EQ(log.Count("we are in record mode so don't"), 0); // those lines are for a missing clock
}

TEST_F(CoreFixture, WithoutAClockDomainEventsCountAsRecordModeAndSayWhy) {
    Open();
    LogCapture log;
    // The graph keeps the clock alive; the core forgets it as CloseMedia does.
    auto keep = core->Clock();
    // CloseMedia drops the clock; reattaching both graph interfaces lets events reach the core
    // with no clock present.
    core->CloseMedia();
    core->m_pIME = graph;
    core->m_pDvdInfo = graph;
    graph->Queue(kvc::playback::NavEventCode::kDomainChange, 4);
    Deliver();
    // No screen callback at all, and each skipped step logs its own reason.
    EXPECT_TRUE(screen.calls.empty());
    EXPECT_EQ(log.Count("EC_DVD_DOMAIN_CHANGE, we are in record mode so don't run RefreshTitleInfo\n"), 1);
    EXPECT_EQ(log.Count("EC_DVD_DOMAIN_CHANGE, we are in record mode so don't call domain callback\n"), 1);
}

TEST_F(CoreFixture, TheSameTitleTwiceIsRefreshedOnce) {
    Open();
    LogCapture log;
    graph->Queue(kvc::playback::NavEventCode::kTitleChange, 2);
    graph->Queue(kvc::playback::NavEventCode::kTitleChange, 2);
    Deliver();
    // The repeat is skipped entirely: one callback, one length read and one log line saying why.
    EXPECT_EQ(screen.CountCalls("OnTitleChange:2"), 1);
    EXPECT_EQ(graph->Count("GetTotalTitleTime"), 1);
    EXPECT_EQ(log.Count("We have already get this title 2 info so break\n"), 1);
}

TEST_F(CoreFixture, DiscErrorsAndWarnings) {
    struct Case {
        kvc::playback::NavEventCode code;
        int64_t value;
        const char* textStart; // null: no box
        const char* title;
        bool stops;
        // Whether the DiscErrorStop message is posted to the screen.
        bool posts117;
    };
    using E = kvc::playback::NavEventCode;
    // Errors 1, 3, 4, 5, 7 and 8 show a box and stop the graph, and only 4 also posts
    // DiscErrorStop; errors 2 and 12 and warning 2 show nothing; warnings 4, 5 and 6 show a box
    // without stopping.
    const Case cases[] = {
        {E::kError, 1, "An unexpected error (possibly incorrectly authored content)\nwas", "Error", true,
         false},
        {E::kError, 3, "This DVD-Video disc is incorrectly authored for DVD-Video version 1.0.", "Error",
         true, false},
        {E::kError, 4, "This DVD-Video disc cannot be played, because it is not\nauthored", "Error", true,
         true},
        {E::kError, 5, "Player parental level is set lower", "Error", true, false},
        {E::kError, 7, "No DVD-Video disc can be played on this system, because \nthe", "Error", true, false},
        {E::kError, 8, "This DVD-Video disc cannot be played on this system, because it is\n", "Error", true,
         false},
        {E::kError, 2, nullptr, nullptr, false, false},
        {E::kError, 12, nullptr, nullptr, false, false},
        {E::kWarning, 4, "A file on the DVD disc could not be opened.", "Warning", false, false},
        {E::kWarning, 5, "Could not move to a different part of a file", "Warning", false, false},
        {E::kWarning, 6, "Could not read part of a file on the DVD disc.", "Warning", false, false},
        {E::kWarning, 2, nullptr, nullptr, false, false},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // One Open serves every case, so every record is cleared before each event.
        notices.clear();
        screen.calls.clear();
        screen.messages.clear();
        graph->calls.clear();
        graph->Queue(c.code, c.value);
        Deliver();
        if (c.textStart) {
            ASSERT_EQ(notices.size(), 1u);
            // Only the start of each text is compared.
            EXPECT_TRUE(notices[0].text.startsWith(QString::fromUtf8(c.textStart)))
                << notices[0].text.toStdString();
            EXPECT_EQ(notices[0].title, QString::fromUtf8(c.title));
            EXPECT_EQ(notices[0].icon, kvc::NoticeInformation);
        } else {
            EXPECT_TRUE(notices.empty());
        }
        EXPECT_EQ(graph->Count("Stop"), c.stops ? 1 : 0);
        EXPECT_EQ(screen.CountMessages(kvc::msg::DiscErrorStop), c.posts117 ? 1 : 0);
        // The screen hears every error and warning, including those that show no box.
        EXPECT_EQ(screen.CountCalls(c.code == E::kError ? "OnDvdError" : "OnDvdWarning"), 1);
    }
}

TEST_F(CoreFixture, ParentalLevelChangeIsAcceptedOnlyOnYes) {
    Open();
    for (int answer : {kvc::AnswerYes, kvc::AnswerNo}) {
        notices.clear();
        graph->calls.clear();
        // The answer the notice must return for this pass.
        noticeAnswer = answer;
        graph->Queue(kvc::playback::NavEventCode::kParentalLevelChange, 6);
        Deliver();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].text, QStringLiteral("Accept Parental Level Change Request to level 6?"));
        EXPECT_EQ(notices[0].title, QStringLiteral("Accept Change?"));
        EXPECT_EQ(notices[0].buttons, kvc::NoticeYesNo);
        // The reply is the only navigator call: 1 for yes, 0 for no.
        EXPECT_EQ(graph->calls, (std::vector<std::string>{answer == kvc::AnswerYes ? "AcceptParental:1"
                                                                                   : "AcceptParental:0"}));
    }
}

TEST_F(CoreFixture, NotificationsArriveAsMessagesAndNoneAfterStop) {
    Open();
    core->m_state = MLS_PLAYING;
    graph->Queue(kvc::playback::NavEventCode::kChapterStart, 2);
    ASSERT_TRUE(graph->notify);
    graph->notify(); // as the graph does from its own thread
    // The chapter callback is expected once posted events are processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(screen.CountCalls("OnChapterStart:2"), 1);

    // Events queued before the stop, and a notice posted before it, deliver nothing.
    graph->Queue(kvc::playback::NavEventCode::kChapterStart, 3);
    graph->notify();
    // Stop comes between the posted notice and its processing.
    EXPECT_TRUE(core->Stop());
    QCoreApplication::processEvents();
    // Neither the posted notice nor a direct drain may deliver the chapter queued before the stop;
    // the stop also drops m_pIME.
    core->HandleGraphEvents();
    EXPECT_EQ(screen.CountCalls("OnChapterStart:3"), 0);
    EXPECT_EQ(core->m_pIME, nullptr);
}

TEST_F(CoreFixture, AScreenStoppingInsideACallbackEndsTheDrain) {
    Open();
    core->m_state = MLS_PLAYING;
    struct StoppingScreen : TestScreen {
        CDvdMpcCore* core = nullptr;
        void OnDvdError() override {
            TestScreen::OnDvdError();
            core->Stop();
        }
    } stopping;
    stopping.core = core.get();
    // The core reports to the stopping screen instead of the fixture's.
    core->m_pCallback = &stopping;
    // Error 2 shows no box and does not stop the graph itself, so only the screen's own Stop can
    // end the drain before the chapter event.
    graph->Queue(kvc::playback::NavEventCode::kError, 2);
    graph->Queue(kvc::playback::NavEventCode::kChapterStart, 2);
    Deliver();
    EXPECT_EQ(stopping.calls, (std::vector<std::string>{"OnDvdError"}));
}

// ------------------------------------------------------------------ host window ---

TEST_F(CoreFixture, HostWindowInputReachesTheNavigatorAndTheScreen) {
    Open();
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    core->FitVideoWindow(); // 4:3 into 640 x 480: the picture fills the host
    struct KeyCase {
        Qt::Key key;
        const char* call;
    };
    // Return and Enter both activate; each arrow sends SelectRelativeButton with its own number.
    const KeyCase keys[] = {
        {Qt::Key_Return, "ActivateButton"},        {Qt::Key_Enter, "ActivateButton"},
        {Qt::Key_Left, "SelectRelativeButton:1"},  {Qt::Key_Up, "SelectRelativeButton:3"},
        {Qt::Key_Right, "SelectRelativeButton:2"}, {Qt::Key_Down, "SelectRelativeButton:4"}};
    for (const KeyCase& k : keys) {
        graph->calls.clear();
        QTest::keyRelease(host.get(), k.key);
        EXPECT_EQ(graph->calls, (std::vector<std::string>{k.call})) << k.call;
    }
    graph->calls.clear();
    // A key with no mapping makes no navigator call.
    QTest::keyRelease(host.get(), Qt::Key_A);
    EXPECT_TRUE(graph->calls.empty());

    // Host pixels map to source pixels: (320, 240) of 640 x 480 is (360, 240) of 720 x 480.
    QTest::mouseMove(host.get(), QPoint(320, 240));
    // Moving over a point selects there, and clicking activates at the same mapped point.
    EXPECT_EQ(graph->Count("SelectAtPosition:360:240"), 1);
    QTest::mouseClick(host.get(), Qt::LeftButton, {}, QPoint(320, 240));
    EXPECT_EQ(graph->Count("ActivateAtPosition:360:240"), 1);
    // A right press goes to the screen as a context menu, not to the navigator.
    QTest::mousePress(host.get(), Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(screen.CountCalls("OnContextMenu"), 1);

    host->close();
    EXPECT_EQ(screen.CountCalls("OnVideoWindowClose"), 1);
    EXPECT_TRUE(host->isVisible()); // the screen decides; the window stays

    graph->calls.clear();
    core->m_ulAspectX = 16;
    core->m_ulAspectY = 9;
    host->resize(800, 400);
    EXPECT_EQ(graph->Count("SetWindowPosition:0:0:800:400"), 1);
    EXPECT_EQ(graph->dest.top, 0); // a resize does not refit
}

TEST_F(CoreFixture, DestroyingTheHostFirstStopsNotifications) {
    Open();
    // Destroying the host before the core must withdraw the graph's notification callback.
    host.reset();
    EXPECT_FALSE(graph->notify);
    // Clears the core's pointer to the destroyed host before teardown.
    core->m_hVideoWnd = nullptr;
}

} // namespace

#include "CoreDiscPlayer.h"
#include "PlayerLink.h"
#include "SharedFlags.h"

namespace {

TEST_F(CoreFixture, TheEngineReadsTheLiveCoreThroughItsLink) {
    Open();
    // While a core lives it is reachable through the engine's player link.
    kvc::engine::PlayerLink* link = kvc::engine::CurrentPlayerLink();
    ASSERT_NE(link, nullptr);
    core->m_ulCurTitle = 3;
    core->m_ulCurDomain = 4;
    // RefreshTitleInfo fills the width and aspect the link reports from the fake's video
    // attributes.
    core->RefreshTitleInfo(3);
    EXPECT_EQ(link->CurrentTitle(), 3u);
    EXPECT_EQ(link->CurrentDomain(), 4u);
    EXPECT_EQ(link->SourceWidth(), 720u);
    EXPECT_EQ(link->AspectX(), 4u);
    g_bFastForwarding = 1;
    EXPECT_TRUE(link->FastForwarding());
    g_bFastForwarding = 0;
    // Record mode leaves the clock unsynchronised until a frame sync at its current virtual time.
    link->SetClockMode(VCM_RECORD);
    EXPECT_EQ(core->Clock()->GetMode(), VCM_RECORD);
    EXPECT_TRUE(core->Clock()->Unsynchronised());
    link->SyncToFrame(0, core->Clock()->VirtualTime());
    EXPECT_FALSE(core->Clock()->Unsynchronised());
    EXPECT_EQ(link->GetClockMode(), VCM_RECORD);
    core->m_tcCurTime = 0x00020100;
    core->m_tcTitleLength = 0x00003001;
    core->m_rcCrop = CropRect{8, 4, 704, 472};
    EXPECT_EQ(link->CurrentTime(), 0x00020100u);
    EXPECT_EQ(link->TitleLength(), 0x00003001u);
    EXPECT_EQ(link->Crop(), (CropRect{8, 4, 704, 472}));
    // The link's owner is the screen the fixture built the core with.
    EXPECT_EQ(link->Owner(), &screen);
    core->m_state = MLS_PAUSED;
    EXPECT_TRUE(link->Paused());
    // Play through the link acts on the core, moving it from paused to playing.
    link->Play();
    EXPECT_EQ(core->m_state, MLS_PLAYING);
    EXPECT_FALSE(link->Paused());
    // Destroying the core withdraws the link.
    core.reset();
    EXPECT_EQ(kvc::engine::CurrentPlayerLink(), nullptr);
}

// The batch driver's player: without a video host of its own a core still hears the graph, and
// while the player lives its core is the live one.
TEST_F(CoreFixture, ADiscPlayerWithoutAHostHearsTheGraphAndIsTheLiveCore) {
    // The fixture's core is dropped so the player's own core is the only live one.
    core.reset();
    struct Events : kvc::engine::DiscPlayerEvents {
        std::vector<std::string> calls;
        void OnTimeChanged() override { calls.push_back("time"); }
        void OnDomainChange(uint32_t domain) override { calls.push_back("domain:" + std::to_string(domain)); }
        void OnTitleChange(uint32_t title) override { calls.push_back("title:" + std::to_string(title)); }
    } events;
    kvc::player::CorePlayerPort players;
    {
        std::unique_ptr<kvc::engine::DiscPlayer> player = players.MakePlayer(events, &screen);
        EXPECT_EQ(kvc::engine::CurrentPlayerLink(), &player->Link());
        ASSERT_TRUE(player->Open(QStringLiteral("/discs/menu")));
        // Idle after opening, busy after Play.
        EXPECT_TRUE(player->Idle());
        player->Play();
        EXPECT_FALSE(player->Idle());
        graph->Queue(kvc::playback::NavEventCode::kCurrentHmsfTime, 0x00030201);
        ASSERT_TRUE(graph->notify);
        graph->notify(); // posted to the null host, as the graph does from its own thread
        QCoreApplication::processEvents();
        EXPECT_EQ(events.calls, (std::vector<std::string>{"time"}));
        EXPECT_EQ(player->Link().CurrentTime(), 0x00030201u);
        graph->stats.videoFramesPresented = 7;
        EXPECT_EQ(player->PicturesShown(), 7u) << "the graph's count of pictures drawn";
        player->SetCrop(CropRect{8, 4, 704, 472});
        // A crop set on the player is read back through its link.
        EXPECT_EQ(player->Link().Crop(), (CropRect{8, 4, 704, 472}));
    }
    // Leaving the scope destroys the player, which must clear both the link and g_pDvdCore.
    EXPECT_EQ(kvc::engine::CurrentPlayerLink(), nullptr);
    EXPECT_EQ(g_pDvdCore, nullptr);
}

} // namespace

#include <QAudioDevice>
#include <QMediaDevices>

namespace {

TEST(AudioOutput, UsesTheDeviceWhenThereIsOneAndTheNullSinkOtherwise) {
    App();
    // The switch forces the null sink whether or not a device exists.
    kvc::player::SetNullAudio(true);
    EXPECT_NE(std::dynamic_pointer_cast<kvc::playback::NullAudioSink>(kvc::player::CreateAudioOutput()),
              nullptr);
    kvc::player::SetNullAudio(false);
    auto sink = kvc::player::CreateAudioOutput();
    const bool hasDevice = !QMediaDevices::defaultAudioOutput().isNull();
    // Without the switch the sink is the null one exactly when there is no default output device.
    EXPECT_EQ(std::dynamic_pointer_cast<kvc::playback::NullAudioSink>(sink) == nullptr, hasDevice);
    // Whatever it is, it takes a second of sound from another thread without blocking.
    sink->Open(48000, 2);
    QCoreApplication::processEvents();
    // 4800 stereo frames per block, ten blocks: 48000 frames, one second at 48 kHz.
    std::vector<int16_t> block(4800 * 2, 1000);
    std::thread writer([&] {
        for (int i = 0; i < 10; ++i) {
            sink->Write(block.data(), 4800);
        }
    });
    writer.join();
    sink->SetVolume(-2000);
    sink->Flush();
    sink->Close();
    QCoreApplication::processEvents();
    sink.reset();
    // Runs pending deleteLater deletions now, so objects the sink left for deferred deletion go
    // before the test ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Null audio is switched back on for the tests after this one.
    kvc::player::SetNullAudio(true);
}

} // namespace

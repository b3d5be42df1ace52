/*
 * Tests the application controller CKVLarchwayAppDlg through injected ControllerServices.
 * FakeScreen stands in for each screen the controller makes, a fake calendar clock drives the
 * ready timeout, and notices are recorded instead of shown. The cases cover which screen the Start
 * Screen setting picks, the time a screen has to report ready, switching screens and saving the
 * choice, the orderly exit, activation, the update notice and the download page message. Each test
 * gets a temporary executable folder and default settings, and posted messages arrive only when
 * the test calls processEvents.
 */
#include "AppMessages.h"
#include "AppPaths.h"
#include "AppSettings.h"
#include "Controller.h"
#include "LogChannel.h"
#include "MessageBus.h"
#include "Notice.h"
#include "ScreenLink.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using kvc::ScreenKind;

// A screen that records what the controller does with it and talks back like a real one.
class FakeScreen : public QObject, public kvc::AppScreen {
public:
    // With signalsReady false, the test decides when, or whether, the screen reports ready.
    FakeScreen(ScreenKind kind, bool signalsReady) : link(kind) {
        if (signalsReady)
            link.SignalReady();
    }
    QObject* MessageTarget() override { return this; }
    void OpenSource(const QString& path) override { opened.push_back(path); }
    void BringToFront() override { ++broughtToFront; }
    // App messages go to the ScreenLink first; anything it does not handle goes on to QObject.
    bool event(QEvent* e) override {
        if (e->type() == kvc::AppMessageEvent::eventType() &&
            link.HandleMessage(static_cast<kvc::AppMessageEvent&>(*e)))
            return true;
        return QObject::event(e);
    }

    kvc::ScreenLink link;
    std::vector<QString> opened;
    int broughtToFront = 0;
};

class ControllerTest : public ::testing::Test {
protected:
    // Created once for the whole suite, with static argc and argv because QCoreApplication keeps
    // referring to them.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "ControllerTest";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    QTemporaryDir dir;
    std::vector<QString> notices;
    std::vector<ScreenKind> made;
    std::vector<FakeScreen*> screens;
    // Read by makeScreen at each creation, so a test can change it between screens.
    bool screensSignalReady = true;
    int captureBuffersReleased = 0;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        kvc::SetExecutableFolder(dir.path());
        kvc::SetLoggerTimeout(3000);
        // Records each notice's text and answers with SafeAnswer for its buttons.
        kvc::SetNoticeHandler([this](const QString& text, const QString&, int buttons, int) {
            notices.push_back(text);
            return kvc::SafeAnswer(buttons);
        });
        g_settings.RestoreDefaults();
    }
    void TearDown() override {
        kvc::StopLogger();
        kvc::SetNoticeHandler({});
        kvc::SetExecutableFolder({});
        g_settings.RestoreDefaults();
    }

    kvc::ControllerServices Services() {
        kvc::ControllerServices services = kvc::BasicControllerServices();
        services.makeScreen = [this](ScreenKind kind) -> std::unique_ptr<kvc::AppScreen> {
            made.push_back(kind);
            auto screen = std::make_unique<FakeScreen>(kind, screensSignalReady);
            screens.push_back(screen.get());
            return screen;
        };
        services.releaseCaptureBuffers = [this] { ++captureBuffersReleased; };
        services.readyWaitStepMs = 1;
        return services;
    }

    void WriteSettings(const QByteArray& text) {
        QFile f(dir.filePath("Settings.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Copies the logger executable into the folder as ZUZuv; the tests that check the log or the
    // logger's state install it first.
    void InstallLogger() {
        ASSERT_TRUE(QFile::copy(KVC_LOGGER_PATH, dir.filePath("ZUZuv")));
        QFile::setPermissions(dir.filePath("ZUZuv"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Returns an empty string when no log exists.
    QString LastLogLine() {
        QFile f(dir.filePath("Log/ZUZuv.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QStringList lines = QString::fromUtf8(f.readAll()).trimmed().split(u'\n');
        return lines.last().section(u' ', 2); // without the date and time
    }
};

// Only the setting 1 starts on the title list; 0, 2, -1 and a non-number all give the player.
TEST_F(ControllerTest, StartScreenSettingChoosesTheScreen) {
    const struct {
        const char* setting;
        ScreenKind expected;
    } cases[] = {
        {"1", ScreenKind::TitleList}, {"0", ScreenKind::Player}, {"2", ScreenKind::Player},
        {"-1", ScreenKind::Player},   {"x", ScreenKind::Player},
    };
    InstallLogger();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        made.clear();
        screens.clear();
        WriteSettings(QByteArray("[General Setting]\nStart Screen=") + c.setting + "\n");
        kvc::CKVLarchwayAppDlg controller(Services());
        ASSERT_TRUE(controller.Start());
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0], c.expected);
        // The screen learns the controller's number once it is up.
        QCoreApplication::processEvents();
        EXPECT_EQ(screens[0]->link.ControllerId(), controller.ThreadId());
        EXPECT_NE(controller.ThreadId(), 0);
    }
    EXPECT_TRUE(notices.empty());
}

TEST_F(ControllerTest, ScreenHasThreeWholeCalendarSecondsToReportReady) {
    // The clock reads whole seconds of a calendar that starts at `startAt` and moves a quarter
    // second per look; the screen reports ready once `readyAfter` seconds have passed.
    const struct {
        double startAt;
        double readyAfter;
        bool inTime;
    } cases[] = {
        {1000.0, 3.5, true},  // 1003.5: three whole seconds later
        {1000.4, 3.5, true},  // 1003.9
        {1000.6, 3.5, false}, // 1004.1: the fourth calendar second began
        {1000.0, 4.5, false}, {1000.0, 0.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.startAt << " + " << c.readyAfter);
        notices.clear();
        screensSignalReady = false;
        double now = c.startAt;
        kvc::ControllerServices services = Services();
        const size_t screensBefore = screens.size();
        // Each look may first let the screen report ready, then returns floor(now) and adds 0.25.
        // With start 1000.6 and 3.5, ready comes at 1004.1, whose whole second 1004 is four past
        // the first reading of 1000.
        services.calendarSeconds = [&] {
            // Only this case's screen, once it exists, may report ready.
            if (screens.size() > screensBefore && now - c.startAt >= c.readyAfter)
                screens.back()->link.SignalReady();
            const int64_t seconds = static_cast<int64_t>(std::floor(now));
            now += 0.25;
            return seconds;
        };
        // Wraps the suite's factory so that a readyAfter of 0 makes the screen ready the moment it
        // exists.
        services.makeScreen = [&, make = services.makeScreen](ScreenKind kind) {
            auto screen = make(kind);
            if (c.readyAfter == 0.0)
                screens.back()->link.SignalReady();
            return screen;
        };
        kvc::CKVLarchwayAppDlg controller(services);
        // A late screen leaves no current screen and raises the timeout notice once.
        EXPECT_EQ(controller.OpenScreen(), c.inTime);
        EXPECT_EQ(controller.CurrentScreen() != nullptr, c.inTime);
        EXPECT_EQ(notices,
                  c.inTime ? std::vector<QString>{} : std::vector<QString>{"Out of DIALOG_INIT_MAX_TIME"});
    }
}

// The clock moves a whole second per look and the screen never reports ready. So Start fails,
// ended is emitted once, the logger has stopped, and the log shows the setup failure before "[2]
// Abort Normal".
TEST_F(ControllerTest, ScreenThatNeverComesUpEndsTheStart) {
    InstallLogger();
    screensSignalReady = false;
    kvc::ControllerServices services = Services();
    int64_t now = 5000;
    services.calendarSeconds = [&] { return now++; };
    kvc::CKVLarchwayAppDlg controller(services);
    QSignalSpy ended(&controller, &kvc::CKVLarchwayAppDlg::ended);
    EXPECT_FALSE(controller.Start());
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(notices, std::vector<QString>{"Out of DIALOG_INIT_MAX_TIME"});
    EXPECT_FALSE(kvc::LoggerRunning());
    QFile f(dir.filePath("Log/ZUZuv.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    EXPECT_LT(log.indexOf("[1] Setup Dialog Failed!"), log.indexOf("[2] Abort Normal"));
}

// Starting on the title list, each switch makes the other kind and stores startScreen: title list
// to player (0), then back to the title list (1), then player (0) again.
TEST_F(ControllerTest, SwitchFlipsTheScreenAndTheSavedSetting) {
    WriteSettings("[General Setting]\nStart Screen=1\n");
    {
        kvc::CKVLarchwayAppDlg controller(Services());
        ASSERT_TRUE(controller.Start());
        QCoreApplication::processEvents();
        screens[0]->link.RequestSwitch();
        EXPECT_EQ(screens[0]->link.ControllerId(), 0); // forgotten after asking
        QCoreApplication::processEvents();
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(made[1], ScreenKind::Player);
        EXPECT_EQ(g_settings.startScreen, 0);
        QCoreApplication::processEvents();
        FakeScreen* player = screens[1];
        EXPECT_EQ(controller.CurrentScreen(), player);
        EXPECT_EQ(player->link.ControllerId(), controller.ThreadId());

        player->link.RequestSwitch();
        QCoreApplication::processEvents();
        ASSERT_EQ(made.size(), 3u);
        EXPECT_EQ(made[2], ScreenKind::TitleList);
        EXPECT_EQ(g_settings.startScreen, 1);
        QCoreApplication::processEvents();
        screens[2]->link.RequestSwitch();
        QCoreApplication::processEvents();
    } // the controller saves the settings as it goes
    // Defaults come first, so the reloaded value can only come from the saved file.
    g_settings.RestoreDefaults();
    LoadSettings();
    EXPECT_EQ(g_settings.startScreen, 0);
}

TEST_F(ControllerTest, SwitchToAScreenThatDoesNotComeUpKeepsTheOldOne) {
    kvc::ControllerServices services = Services();
    int64_t now = 0;
    services.calendarSeconds = [&] { return now++; };
    kvc::CKVLarchwayAppDlg controller(services);
    ASSERT_TRUE(controller.Start());
    QCoreApplication::processEvents();
    FakeScreen* player = screens[0];
    // Set after Start, so only the screen made for the switch stays silent.
    screensSignalReady = false;
    player->link.RequestSwitch();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(notices, std::vector<QString>{"Out of DIALOG_INIT_MAX_TIME"});
    EXPECT_EQ(controller.CurrentScreen(), player);
    EXPECT_EQ(g_settings.startScreen, 0);
    EXPECT_EQ(player->broughtToFront, 1);
    EXPECT_EQ(player->link.ControllerId(), controller.ThreadId()); // it can ask again
}

// A screen's end request ends the session: ended fires once, the capture buffers are released
// once, and the logger's last line is "[2] Abort Normal".
TEST_F(ControllerTest, OrderlyExitStopsTheLoggerLastAndReleasesTheBuffers) {
    InstallLogger();
    kvc::CKVLarchwayAppDlg controller(Services());
    QSignalSpy ended(&controller, &kvc::CKVLarchwayAppDlg::ended);
    ASSERT_TRUE(controller.Start());
    ASSERT_TRUE(kvc::LoggerRunning());
    QCoreApplication::processEvents();
    WriteLog(0, "working\n");
    screens[0]->link.RequestEnd();
    QCoreApplication::processEvents();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(captureBuffersReleased, 1);
    EXPECT_FALSE(kvc::LoggerRunning());
    EXPECT_EQ(LastLogLine(), "[2] Abort Normal");
}

TEST_F(ControllerTest, ScreenWithoutTheControllersNumberCannotEndTheApplication) {
    kvc::CKVLarchwayAppDlg controller(Services());
    QSignalSpy ended(&controller, &kvc::CKVLarchwayAppDlg::ended);
    ASSERT_TRUE(controller.Start());
    // The number has not arrived yet (it is posted): the request has nowhere to go.
    screens[0]->link.RequestEnd();
    QCoreApplication::processEvents();
    EXPECT_EQ(ended.count(), 0);
}

// An empty path only raises the screen, while a non-empty one is also opened; the start path and
// the second path are opened, and the screen is raised twice.
TEST_F(ControllerTest, ActivationRaisesTheScreenAndOpensThePath) {
    kvc::CKVLarchwayAppDlg controller(Services());
    ASSERT_TRUE(controller.Start("/discs/first"));
    controller.Activate({});
    controller.Activate("/discs/second");
    EXPECT_EQ(screens[0]->opened, (std::vector<QString>{"/discs/first", "/discs/second"}));
    EXPECT_EQ(screens[0]->broughtToFront, 2);
}

// createNotifier gets the controller as owner, the check starts only once a screen exists, and its
// queued answer reaches showNotifier after processEvents. stopUpdateCheck runs once, when the
// controller is destroyed.
TEST_F(ControllerTest, UpdateNoticeGoesToThePopUpAndTheCheckEndsWithTheController) {
    std::vector<QString> shown;
    int stops = 0;
    QObject* notifierOwner = nullptr;
    kvc::ControllerServices services = Services();
    services.createNotifier = [&](QObject* controller) { notifierOwner = controller; };
    services.showNotifier = [&](const QString& text) { shown.push_back(text); };
    services.startUpdateCheck = [&](QObject*, std::function<void(const QString&)> showNotice) {
        // A check that found a newer version answers later, on the controller's thread.
        EXPECT_FALSE(screens.empty()); // it starts once the screen is up
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [showNotice] { showNotice("newer"); }, Qt::QueuedConnection);
    };
    services.stopUpdateCheck = [&] { ++stops; };
    {
        kvc::CKVLarchwayAppDlg controller(services);
        ASSERT_TRUE(controller.Start());
        EXPECT_EQ(notifierOwner, &controller);
        EXPECT_TRUE(shown.empty());
        QCoreApplication::processEvents();
        EXPECT_EQ(shown, std::vector<QString>{"newer"});
        EXPECT_EQ(stops, 0);
    }
    EXPECT_EQ(stops, 1);
}

// While downloadPage returns an empty page, the message opens nothing; once it returns an address,
// the next message opens it exactly once.
TEST_F(ControllerTest, PopUpClickOpensTheDownloadPage) {
    std::vector<QString> opened;
    kvc::ControllerServices services = Services();
    services.openAddress = [&](const QString& address) { opened.push_back(address); };
    QString page;
    services.downloadPage = [&] { return page; };
    kvc::CKVLarchwayAppDlg controller(services);
    kvc::SendAppMessage(&controller, kvc::msg::OpenDownloadPage);
    page = "https://example.org/download/";
    kvc::SendAppMessage(&controller, kvc::msg::OpenDownloadPage);
    EXPECT_EQ(opened, std::vector<QString>{"https://example.org/download/"});
}

} // namespace

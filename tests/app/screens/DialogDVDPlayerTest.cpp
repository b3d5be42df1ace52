// The player screen on the authored menu disc (offscreen, silent audio): the menu and its
// buttons, the commands each state allows, the fast forward, recording to the end of a title,
// the crop dialog, the drive menu and drops, bad sources, and a long run of random presses.
#include "AppPaths.h"
#include "AppSettings.h"
#include "AudioOutput.h"
#include "LogChannel.h"
#include "ConversionRun.h"
#include "DialogDVDPlayer.h"
#include "DialogInputSizeSetting.h"
#include "DvdMpcCore.h"
#include "EndOfBatch.h"
#include "Notice.h"
#include "OutputProbe.h"
#include "ProfileCatalogue.h"
#include "ProgressDlg.h"
#include "RipSession.h"
#include "SharedFlags.h"
#include "VideoHostWidget.h"
#include "VirtualClock.h"

#include "../../fixtures/TestDiscs.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <random>

namespace td = kvc::testdiscs;
using kvc::engine::TimeCode;

namespace {

// Desktop session whose calls touch nothing: inhibiting idle, opening a folder and notifying all
// report success, and powering off reports failure.
struct QuietDesktop : kvc::engine::DesktopSession {
    bool InhibitIdle(const QString&) override { return true; }
    void ReleaseIdle() override {}
    bool PowerOff() override { return false; }
    bool OpenFolder(const QString&) override { return true; }
    bool Notify(const QString&, const QString&) override { return true; }
};

// Folder of the authored menu disc from the shared test discs.
QString MenuDisc() {
    return QString::fromStdString(td::DiscPath(td::kMenuDisc));
}

int CurrentSeconds() {
    // Playback position in whole seconds from the core's packed time code, or -1 while no core
    // exists, which no seek target in these tests can match.
    return g_pDvdCore ? TimeCode::Unpack(g_pDvdCore->m_tcCurTime).TotalSeconds() : -1;
}

bool InTitle(uint32_t title) {
    // True only while a core exists, its domain is 4 and its title is the one given; PlayTitle and
    // the menu test wait on it.
    return g_pDvdCore && g_pDvdCore->m_ulCurDomain == 4u && g_pDvdCore->m_ulCurTitle == title;
}

// The centre of a menu button of the 720 x 480 picture, where the screen draws the picture.
QPoint ButtonCentre(const CVideoHostWidget& video, int button) {
    const QRect picture = video.PictureRect();
    const auto& b = td::kMenuButtons[button];
    // Takes the button's centre in disc pixels and scales it into the drawn picture, halving
    // before scaling, in integers. For a button from x 100 to 201 on a 1440 pixel wide picture:
    // (100 + 201) / 2 = 150, then 150 * 1440 / 720 = 300, plus the picture's left edge.
    return {picture.x() + (b.x0 + b.x1) / 2 * picture.width() / 720,
            picture.y() + (b.y0 + b.y1) / 2 * picture.height() / 480};
}

QAction* FindAction(QMenu* menu, const QString& text) {
    // Searches every action below the menu, submenus included, since findChildren is recursive,
    // and returns the first whose text matches exactly, or null.
    for (QAction* action : menu->findChildren<QAction*>())
        if (action->text() == text)
            return action;
    return nullptr;
}

QStringList ActionTexts(QMenu* menu) {
    // Only the menu's own actions, in their order, unlike FindAction's search into submenus.
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << action->text();
    return texts;
}

void Press(CDialogDVDPlayer& screen, const char* button) {
    auto* b = screen.findChild<QAbstractButton*>(QString::fromLatin1(button));
    // On a missing button QVERIFY2 records the failure and returns from this helper only; the
    // calling test goes on.
    QVERIFY2(b, button);
    b->click();
}

} // namespace

// Qt Test runs each private slot as a test in order, with init before and cleanup after each one.
class DialogDVDPlayerTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Text of every notice the screen raised in the current test, in order, filled by the handler
    // set in init.
    QStringList notices;
    QuietDesktop desktop;

    QString OutFolder() const { return dir.path() + "/out/"; }

    // Opens the menu disc on a shown screen with the fast forward off and waits for the menu.
    bool OpenAtTheMenu(CDialogDVDPlayer& screen) {
        // With the fast forward off the disc stays on its menu. The window is shown and exposed
        // before the disc opens, then the helper waits up to 10 s each for domain 2 and for a
        // first presented picture, returning false instead of failing so the caller's QVERIFY
        // reports it.
        g_settings.fastForwardToMainMovie = 0;
        screen.resize(960, 640);
        screen.show();
        if (!QTest::qWaitForWindowExposed(&screen))
            return false;
        screen.OpenSource(MenuDisc());
        auto* video = screen.findChild<CVideoHostWidget*>("videoFrame");
        return screen.Playing() &&
               QTest::qWaitFor([] { return g_pDvdCore && g_pDvdCore->m_ulCurDomain == 2u; }, 10000) &&
               QTest::qWaitFor([video] { return video->PresentedCount() > 0; }, 10000);
    }

    // Plays title through the DVD pop-up menu.
    bool PlayTitle(CDialogDVDPlayer& screen, uint32_t title) {
        // BuildDiscMenu hands back a new menu that the caller deletes; its title items are named
        // "title N".
        QMenu* menu = screen.BuildDiscMenu();
        QAction* item = FindAction(menu, QStringLiteral("title %1").arg(title));
        if (!item)
            return false;
        item->trigger();
        delete menu;
        return QTest::qWaitFor([title] { return InTitle(title); }, 10000);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // With KVC_TEST_LOG set, every log line is copied to stderr.
        if (qEnvironmentVariableIsSet("KVC_TEST_LOG"))
            kvc::SetLogObserver(
                [](int, const QString& line) { fprintf(stderr, "log: %s", qPrintable(line)); });
        kvc::SetExecutableFolder(QStringLiteral(KVC_RUNTIME_DIR));
        kvc::g_profileCatalogue.LoadProfileCatalogue(QStringLiteral(KVC_RUNTIME_DIR "/"));
        // Null audio lets playback run with no sound device.
        kvc::player::SetNullAudio(true);
        kvc::engine::SetDesktopSession(&desktop);
    }
    void cleanupTestCase() { kvc::engine::SetDesktopSession(nullptr); }
    void init() {
        notices.clear();
        // Each notice is recorded and answered with SafeAnswer for the buttons it offers, so no
        // notice waits for a user; tests that need another answer replace this handler.
        kvc::SetNoticeHandler([this](const QString& text, const QString&, int buttons, int) {
            notices << text;
            return kvc::SafeAnswer(buttons);
        });
        g_settings.RestoreDefaults();
        g_settings.outputFolder = OutFolder();
        g_settings.disableScreenSaver = 0;
        g_settings.displayOutputSetting = 0;
        kvc::g_profileCatalogue.SelectProfileByID(1);
        kvc::g_profileCatalogue.GetCurrentProfile()->videoSize.curValue = "320x240"; // a faster encode
        // The output folder is emptied so each test sees only the files it made.
        QDir(OutFolder()).removeRecursively();
    }
    void cleanup() {
        // Each test has to leave nothing running: no recording, no conversion run, no core and no
        // fast forward.
        QVERIFY(!g_bRecording);
        QVERIFY(!kvc::engine::ConversionRuns());
        QVERIFY(g_pDvdCore == nullptr);
        QCOMPARE(g_bFastForwarding.load(), 0);
        kvc::SetNoticeHandler({});
    }

    // Button 1 of the menu plays title 2, 1:15 long; the pop-up menu then marks title 2 as checked
    // and lists its one chapter and two audio streams.
    void menuButtonsPlayTheirTitlesAndThePopUpMenuFollowsTheDisc() {
        CDialogDVDPlayer screen;
        QVERIFY(OpenAtTheMenu(screen));
        QCOMPARE(screen.StateText(), QString("Playing"));
        {
            // In a menu there are no chapters to go to.
            std::unique_ptr<QMenu> menu(screen.BuildDiscMenu());
            QCOMPARE(ActionTexts(menu->findChild<QMenu*>("titles")),
                     QStringList({"title 1", "title 2", "title 3"}));
            QCOMPARE(ActionTexts(menu->findChild<QMenu*>("chapters")), QStringList({"No Charpter"}));
        }
        auto* video = screen.findChild<CVideoHostWidget*>("videoFrame");
        QTest::qWait(200); // the menu's highlight information arrives with its first picture
        QTest::mouseMove(video, ButtonCentre(*video, 1));
        QTest::mouseClick(video, Qt::LeftButton, {}, ButtonCentre(*video, 1));
        QTRY_VERIFY_WITH_TIMEOUT(InTitle(2), 10000);
        // The elapsed part starts under ten seconds and the total is the title's 1:15.
        QTRY_VERIFY_WITH_TIMEOUT(
            screen.TimeText().startsWith("[00:00:0") && screen.TimeText().endsWith(" / 00:01:15]"), 10000);
        std::unique_ptr<QMenu> menu(screen.BuildDiscMenu());
        QMenu* titles = menu->findChild<QMenu*>("titles");
        QVERIFY(FindAction(titles, "title 2")->isChecked());
        QVERIFY(!FindAction(titles, "title 1")->isChecked());
        QCOMPARE(ActionTexts(menu->findChild<QMenu*>("chapters")), QStringList({"charpter 1"}));
        QCOMPARE(menu->findChild<QMenu*>("audio")->actions().size(), 2);

        // Space pauses and plays again.
        QTest::keyClick(&screen, Qt::Key_Space);
        QCOMPARE(g_pDvdCore->m_state.load(), int32_t(MLS_PAUSED));
        QCOMPARE(screen.StateText(), QString("Paused"));
        QTest::keyClick(&screen, Qt::Key_Space);
        QCOMPARE(g_pDvdCore->m_state.load(), int32_t(MLS_PLAYING));

        // Closing with a disc open is refused; Stop closes the disc.
        QVERIFY(!screen.close());
        // close() returned false and raised exactly this one notice.
        QCOMPARE(notices, QStringList{"DVD Player is running, please close it first."});
        Press(screen, "stop");
        QVERIFY(!screen.Playing());
        QCOMPARE(screen.StateText(), QString("-"));
    }

    void fastForwardHurriesMutedAndRefusesTheOtherCommands() {
        // With the fast forward on, opening the disc sets the shared flag, switches the clock to
        // fast and drops the volume slider to 0.
        g_settings.fastForwardToMainMovie = 1;
        CDialogDVDPlayer screen;
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        screen.OpenSource(MenuDisc());
        QVERIFY(screen.Playing());
        QCOMPARE(g_bFastForwarding.load(), 1);
        QCOMPARE(GetClockMode(), VCM_FAST);
        auto* volume = screen.findChild<QSlider*>("volume");
        QCOMPARE(volume->value(), 0);
        // The menu's buttons are pressed by the screen itself: the disc's titles play, all of them
        // shorter than half an hour, so the fast forward goes on.
        QTRY_VERIFY_WITH_TIMEOUT(g_pDvdCore->m_ulCurDomain == 4u, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(screen.StateText(), QString("Fast Forward to Main Title ..."), 5000);

        // Each refused command leaves the state as it was; only StartRecording raises a notice,
        // checked below.
        screen.PlayPause();
        QCOMPARE(g_pDvdCore->m_state.load(), int32_t(MLS_PLAYING));
        screen.ToggleMute();
        QCOMPARE(volume->value(), 0);
        screen.OpenCropDialog();
        QVERIFY(screen.CropDialog() == nullptr);
        screen.StartRecording();
        QVERIFY(!g_bRecording);
        QCOMPARE(notices,
                 QStringList{"It is fast forwarding to main movie , so you could not start conversion now!"});
        // The buttons for these commands stay disabled for the whole fast forward.
        for (const char* name : {"playPause", "previousChapter", "nextChapter", "crop", "mute"})
            QVERIFY2(!screen.findChild<QWidget*>(name)->isEnabled(), name);

        Press(screen, "stop");
        QVERIFY(!screen.Playing());
        // Stop ends the fast forward: the flag clears and the clock is back to normal.
        QCOMPARE(g_bFastForwarding.load(), 0);
        QCOMPARE(GetClockMode(), VCM_NORMAL);
    }

    void recordsFromTwoMinutesToTheEndOfTitle1() {
        CDialogDVDPlayer screen;
        QVERIFY(OpenAtTheMenu(screen));
        QVERIFY(PlayTitle(screen, 1));
        // The seek is posted, so it runs from the event loop; the wait covers its arrival.
        kvc::PostAppMessage(&screen, kvc::msg::SeekToSlider, 120);
        QTRY_VERIFY_WITH_TIMEOUT(CurrentSeconds() == 120, 10000);
        screen.StartRecording();
        QVERIFY(g_bRecording);
        QCOMPARE(screen.StateText(), QString("Recording"));
        // The run starts where playback stood, 120 s in.
        const int startSeconds = kvc::engine::ActiveRun().range.startSeconds;
        QCOMPARE(startSeconds, 120);
        QTRY_VERIFY(CProgressDlg::Current() != nullptr);

        // What a recording refuses.
        auto* volume = screen.findChild<QSlider*>("volume");
        const int level = volume->value();
        screen.PlayPause();
        QCOMPARE(g_pDvdCore->m_state.load(), int32_t(MLS_PLAYING));
        screen.ToggleMute();
        QCOMPARE(volume->value(), level);
        screen.OpenCropDialog();
        QVERIFY(screen.CropDialog() == nullptr);
        // Neither the chapter jump, the seek to 10 s nor a second StartRecording may move playback
        // back: the position must still be 120 s or later.
        screen.PreviousChapter(); // chapter 2 starts at 00:00:50
        kvc::PostAppMessage(&screen, kvc::msg::SeekToSlider, 10);
        screen.StartRecording(); // a second one
        QTest::qWait(500);
        QVERIFY(CurrentSeconds() >= 120);

        // The recording runs to the title's end; up to 300 s is allowed, and the success notice
        // must be its only notice.
        QTRY_VERIFY_WITH_TIMEOUT(notices.contains("Mission accomplished!"), 300000);
        QCOMPARE(notices, QStringList{"Mission accomplished!"});
        QVERIFY(!screen.Playing());
        QVERIFY(CProgressDlg::Current() == nullptr);
        const QStringList files = QDir(OutFolder()).entryList(QDir::Files);
        // Exactly one file, menu[1].mp4, for title 1.
        QCOMPARE(files, QStringList{"menu[1].mp4"});

        const kvc::testing::ProbeResult r = kvc::testing::ProbeFile((OutFolder() + files[0]).toStdString());
        QVERIFY(r.opened && r.hasVideo && r.hasAudio);
        // Expected length is the title's length minus the start; for a title of 200 s started at
        // 120 s, each stream must last 80 s within half a second.
        const double rest = td::TitleSeconds(td::kMenuTitles[0], td::kMenuVideo) - startSeconds;
        QVERIFY2(std::fabs(r.videoSeconds - rest) < 0.5, qPrintable(QString::number(r.videoSeconds)));
        QVERIFY2(std::fabs(r.audioSeconds - rest) < 0.5, qPrintable(QString::number(r.audioSeconds)));
        const double offset = kvc::testing::MeanAvOffset(r);
        QVERIFY(!std::isnan(offset));
        // The mean offset between picture and sound must exist and stay under 50 ms.
        QVERIFY2(std::fabs(offset) < 0.05, qPrintable(QString("picture-sound offset %1").arg(offset)));
        // From 2:00 the recording lies inside the title's third chapter: one mark, the whole file.
        const auto chapters = kvc::testing::ProbeChapters((OutFolder() + files[0]).toStdString());
        QCOMPARE(chapters.size(), size_t(1));
        QCOMPARE(chapters[0].start, 0.0);
        QVERIFY2(std::fabs(chapters[0].end - rest) < 0.5, qPrintable(QString::number(chapters[0].end)));
    }

    void stoppingARecordingSaysMissionStopped() {
        CDialogDVDPlayer screen;
        QVERIFY(OpenAtTheMenu(screen));
        QVERIFY(PlayTitle(screen, 2));
        screen.StartRecording();
        QVERIFY(g_bRecording);
        // 1.5 s lets the recording get under way before the cancel.
        QTest::qWait(1500);
        // The progress window's Cancel asks first; No goes on, Yes stops.
        kvc::SendAppMessage(&screen, kvc::msg::CancelRecordQuery);
        // The first query was answered by init's handler, and the recording goes on.
        QVERIFY(g_bRecording);
        // From here every notice is answered Yes, so the second query stops the recording.
        kvc::SetNoticeHandler([this](const QString& text, const QString&, int, int) {
            notices << text;
            return int(kvc::AnswerYes);
        });
        kvc::SendAppMessage(&screen, kvc::msg::CancelRecordQuery);
        QTRY_VERIFY_WITH_TIMEOUT(!g_bRecording && !kvc::engine::ConversionRuns(), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(notices.contains("Mission Stopped!"), qPrintable(notices.join("|")), 60000);
        // Both queries raised the same question before the stop notice.
        QCOMPARE(notices.mid(0, 2),
                 QStringList({"Are you sure to cancel record?", "Are you sure to cancel record?"}));
        QVERIFY(!screen.Playing());
    }

    void cropDialogMovesCommitsAndCancels() {
        CDialogDVDPlayer screen;
        QVERIFY(OpenAtTheMenu(screen));
        QVERIFY(PlayTitle(screen, 1));
        // The crop is checked against the source size, so the test waits for the 720 x 480 picture
        // first.
        QTRY_VERIFY_WITH_TIMEOUT(g_pDvdCore->m_ulSourceWidth == 720u && g_pDvdCore->m_ulSourceHeight == 480u,
                                 5000);
        Press(screen, "crop");
        CDialogInputSizeSetting* dialog = screen.CropDialog();
        QVERIFY(dialog);
        screen.OpenCropDialog(); // at most one
        QCOMPARE(screen.CropDialog(), dialog);
        // Eight clicks give {0, 32, 720, 448}: each moves the top line down 4 pixels, 8 × 4 = 32.
        // The drawn rect follows at once; m_rcCrop is checked only after accept.
        for (int i = 0; i < 8; ++i)
            dialog->findChild<QAbstractButton*>("Down top crop line")->click();
        QCOMPARE(g_pDvdCore->m_rcCropDrawn, (CropRect{0, 32, 720, 448}));
        QTRY_VERIFY(dialog->AspectText().startsWith("Trimed video aspect ratio: "));
        dialog->accept();
        QTRY_VERIFY(screen.CropDialog() == nullptr);
        // Accept closes the dialog and commits the drawn rect as the crop.
        QCOMPARE(g_pDvdCore->m_rcCrop, (CropRect{0, 32, 720, 448}));

        screen.OpenCropDialog();
        dialog = screen.CropDialog();
        QVERIFY(dialog);
        dialog->findChild<QAbstractButton*>("Left right crop line")->click();
        dialog->findChild<QAbstractButton*>("cropReset")->click();
        dialog->reject();
        QTRY_VERIFY(screen.CropDialog() == nullptr);
        // Moving a line and pressing reset, then rejecting, leaves the committed crop as it was.
        QCOMPARE(g_pDvdCore->m_rcCrop, (CropRect{0, 32, 720, 448}));
        Press(screen, "stop");
    }

    void drivesInTheSourceMenuAndDrops() {
        QTemporaryDir root;
        const QString r = root.path() + "/";
        // Writes a file, making its folders first.
        const auto write = [](const QString& path, const QByteArray& bytes) {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        // A fake system root: sr0 has a nonzero size and its device links to the ISO, which the
        // mounts file mounts on /disc, a link to the menu disc folder; sr1 has size 0.
        write(r + "sys/block/sr0/size", "100\n");
        write(r + "sys/block/sr1/size", "0\n");
        QVERIFY(QDir().mkpath(r + "dev"));
        QVERIFY(QFile::link(QString::fromStdString(td::DiscPath(td::kMenuIso)), r + "dev/sr0"));
        QVERIFY(QFile::link(MenuDisc(), r + "disc"));
        write(r + "proc/mounts", "/dev/sr0 /disc iso9660 ro 0 0\n");
        kvc::CMainScreen::SetDriveRoot(r);

        g_settings.fastForwardToMainMovie = 0;
        CDialogDVDPlayer screen;
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        auto* menu = screen.findChild<QMenu*>("sourceMenu");
        QVERIFY(menu);
        // aboutToShow is invoked by hand so the menu fills its drive items without being shown.
        QMetaObject::invokeMethod(menu, "aboutToShow");
        const QStringList texts = ActionTexts(menu);
        // sr0 appears with the disc's label and is enabled; sr1 appears as [No Disc] and is
        // disabled.
        QCOMPARE(texts.mid(0, 2), QStringList({"KVC_MENU (/dev/sr0)", "[No Disc] (/dev/sr1)"}));
        QVERIFY(menu->actions()[0]->isEnabled());
        QVERIFY(!menu->actions()[1]->isEnabled());
        QVERIFY(texts.contains("Open From Hard Disk..."));
        menu->actions()[0]->trigger();
        QVERIFY(screen.Playing());
        Press(screen, "stop");
        // The drive root goes back to / so later tests see the real system.
        kvc::CMainScreen::SetDriveRoot("/");

        // Drops: one folder or ISO image opens, anything else is not taken.
        const QString iso = QString::fromStdString(td::DiscPath(td::kMenuIso));
        write(dir.path() + "/notes.txt", "x");
        const struct {
            QList<QUrl> urls;
            bool taken;
        } drops[] = {
            {{QUrl::fromLocalFile(MenuDisc())}, true},
            {{QUrl::fromLocalFile(MenuDisc() + "/VIDEO_TS")}, true},
            {{QUrl::fromLocalFile(iso)}, true},
            {{QUrl::fromLocalFile(dir.path() + "/notes.txt")}, false},
            {{QUrl::fromLocalFile(iso), QUrl::fromLocalFile(MenuDisc())}, false},
            {{QUrl("https://example.org/disc.iso")}, false},
        };
        for (const auto& drop : drops) {
            // Each drop is checked three ways: DroppedSource returns a source, the drag-enter is
            // accepted, and the drop starts playback, each exactly when taken is true.
            QCOMPARE(!kvc::DroppedSource(drop.urls).isEmpty(), drop.taken);
            QMimeData data;
            data.setUrls(drop.urls);
            QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(&screen, &enter);
            QCOMPARE(enter.isAccepted(), drop.taken);
            QDropEvent event(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, {});
            QCoreApplication::sendEvent(&screen, &event);
            QTest::qWait(50);
            QVERIFY2(screen.Playing() == drop.taken, qPrintable(drop.urls.first().toString()));
            // Stopping after each drop leaves the next one an idle screen.
            screen.StopPlayer();
        }
        // None of the drops, taken or not, raises a notice.
        QVERIFY(notices.isEmpty());
    }

    void badSourcesLeaveTheScreenUsable() {
        const QString disc = dir.path() + "/copy";
        const auto copyDisc = [&] {
            QDir(disc).removeRecursively();
            QDir().mkpath(disc + "/VIDEO_TS");
            for (const QString& file : QDir(MenuDisc() + "/VIDEO_TS").entryList(QDir::Files))
                QFile::copy(MenuDisc() + "/VIDEO_TS/" + file, disc + "/VIDEO_TS/" + file);
        };
        // Cut keeps the first third of the file; otherwise the whole file is overwritten with zero
        // bytes at its old length.
        const auto damage = [&](const QString& file, bool cut) {
            QFile f(disc + "/VIDEO_TS/" + file);
            const qint64 size = f.size();
            QVERIFY(f.open(QIODevice::ReadWrite));
            if (cut)
                f.resize(size / 3);
            else
                f.write(QByteArray(size, '\0'));
        };
        g_settings.fastForwardToMainMovie = 1;
        CDialogDVDPlayer screen;
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));

        QDir().mkpath(dir.path() + "/not a disc");
        screen.OpenSource(dir.path() + "/not a disc");
        QVERIFY(!screen.Playing());
        // A folder without a disc opens nothing and raises one notice.
        QCOMPARE(notices, QStringList{"The opened directory is not a valid DVD source"});

        // Damaged copies: whatever plays of them, nothing hangs and Stop closes them.
        for (const auto& [file, cut] : {std::pair{"VTS_01_1.VOB", true}, std::pair{"VIDEO_TS.IFO", false},
                                        std::pair{"VTS_01_0.IFO", false}}) {
            copyDisc();
            damage(file, cut);
            screen.OpenSource(disc);
            // Each damaged copy gets 3 s to play or fail before Stop; the check is only that the
            // screen ends stopped.
            QTest::qWait(3000);
            screen.StopPlayer();
            QVERIFY(!screen.Playing());
        }

        // The folder renamed while it plays.
        copyDisc();
        notices.clear();
        g_settings.fastForwardToMainMovie = 0;
        screen.OpenSource(disc);
        QVERIFY(screen.Playing());
        // Renaming the folder while it plays must make the screen stop on its own within 10 s.
        QVERIFY(QDir().rename(disc, disc + " moved"));
        QTRY_VERIFY_WITH_TIMEOUT(!screen.Playing(), 10000);
        // The player may first report the files it could not read; the screen then says why it stopped.
        QVERIFY2(!notices.isEmpty() && notices.last().contains("went away while playing"),
                 qPrintable(notices.join("|")));
        QDir(disc + " moved").removeRecursively();

        // Still usable.
        QVERIFY(OpenAtTheMenu(screen));
        screen.StopPlayer();
    }

    void randomPressesCrashNothingAndLeaveNoRecordingHalfStopped() {
        CDialogDVDPlayer screen;
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        // A fixed seed makes every run press the same sequence, so a failure can be repeated.
        std::mt19937 random(20261213);
        const std::vector<std::pair<const char*, std::function<void()>>> presses = {
            {"open", [&] { screen.OpenSource(MenuDisc()); }},
            {"fast forward setting", [&] { g_settings.fastForwardToMainMovie ^= 1; }},
            {"play/pause", [&] { screen.PlayPause(); }},
            {"stop", [&] { screen.StopPlayer(); }},
            {"next chapter", [&] { screen.NextChapter(); }},
            {"previous chapter", [&] { screen.PreviousChapter(); }},
            {"mute", [&] { screen.ToggleMute(); }},
            {"volume", [&] { screen.findChild<QSlider*>("volume")->setValue(int(random() % 101)); }},
            {"seek", [&] { kvc::PostAppMessage(&screen, kvc::msg::SeekToSlider, int(random() % 150)); }},
            {"record", [&] { screen.StartRecording(); }},
            {"cancel record", [&] { kvc::SendAppMessage(&screen, kvc::msg::CancelRecordQuery); }},
            {"crop", [&] { screen.OpenCropDialog(); }},
            {"crop edit",
             [&] {
                 if (screen.CropDialog())
                     screen.CropDialog()->findChild<QAbstractButton*>("Down top crop line")->click();
             }},
            {"crop ok",
             [&] {
                 if (screen.CropDialog())
                     screen.CropDialog()->accept();
             }},
            {"crop cancel",
             [&] {
                 if (screen.CropDialog())
                     screen.CropDialog()->reject();
             }},
            {"title",
             [&] {
                 // A menu is built for each press and freed at its end; the title is drawn from 1
                 // to 3.
                 std::unique_ptr<QMenu> menu(screen.BuildDiscMenu());
                 if (QAction* item = FindAction(menu.get(), QStringLiteral("title %1").arg(1 + random() % 3)))
                     item->trigger();
             }},
            {"root menu",
             [&] {
                 std::unique_ptr<QMenu> menu(screen.BuildDiscMenu());
                 FindAction(menu.get(), "Root Menu")->trigger();
             }},
            {"full screen", [&] { screen.ToggleFullScreen(); }},
            {"enter", [&] { QTest::keyRelease(screen.findChild<QWidget*>("videoFrame"), Qt::Key_Return); }},
        };
        QElapsedTimer timer;
        timer.start();
        QStringList done;
        // Up to 400 presses, cut short after 60 s; done collects each press name for the failure
        // message.
        for (int i = 0; i < 400 && timer.elapsed() < 60000; ++i) {
            const auto& [name, press] = presses[random() % presses.size()];
            done << name;
            if (qEnvironmentVariableIsSet("KVC_TEST_LOG"))
                fprintf(stderr, "press: %s (domain %u)\n", name,
                        g_pDvdCore ? g_pDvdCore->m_ulCurDomain.load() : 0u);
            press();
            // A pause of 20 to 319 ms lets the player and any recording react between presses.
            QTest::qWait(int(20 + random() % 300));
            // A recording is either running with its player or fully over.
            QVERIFY2(!g_bRecording || screen.Playing(), qPrintable(done.join(", ")));
        }
        if (screen.isFullScreen())
            screen.ToggleFullScreen();
        screen.StopPlayer();
        // A conversion may still be finishing after Stop; up to 120 s is allowed for it to end,
        // after which no progress window may remain and the screen must be enabled.
        QTRY_VERIFY_WITH_TIMEOUT(!kvc::engine::ConversionRuns(), 120000);
        QVERIFY(!screen.Playing());
        QVERIFY(CProgressDlg::Current() == nullptr);
        QVERIFY(screen.isEnabled());
        qInfo("%lld presses", static_cast<long long>(done.size()));
    }
};

// QTEST_MAIN builds the application and runs the slots; the class has Q_OBJECT inside this .cpp,
// so its moc output is included below.
QTEST_MAIN(DialogDVDPlayerTest)
#include "DialogDVDPlayerTest.moc"

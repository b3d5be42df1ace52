/*
 * Drives the two main screens, CDialogSrcList and CDialogDVDPlayer, under Qt Test, with the
 * application's outside world replaced by recorders. Before each test, init points the executable
 * folder at a fresh temporary directory, captures every notice as text and answers it at once with
 * SafeAnswer, and resets the settings with output under that directory; cleanup removes the
 * handler and the folder again. RecordingController registers on the message bus, a screen learns
 * its number from a ServerThreadId message, and the requests that screen posts afterwards land in
 * the messages vector once the event loop runs.
 */
#include "AppMessages.h"
#include "AppPaths.h"
#include "AppSettings.h"
#include "DialogDVDPlayer.h"
#include "DialogSrcList.h"
#include "LoadingDlg.h"
#include "MessageBus.h"
#include "NamedEvent.h"
#include "Notice.h"
#include "ProgressDlg.h"
#include "ProfileCatalogue.h"
#include "SharedFlags.h"
#include "ThreadMessages.h"

#include "../../fixtures/TestDiscs.h"

#include <QAbstractItemView>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Stands in for the controller: records the requests the screens post to its number.
class RecordingController : public QObject {
public:
    // The number from RegisterMessageThread identifies this object on the bus; the destructor
    // gives it back, so each test's controller is unregistered when it goes out of scope.
    RecordingController() : id(kvc::RegisterMessageThread(this)) {}
    ~RecordingController() override { kvc::UnregisterMessageThread(id); }
    // Only AppMessageEvent is recorded and consumed; any other event goes on to QObject::event, so
    // ordinary Qt events still reach the base class.
    bool event(QEvent* e) override {
        if (e->type() != kvc::AppMessageEvent::eventType())
            return QObject::event(e);
        messages.push_back(static_cast<kvc::AppMessageEvent*>(e)->message);
        return true;
    }
    const int id;
    std::vector<int> messages;
};

QString Disc(std::string_view name) {
    return QString::fromStdString(kvc::testdiscs::DiscPath(name));
}

} // namespace

class MainScreensTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QStringList notices;

private slots:
    void init() {
        QVERIFY(dir.isValid());
        kvc::SetExecutableFolder(dir.path());
        notices.clear();
        kvc::SetNoticeHandler([this](const QString& text, const QString&, int buttons, int) {
            notices << text;
            return kvc::SafeAnswer(buttons);
        });
        g_settings.RestoreDefaults();
        g_settings.outputFolder = dir.path() + "/out/";
    }
    void cleanup() {
        kvc::SetNoticeHandler({});
        kvc::SetExecutableFolder({});
    }

    void screenSignalsReadyOnceShownAndEndsTheApplicationWhenClosed() {
        // The event is reset first so that a signal left over from an earlier run cannot pass the
        // check that it is unset before the screen is shown.
        const auto ready = kvc::CreateNamedEvent(QStringLiteral("KV_MAIN2_INIT_EVENT_NAME"));
        ready->Reset();
        RecordingController controller;
        CDialogSrcList screen;
        QVERIFY(!ready->TryWait());
        screen.show();
        bool signalled = false; // taking the signal resets the event
        // The flag keeps a success: if QTRY_VERIFY evaluated the condition again after a TryWait
        // that took the signal, the second TryWait would fail.
        QTRY_VERIFY(signalled || (signalled = ready->TryWait()));

        kvc::SendAppMessage(&screen, kvc::msg::ServerThreadId, controller.id);
        QCOMPARE(screen.Link().ControllerId(), controller.id);
        QVERIFY(screen.close());
        // The EndApplication request only reaches the vector once the event loop runs, so the
        // messages are read after processEvents; the link is back at 0 by then.
        QCoreApplication::processEvents();
        QCOMPARE(controller.messages, std::vector<int>{kvc::msg::EndApplication});
        QCOMPARE(screen.Link().ControllerId(), 0);
    }

    void playerRefusesToSwitchOrCloseWhilePlaying() {
        RecordingController controller;
        CDialogDVDPlayer screen;
        screen.show();
        kvc::SendAppMessage(&screen, kvc::msg::ServerThreadId, controller.id);
        screen.OpenSource(Disc(kvc::testdiscs::kMenuDisc));
        QVERIFY(screen.Playing());
        QVERIFY(g_pDvdCore != nullptr);

        // While a disc plays, a switch request and a close are both refused with the same
        // PlayerRunningText notice, giving two entries, and nothing is posted to the controller.
        screen.RequestSwitchScreen();
        QVERIFY(!screen.close());
        QCOMPARE(notices, QStringList({kvc::PlayerRunningText(), kvc::PlayerRunningText()}));
        QVERIFY(screen.isVisible());
        QCoreApplication::processEvents();
        QVERIFY(controller.messages.empty());

        // Once the player is closed the global core is gone, and the same switch request now hides
        // the screen and posts exactly one SwitchScreen.
        screen.ClosePlayer();
        QVERIFY(g_pDvdCore == nullptr);
        screen.RequestSwitchScreen();
        QVERIFY(!screen.isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(controller.messages, std::vector<int>{kvc::msg::SwitchScreen});
    }

    void playerSaysWhenTheSourceIsMissing() {
        CDialogDVDPlayer screen;
        screen.OpenSource(dir.path() + "/no such disc");
        QVERIFY(!screen.Playing());
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices[0].contains("no such file or folder"));
    }

    void titleListListsTheDiscsTitles() {
        kvc::InstallCatalogueSettingsHooks(kvc::g_profileCatalogue, KVC_RUNTIME_DIR);
        // LoadSettings reads the settings again after init, so the output folder is set once more
        // to keep it inside the temporary directory.
        LoadSettings();
        g_settings.outputFolder = dir.path() + "/out/";
        CDialogSrcList screen;
        screen.show();
        auto* list = screen.findChild<QAbstractItemView*>("titleList");
        QVERIFY(list);
        QVERIFY(!list->isVisible());
        screen.OpenSource(Disc(kvc::testdiscs::kMenuDisc));
        screen.WaitForLoad();
        QTRY_VERIFY(list->isVisible());
        QAbstractItemModel* model = list->model();
        QCOMPARE(model->rowCount(), screen.Titles().RowCount());
        QVERIFY(model->rowCount() >= 2);
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString("Source"));
        QCOMPARE(model->headerData(4, Qt::Horizontal).toString(), QString("Status"));
        const TitleEntry first = *screen.Titles().Row(0);
        QCOMPARE(model->index(0, 0).data().toString(), first.sourceText);
        QCOMPARE(model->index(0, 4).data().toString(), QString("Ready"));
        // Exactly one title is checked: the one with the most chapters.
        int checked = 0;
        for (int row = 0; row < model->rowCount(); ++row)
            checked += model->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
        QCOMPARE(checked, 1);
    }

    void screensAnswerTheEnginesWindowMessages() {
        CDialogDVDPlayer screen;
        screen.show();
        kvc::SendAppMessage(&screen, kvc::msg::ShowLoading);
        QVERIFY(CLoadingDlg::Current() != nullptr);
        QVERIFY(!screen.isEnabled());
        kvc::SendAppMessage(&screen, kvc::msg::CloseLoading);
        QVERIFY(CLoadingDlg::Current() == nullptr);
        QVERIFY(screen.isEnabled());

        // The progress title comes from the message's string payload, and FinishingProgress's
        // integer payload becomes the bar position.
        kvc::SendAppMessage(&screen, kvc::msg::OpenProgress, QStringLiteral("Converting x.mp4"));
        QVERIFY(CProgressDlg::Current() != nullptr);
        QCOMPARE(CProgressDlg::Current()->windowTitle(), QString("Converting x.mp4"));
        kvc::SendAppMessage(&screen, kvc::msg::FinishingProgress, 55);
        QCOMPARE(CProgressDlg::Current()->Mode(), CProgressDlg::FinishingMode);
        QCOMPARE(CProgressDlg::Current()->BarPosition(), 55);
        kvc::SendAppMessage(&screen, kvc::msg::CloseProgress);
        QVERIFY(CProgressDlg::Current() == nullptr);
        QVERIFY(screen.isEnabled());
    }

    void scrambledDiscSaysSoOnBothScreens() {
        const QString scrambled = Disc(kvc::testdiscs::kScrambledSampleDisc);
        {
            CDialogSrcList list;
            list.show();
            list.OpenSource(scrambled);
            list.WaitForLoad();
            QTRY_COMPARE(notices.size(), 1);
            QCOMPARE(list.Titles().RowCount(), 0);
        }
        CDialogDVDPlayer player;
        player.OpenSource(scrambled);
        QVERIFY(!player.Playing());
        QCOMPARE(notices.size(), 2);
        for (const QString& notice : notices) {
            // Both screens must give the CSS-specific text naming libdvd-pkg instead of the
            // generic invalid-source notice.
            QVERIFY2(notice.contains("encrypted (CSS)") && notice.contains("libdvd-pkg"), qPrintable(notice));
            QVERIFY(!notice.contains("not a valid DVD source"));
        }
    }

    void windowComesBackWhereTheUserLeftIt() {
        const QRect placed(140, 120, 700, 500);
        {
            CDialogSrcList screen;
            screen.show();
            screen.setGeometry(placed);
            QTRY_COMPARE(screen.geometry(), placed);
            screen.close();
        }
        CDialogSrcList again;
        QCOMPARE(again.geometry().size(), placed.size());
        QCOMPARE(again.geometry().topLeft(), placed.topLeft());
        // The other screen keeps its own place.
        CDialogDVDPlayer player;
        QVERIFY(player.geometry().size() != placed.size());
    }
};

// QTEST_MAIN supplies main together with the application object; the moc include is needed because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(MainScreensTest)
#include "MainScreensTest.moc"

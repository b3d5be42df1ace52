// The title list screen on the menu disc: the load and its checked title, the check commands,
// renaming, the movie editor's range and the crop dialog's rectangle reaching the converted
// file, and the batch's endings: all completed, stopped by the user, a title that cannot be
// reached. Conversions run at a small output size so that the whole batch takes seconds.
#include "AppPaths.h"
#include "AppSettings.h"
#include "AudioOutput.h"
#include "CoreDiscPlayer.h"
#include "DialogEditInputsize.h"
#include "DialogSrcList.h"
#include "DialogVideoFrame.h"
#include "DvdMpcCore.h"
#include "EndOfBatch.h"
#include "MessageBus.h"
#include "MovieEditDlg.h"
#include "MovieTitleDlg.h"
#include "Notice.h"
#include "OutputProbe.h"
#include "ProfileCatalogue.h"
#include "ProgressDlg.h"
#include "SharedFlags.h"
#include "TitleListItemModel.h"
#include "TitleListRules.h"

#include "../../fixtures/TestDiscs.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

using kvc::disc::TitleListItemModel;

constexpr int kBatchTimeoutMs = 600000;

struct QuietDesktop : kvc::engine::DesktopSession {
    bool InhibitIdle(const QString&) override { return true; }
    void ReleaseIdle() override {}
    bool PowerOff() override { return true; }
    bool OpenFolder(const QString&) override { return true; }
    bool Notify(const QString&, const QString&) override { return true; }
};

// The player core, except that one title can never be reached by the title search.
class UnreachableTitlePort : public kvc::engine::PlayerPort {
public:
    explicit UnreachableTitlePort(int title) : m_title(title) {}
    std::unique_ptr<kvc::engine::DiscPlayer> MakePlayer(kvc::engine::DiscPlayerEvents& events,
                                                        QObject* owner) override {
        return m_inner.MakePlayer(events, owner);
    }
    void SearchTitle(int title, QObject* screen, std::function<void()> onSuccess,
                     std::function<void()> onFailure) override {
        if (title != m_title) {
            m_inner.SearchTitle(title, screen, std::move(onSuccess), std::move(onFailure));
            return;
        }
        kvc::SendAppMessage(screen, kvc::msg::ShowLoading);
        g_bFastForwarding = 0; // as a search that ran out of tries leaves it
        onFailure();
        kvc::SendAppMessage(screen, kvc::msg::CloseLoading);
    }
    bool LastSearchPressedMenuButton() const override { return m_inner.LastSearchPressedMenuButton(); }

private:
    kvc::player::CorePlayerPort m_inner;
    int m_title;
};

QString MenuDisc() {
    return QString::fromStdString(kvc::testdiscs::DiscPath(kvc::testdiscs::kMenuDisc));
}

// Runs drive on the next modal dialog of type T once it shows, while the caller's exec() waits.
template <typename T> void WhenModalShows(std::function<void(T*)> drive) {
    QTimer::singleShot(0, [drive] {
        T* dialog = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&dialog] { return (dialog = qobject_cast<T*>(QApplication::activeModalWidget())) != nullptr; },
            10000));
        drive(dialog);
        // A check that failed midway leaves the dialog open: end it so the caller goes on.
        if (dialog->isVisible())
            dialog->done(QDialog::Rejected);
    });
}

// The search runs inside the dialog's own waits, so what the user does meanwhile is tried from a
// timer that fires inside them: attempt runs once, during the search, and the dialog must stay.
// The timer fires on every pass of the event loop: a search that plays its title at once is
// over within a few passes, shorter than any fixed interval.
template <typename T> void TryDuringSearch(T* dialog, std::function<void()> attempt, bool& tried) {
    auto* poll = new QTimer(dialog);
    QObject::connect(poll, &QTimer::timeout, dialog, [dialog, poll, attempt, &tried] {
        if (!dialog->Frame().Searching())
            return;
        poll->stop();
        attempt();
        tried = dialog->isVisible();
    });
    poll->start(0);
}

void TypeTime(QLineEdit* field, const QString& text) {
    field->setText(text);
    emit field->editingFinished();
}

} // namespace

class DialogSrcListTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString out;
    QStringList notices;
    QuietDesktop desktop;

    void Load(CDialogSrcList& screen) {
        screen.show();
        screen.OpenSource(MenuDisc());
        screen.WaitForLoad();
        QTRY_COMPARE(screen.Titles().RowCount(), 2);
        QCoreApplication::processEvents();
    }

    // Runs the screen's batch to its end; false when it did not start or end.
    bool RunBatch(CDialogSrcList& screen) {
        QSignalSpy ended(&screen, &CDialogSrcList::batchEnded);
        if (!screen.StartBatch())
            return false;
        return ended.count() > 0 || ended.wait(kBatchTimeoutMs);
    }

    QStringList Statuses(CDialogSrcList& screen) {
        QStringList statuses;
        for (const TitleEntry& row : screen.Titles().Rows())
            statuses << row.status;
        return statuses;
    }

    // Every file and folder the output folder holds, hidden ones included.
    QStringList OutputEntries() {
        return QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        kvc::SetExecutableFolder(dir.path());
        kvc::InstallCatalogueSettingsHooks(kvc::g_profileCatalogue, QStringLiteral(KVC_RUNTIME_DIR "/"));
        kvc::g_profileCatalogue.LoadProfileCatalogue(QStringLiteral(KVC_RUNTIME_DIR "/"));
        kvc::player::SetNullAudio(true);
        kvc::engine::SetDesktopSession(&desktop);
    }
    void init() {
        LoadSettings();
        kvc::g_profileCatalogue.SelectProfileByID(1);
        kvc::g_profileCatalogue.GetCurrentProfile()->videoSize.curValue = "320x240"; // a fast encode
        out = dir.filePath(QStringLiteral("out/%1").arg(QTest::currentTestFunction()));
        g_settings.outputFolder = out + "/";
        g_settings.disableScreenSaver = 0;
        g_settings.shutdownComputer = 0;
        notices.clear();
        kvc::SetNoticeHandler([this](const QString& text, const QString&, int buttons, int) {
            notices << text;
            return kvc::SafeAnswer(buttons);
        });
    }
    void cleanup() {
        kvc::SetNoticeHandler({});
        CProgressDlg::Close();
    }
    void cleanupTestCase() {
        kvc::engine::SetDesktopSession(nullptr);
        kvc::SetExecutableFolder({});
    }

    void loadListsBothTitlesWithTheFirstChecked() {
        CDialogSrcList screen;
        auto* start = screen.findChild<QPushButton*>("start");
        QVERIFY(!start->isEnabled());
        Load(screen);
        const std::vector<TitleEntry> rows = screen.Titles().Rows();
        QCOMPARE(rows[0].TitleNumber(), 1);
        QCOMPARE(rows[1].TitleNumber(), 2);
        QCOMPARE(rows[0].checked, 1);
        QCOMPARE(rows[1].checked, 0);
        QTRY_VERIFY(start->isEnabled());
        // The selected row's streams fill the boxes.
        auto* audio = screen.findChild<QComboBox*>("audioTracks");
        QVERIFY(audio->count() >= 1);
        QVERIFY(notices.isEmpty());
    }

    void checkAllAndUncheckAllReachEveryRow() {
        CDialogSrcList screen;
        Load(screen);
        auto* start = screen.findChild<QPushButton*>("start");
        struct Step {
            const char* action;
            int checked;
        };
        for (const Step step : {Step{"checkAll", 1}, Step{"uncheckAll", 0}, Step{"checkAll", 1}}) {
            screen.findChild<QAction*>(step.action)->trigger();
            for (const TitleEntry& row : screen.Titles().Rows())
                QCOMPARE(row.checked, step.checked);
            QTRY_COMPARE(start->isEnabled(), step.checked == 1);
        }
        // With nothing checked Start does nothing, and says nothing.
        screen.UncheckAll();
        QVERIFY(!screen.StartBatch());
        QVERIFY(notices.isEmpty());
    }

    void renamingChangesTheDestinationAndRefusesBadNames() {
        CDialogSrcList screen;
        Load(screen);
        auto* list = screen.findChild<QAbstractItemView*>("titleList");
        QAbstractItemModel* model = list->model();
        const QModelIndex name = model->index(1, TitleListItemModel::DestinationColumn);
        struct Case {
            const char* typed;
            bool accepted;
        };
        const Case cases[] = {
            {"Holiday 2024", true}, {"What?", false}, {"a\\b", false}, {"", false}, {"x/y", false}};
        for (const Case& c : cases) {
            notices.clear();
            const QString before = screen.Titles().Row(1)->destinationPath;
            QCOMPARE(model->setData(name, QString(c.typed)), c.accepted);
            const QString after = screen.Titles().Row(1)->destinationPath;
            if (c.accepted) {
                QCOMPARE(QFileInfo(after).fileName(), QStringLiteral("%1[2].mp4").arg(c.typed));
                QCOMPARE(QFileInfo(after).path() + "/", g_settings.outputFolder);
                QVERIFY(notices.isEmpty());
            } else {
                QCOMPARE(after, before);
                QCOMPARE(notices, QStringList{"Invalid Movie title!       "});
            }
        }
        // The other row keeps its name.
        QVERIFY(!screen.Titles().Row(0)->destinationPath.contains("Holiday"));

        // The same rule in the movie title dialog, which stays open on a refusal.
        screen.findChild<QTreeView*>("titleList")->setCurrentIndex(model->index(0, 0));
        WhenModalShows<CMovieTitleDlg>([this](CMovieTitleDlg* dialog) {
            QCOMPARE(dialog->Title(), QStringLiteral("menu"));
            notices.clear();
            dialog->Edit()->setText("Trip?");
            dialog->accept();
            QVERIFY(dialog->isVisible());
            QCOMPARE(notices.size(), 1);
            dialog->Edit()->setText("Trip");
            dialog->accept();
        });
        screen.RenameSelected();
        QCOMPARE(QFileInfo(screen.Titles().Row(0)->destinationPath).fileName(),
                 QStringLiteral("Trip[1].mp4"));
    }

    void batchOfBothTitlesCompletes() {
        CDialogSrcList screen;
        Load(screen);
        screen.CheckAll();
        QStringList titlesSeen;
        connect(&screen, &QWidget::windowTitleChanged, this,
                [&titlesSeen](const QString& t) { titlesSeen << t; });
        QStringList statusesSeen;
        QAbstractItemModel* model = screen.findChild<QAbstractItemView*>("titleList")->model();
        connect(model, &QAbstractItemModel::dataChanged, this, [&] {
            for (int row = 0; row < model->rowCount(); ++row)
                statusesSeen << model->index(row, TitleListItemModel::StatusColumn).data().toString();
        });
        QVERIFY(RunBatch(screen));
        QCOMPARE(Statuses(screen), (QStringList{"Completed", "Completed"}));
        QCOMPARE(notices, QStringList{"Mission accomplished!"});
        QCOMPARE(OutputEntries(), (QStringList{"menu[1].mp4", "menu[2].mp4"}));
        // While it ran, the rows and the window title told its progress.
        QVERIFY(statusesSeen.contains("Converting 0%"));
        QVERIFY2(
            std::any_of(titlesSeen.begin(), titlesSeen.end(),
                        [](const QString& t) { return t.contains("% - Title 2 (2 of 2) - KV Cindermark"); }),
            qPrintable(titlesSeen.join(" | ")));
        QVERIFY(!screen.windowTitle().contains('%'));
        QVERIFY(!screen.BatchRunning());
    }

    void stopDuringTheBatchLeavesNoPartialFile() {
        CDialogSrcList screen;
        Load(screen);
        screen.CheckAll();
        QSignalSpy ended(&screen, &CDialogSrcList::batchEnded);
        QVERIFY(screen.StartBatch());
        // Stopped once the first title records.
        QTRY_VERIFY_WITH_TIMEOUT(screen.Titles().Row(0)->status.startsWith("Converting"), 60000);
        screen.Stop();
        QVERIFY(ended.count() > 0 || ended.wait(kBatchTimeoutMs));
        QCOMPARE(notices, QStringList{"Mission Stopped!"});
        QCOMPARE(OutputEntries(), QStringList{});
        QVERIFY(screen.Titles().Row(1)->status != "Completed");
    }

    void unreachableFirstTitleFailsAndTheNextConvertsWithoutAMessage() {
        CDialogSrcList screen(nullptr, std::make_unique<UnreachableTitlePort>(1));
        Load(screen);
        screen.CheckAll();
        QVERIFY(RunBatch(screen));
        QCOMPARE(Statuses(screen), (QStringList{"Failed", "Completed"}));
        // Only the batch's closing words, which name the failed title.
        QCOMPARE(notices, QStringList{"Mission accomplished, but 1 of 2 titles failed: title 1."});
        QCOMPARE(OutputEntries(), QStringList{"menu[2].mp4"});
        QVERIFY(screen.findChild<QLabel*>("lastFailure")->text().contains("Title 1"));
    }

    void rangeFromTheMovieEditorIsWhatIsConverted() {
        CDialogSrcList screen;
        Load(screen);
        auto* list = screen.findChild<QTreeView*>("titleList");
        list->setCurrentIndex(list->model()->index(0, 0));
        WhenModalShows<CMovieEditDlg>([](CMovieEditDlg* editor) {
            // OK waits while the title search runs.
            bool waited = false;
            TryDuringSearch(
                editor, [editor] { editor->accept(); }, waited);
            QTRY_VERIFY_WITH_TIMEOUT(waited && !editor->Frame().Searching() && editor->Frame().Live(), 60000);
            TypeTime(editor->findChild<QLineEdit*>("endTime"), "00:00:17");
            TypeTime(editor->findChild<QLineEdit*>("startTime"), "00:00:05");
            QCOMPARE(editor->findChild<QLineEdit*>("selectedLength")->text(), QStringLiteral("00:00:12"));
            editor->accept();
        });
        screen.EditRange();
        QVERIFY(g_pDvdCore == nullptr); // the editor's player went with it
        QTRY_COMPARE(list->model()->index(0, TitleListItemModel::RangeColumn).data().toString(),
                     QStringLiteral("00:00:05 <-> 00:00:17"));
        QVERIFY(RunBatch(screen));
        QCOMPARE(notices, QStringList{"Mission accomplished!"});
        const auto probe = kvc::testing::ProbeFile((out + "/menu[1].mp4").toStdString(), false);
        QVERIFY(probe.opened);
        QVERIFY2(std::abs(probe.videoSeconds - 12.0) <= 0.5, qPrintable(QString::number(probe.videoSeconds)));
    }

    void cropFromTheLargeCropDialogReachesTheOutputSize() {
        // An output as large as the cropped picture.
        kvc::g_profileCatalogue.GetCurrentProfile()->videoSize.curValue = "Original";
        CDialogSrcList screen;
        Load(screen);
        screen.Titles().ApplyRange(0, 0, 4); // a short part is enough to measure
        auto* list = screen.findChild<QTreeView*>("titleList");
        list->setCurrentIndex(list->model()->index(0, 0));
        WhenModalShows<CDialogEditInputsize>([this](CDialogEditInputsize* dialog) {
            // OK and Cancel wait while the title search runs.
            bool waited = false;
            TryDuringSearch(
                dialog,
                [dialog] {
                    dialog->accept();
                    dialog->reject();
                },
                waited);
            QTRY_VERIFY_WITH_TIMEOUT(waited && !dialog->Frame().Searching() && dialog->Frame().Live(), 60000);
            // The menu disc's titles fill their pictures: Detect finds no bars and leaves the frame.
            notices.clear();
            dialog->DetectBars();
            QCOMPARE(notices, QStringList{"This title has no black bars."});
            QVERIFY(dialog->Frame().Core()->m_rcCropDrawn == dialog->Frame().Core()->m_rcCropFull);
            notices.clear();
            auto click = [dialog](const char* name, int times) {
                auto* button = dialog->findChild<QPushButton*>(name);
                QVERIFY2(button && button->isEnabled(), name);
                for (int i = 0; i < times; ++i)
                    button->click();
            };
            click("Downtopcropline", 10);   // 40 rows off the top
            click("Upbottomcropline", 10);  // and the bottom
            click("Rightleftcropline", 20); // 80 columns off the left
            dialog->accept();
        });
        screen.EditCrop();
        const TitleEntry row = *screen.Titles().Row(0);
        QCOMPARE(row.cropEnabled, 1);
        QCOMPARE(QRect(row.cropLeft, row.cropTop, row.cropRight - row.cropLeft, row.cropBottom - row.cropTop),
                 QRect(80, 40, 640, 400));
        QVERIFY(RunBatch(screen));
        const auto probe = kvc::testing::ProbeFile((out + "/menu[1].mp4").toStdString(), false);
        QVERIFY(probe.opened);
        // The output is as wide as the cropped picture, and its shape is the cropped part's shape
        // on the screen: 640 x 400 of the 720 x 480 picture's display aspect (the encoder rounds
        // the height to whole macroblock pairs).
        QCOMPARE(probe.width, 640);
        const double shown = row.discTitle.aspectRatio * (640.0 / 720.0) / (400.0 / 480.0);
        QVERIFY2(std::abs(double(probe.width) / probe.height / shown - 1.0) < 0.02,
                 qPrintable(QStringLiteral("%1x%2").arg(probe.width).arg(probe.height)));
    }

    void columnWidthsAndTheLastSourceComeBack() {
        {
            CDialogSrcList screen;
            Load(screen);
            screen.findChild<QTreeView*>("titleList")
                ->header()
                ->resizeSection(TitleListItemModel::SourceColumn, 333);
            screen.close();
        }
        CDialogSrcList again;
        QCOMPARE(
            again.findChild<QTreeView*>("titleList")->header()->sectionSize(TitleListItemModel::SourceColumn),
            333);
        again.show();
        QTRY_COMPARE(again.Titles().RowCount(), 2);
        again.WaitForLoad();
        QCOMPARE(QDir(again.Titles().SourcePath()).canonicalPath(), QDir(MenuDisc()).canonicalPath());

        // A source that listed nothing is not offered again.
        again.OpenSource(QString::fromStdString(kvc::testdiscs::DiscPath(kvc::testdiscs::kBadEmptyIfo)));
        again.WaitForLoad();
        QTRY_COMPARE(notices.size(), 1);
        CDialogSrcList third;
        third.show();
        QTRY_COMPARE(third.Titles().RowCount(), 2);
        third.WaitForLoad();
        QCOMPARE(QDir(third.Titles().SourcePath()).canonicalPath(), QDir(MenuDisc()).canonicalPath());
    }

    void previewPlaysTheSelectedTitleAndStops() {
        CDialogSrcList screen;
        Load(screen);
        auto* list = screen.findChild<QTreeView*>("titleList");
        auto* time = screen.findChild<QLabel*>("previewTime");
        // Nothing selected: Play does nothing.
        list->setCurrentIndex({});
        screen.Titles().SetSelectedRow(-1);
        screen.PlayOrPause();
        QVERIFY(g_pDvdCore == nullptr);

        list->setCurrentIndex(list->model()->index(1, 0));
        screen.PlayOrPause();
        QVERIFY(g_pDvdCore != nullptr);
        // The search brings the player to title 2, which then plays on with its time shown.
        QTRY_VERIFY_WITH_TIMEOUT(!screen.Driver().Searching() && g_pDvdCore && g_pDvdCore->m_ulCurTitle == 2u,
                                 60000);
        QTRY_VERIFY_WITH_TIMEOUT(time->text().startsWith("[00:00:0") && time->text().endsWith("/ 00:01:15]"),
                                 20000);
        // The same button pauses and plays on.
        auto* play = screen.findChild<QToolButton*>("playPause");
        QTRY_COMPARE(play->text(), QStringLiteral("Pause Movie"));
        screen.PlayOrPause();
        QTRY_VERIFY(screen.Driver().PreviewPaused());
        QTRY_COMPARE(play->text(), QStringLiteral("Play Movie"));
        screen.PlayOrPause();
        QTRY_VERIFY(!screen.Driver().PreviewPaused());
        screen.Stop();
        QVERIFY(g_pDvdCore == nullptr);
        QCOMPARE(time->text(), QStringLiteral("00:00:00 / 00:00:00"));
        QVERIFY(notices.isEmpty());
    }

    void closingDuringABatchStopsItInOrder() {
        auto screen = std::make_unique<CDialogSrcList>();
        Load(*screen);
        screen->CheckAll();
        QVERIFY(screen->StartBatch());
        QTRY_VERIFY_WITH_TIMEOUT(screen->Titles().Row(0)->status.startsWith("Converting"), 60000);
        QVERIFY(screen->close());
        QVERIFY(!screen->BatchRunning());
        QVERIFY(g_pDvdCore == nullptr);
        screen.reset();
        QCOMPARE(OutputEntries(), QStringList{});
        QCOMPARE(notices, QStringList{"Mission Stopped!"});
    }

    void anotherProfileRenamesEveryRow() {
        CDialogSrcList screen;
        Load(screen);
        const auto& profiles = kvc::g_profileCatalogue.Profiles();
        const auto other = std::find_if(profiles.begin(), profiles.end(),
                                        [](const kvc::AVOutputProfile& p) { return p.ext == "avi"; });
        QVERIFY(other != profiles.end());
        kvc::g_profileCatalogue.SelectProfileByID(other->ID);
        kvc::SendAppMessage(&screen, kvc::msg::ProfileSelected);
        QCOMPARE(screen.findChild<QPushButton*>("profile")->text(), other->desc_s);
        for (const TitleEntry& row : screen.Titles().Rows())
            QVERIFY2(row.destinationPath.endsWith(QStringLiteral("[%1].avi").arg(row.TitleNumber())),
                     qPrintable(row.destinationPath));
    }

    void damagedCopiesListWhatIsSoundAndNeverHang() {
        for (const std::string_view bad : kvc::testdiscs::kBadSources) {
            const QString source = QString::fromStdString(kvc::testdiscs::DiscPath(bad));
            notices.clear();
            CDialogSrcList screen;
            screen.show();
            screen.OpenSource(source);
            screen.WaitForLoad();
            QCoreApplication::processEvents();
            const int rows = screen.Titles().RowCount();
            // An empty list says why; a list of what could be read says nothing.
            QTRY_COMPARE_WITH_TIMEOUT(notices.size(), rows == 0 ? 1 : 0, 5000);
            if (rows == 0) {
                const bool notADisc = bad == kvc::testdiscs::kBadNoVideoTs;
                QVERIFY2(notices[0].contains(notADisc ? "is not a DVD folder" : "The copy may be damaged"),
                         qPrintable(notices[0]));
                continue;
            }
            // What is listed converts or fails by row, and the batch comes to its end.
            screen.CheckAll();
            QVERIFY2(RunBatch(screen), qPrintable(source));
            for (const QString& status : Statuses(screen))
                QVERIFY2(status == "Completed" || status == "Failed", qPrintable(source + ": " + status));
            QVERIFY(!screen.BatchRunning());
        }
    }

    void sourceThatIsNotADiscSaysWhy() {
        CDialogSrcList screen;
        screen.show();
        const QString empty = dir.filePath("not-a-disc");
        QDir().mkpath(empty);
        screen.OpenSource(empty);
        screen.WaitForLoad();
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(screen.Titles().RowCount(), 0);
        QVERIFY(screen.findChild<QWidget*>("emptyHint")->isVisible());
    }
};

QTEST_MAIN(DialogSrcListTest)
#include "DialogSrcListTest.moc"

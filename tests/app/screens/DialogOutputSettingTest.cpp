// The output settings dialog over the shipped catalogue: what it shows in both modes, what "OK"
// stores (the file-name cases included), presets, the customization dialog, the folder buttons.
#include "AppSettings.h"
#include "BrowseDirEditKV.h"
#include "CustomizeSettingsDlg.h"
#include "DialogOutputSetting.h"
#include "DialogProfileMenu.h"
#include "LogChannel.h"
#include "OXComboBoxKV.h"
#include "ProfileMenuListCtrl.h"
#include "ScreenTestSupport.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QMimeData>
#include <QUrl>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using kvc::g_profileCatalogue;

// gtest finds this overload for QString values and prints them quoted in failure messages.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Each test starts from restored defaults and from the catalogue loaded from the source tree with
// profile 0 current. A modal runner counts every customization dialog run and answers it through
// customizeAnswer. TearDown clears each global hook so that none outlives its test.
class DialogOutputSettingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kvc::screentest::App(); }
    void SetUp() override {
        g_settings.RestoreDefaults();
        g_settings.outputFolder = QStringLiteral("/videos/out/");
        g_settings.displayOutputSetting = 1;
        g_settings.videoAspectOption = 1;
        g_profileCatalogue.LoadProfileCatalogue(QStringLiteral(KVC_SOURCE_DIR "/"));
        g_profileCatalogue.SelectProfileByID(0); // MP4 - MPEG-4 Video
        // The lambda captures this and reads customizeAnswer at call time. A test may therefore
        // replace the answer after SetUp and before the dialog runs.
        CDialogOutputSetting::SetModalRunner([this](QDialog& dialog) {
            ++customizeRuns;
            return customizeAnswer(dialog);
        });
    }
    // Some of these hooks hold lambdas that capture a test's locals by reference, so they must not
    // survive the test.
    void TearDown() override {
        CDialogOutputSetting::SetModalRunner({});
        CDialogOutputSetting::SetFolderOpener({});
        kvc::SetOutputFolderChooser({});
        kvc::SetLogObserver({});
    }
    template <typename T> static T* Child(QWidget& dialog, const char* name) {
        T* child = dialog.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    // Counts the customization dialogs that went through the modal runner.
    int customizeRuns = 0;
    // The default answer rejects without touching the dialog.
    std::function<int(QDialog&)> customizeAnswer = [](QDialog&) { return int(QDialog::Rejected); };
};

TEST_F(DialogOutputSettingTest, OpensOnTheCurrentProfileAndTheSettings) {
    CDialogOutputSetting dialog(1);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Ouput Setting"));
    EXPECT_EQ(Child<COXComboBoxKV>(dialog, "profileField")->text(), QStringLiteral("MP4 - MPEG-4 Video"));
    EXPECT_EQ(Child<COXComboBoxKV>(dialog, "profileField")->CategoryIconIndex(), 1);
    // With no name given, the field shows "Unknow" plus the profile's extension. Opening the
    // dialog already writes the full path into playerOutputPath, as the next line checks.
    EXPECT_EQ(Child<QLineEdit>(dialog, "fileName")->text(), QStringLiteral("Unknow.mp4"));
    EXPECT_EQ(g_settings.playerOutputPath, QStringLiteral("/videos/out/Unknow.mp4"));
    EXPECT_EQ(Child<QLineEdit>(dialog, "outputFolder")->text(), QStringLiteral("/videos/out/"));
    auto* presets = Child<QComboBox>(dialog, "presets");
    const kvc::AVOutputProfile* profile = g_profileCatalogue.GetCurrentProfile();
    // The combo lists the smaller of value_list_count and the size of the presets array.
    EXPECT_EQ(presets->count(), std::min<int>(profile->quickSettings.value_list_count,
                                              static_cast<int>(profile->quickSettings.presets.size())));
    // The selected row index equals the current preset's id.
    EXPECT_EQ(presets->currentIndex(), profile->quickSettings.current.id);
    EXPECT_GE(presets->view()->minimumWidth(), 290);
    auto* aspect = Child<QComboBox>(dialog, "videoAspect");
    ASSERT_EQ(aspect->count(), 2);
    EXPECT_EQ(aspect->itemText(0), QStringLiteral("Keep Original Aspect"));
    EXPECT_EQ(aspect->itemText(1), QStringLiteral("Zoom To Full Screen"));
    // The videoAspectOption value 1 set in SetUp selects "Zoom To Full Screen".
    EXPECT_EQ(aspect->currentIndex(), 1);
}

TEST_F(DialogOutputSettingTest, ModeZeroHidesTheBoxIsShorterAndStillStoresIt) {
    int heights[2] = {};
    for (const int mode : {0, 1}) {
        // The setting is 0 on both passes, so the box starts unchecked in either mode.
        g_settings.displayOutputSetting = 0;
        CDialogOutputSetting dialog(mode);
        dialog.show();
        auto* box = Child<QCheckBox>(dialog, "displayBeforeRipper");
        EXPECT_EQ(box->isVisible(), mode == 1);
        EXPECT_EQ(box->text(), QStringLiteral("Display Output Setting Dialog before ripper"));
        EXPECT_FALSE(box->isChecked());
        // The height is read while the dialog is shown, before OK closes it. Mode is 0 or 1, so it
        // indexes the array directly.
        heights[mode] = dialog.height();
        g_settings.displayOutputSetting = 7; // OK stores the box's state, shown or not
        Child<QPushButton>(dialog, "ok")->click();
        EXPECT_EQ(g_settings.displayOutputSetting, 0) << mode;
    }
    // With the box hidden in mode 0, the dialog is shorter than in mode 1.
    EXPECT_LT(heights[0], heights[1]);
}

// What is typed into the name field, and the name that OK is expected to store.
struct FileNameCase {
    const char* typed;
    const char* name;
};

// Runs once per FileNameCase and reuses the output dialog fixture's setup and hooks.
class FileNameTest : public DialogOutputSettingTest, public ::testing::WithParamInterface<FileNameCase> {};

TEST_P(FileNameTest, OkStoresTheNameAndAPathInsideTheFolderWithTheProfilesExtension) {
    const FileNameCase& c = GetParam();
    CDialogOutputSetting dialog(0);
    Child<QLineEdit>(dialog, "fileName")->setText(QString::fromUtf8(c.typed));
    Child<QPushButton>(dialog, "ok")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(g_settings.playerOutputName, QString::fromUtf8(c.name));
    EXPECT_EQ(g_settings.playerOutputPath,
              QStringLiteral("/videos/out/%1.mp4").arg(QString::fromUtf8(c.name)));
    // Appending "/.." and cleaning the path must land on the output folder. This proves that the
    // stored name neither climbs out of the folder nor goes into a subfolder.
    EXPECT_EQ(QDir::cleanPath(g_settings.playerOutputPath + QStringLiteral("/..")),
              QStringLiteral("/videos/out"));
}

// For example, "  Part: One  " is trimmed and its colon becomes "_", while "a:b.mkv" loses only
// its extension. ".avi" and "../up.mp4" fall back to "Unknow", and each "/" in "x/y/z" becomes
// "_".
INSTANTIATE_TEST_SUITE_P(Names, FileNameTest,
                         ::testing::Values(FileNameCase{"Holiday.avi", "Holiday"},
                                           FileNameCase{".avi", "Unknow"},
                                           FileNameCase{"  Part: One  ", "Part_ One"},
                                           FileNameCase{"a:b.mkv", "a:b"},
                                           FileNameCase{"../up.mp4", "Unknow"},
                                           FileNameCase{"a/b.mp4", "a_b"}, FileNameCase{"x/y/z", "x_y_z"}));

TEST_F(DialogOutputSettingTest, OkStoresAspectAndFolderAndCancelNothing) {
    // The first pass cancels and the second confirms, after the same edits.
    for (const bool ok : {false, true}) {
        // Called by hand so that each pass reloads the catalogue and restores the fixture
        // settings.
        SetUp();
        CDialogOutputSetting dialog(1);
        Child<QComboBox>(dialog, "videoAspect")->setCurrentIndex(0);
        // A folder containing a space and lacking a trailing slash is stored exactly as typed.
        Child<QLineEdit>(dialog, "outputFolder")->setText(QStringLiteral("/typed/as is"));
        Child<QLineEdit>(dialog, "fileName")->setText(QStringLiteral("Movie.mp4"));
        Child<QCheckBox>(dialog, "displayBeforeRipper")->setChecked(false);
        Child<QPushButton>(dialog, ok ? "ok" : "cancel")->click();
        EXPECT_EQ(g_settings.videoAspectOption, ok ? 0 : 1);
        EXPECT_EQ(g_settings.outputFolder,
                  ok ? QStringLiteral("/typed/as is") : QStringLiteral("/videos/out/"));
        EXPECT_EQ(g_settings.displayOutputSetting, ok ? 0 : 1);
        EXPECT_EQ(g_settings.playerOutputName, ok ? QStringLiteral("Movie") : QStringLiteral("Unknow"));
        if (ok) { // a folder typed without its "/" still holds the file
            EXPECT_EQ(g_settings.playerOutputPath, QStringLiteral("/typed/as is/Movie.mp4"));
        }
    }
}

TEST_F(DialogOutputSettingTest, APresetSetsBothBitratesAndResetsTheVolume) {
    // This is a reference into the catalogue, so the edits below change what the dialog reads when
    // it opens.
    kvc::AVOutputProfile& profile = *g_profileCatalogue.GetCurrentProfile();
    ASSERT_GE(profile.quickSettings.presets.size(), 3u);
    // Preset 2 is given video choice 2 and audio choice 0. The volume is moved off 100 so that the
    // reset becomes visible.
    profile.quickSettings.presets[2].vb = 2;
    profile.quickSettings.presets[2].ab = 0;
    profile.volume = 160.0f; // as a customization left it
    CDialogOutputSetting dialog(0);
    dialog.show();
    auto* presets = Child<QComboBox>(dialog, "presets");
    // Arrow keys on the focused combo move one row at a time, as a user would, instead of setting
    // the index directly.
    presets->setFocus();
    while (presets->currentIndex() < 2)
        QTest::keyClick(presets, Qt::Key_Down);
    while (presets->currentIndex() > 2)
        QTest::keyClick(presets, Qt::Key_Up);
    EXPECT_EQ(profile.quickSettings.current.id, 2);
    // vb indexes videoBitrate.choices, and the current index becomes that choice's own index
    // field. The audio index is simply compared with 0.
    EXPECT_EQ(profile.videoBitrate.curIndex, profile.videoBitrate.choices.at(2).index);
    EXPECT_EQ(profile.audioBitrate.curIndex, 0);
    EXPECT_FLOAT_EQ(profile.volume, 100.0f);
    Child<QPushButton>(dialog, "cancel")->click(); // a picked preset stays after Cancel
    EXPECT_EQ(g_profileCatalogue.GetCurrentProfile()->quickSettings.current.id, 2);
}

TEST_F(DialogOutputSettingTest, TheDotsButtonCustomizesAndOkRefillsThePresets) {
    // Stands in for the user: it selects the first preset inside the customization dialog, applies
    // it, and returns the dialog's result.
    customizeAnswer = [](QDialog& dialog) {
        auto& customize = dynamic_cast<CCustomizeSettingsDlg&>(dialog);
        customize.findChild<QComboBox*>(QStringLiteral("presets"))->setCurrentIndex(0);
        customize.Apply();
        return customize.result();
    };
    CDialogOutputSetting dialog(0);
    // The first preset must not already be selected, or the refill after OK could not be seen.
    ASSERT_NE(Child<QComboBox>(dialog, "presets")->currentIndex(), 0);
    Child<QToolButton>(dialog, "customize")->click();
    EXPECT_EQ(customizeRuns, 1);
    EXPECT_EQ(Child<QComboBox>(dialog, "presets")->currentIndex(), 0);
}

TEST_F(DialogOutputSettingTest, ChoosingTheTvOutProfileOpensTheCustomizationAtOnce) {
    CDialogOutputSetting dialog(0);
    dialog.show();
    QSignalSpy changed(&dialog, &CDialogOutputSetting::profileChanged);
    auto* field = Child<COXComboBoxKV>(dialog, "profileField");
    // Profile 1 is picked by searching "MP4 - H.264", then profile 10 by searching "TV Out". Only
    // the second pick opens the customization dialog.
    for (const int id : {1, 10}) {
        field->ToggleMenu();
        CDialogProfileMenu* menu = field->Menu();
        ASSERT_TRUE(menu->isVisible());
        QTest::keyClicks(menu->SearchField(),
                         id == 10 ? QStringLiteral("TV Out") : QStringLiteral("MP4 - H.264"));
        // Return picks the search's match, which makes it the current profile, as the next line
        // checks.
        QTest::keyClick(menu->SearchField(), Qt::Key_Return);
        EXPECT_EQ(g_profileCatalogue.CurrentProfileId(), id);
        EXPECT_EQ(customizeRuns, id == 10 ? 1 : 0);
    }
    // Two picks, so two profileChanged signals.
    EXPECT_EQ(changed.count(), 2);
    // After the TV Out pick, the presets and the file name follow the new profile: its first
    // preset row and the "vob" extension.
    EXPECT_EQ(Child<QComboBox>(dialog, "presets")->itemText(0), QStringLiteral("Low Quality"));
    EXPECT_EQ(Child<QLineEdit>(dialog, "fileName")->text(), QStringLiteral("Unknow.vob"));
}

TEST_F(DialogOutputSettingTest, OpeningTheFolderCreatesItFirstAndLogsTheResult) {
    QTemporaryDir dir;
    // A folder two levels below the temporary directory, neither of which exists yet.
    const QString folder = dir.filePath(QStringLiteral("new/deeper/"));
    QStringList opened;
    // The opener records the path instead of opening a desktop window, and reports success, which
    // the log line shows as 1.
    CDialogOutputSetting::SetFolderOpener([&opened](const QString& path) {
        opened.append(path);
        return true;
    });
    QStringList lines;
    kvc::SetLogObserver([&lines](int, const QString& line) { lines.append(line); });
    CDialogOutputSetting dialog(0);
    Child<QLineEdit>(dialog, "outputFolder")->setText(folder);
    Child<QToolButton>(dialog, "openFolder")->click();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(opened, QStringList({folder}));
    // The log line is matched exactly as the dialog writes it, spelling and newline included.
    EXPECT_TRUE(lines.contains(QStringLiteral("Open Output folder resault:1.\n")));
}

TEST_F(DialogOutputSettingTest, TheFolderFieldsBrowseButtonFillsItWithATrailingSlash) {
    kvc::SetOutputFolderChooser([](QWidget*, const QString& start) {
        // The chooser must start from the field's current text.
        EXPECT_EQ(start, QStringLiteral("/videos/out/"));
        return QStringLiteral("/media/stick");
    });
    CDialogOutputSetting dialog(0);
    dialog.show();
    dialog.activateWindow(); // shortcuts act in the active window only
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* folder = Child<COXBrowseDirEditKV>(dialog, "outputFolder");
    QSignalSpy browsed(folder, &COXBrowseDirEditKV::folderBrowsed);
    folder->setFocus();
    // Ctrl+B on the focused field runs the chooser. Its pick gains a trailing slash, and
    // folderBrowsed fires once.
    QTest::keyClick(folder, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(folder->text(), QStringLiteral("/media/stick/"));
    EXPECT_EQ(browsed.count(), 1);
}

TEST_F(DialogOutputSettingTest, AFolderDroppedOnTheFieldReplacesItsText) {
    QTemporaryDir dir;
    CDialogOutputSetting dialog(0);
    auto* folder = Child<COXBrowseDirEditKV>(dialog, "outputFolder");
    QSignalSpy browsed(folder, &COXBrowseDirEditKV::folderBrowsed);
    struct Case {
        QList<QUrl> urls;
        bool accepted;
    };
    const QString file = dir.filePath(QStringLiteral("a.mp4"));
    // Creates an empty file so that the first URL names something that exists but is not a folder.
    QFile(file).open(QIODevice::WriteOnly);
    // Only a single local folder is accepted at drag enter. A file, two URLs, and a remote URL are
    // all refused.
    const Case cases[] = {
        {{QUrl::fromLocalFile(file)}, false},                                        // a file is no folder
        {{QUrl::fromLocalFile(dir.path()), QUrl::fromLocalFile(dir.path())}, false}, // two items
        {{QUrl(QStringLiteral("https://example.org/videos/"))}, false},
        {{QUrl::fromLocalFile(dir.path())}, true},
    };
    for (const Case& c : cases) {
        QMimeData data;
        data.setUrls(c.urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(folder, &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted) << c.urls.front().toString().toStdString();
        // A refused drag gets no drop event, just as a real drag would end there.
        if (!c.accepted)
            continue;
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(folder, &drop);
    }
    // Of all the cases, only the accepted drop changed the text, to the folder path plus "/", and
    // it counted as one browse.
    EXPECT_EQ(folder->text(), dir.path() + u'/');
    EXPECT_EQ(browsed.count(), 1);
}

} // namespace

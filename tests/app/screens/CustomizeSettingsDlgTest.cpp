// The customization dialog over the shipped catalogue: rows per profile, the TV mode rule, presets
// and the volume, Default, OK and Cancel, the tags.
#include "AppSettings.h"
#include "CustomizeSettingsDlg.h"
#include "ScreenTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

using kvc::g_profileCatalogue;

// Lets gtest show a QString in a failed check as its text in quotes; it sits at global scope,
// outside the anonymous namespace, where gtest's lookup for a QString argument can find it.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Every test works on the global settings and the global profile catalogue, so the fixture puts
// both back to a known state before each test instead of relying on what an earlier test left.
class CustomizeSettingsDlgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kvc::screentest::App(); }
    void SetUp() override {
        g_settings.RestoreDefaults();
        // Reloads the catalogue from the source tree so edits a test made through Open's
        // reference, such as a preset or the volume, do not carry into the next test.
        g_profileCatalogue.LoadProfileCatalogue(QStringLiteral(KVC_SOURCE_DIR "/"));
    }
    // Selects the profile and returns a reference to the catalogue's own copy, so a test that
    // writes through it changes what a dialog built afterwards will read.
    static kvc::AVOutputProfile& Open(int id) {
        g_profileCatalogue.SelectProfileByID(id);
        EXPECT_EQ(g_profileCatalogue.CurrentProfileId(), id);
        return *g_profileCatalogue.GetCurrentProfile();
    }
    template <typename T> static T* Child(QWidget& dialog, const char* name) {
        // A missing child is recorded as a failure naming it, but null is still returned to the
        // caller.
        T* child = dialog.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    static QComboBox* List(QWidget& dialog, const char* name) { return Child<QComboBox>(dialog, name); }
    // Picks a row from the keyboard, as a user would with the list focused.
    static void PickByKeyboard(QComboBox* list, int row) {
        // Focus is set first so the key clicks reach the list; each Down or Up moves one row, so
        // the dialog's row-change handling runs for every row passed, as it would for a user.
        list->setFocus();
        while (list->currentIndex() < row)
            QTest::keyClick(list, Qt::Key_Down);
        while (list->currentIndex() > row)
            QTest::keyClick(list, Qt::Key_Up);
    }
};

TEST_F(CustomizeSettingsDlgTest, RowsShownFollowTheProfile) {
    // Which optional groups of rows a profile id shows; the preset, audio codec and volume rows
    // are checked as shown in every case.
    struct Case {
        int id;
        bool video, aspect, tvMode, tags;
    };
    // For example id 10 shows the video rows, the aspect and the TV mode but no tags, while 302
    // shows the tags and none of the other optional groups.
    const Case cases[] = {
        {0, true, false, false, false},    {10, true, true, true, false},    {111, true, true, false, false},
        {300, false, false, false, false}, {302, false, false, false, true},
    };
    for (const Case& c : cases) {
        Open(c.id);
        CCustomizeSettingsDlg dialog;
        dialog.show();
        EXPECT_TRUE(List(dialog, "presets")->isVisible()) << c.id;
        EXPECT_TRUE(List(dialog, "audioCodec")->isVisible()) << c.id;
        EXPECT_TRUE(Child<QSlider>(dialog, "volume")->isVisible()) << c.id;
        for (const char* name : {"videoCodec", "videoBitrate", "videoSize", "frameRate"})
            EXPECT_EQ(List(dialog, name)->isVisible(), c.video) << c.id << name;
        EXPECT_EQ(List(dialog, "aspect")->isVisible(), c.aspect) << c.id;
        EXPECT_EQ(List(dialog, "tvMode")->isVisible(), c.tvMode) << c.id;
        for (const char* name : {"author", "album", "year", "comment", "track"})
            EXPECT_EQ(Child<QLineEdit>(dialog, name)->isVisible(), c.tags) << c.id << name;
        EXPECT_EQ(List(dialog, "genre")->isVisible(), c.tags) << c.id;
        // The buttons sit under the last shown row.
        const QWidget* ok = Child<QPushButton>(dialog, "ok");
        // The gap from the bottom of OK to the bottom of the dialog must stay under 40 pixels, so
        // the dialog has to shrink to the rows it shows instead of keeping room for hidden ones.
        EXPECT_LT(dialog.height() - ok->mapTo(&dialog, QPoint(0, ok->height())).y(), 40) << c.id;
    }
}

TEST_F(CustomizeSettingsDlgTest, AspectSharesTheVolumeRowOnlyFor111) {
    Open(111);
    CCustomizeSettingsDlg dialog;
    dialog.show();
    // The aspect list's vertical centre must lie within 8 pixels of the volume slider's centre,
    // which means both sit on one row on profile 111.
    const int aspectY = List(dialog, "aspect")->mapTo(&dialog, QPoint()).y();
    const QSlider* volume = Child<QSlider>(dialog, "volume");
    EXPECT_NEAR(aspectY + List(dialog, "aspect")->height() / 2,
                volume->mapTo(&dialog, QPoint()).y() + volume->height() / 2, 8);
}

TEST_F(CustomizeSettingsDlgTest, ListsHoldTheChoicesAndStartOnTheCurrentRows) {
    const kvc::AVOutputProfile& profile = Open(10);
    CCustomizeSettingsDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Settings"));
    QComboBox* bitrate = List(dialog, "videoBitrate");
    ASSERT_EQ(bitrate->count(), 4);
    EXPECT_EQ(bitrate->itemText(0), QStringLiteral("4000 KBPS"));
    // The list row equals the profile's curIndex, and the presets row below equals the current
    // preset's id, so list rows and stored numbers line up.
    EXPECT_EQ(bitrate->currentIndex(), profile.videoBitrate.curIndex);
    EXPECT_EQ(List(dialog, "sampleRate")->itemText(0), QStringLiteral("48000 HZ"));
    EXPECT_EQ(List(dialog, "presets")->currentIndex(), profile.quickSettings.current.id);
    EXPECT_EQ(List(dialog, "tvMode")->currentText(), QStringLiteral("NTSC"));
    // Style 1 locks; the TV-out profile's size and frame rate are always locked.
    EXPECT_FALSE(List(dialog, "videoCodec")->isEnabled());
    EXPECT_FALSE(List(dialog, "videoSize")->isEnabled());
    EXPECT_FALSE(List(dialog, "frameRate")->isEnabled());
    EXPECT_TRUE(List(dialog, "videoBitrate")->isEnabled());
}

TEST_F(CustomizeSettingsDlgTest, PalOnTheTvOutProfileMovesTheLockedListsAndReachesTheProfileOnOk) {
    Open(10);
    CCustomizeSettingsDlg dialog;
    dialog.show();
    // Row 0 of the TV mode list is PAL; picking it moves the disabled frame rate and size lists to
    // rows 0 and 1, both on screen and in Working(), the dialog's edited values.
    PickByKeyboard(List(dialog, "tvMode"), 0);
    EXPECT_EQ(List(dialog, "tvMode")->currentText(), QStringLiteral("PAL"));
    EXPECT_EQ(List(dialog, "frameRate")->currentIndex(), 0);
    EXPECT_EQ(List(dialog, "videoSize")->currentIndex(), 1);
    EXPECT_EQ(dialog.Working().rows.frameRate, 0);
    EXPECT_EQ(dialog.Working().rows.videoSize, 1);
    // Until OK nothing changes.
    EXPECT_EQ(g_profileCatalogue.GetCurrentProfile()->tvMode.curValue, QStringLiteral("NTSC"));
    Child<QPushButton>(dialog, "ok")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const kvc::AVOutputProfile* after = g_profileCatalogue.GetCurrentProfile();
    // On OK the rows turn into the profile's values: PAL, 25 frames and 720x576.
    EXPECT_EQ(after->tvMode.curValue, QStringLiteral("PAL"));
    EXPECT_EQ(after->frameRate.curValue, QStringLiteral("25"));
    EXPECT_EQ(after->videoSize.curValue, QStringLiteral("720x576"));
}

TEST_F(CustomizeSettingsDlgTest, APresetSetsBothQualityRowsAndResetsTheVolume) {
    kvc::AVOutputProfile& profile = Open(0);
    ASSERT_GE(profile.quickSettings.presets.size(), 3u);
    // Preset 2 is rewritten to name video bitrate row 2 and audio bitrate row 0, so its effect on
    // both lists can be told apart from the starting rows.
    profile.quickSettings.presets[2].vb = 2;
    profile.quickSettings.presets[2].ab = 0;
    CCustomizeSettingsDlg dialog;
    dialog.show();
    auto* volume = Child<QSlider>(dialog, "volume");
    volume->setFocus();
    // End drives the slider to its maximum, shown as 200%, so the preset's reset to 100 can be
    // seen.
    QTest::keyClick(volume, Qt::Key_End);
    EXPECT_EQ(Child<QLabel>(dialog, "volumeText")->text(), QStringLiteral("200%"));
    PickByKeyboard(List(dialog, "presets"), 2);
    EXPECT_EQ(List(dialog, "videoBitrate")->currentIndex(), 2);
    EXPECT_EQ(List(dialog, "audioBitrate")->currentIndex(), 0);
    EXPECT_EQ(volume->value(), 100);
    EXPECT_EQ(Child<QLabel>(dialog, "volumeText")->text(), QStringLiteral("100%"));
    Child<QPushButton>(dialog, "ok")->click();
    const kvc::AVOutputProfile* after = g_profileCatalogue.GetCurrentProfile();
    EXPECT_EQ(after->quickSettings.current.id, 2);
    // The stored curIndex is compared with the index field of choice 2, not with the number 2: the
    // profile keeps the chosen entry's own index, which need not equal its list row.
    EXPECT_EQ(after->videoBitrate.curIndex, after->videoBitrate.choices.at(2).index);
    EXPECT_EQ(after->audioBitrate.curIndex, 0);
    EXPECT_FLOAT_EQ(after->volume, 100.0f);
}

TEST_F(CustomizeSettingsDlgTest, TheVolumeStaysBetween10And200) {
    Open(0);
    CCustomizeSettingsDlg dialog;
    auto* volume = Child<QSlider>(dialog, "volume");
    EXPECT_EQ(volume->minimum(), 10);
    EXPECT_EQ(volume->maximum(), 200);
    EXPECT_EQ(volume->tickInterval(), 10);
    volume->setFocus();
    QTest::keyClick(volume, Qt::Key_Home);
    // Left at the minimum does not go below it, so the label reads 10% and the working volume is
    // 10.
    QTest::keyClick(volume, Qt::Key_Left);
    EXPECT_EQ(Child<QLabel>(dialog, "volumeText")->text(), QStringLiteral("10%"));
    EXPECT_FLOAT_EQ(dialog.Working().volume, 10.0f);
    // Apply alone writes the working volume into the profile, with no OK pressed.
    dialog.Apply();
    EXPECT_FLOAT_EQ(g_profileCatalogue.GetCurrentProfile()->volume, 10.0f);
}

TEST_F(CustomizeSettingsDlgTest, DefaultThenCancelLeavesTheProfileAsItWas) {
    kvc::AVOutputProfile& profile = Open(10);
    profile.volume = 60.0f;
    // A full copy taken before the dialog opens, kept to compare against after Cancel.
    const kvc::AVOutputProfile before = profile;
    CCustomizeSettingsDlg dialog;
    EXPECT_EQ(Child<QLabel>(dialog, "volumeText")->text(), QStringLiteral("60%"));
    PickByKeyboard(List(dialog, "tvMode"), 0);
    // Default moves the TV mode to its defIndex, the presets to the default preset's id and the
    // volume back to 100%, all inside the dialog.
    Child<QPushButton>(dialog, "default")->click();
    EXPECT_EQ(List(dialog, "tvMode")->currentIndex(), before.tvMode.defIndex);
    EXPECT_EQ(List(dialog, "presets")->currentIndex(), before.quickSettings.defaults.id);
    EXPECT_EQ(Child<QLabel>(dialog, "volumeText")->text(), QStringLiteral("100%"));
    Child<QPushButton>(dialog, "cancel")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    const kvc::AVOutputProfile* after = g_profileCatalogue.GetCurrentProfile();
    // After Cancel the profile keeps its volume of 60, its TV mode and its preset, although
    // Default had changed them on screen.
    EXPECT_FLOAT_EQ(after->volume, 60.0f);
    EXPECT_EQ(after->tvMode.curValue, before.tvMode.curValue);
    EXPECT_EQ(after->quickSettings.current.id, before.quickSettings.current.id);
}

TEST_F(CustomizeSettingsDlgTest, AGenreIndexOf148ShowsPop) {
    g_settings.id3GenreIndex = 148;
    Open(302);
    CCustomizeSettingsDlg dialog;
    // The genre list has 148 rows, 0 to 147, so a stored index of 148 is out of range; the dialog
    // shows row 13, Pop, and rewrites the setting to 13 when it is built, before any OK.
    EXPECT_EQ(List(dialog, "genre")->count(), 148);
    EXPECT_EQ(List(dialog, "genre")->currentIndex(), 13);
    EXPECT_EQ(List(dialog, "genre")->currentText(), QStringLiteral("Pop"));
    EXPECT_EQ(g_settings.id3GenreIndex, 13);
}

TEST_F(CustomizeSettingsDlgTest, OkStoresTheTagsCutTo259AndYearTakesDigitsOnly) {
    Open(302);
    CCustomizeSettingsDlg dialog;
    dialog.show();
    auto* year = Child<QLineEdit>(dialog, "year");
    year->clear();
    year->setFocus();
    // Typing 19a8-4 leaves 1984: the year field takes digits only, and the letter and the dash are
    // dropped.
    QTest::keyClicks(year, QStringLiteral("19a8-4"));
    EXPECT_EQ(year->text(), QStringLiteral("1984"));
    // 300 characters go in and 259 are stored, while the percent sign in the comment is stored as
    // typed.
    Child<QLineEdit>(dialog, "author")->setText(QString(300, u'a'));
    Child<QLineEdit>(dialog, "comment")->setText(QStringLiteral("100% live"));
    List(dialog, "genre")->setCurrentIndex(40);
    Child<QPushButton>(dialog, "ok")->click();
    EXPECT_EQ(g_settings.id3Year, QStringLiteral("1984"));
    EXPECT_EQ(g_settings.id3Author, QString(259, u'a'));
    EXPECT_EQ(g_settings.id3Comment, QStringLiteral("100% live"));
    // The genre is stored both as its row, 40, and as that row's text.
    EXPECT_EQ(g_settings.id3GenreIndex, 40);
    EXPECT_EQ(g_settings.id3Genre, QStringLiteral("Alt. Rock"));
}

TEST_F(CustomizeSettingsDlgTest, CancelKeepsTheTags) {
    Open(302);
    const QString author = g_settings.id3Author;
    CCustomizeSettingsDlg dialog;
    Child<QLineEdit>(dialog, "author")->setText(QStringLiteral("Someone"));
    List(dialog, "genre")->setCurrentIndex(2);
    Child<QPushButton>(dialog, "cancel")->click();
    // Cancel writes no tag back: the author keeps its earlier value and the genre index stays 13,
    // not the 2 picked here.
    EXPECT_EQ(g_settings.id3Author, author);
    EXPECT_EQ(g_settings.id3GenreIndex, 13);
}

TEST_F(CustomizeSettingsDlgTest, AnAudioProfileStillAppliesItsHiddenVideoRows) {
    kvc::AVOutputProfile& profile = Open(300);
    // Profile 300 hides its video rows; the stale curValue shows that Apply rebuilds the value
    // from the choice at curIndex instead of keeping what was there.
    profile.audioBitrate.curValue = QStringLiteral("stale");
    CCustomizeSettingsDlg dialog;
    dialog.Apply();
    const kvc::AVOutputProfile* after = g_profileCatalogue.GetCurrentProfile();
    EXPECT_EQ(after->audioBitrate.curValue,
              after->audioBitrate.choices.at(after->audioBitrate.curIndex).value);
}

TEST_F(CustomizeSettingsDlgTest, WithoutAProfileTheListsStayEmptyAndTagsAreStillStored) {
    // Loading from a folder that does not exist leaves no current profile, so the dialog has no
    // rows to fill; Default and OK must still run and store the tags.
    g_profileCatalogue.LoadProfileCatalogue(QStringLiteral("/nonexistent/"));
    CCustomizeSettingsDlg dialog;
    EXPECT_EQ(List(dialog, "presets")->count(), 0);
    EXPECT_EQ(List(dialog, "videoBitrate")->count(), 0);
    Child<QLineEdit>(dialog, "album")->setText(QStringLiteral("Live"));
    Child<QPushButton>(dialog, "default")->click();
    Child<QPushButton>(dialog, "ok")->click();
    EXPECT_EQ(g_settings.id3Album, QStringLiteral("Live"));
}

} // namespace

// The general settings dialog: what it shows, what "Save" and "Cancel" store, the folder chooser.
#include "AppSettings.h"
#include "BrowseDirEditKV.h"
#include "DialogGeneralSetting.h"
#include "ScreenTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Fixture for every test here: the suite calls the shared screen-test helper once, each test
// starts from restored defaults plus a fixed set of values, and the output folder chooser hook is
// cleared afterwards.
class DialogGeneralSettingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kvc::screentest::App(); }
    // Each value differs from what the Save test's edits produce, so a stored change can be told
    // apart from an untouched field: fast forward 1 becomes 0, shutdown 0 becomes 1, preview 1
    // becomes 0, threads 3 becomes 8, start screen 1 becomes 0, deinterlace "Always" becomes
    // "Off".
    void SetUp() override {
        g_settings.RestoreDefaults();
        g_settings.outputFolder = QStringLiteral("/videos/out/");
        g_settings.fastForwardToMainMovie = 1;
        g_settings.shutdownComputer = 0;
        g_settings.displayVideoWhenConvert = 1;
        g_settings.encoderThreads = 3;
        g_settings.startScreen = 1;
        g_settings.deinterlace = QStringLiteral("Always");
    }
    // Clearing the hook keeps a chooser lambda from one test out of the next.
    void TearDown() override { kvc::SetOutputFolderChooser({}); }
    // Looks up a child by object name. A missing child records a non-fatal failure that names it
    // and returns null.
    template <typename T> T* Child(QWidget& dialog, const char* name) {
        T* child = dialog.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
};

TEST_F(DialogGeneralSettingTest, OpensOnTheSettings) {
    CDialogGeneralSetting dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("General Setting"));
    EXPECT_EQ(Child<QLineEdit>(dialog, "outputFolder")->text(), QStringLiteral("/videos/out/"));
    EXPECT_TRUE(Child<QLineEdit>(dialog, "outputFolder")->isReadOnly());
    EXPECT_TRUE(Child<QCheckBox>(dialog, "fastForward")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(dialog, "shutdown")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(dialog, "preview")->isChecked());
    auto* threads = Child<QComboBox>(dialog, "encoderThreads");
    // ASSERT rather than EXPECT, because the item lookups below need all eight rows.
    ASSERT_EQ(threads->count(), 8);
    EXPECT_EQ(threads->itemText(0), QStringLiteral("1"));
    EXPECT_EQ(threads->itemText(7), QStringLiteral("8"));
    // Stored thread count 3 shows as the text "3", so the rows stand for thread counts 1 through
    // 8.
    EXPECT_EQ(threads->currentText(), QStringLiteral("3"));
    EXPECT_FALSE(Child<QRadioButton>(dialog, "startDvdPlayer")->isChecked());
    // startScreen 1 selects the list dialog button. The Save test shows that 0 selects the player
    // button.
    EXPECT_TRUE(Child<QRadioButton>(dialog, "startListDialog")->isChecked());
    auto* deinterlace = Child<QComboBox>(dialog, "deinterlace");
    ASSERT_EQ(deinterlace->count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(deinterlace->itemText(i), (QStringList{"Off", "Auto", "Always"}[i]));
        EXPECT_FALSE(deinterlace->itemData(i, Qt::ToolTipRole).toString().isEmpty()) << i;
    }
    EXPECT_EQ(deinterlace->currentText(), QStringLiteral("Always"));
    // Every button, combo box and line edit found among the dialog's children must carry a
    // tooltip. The object name in the message tells which control lacks one.
    for (QWidget* control : dialog.findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control) ||
            qobject_cast<QLineEdit*>(control)) {
            EXPECT_FALSE(control->toolTip().isEmpty()) << control->objectName().toStdString();
        }
    }
}

TEST_F(DialogGeneralSettingTest, SaveStoresEveryControlAndCancelNothing) {
    // The same edits run twice, first ending in Cancel and then in Save, so both outcomes are
    // checked against identical input.
    for (const bool save : {false, true}) {
        // SetUp is called by hand so that each pass starts from the fixture values.
        SetUp();
        CDialogGeneralSetting dialog;
        kvc::SetOutputFolderChooser(
            [](QWidget*, const QString&) { return QStringLiteral("/media/100% new"); });
        Child<QToolButton>(dialog, "chooseFolder")->click();
        // The chosen "/media/100% new" comes back with a "/" appended, and the "%" is kept
        // literally. The field shows it before anything is stored.
        EXPECT_EQ(Child<QLineEdit>(dialog, "outputFolder")->text(), QStringLiteral("/media/100% new/"));
        Child<QCheckBox>(dialog, "fastForward")->click();
        Child<QCheckBox>(dialog, "shutdown")->click();
        Child<QCheckBox>(dialog, "preview")->click();
        Child<QComboBox>(dialog, "encoderThreads")->setCurrentIndex(7);
        Child<QComboBox>(dialog, "deinterlace")->setCurrentIndex(0);
        Child<QRadioButton>(dialog, "startDvdPlayer")->click();
        EXPECT_FALSE(Child<QRadioButton>(dialog, "startListDialog")->isChecked());
        // Only the button differs between passes: Save must write every edited control, and Cancel
        // none of them.
        Child<QPushButton>(dialog, save ? "save" : "cancel")->click();
        EXPECT_EQ(dialog.result(), save ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(g_settings.outputFolder,
                  save ? QStringLiteral("/media/100% new/") : QStringLiteral("/videos/out/"));
        EXPECT_EQ(g_settings.fastForwardToMainMovie, save ? 0 : 1);
        EXPECT_EQ(g_settings.shutdownComputer, save ? 1 : 0);
        EXPECT_EQ(g_settings.displayVideoWhenConvert, save ? 0 : 1);
        EXPECT_EQ(g_settings.encoderThreads, save ? 8 : 3);
        EXPECT_EQ(g_settings.startScreen, save ? 0 : 1);
        EXPECT_EQ(g_settings.deinterlace, save ? QStringLiteral("Off") : QStringLiteral("Always"));
    }
}

// The stored word in any case selects its row; one the list does not know shows Auto, the
// choice a run makes of it, and Save writes that.
TEST_F(DialogGeneralSettingTest, DeinterlaceWordsFromTheSettings) {
    // For example, "sometimes" matches no row, so the list shows Auto, and after Save the setting
    // holds "Auto" rather than the original word.
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {{"off", "Off"}, {"AUTO", "Auto"}, {"Always", "Always"}, {"", "Auto"}, {"sometimes", "Auto"}};
    for (const auto& c : cases) {
        // Labels any failure with the stored word of the failing case.
        SCOPED_TRACE(c.stored);
        g_settings.deinterlace = QString::fromLatin1(c.stored);
        CDialogGeneralSetting dialog;
        EXPECT_EQ(Child<QComboBox>(dialog, "deinterlace")->currentText(), QString::fromLatin1(c.shown));
        // Save is called directly rather than through the button, so only the stored-word handling
        // is exercised.
        dialog.Save();
        EXPECT_EQ(g_settings.deinterlace, QString::fromLatin1(c.shown));
    }
}

// Alt+D, the label's mnemonic, puts the keyboard on the deinterlace list.
TEST_F(DialogGeneralSettingTest, DeinterlaceIsReachedWithAltD) {
    CDialogGeneralSetting dialog;
    dialog.show();
    // Keyboard shortcuts act only in an active window, so the test stops here if the dialog never
    // becomes active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(&dialog, Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), Child<QComboBox>(dialog, "deinterlace"));
}

TEST_F(DialogGeneralSettingTest, ACancelledChooserKeepsTheFolder) {
    CDialogGeneralSetting dialog;
    // An empty optional stands for a chooser closed without a pick.
    kvc::SetOutputFolderChooser([](QWidget*, const QString&) { return std::optional<QString>(); });
    Child<QToolButton>(dialog, "chooseFolder")->click();
    EXPECT_EQ(Child<QLineEdit>(dialog, "outputFolder")->text(), QStringLiteral("/videos/out/"));
}

TEST_F(DialogGeneralSettingTest, ThreadsOutsideTheListSelectNoRowAndStayOnSave) {
    // The values 0, 9 and -4 all lie outside the 1 to 8 rows. The combo selects nothing (index
    // -1), and Save leaves the stored number as it was.
    for (const int stored : {0, 9, -4}) {
        g_settings.encoderThreads = stored;
        CDialogGeneralSetting dialog;
        EXPECT_EQ(Child<QComboBox>(dialog, "encoderThreads")->currentIndex(), -1) << stored;
        dialog.Save();
        EXPECT_EQ(g_settings.encoderThreads, stored);
    }
}

TEST_F(DialogGeneralSettingTest, AFolderIsStoredAsShownCutTo259Characters) {
    // This builds a 302-character path: "/" plus 300 "x" plus "/". The stored value keeps its
    // first 259 characters, which drops the last 43 characters, the trailing slash among them.
    const QString longFolder = QStringLiteral("/") + QString(300, u'x') + QStringLiteral("/");
    g_settings.outputFolder = longFolder;
    CDialogGeneralSetting dialog;
    dialog.Save();
    EXPECT_EQ(g_settings.outputFolder, longFolder.left(259));
}

} // namespace

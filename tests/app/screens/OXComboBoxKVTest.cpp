// The profile picker: the field, its pop-up and the two lists over the shipped catalogue (plus one
// profile of no visible category), driven by mouse and keyboard.
#include "AppMessages.h"
#include "DialogProfileMenu.h"
#include "LogChannel.h"
#include "OXComboBoxKV.h"
#include "OrphanCatalogue.h"
#include "ProfileMenuListCtrl.h"
#include "ScreenTestSupport.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using kvc::screentest::RecordingScreen;

// Lets googletest print a QString in a failure message as quoted text instead of raw bytes.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// The suite writes the catalogue once into a temporary folder. Each test then loads a fresh copy
// from it, selects profile 142 and puts the field at the bottom of a shown host, so changes one
// test makes to the current or recent profiles do not reach the next.
class PickerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kvc::screentest::App();
        // The folder is static so it outlives this function and lasts for the whole suite; an
        // ordinary local would delete the catalogue on return.
        static QTemporaryDir dir;
        folder = dir.path() + u'/';
        ASSERT_TRUE(kvc::profiletest::WriteOrphanCatalogue(folder));
    }
    void SetUp() override {
        catalogue.LoadProfileCatalogue(folder);
        catalogue.SelectProfileByID(142); // PSP - H.264 (AVC) 720x480
        host.resize(500, 120);
        host.move(100, 400);
        auto* layout = new QVBoxLayout(&host);
        // The stretch above the field pushes it to the bottom of the 120 px host.
        layout->addStretch(1);
        field = new COXComboBoxKV(&host, &catalogue);
        layout->addWidget(field);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    // The observers that tests register capture a local list by reference, so each observer is
    // removed before that list goes away.
    void TearDown() override { kvc::SetLogObserver({}); }

    CDialogProfileMenu* OpenMenu() {
        QTest::mouseClick(field, Qt::LeftButton);
        // These are checks rather than assertions because googletest's ASSERT macros cannot be
        // used in a function that returns a value; the caller gets the menu pointer as it is.
        EXPECT_TRUE(field->IsMenuOpen());
        CDialogProfileMenu* menu = field->Menu();
        EXPECT_NE(menu, nullptr);
        EXPECT_TRUE(menu != nullptr && menu->isVisible());
        return menu;
    }
    // Scrolls the row into view as a user would, then points at its middle.
    static QPoint RowCentre(CProfileMenuListCtrl* list, int row) {
        QScrollBar* bar = list->verticalScrollBar();
        const QRect rect = list->RowRect(row);
        // A row above the viewport has a negative top, and one below it has a bottom past the
        // height; adding rect.top() to the bar brings the row to the top edge, so a top of 300 in
        // a 200 px viewport scrolls by 300.
        if (rect.top() < 0 || rect.bottom() >= list->viewport()->height())
            bar->setValue(bar->value() + rect.top());
        // The rectangle is taken again because scrolling has moved the row.
        return list->RowRect(row).center();
    }
    static void ClickRow(CProfileMenuListCtrl* list, int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(list, row));
    }
    static QStringList Titles(const CProfileMenuListCtrl* list) {
        QStringList titles;
        for (int i = 0; i < list->RowCount(); ++i)
            titles.append(list->RowAt(i).text);
        return titles;
    }
    int PositionOf(const QString& name) {
        // Category rows are found by name in the menu model built from this catalogue, not by
        // fixed numbers.
        return kvc::profiletest::PositionOf(kvc::ProfileMenuModel(catalogue), name);
    }

    static inline QString folder;
    kvc::ProfileCatalogue catalogue;
    RecordingScreen host;
    COXComboBoxKV* field = nullptr;
};

TEST_F(PickerTest, TheFieldShowsTheCurrentProfileAndItsCategoryIcon) {
    EXPECT_EQ(field->text(), QStringLiteral("PSP - H.264 (AVC) 720x480"));
    EXPECT_EQ(field->CategoryIconIndex(), 12);
    EXPECT_FALSE(field->toolTip().isEmpty());
    catalogue.SelectProfileByID(250);
    field->ShowCurrentProfile();
    EXPECT_EQ(field->CategoryIconIndex(), 0); // no category: icon 0
}

TEST_F(PickerTest, OpensAboveTheFieldOnTheCurrentProfile) {
    CDialogProfileMenu* menu = OpenMenu();
    const QRect fieldRect(field->mapToGlobal(QPoint()), field->size());
    const QRect menuRect = menu->frameGeometry();
    // The right edge sits 2 px left of the field's, and a bottom at the field's top − 3 leaves
    // rows top − 1 and top − 2 empty, which is the 2 px gap.
    EXPECT_EQ(menuRect.right(), fieldRect.right() - 2);
    EXPECT_EQ(menuRect.bottom(), fieldRect.top() - 3); // a 2 px gap between them
    // The PSP category is selected, with 142 as the third of its four profiles; the category list
    // has 17 rows, Recent first.
    EXPECT_EQ(menu->CategoryList()->Selection(), PositionOf(QStringLiteral("PSP")));
    EXPECT_EQ(menu->ProfileList()->Selection(), 2);
    EXPECT_EQ(Titles(menu->ProfileList()).size(), 4);
    EXPECT_EQ(menu->CategoryList()->RowCount(), 17);
    EXPECT_EQ(menu->CategoryList()->RowAt(0).text, QStringLiteral("Recent"));
    EXPECT_TRUE(menu->ProfileList()->hasFocus());
}

TEST_F(PickerTest, ACategoryClickShowsItsProfilesAndChoosesNothing) {
    CDialogProfileMenu* menu = OpenMenu();
    ClickRow(menu->CategoryList(), PositionOf(QStringLiteral("Zune")));
    EXPECT_EQ(Titles(menu->ProfileList()),
              QStringList({"Zune - H.264", "Zune - MPEG-4", "Zune HD - H.264", "Zune HD - MPEG-4"}));
    EXPECT_EQ(menu->ProfileList()->Selection(), 0);
    // A category click only refills the profile list: the menu stays open, 142 stays current and
    // the recent list's first slot still holds -1.
    EXPECT_TRUE(field->IsMenuOpen());
    EXPECT_EQ(catalogue.CurrentProfileId(), 142);
    EXPECT_EQ(catalogue.Recent()[0], -1);
}

TEST_F(PickerTest, AProfileClickChoosesItAndTellsTheHost) {
    QSignalSpy selected(field, &COXComboBoxKV::profileSelected);
    CDialogProfileMenu* menu = OpenMenu();
    ClickRow(menu->CategoryList(), PositionOf(QStringLiteral("Zune")));
    // Row 2 of Zune is Zune HD - H.264, id 172. Choosing it makes it current and first in Recent,
    // closes the menu, sets icon 15, emits profileSelected once and posts ProfileSelected to the
    // host, which arrives through the event loop.
    ClickRow(menu->ProfileList(), 2);
    EXPECT_EQ(catalogue.CurrentProfileId(), 172);
    EXPECT_EQ(catalogue.Recent()[0], 172);
    EXPECT_FALSE(field->IsMenuOpen());
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("Zune HD - H.264"));
    EXPECT_EQ(field->CategoryIconIndex(), 15);
    EXPECT_EQ(selected.count(), 1);
    QTRY_COMPARE(host.received.size(), 1);
    EXPECT_EQ(host.received.front().message, kvc::msg::ProfileSelected);
}

TEST_F(PickerTest, TheRecentListKeepsItsOrderWhenAListedProfileIsChosenAgain) {
    // Chooses PSP row 0 (id 140), then Xbox row 3, then PSP row 0 again. Recent then reads Xbox
    // One before PSP - MPEG-4: choosing a profile that is already listed leaves its place
    // unchanged instead of moving it to the front.
    for (const auto& [category, row] : {std::pair("PSP", 0), std::pair("Xbox", 3), std::pair("PSP", 0)}) {
        CDialogProfileMenu* menu = OpenMenu();
        ClickRow(menu->CategoryList(), PositionOf(QString::fromLatin1(category)));
        ClickRow(menu->ProfileList(), row);
    }
    EXPECT_EQ(catalogue.CurrentProfileId(), 140);
    CDialogProfileMenu* menu = OpenMenu();
    // Category row 0 is the Recent list.
    ClickRow(menu->CategoryList(), 0);
    EXPECT_EQ(Titles(menu->ProfileList()), QStringList({"Xbox One - MP4 (H.264)", "PSP - MPEG-4"}));
}

TEST_F(PickerTest, AProfileOfAHiddenCategoryOpensOnTheRecentList) {
    // Profile 250 has no visible category, so the menu opens on Recent (row 0) with 250 selected;
    // after pushing 300, 250 and 5, it sits at row 1 of that list.
    catalogue.PushRecentProfile(300);
    catalogue.PushRecentProfile(250);
    catalogue.PushRecentProfile(5);
    catalogue.SelectProfileByID(250);
    CDialogProfileMenu* menu = OpenMenu();
    EXPECT_EQ(menu->CategoryList()->Selection(), 0);
    EXPECT_EQ(menu->ProfileList()->Selection(), 1);
    EXPECT_EQ(menu->ProfileList()->RowAt(1).text, QStringLiteral("Orphan Player"));
}

TEST_F(PickerTest, ClickingTheFieldClosesAnOpenMenuAndTheNextClickOpensIt) {
    CDialogProfileMenu* menu = OpenMenu();
    field->ToggleMenu(); // what a click on the field does while the pop-up is open
    EXPECT_FALSE(field->IsMenuOpen());
    EXPECT_FALSE(menu->isVisible());
    OpenMenu();
    ClickRow(menu->ProfileList(), 1);
    EXPECT_FALSE(field->IsMenuOpen());
    OpenMenu();                     // the first click after a choice opens it again
    EXPECT_EQ(field->Menu(), menu); // created once, then kept
}

TEST_F(PickerTest, AMouseClickOnTheFieldClosesTheOpenMenuAndDoesNotReopenIt) {
    CDialogProfileMenu* menu = OpenMenu();
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(field->IsMenuOpen());
    // The 20 ms wait gives any reopen the click's events might queue time to happen before the
    // menu is checked again.
    QTest::qWait(20);
    EXPECT_FALSE(menu->isVisible());
    OpenMenu();
}

TEST_F(PickerTest, EscapeClosesTheMenuAndChoosesNothing) {
    CDialogProfileMenu* menu = OpenMenu();
    QTest::keyClick(menu->ProfileList(), Qt::Key_Escape);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(field->IsMenuOpen());
    EXPECT_EQ(catalogue.CurrentProfileId(), 142);
}

TEST_F(PickerTest, RestingOnACategorySwitchesTheProfilesAndOnAProfileOnlyMovesTheHighlight) {
    CDialogProfileMenu* menu = OpenMenu();
    CProfileMenuListCtrl* categories = menu->CategoryList();
    const int xbox = PositionOf(QStringLiteral("Xbox"));
    // The category under the pointer is selected only after a hover delay, hence the polling
    // check; resting on a profile row only moves its highlight, with no choice made and the menu
    // left open.
    QTest::mouseMove(categories->viewport(), RowCentre(categories, xbox));
    EXPECT_TRUE(categories->hasFocus()); // the list under the pointer takes the focus
    QTRY_COMPARE(categories->Selection(), xbox);
    EXPECT_EQ(menu->ProfileList()->RowAt(0).text, QStringLiteral("Xbox 360 - WMV"));
    CProfileMenuListCtrl* profiles = menu->ProfileList();
    QTest::mouseMove(profiles->viewport(), RowCentre(profiles, 2));
    QTRY_COMPARE(profiles->Selection(), 2);
    EXPECT_TRUE(field->IsMenuOpen());
    EXPECT_EQ(catalogue.CurrentProfileId(), 142);
}

TEST_F(PickerTest, APointerThatMovesOnBeforeTheDelayChangesNothing) {
    CDialogProfileMenu* menu = OpenMenu();
    CProfileMenuListCtrl* categories = menu->CategoryList();
    const int before = categories->Selection();
    QTest::mouseMove(categories->viewport(), RowCentre(categories, 3));
    // The pointer leaves the list, 5 px above the viewport, before the hover delay runs out; four
    // delays later the selection must still be the old one.
    QTest::mouseMove(categories->viewport(), QPoint(categories->viewport()->width() / 2, -5));
    QTest::qWait(CProfileMenuListCtrl::kHoverDelayMs * 4);
    EXPECT_EQ(categories->Selection(), before);
}

TEST_F(PickerTest, UpAndDownMoveTheSelectionWithoutChoosing) {
    // A bare list with five category rows, outside any menu, so only its own key handling is
    // tested.
    CProfileMenuListCtrl list;
    for (int i = 0; i < 5; ++i)
        list.AddRow({CProfileMenuListCtrl::RowKind::Category, QStringLiteral("Row %1").arg(i), {}, 0});
    QSignalSpy picked(&list, &CProfileMenuListCtrl::rowPicked);
    QSignalSpy clicked(&list, &CProfileMenuListCtrl::rowClicked);
    struct Case {
        int from;
        Qt::Key key;
        int to;
    };
    // From no selection (-1), Up goes to the first row and Down to the last; at either end the key
    // keeps the selection in place. Neither rowPicked nor rowClicked may fire.
    const Case cases[] = {{-1, Qt::Key_Up, 0},  {-1, Qt::Key_Down, 4}, {2, Qt::Key_Up, 1},
                          {2, Qt::Key_Down, 3}, {0, Qt::Key_Up, 0},    {4, Qt::Key_Down, 4}};
    for (const Case& c : cases) {
        list.Select(c.from);
        QTest::keyClick(&list, c.key);
        EXPECT_EQ(list.Selection(), c.to) << c.from << " " << c.key;
    }
    EXPECT_EQ(picked.count(), 0);
    EXPECT_EQ(clicked.count(), 0);
}

TEST_F(PickerTest, TheWheelScrollsFortyPixelsANotchWithinRange) {
    CProfileMenuListCtrl list;
    list.resize(300, 100);
    list.show();
    for (int i = 0; i < 10; ++i)
        list.AddRow({CProfileMenuListCtrl::RowKind::Category, QStringLiteral("Row %1").arg(i), {}, 0});
    QScrollBar* bar = list.verticalScrollBar();
    // The range must exceed one notch so that the first step is not clamped.
    ASSERT_GT(bar->maximum(), 40);
    auto wheel = [&](int notches) {
        // A notch is 120 in angleDelta, and a negative y scrolls down by 40 px per notch. Minus 50
        // notches asks for 2000 px and stops at the maximum; scrolling up from 0 stays at 0.
        QWheelEvent event(QPointF(10, 10), list.mapToGlobal(QPointF(10, 10)), QPoint(),
                          QPoint(0, notches * 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list.viewport(), &event);
    };
    wheel(-1);
    EXPECT_EQ(bar->value(), 40);
    wheel(1);
    EXPECT_EQ(bar->value(), 0);
    wheel(1);
    EXPECT_EQ(bar->value(), 0);
    wheel(-50);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(PickerTest, AClickBelowTheLastRowChangesNothing) {
    CDialogProfileMenu* menu = OpenMenu();
    ClickRow(menu->CategoryList(), PositionOf(QStringLiteral("PSP")));
    CProfileMenuListCtrl* profiles = menu->ProfileList();
    const int before = profiles->Selection();
    QTest::mouseClick(profiles->viewport(), Qt::LeftButton, {},
                      QPoint(20, profiles->RowRect(profiles->RowCount() - 1).bottom() + 5));
    EXPECT_EQ(profiles->Selection(), before);
    EXPECT_TRUE(field->IsMenuOpen());
}

TEST_F(PickerTest, KeyboardOnlyOpensWalksAndChooses) {
    field->setFocus();
    // Space on the focused field opens the menu with the focus in the profile list; Left moves the
    // focus to the categories, and Right later brings it back into the profiles at row 0.
    QTest::keyClick(field, Qt::Key_Space);
    ASSERT_TRUE(field->IsMenuOpen());
    CDialogProfileMenu* menu = field->Menu();
    ASSERT_TRUE(menu->ProfileList()->hasFocus());
    QTest::keyClick(menu->ProfileList(), Qt::Key_Left);
    ASSERT_TRUE(menu->CategoryList()->hasFocus());
    // From PSP down to Wii and DS, then into its profiles.
    const int wii = PositionOf(QStringLiteral("Wii and DS"));
    // Down steps one category at a time until the Wii and DS row is selected.
    while (menu->CategoryList()->Selection() < wii)
        QTest::keyClick(menu->CategoryList(), Qt::Key_Down);
    QTest::keyClick(menu->CategoryList(), Qt::Key_Right);
    ASSERT_TRUE(menu->ProfileList()->hasFocus());
    EXPECT_EQ(menu->ProfileList()->Selection(), 0);
    // Two Downs reach row 2, Wii U - H.264 (id 152), which Return chooses.
    QTest::keyClick(menu->ProfileList(), Qt::Key_Down);
    QTest::keyClick(menu->ProfileList(), Qt::Key_Down);
    EXPECT_TRUE(field->IsMenuOpen());
    QTest::keyClick(menu->ProfileList(), Qt::Key_Return);
    EXPECT_FALSE(field->IsMenuOpen());
    EXPECT_EQ(catalogue.CurrentProfileId(), 152);
    EXPECT_EQ(field->text(), QStringLiteral("Wii U - H.264"));
    QTRY_VERIFY(field->hasFocus()); // a desktop gives the host window back its focus a little later
}

TEST_F(PickerTest, TypingFiltersProfilesByNameAcrossCategories) {
    CDialogProfileMenu* menu = OpenMenu();
    // A letter typed in the profile list starts the search: the H arrives lower-cased and the
    // focus moves to the search field, where the rest is typed.
    QTest::keyClick(menu->ProfileList(), Qt::Key_H);
    QTest::keyClicks(menu->SearchField(), QStringLiteral("d mp"));
    EXPECT_EQ(menu->SearchField()->text(), QStringLiteral("hd mp"));
    EXPECT_TRUE(menu->SearchField()->hasFocus());
    EXPECT_EQ(Titles(menu->ProfileList()), QStringList({"HD MP4 - H.264 720p", "HD MP4 - H.264 1080p",
                                                        "HD MPEG-2 - 1080i/p Program Stream",
                                                        "HD MP4 - H.265 1080p", "Zune HD - MPEG-4"}));
    // The matches come from several categories, so no category stays selected (-1).
    EXPECT_EQ(menu->CategoryList()->Selection(), -1);
    // Down leaves the search field for the results, and one more Down with Return chooses profile
    // 31, which also becomes first in Recent.
    QTest::keyClick(menu->SearchField(), Qt::Key_Down);
    QTest::keyClick(menu->ProfileList(), Qt::Key_Down);
    QTest::keyClick(menu->ProfileList(), Qt::Key_Return);
    EXPECT_EQ(catalogue.CurrentProfileId(), 31);
    EXPECT_EQ(catalogue.Recent()[0], 31);
}

TEST_F(PickerTest, EscapeInTheSearchReturnsToTheCategory) {
    CDialogProfileMenu* menu = OpenMenu();
    QTest::keyClick(menu->ProfileList(), Qt::Key_Z);
    QTest::keyClick(menu->SearchField(), Qt::Key_Z);
    // "zz" matches no profile; Escape in the search empties it but keeps the menu open, bringing
    // back PSP's four profiles with 142 selected at row 2.
    EXPECT_EQ(menu->ProfileList()->RowCount(), 0);
    QTest::keyClick(menu->SearchField(), Qt::Key_Escape);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(menu->SearchField()->text().isEmpty());
    EXPECT_EQ(menu->ProfileList()->RowCount(), 4);
    EXPECT_EQ(menu->ProfileList()->Selection(), 2);
}

TEST_F(PickerTest, FocusLeavingForAnotherWindowClosesTheMenuAndIsLogged) {
    QStringList lines;
    kvc::SetLogObserver([&lines](int level, const QString& line) {
        if (level == 0)
            lines.append(line);
    });
    CDialogProfileMenu* menu = OpenMenu();
    QLineEdit elsewhere;
    elsewhere.show();
    // Activating and focusing a separate top-level window is a real focus change, which the menu
    // must answer by closing.
    QApplication::setActiveWindow(&elsewhere);
    elsewhere.setFocus();
    QTRY_VERIFY(!field->IsMenuOpen());
    EXPECT_FALSE(menu->isVisible());
    // Each line names the pop-up's widgets; its flag is 0 exactly when the focus went to the field.
    ASSERT_FALSE(lines.isEmpty());
    // The pointer is cut to unsigned before being written in lowercase hex, so the pattern holds
    // the low 32 bits of each address, the form the log line is expected to carry.
    auto hex = [](const void* pointer) {
        return QString::number(static_cast<unsigned>(reinterpret_cast<quintptr>(pointer)), 16);
    };
    // Capture 1 is the widget receiving the focus and capture 2 the 0/1 flag; the line ends with a
    // period and a newline.
    const QRegularExpression format(
        QStringLiteral("^CDialogProfileMenu::OnKillFocus, pNewWnd:([0-9a-f]+), m_pofileGroupList:%1, "
                       "m_profileList:%2, m_pRealParentWnd:%3, this:%4, ([01])\\.\\n$")
            .arg(hex(menu->CategoryList()), hex(menu->ProfileList()), hex(field), hex(menu)));
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = format.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        EXPECT_EQ(match.captured(2) == QStringLiteral("0"), match.captured(1) == hex(field))
            << line.toStdString();
    }
}

TEST_F(PickerTest, TheFocusRuleClosesOnlyForAWidgetOutsideTheListsAndTheField) {
    QStringList lines;
    kvc::SetLogObserver([&lines](int level, const QString& line) {
        if (level == 0 && line.startsWith(QStringLiteral("CDialogProfileMenu::OnKillFocus")))
            lines.append(line);
    });
    CDialogProfileMenu* menu = OpenMenu();
    QLineEdit elsewhere(&host);
    // Between the pop-up's own widgets, and to the owner field: nothing to close, one line for
    // the field.
    emit qApp->focusChanged(menu->ProfileList(), menu->CategoryList());
    emit qApp->focusChanged(menu->CategoryList(), menu->SearchField());
    emit qApp->focusChanged(menu->SearchField(), field);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(field->IsMenuOpen());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(", 0.\n")));
    // Anywhere else: the line says so and the field closes the pop-up.
    emit qApp->focusChanged(menu->ProfileList(), &elsewhere);
    ASSERT_GE(lines.size(), 2); // hiding the pop-up moves the real focus on as well
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(", 1.\n")));
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(field->IsMenuOpen());
}

// This test has no fixture, so it creates the application itself before building icons.
TEST(PickerIcons, EveryCategoryAndProfileIconExistsAndAnUnknownIndexFallsBackToTheFirst) {
    kvc::screentest::App();
    // Renders an icon to a 32x32 image so that two icons can be compared by content.
    auto pixels = [](const QIcon& icon) { return icon.pixmap(QSize(32, 32)).toImage(); };
    EXPECT_FALSE(kvc::CategoryArrowIcon().isNull());
    for (int i = 0; i < kvc::kCategoryCount; ++i)
        EXPECT_FALSE(kvc::CategoryIcon(i).isNull()) << i;
    for (int i = 0; i < kvc::kProfileIconCount; ++i)
        EXPECT_FALSE(kvc::ProfileIcon(i).isNull()) << i;
    // Index 18 for categories and -3 for profiles render like icon 0; icon 12 must differ, so the
    // check does not pass merely because every index draws icon 0.
    EXPECT_EQ(pixels(kvc::CategoryIcon(18)), pixels(kvc::CategoryIcon(0)));
    EXPECT_EQ(pixels(kvc::ProfileIcon(-3)), pixels(kvc::ProfileIcon(0)));
    EXPECT_NE(pixels(kvc::ProfileIcon(12)), pixels(kvc::ProfileIcon(0)));
}

} // namespace

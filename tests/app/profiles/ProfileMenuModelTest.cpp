/*
 * Tests the profile picker model over a catalogue that a helper writes to a temporary folder and
 * the fixture loads before each test. Choosing by category position and row, or by ID, makes a
 * profile current and records it on the recent list at position 0. The tests then check where the
 * current profile is located and what word searches return. Members are declared folder,
 * catalogue, model, so the catalogue exists before the model takes it and outlives it.
 */
#include "OrphanCatalogue.h"
#include "ProfileMenuModel.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace kvc;

// Lets Google Test print a QString as quoted text in failure messages.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

class PickerCatalogue : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(kvc::profiletest::WriteOrphanCatalogue(dir.path() + u'/'));
        catalogue.LoadProfileCatalogue(dir.path() + u'/');
        // The search and hidden-category tests rely on profile 250 being loaded.
        ASSERT_TRUE(catalogue.ProfileCopyByID(250));
    }

    // Returns the category's position in the model's visible list, or -1 when it is not shown.
    int PositionOf(const QString& name) const { return kvc::profiletest::PositionOf(model, name); }

    QTemporaryDir dir;
    ProfileCatalogue catalogue;
    ProfileMenuModel model{catalogue};
};

TEST_F(PickerCatalogue, ListsVisibleCategoriesWithTheRecentListFirstAndAllProfilesHidden) {
    const auto categories = model.VisibleCategories();
    // There are 17 visible entries: Recent comes first, User Defined comes last, and All Profiles
    // is left out.
    ASSERT_EQ(categories.size(), 17u);
    EXPECT_EQ(categories.front().name, QStringLiteral("Recent"));
    EXPECT_EQ(categories.back().name, QStringLiteral("User Defined"));
    EXPECT_EQ(categories[3].iconIndex, 3);
    EXPECT_EQ(PositionOf(QStringLiteral("All Profiles")), -1);
}

TEST_F(PickerCatalogue, AChoiceMakesTheProfileCurrentAndPutsItFrontOnTheRecentList) {
    const int psp = PositionOf(QStringLiteral("PSP"));
    // Row 1 of PSP is profile 141 and row 0 of Zune is 170; the newest choice leads the recent
    // list.
    ASSERT_TRUE(model.Choose(psp, 1));
    EXPECT_EQ(catalogue.CurrentProfileId(), 141);
    ASSERT_TRUE(model.Choose(PositionOf(QStringLiteral("Zune")), 0));
    EXPECT_EQ(catalogue.CurrentProfileId(), 170);
    std::vector<int> recent;
    for (const ProfileMenuEntry& entry : model.ProfilesAt(0))
        recent.push_back(entry.globalProfileId);
    EXPECT_EQ(recent, (std::vector<int>{170, 141}));
    // Choosing one already on the list does not move it.
    ASSERT_TRUE(model.Choose(0, 1));
    EXPECT_EQ(catalogue.CurrentProfileId(), 141);
    EXPECT_EQ(catalogue.Recent()[0], 170);
    EXPECT_EQ(catalogue.Recent()[1], 141);
}

TEST_F(PickerCatalogue, ARowNamingNoProfileChoosesNothing) {
    // A known current profile shows that the failed choices below leave it as it was.
    catalogue.SelectProfileByID(5);
    for (int row : {-1, 4, 100})
        EXPECT_FALSE(model.Choose(PositionOf(QStringLiteral("PSP")), row)) << row;
    EXPECT_FALSE(model.Choose(0, 0)); // the recent list is still empty
    EXPECT_EQ(catalogue.CurrentProfileId(), 5);
    // An empty recent slot reads -1.
    EXPECT_EQ(catalogue.Recent()[0], -1);
}

TEST_F(PickerCatalogue, LocatesTheCurrentProfileInItsCategory) {
    catalogue.SelectProfileByID(142);
    // Profile 142 sits at row 2 of PSP, so the pair is PSP's position and 2.
    EXPECT_EQ(model.LocateCurrent(), std::make_pair(PositionOf(QStringLiteral("PSP")), 2));
}

TEST_F(PickerCatalogue, AProfileOfAHiddenCategoryIsFoundInTheRecentList) {
    ASSERT_TRUE(model.ChooseById(302));
    ASSERT_TRUE(model.ChooseById(250));
    // 250 was chosen last, so it is found at row 0 of the recent list rather than in a category.
    EXPECT_EQ(model.LocateCurrent(), std::make_pair(0, 0));
    ASSERT_TRUE(model.ChooseById(302)); // already listed: stays second
    ASSERT_TRUE(model.ChooseById(250));
    EXPECT_EQ(model.LocateCurrent(), std::make_pair(0, 0));
    EXPECT_EQ(model.ProfilesAt(0).at(1).globalProfileId, 302);
}

TEST_F(PickerCatalogue, SearchMatchesEveryTypedWordAcrossCategories) {
    struct Case {
        const char* typed;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {"zune hd", {172, 173}},
        {"ZUNE  mpeg", {171, 173}},
        {"psp go", {143}},
        {"orphan", {250}}, // found although no visible category holds it
        {"   ", {}},
        {"no such thing", {}},
    };
    for (const Case& c : cases) {
        std::vector<int> ids;
        // Words match regardless of case, and extra spaces are ignored; a blank query yields
        // nothing.
        for (const ProfileMenuEntry& entry : model.Search(QString::fromUtf8(c.typed)))
            ids.push_back(entry.globalProfileId);
        EXPECT_EQ(ids, c.ids) << c.typed;
    }
    EXPECT_FALSE(model.ChooseById(9999));
}

TEST(FieldIconIndex, IsTheCategoryIdWithinTheEighteenIcons) {
    // IDs 0 to 17 keep their value; 18 and -1 fall outside and map to icon 0.
    const std::pair<int, int> cases[] = {{0, 0}, {12, 12}, {17, 17}, {18, 0}, {-1, 0}};
    for (const auto& [id, icon] : cases)
        EXPECT_EQ(FieldIconIndex(id), icon) << id;
}

} // namespace

/*
 * Tests the profile catalogue. LoadProfileFile parses one XML profile. LoadProfileCatalogue reads
 * ProfileConfig.xml and the profile subfolders. The selection, recent-list and parameter-choice
 * calls then act on the loaded ProfileCatalogue. Each test writes its own folder in a
 * QTemporaryDir through CatalogueFolder, using the fixture text from ProfileXml and ConfigXml, so
 * nothing depends on the shipped profiles. Expected IDs are the file's list_index plus the start
 * of the category its ProfileType names. The last test also goes through the global settings hooks
 * and resets them afterwards.
 */
#include "AppPaths.h"
#include "AppSettings.h"
#include "ProfileCatalogue.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

using namespace kvc;

// Gives gtest a readable form of QString values in failure messages, printed as quoted UTF-8 text.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// A complete profile file; the tests break it by replacing one piece of text.
QString ProfileXml(const QString& type, int listIndex, const QString& name = QStringLiteral("P")) {
    // The arg calls fill %1 with the short name, %2 with list_index and %3 with ProfileType.
    // Several details are deliberate and tests rely on them: the third quick-setting child is
    // tagged preset rather than item, the size list holds three entries under a count of two,
    // desc_l holds an escaped ampersand, and tvmode has a count of zero with no entries.
    return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<output_profile>
  <!-- the fixture profile -->
  <format format="mp4" ext="mp4" desc_s="%1" desc_l="Long &amp; descriptive" list_index="%2"
          ProfileIcon="4" ProfileType="%3"/>
  <parameters>
    <quicksettings>
      <quicksetting style="5" list_index="1" value_list_count="3">
        <item id="0" name="Low" vb="0" ab="0"/>
        <item id="1" name="Normal" vb="1" ab="1"/>
        <preset id="2" name="High" vb="2" ab="1"/>
      </quicksetting>
    </quicksettings>
    <video>
      <codec value="h264_baseline_30" list_index="0" value_list_count="2" style="1">
        <value_list value="h264_baseline_30"/><value_list value="mpeg4"/>
      </codec>
      <size value="640x480" list_index="1" value_list_count="2" style="5">
        <value_list value="320x240"/><value_list value="640x480"/><value_list value="not read"/>
      </size>
      <bitrate value="768" list_index="1" value_list_count="3" style="5">
        <value_list value="512"/><value_list value="768"/><value_list value="1500"/>
      </bitrate>
      <framerate value="29.97" list_index="1" value_list_count="2" style="5">
        <value_list value="25"/><value_list value="29.97"/>
      </framerate>
      <tvmode value="" list_index="0" value_list_count="0" style="1"/>
    </video>
    <audio>
      <codec value="aac" list_index="0" value_list_count="1" style="1"><value_list value="aac"/></codec>
      <bitrate value="128" list_index="1" value_list_count="2" style="5">
        <value_list value="96"/><value_list value="128"/>
      </bitrate>
      <samplerate value="44100" list_index="0" value_list_count="2" style="5">
        <value_list value="44100"/><value_list value="48000"/>
      </samplerate>
      <channel value="2" list_index="1" value_list_count="2" style="5">
        <value_list value="1"/><value_list value="2"/>
      </channel>
      <aspectrate value="Keep original aspect rate" list_index="0" value_list_count="3" style="5">
        <value_list value="Keep original aspect rate"/><value_list value="4:3"/><value_list value="16:9"/>
      </aspectrate>
    </audio>
  </parameters>
</output_profile>
)")
        .arg(name)
        .arg(listIndex)
        .arg(type);
}

// Category names in config item order. Index 1 is Common Video, 2 Common Audio and 5 iPod, which
// the standard config and the visibility expectations below depend on.
const char* const kCategoryNames[kCategoryCount] = {
    "Recent", "Common Video", "Common Audio", "Apple TV",  "HD Video",     "iPod",
    "iPad",   "iPhone",       "Mobile Phone", "Animation", "PMP",          "PS3",
    "PSP",    "Wii and DS",   "Xbox",         "Zune",      "User Defined", "All Profiles"};

// Builds a config with one profile_item per entry of starts; its id and icon index both equal its
// position. Names wrap with i % kCategoryCount, so position 5 gives iPod, icon 5 and start
// starts[5].
QString ConfigXml(const std::vector<int>& starts) {
    QString xml = QStringLiteral("<?xml version=\"1.0\"?>\n<profile_config>\n");
    for (int i = 0; i < static_cast<int>(starts.size()); ++i) {
        xml += QStringLiteral(
                   "  <profile_item id=\"%1\" name=\"%2\" profileIDStart=\"%3\" profileIconIndex=\"%4\"/>\n")
                   .arg(i)
                   .arg(QString::fromUtf8(kCategoryNames[i % kCategoryCount]))
                   .arg(starts[i])
                   .arg(i);
    }
    return xml + QStringLiteral("</profile_config>\n");
}

// Owns a temporary catalogue folder that goes away with the object, so each test starts from a
// folder holding only an empty profile subfolder.
class CatalogueFolder {
public:
    // The profile subfolder exists even when a test writes no file, as in the empty-catalogue
    // test.
    CatalogueFolder() { QDir(m_dir.path()).mkpath(QStringLiteral("profile")); }
    // Ends with a slash because the loader and the paths here append names to it directly.
    QString Folder() const { return m_dir.path() + u'/'; }
    void Write(const QString& relative, const QString& text) {
        const QString path = Folder() + QStringLiteral("profile/") + relative;
        QDir().mkpath(path.left(path.lastIndexOf(u'/')));
        QFile f(path);
        // Truncate lets a test rewrite the same file for each case. Inside this void helper a
        // failed ASSERT returns only from Write, and the test goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    // Category starts: Common Video 0, Common Audio 300, iPod 100; the rest 200.
    void WriteStandardConfig() {
        // Positions 1, 2 and 5 are Common Video, Common Audio and iPod in kCategoryNames; every
        // other category starts at 200.
        std::vector<int> starts(kCategoryCount, 200);
        starts[1] = 0;
        starts[2] = 300;
        starts[5] = 100;
        Write(QStringLiteral("ProfileConfig.xml"), ConfigXml(starts));
    }

private:
    QTemporaryDir m_dir;
};

// IDs in list order, for the pointer lists that ListProfilesOfCategory returns.
std::vector<int> Ids(const std::vector<AVOutputProfile*>& list) {
    std::vector<int> ids;
    for (const AVOutputProfile* p : list) {
        ids.push_back(p->ID);
    }
    return ids;
}

// IDs in list order, for the profile values that Profiles returns.
std::vector<int> Ids(const std::vector<AVOutputProfile>& list) {
    std::vector<int> ids;
    for (const AVOutputProfile& p : list) {
        ids.push_back(p.ID);
    }
    return ids;
}

// LoadProfileFile reads one file alone, so no category is assigned and the ID is the plain
// list_index 5.
TEST(ProfileFile, ReadsEveryField) {
    CatalogueFolder cat;
    cat.Write(QStringLiteral("a/one.xml"), ProfileXml(QStringLiteral("iPod"), 5, QStringLiteral("Nano")));
    AVOutputProfile p;
    ASSERT_TRUE(LoadProfileFile(cat.Folder() + QStringLiteral("profile/a/one.xml"), p));
    EXPECT_EQ(p.format, QStringLiteral("mp4"));
    EXPECT_EQ(p.ext, QStringLiteral("mp4"));
    EXPECT_EQ(p.desc_s, QStringLiteral("Nano"));
    EXPECT_EQ(p.desc_l, QStringLiteral("Long & descriptive"));
    EXPECT_EQ(p.ID, 5);
    EXPECT_EQ(p.ProfileIcon, 4);
    EXPECT_EQ(p.ProfileType, QStringLiteral("iPod"));
    EXPECT_EQ(p.categoryId, kNoCategory);
    EXPECT_EQ(p.volume, 100.0f);

    const QuickSettingGroup& q = p.quickSettings;
    EXPECT_EQ(q.style, 5);
    EXPECT_EQ(q.value_list_count, 3);
    ASSERT_EQ(q.presets.size(), 3u) << "every child is a preset whatever its tag";
    EXPECT_EQ(q.presets[2].name, QStringLiteral("High"));
    EXPECT_EQ(q.presets[2].vb, 2);
    // The quicksetting's list_index of 1 picks Normal as the current preset and id 1 as the
    // default.
    EXPECT_EQ(q.current.name, QStringLiteral("Normal"));
    EXPECT_EQ(q.defaults.id, 1);

    EXPECT_EQ(p.videoCodec.style, 1);
    // 640x480 sits at list_index 1, which becomes both the current and the default row.
    EXPECT_EQ(p.videoSize.curValue, QStringLiteral("640x480"));
    EXPECT_EQ(p.videoSize.curIndex, 1);
    EXPECT_EQ(p.videoSize.defIndex, 1);
    ASSERT_EQ(p.videoSize.choices.size(), 2u) << "only value_list_count choices are read";
    EXPECT_EQ(p.videoSize.choices[1].index, 1);
    EXPECT_EQ(p.videoBitrate.choices.size(), 3u);
    EXPECT_EQ(p.tvMode.value_list_count, 0);
    EXPECT_TRUE(p.tvMode.choices.empty());
    EXPECT_EQ(p.audioBitrate.curValue, QStringLiteral("128"));
    EXPECT_EQ(p.channels.curValue, QStringLiteral("2"));
    ASSERT_EQ(p.aspect.choices.size(), 3u);
    EXPECT_EQ(p.aspect.choices[2].value, QStringLiteral("16:9"));
}

// Each mutation of the good file, and whether the result still loads.
TEST(ProfileFile, RequiredElementsAndCounts) {
    // Each case swaps the text from for to, and optionally from2 for to2, changing one part of the
    // good file.
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        bool loads;
        const char* from2 = nullptr; // an optional second replacement
        const char* to2 = nullptr;
    };
    // The renamed quicksetting open and close tags keep the XML well formed and load as an empty
    // preset group. A preset list_index of 3 under a count of 3 lies past the last row, 2. The
    // negative value_list_count case targets framerate. The unknown element wraps an empty video
    // element, yet the file still loads.
    const Case cases[] = {
        {"no format", "<format ", "<formats ", false},
        {"no parameters", "<parameters>", "<params>", false},
        {"no quicksettings", "<quicksettings>", "<quick>", false},
        {"no quicksetting: empty preset group", "<quicksetting ", "<other ", true, "</quicksetting>",
         "</other>"},
        {"preset row outside the presets", "list_index=\"1\" value_list_count=\"3\">",
         "list_index=\"3\" value_list_count=\"3\">", false},
        {"negative preset row", "list_index=\"1\" value_list_count=\"3\">",
         "list_index=\"-1\" value_list_count=\"3\">", false},
        {"negative preset count", "value_list_count=\"3\">\n        <item",
         "value_list_count=\"-3\">\n        <item", false},
        {"no video", "<video>", "<vid>", false},
        {"no video codec", "<codec value=\"h264", "<codecs value=\"h264", false},
        {"no size", "<size ", "<sizes ", false},
        {"no video bitrate", "<bitrate value=\"768\"", "<rate value=\"768\"", false},
        {"no framerate", "<framerate ", "<fps ", false},
        {"no tvmode", "<tvmode ", "<tv ", false},
        {"no audio", "<audio>", "<sound>", false},
        {"no audio codec", "<codec value=\"aac\"", "<acodec value=\"aac\"", false},
        {"no audio bitrate", "<bitrate value=\"128\"", "<abitrate value=\"128\"", false},
        {"no samplerate", "<samplerate ", "<rate ", false},
        {"no channel", "<channel ", "<channels ", false},
        {"no aspectrate", "<aspectrate ", "<aspect ", false},
        {"negative value_list_count", "value_list_count=\"2\" style=\"5\">\n        <value_list value=\"25\"",
         "value_list_count=\"-1\" style=\"5\">\n        <value_list value=\"25\"", false},
        {"unknown elements between are skipped", "<video>", "<extra a=\"1\"><video/></extra><video>", true},
        {"truncated", "</output_profile>", "</output_prof", false},
        {"root of another name", "output_profile", "outputprofile", false},
    };
    CatalogueFolder cat;
    const QString good = ProfileXml(QStringLiteral("iPod"), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString text = good;
        const QString from = QString::fromUtf8(c.from);
        // Without this check a reworded fixture would make replace do nothing, and the case would
        // quietly test the good file.
        ASSERT_TRUE(text.contains(from)) << "fixture text changed";
        text.replace(from, QString::fromUtf8(c.to));
        if (c.from2 != nullptr) {
            text.replace(QString::fromUtf8(c.from2), QString::fromUtf8(c.to2));
        }
        // Every case overwrites the same file, and a fresh AVOutputProfile keeps one case's result
        // out of the next.
        cat.Write(QStringLiteral("a/case.xml"), text);
        AVOutputProfile p;
        EXPECT_EQ(LoadProfileFile(cat.Folder() + QStringLiteral("profile/a/case.xml"), p), c.loads);
    }
}

// A list_index of 7 with three choices is kept as read rather than rejected. The default is taken
// from the same value attribute, so it becomes 900 too.
TEST(ProfileFile, CurrentValueOutsideTheListIsKept) {
    CatalogueFolder cat;
    QString text = ProfileXml(QStringLiteral("iPod"), 1);
    text.replace(QStringLiteral("<bitrate value=\"768\" list_index=\"1\""),
                 QStringLiteral("<bitrate value=\"900\" list_index=\"7\""));
    cat.Write(QStringLiteral("a/x.xml"), text);
    AVOutputProfile p;
    ASSERT_TRUE(LoadProfileFile(cat.Folder() + QStringLiteral("profile/a/x.xml"), p));
    EXPECT_EQ(p.videoBitrate.curValue, QStringLiteral("900"));
    EXPECT_EQ(p.videoBitrate.curIndex, 7);
    EXPECT_EQ(p.videoBitrate.defValue, QStringLiteral("900"));
}

// Each test gets a freshly written folder and a freshly loaded catalogue. With the standard config
// the expected IDs are: Common Audio 300 + 5 = 305, both iPod files 100 + 2 = 102, Common Video 0
// + 10 = 10. The Nowhere profile keeps its list_index, 7.
class Catalogue : public ::testing::Test {
protected:
    void SetUp() override {
        cat.WriteStandardConfig();
        // Folders and files load in name order; IDs are list_index + the category's start.
        cat.Write(QStringLiteral("audio/b.xml"),
                  ProfileXml(QStringLiteral("Common Audio"), 5, QStringLiteral("A5")));
        cat.Write(QStringLiteral("ipod/a.xml"),
                  ProfileXml(QStringLiteral("iPod"), 2, QStringLiteral("first 102")));
        // The upper-case .XML extension is still loaded, as the two 102 IDs below show.
        cat.Write(QStringLiteral("ipod/b.XML"),
                  ProfileXml(QStringLiteral("iPod"), 2, QStringLiteral("second 102")));
        cat.Write(QStringLiteral("ipod/c.xml.txt"), ProfileXml(QStringLiteral("iPod"), 9)); // not a profile
        cat.Write(QStringLiteral("loose.xml"), ProfileXml(QStringLiteral("iPod"), 8)); // not in a subfolder
        cat.Write(QStringLiteral("video/a.xml"),
                  ProfileXml(QStringLiteral("Common Video"), 10, QStringLiteral("TV")));
        cat.Write(QStringLiteral("video/b.xml"),
                  ProfileXml(QStringLiteral("Nowhere"), 7, QStringLiteral("lost")));
        cat.Write(QStringLiteral("video/deeper/c.xml"), ProfileXml(QStringLiteral("iPod"), 11)); // too deep
        catalogue.LoadProfileCatalogue(cat.Folder());
    }
    CatalogueFolder cat;
    ProfileCatalogue catalogue;
};

TEST_F(Catalogue, LoadsAssignsAndSorts) {
    // Profiles come out sorted by ID, and the three skipped files add nothing to the list.
    EXPECT_EQ(Ids(catalogue.Profiles()), (std::vector<int>{7, 10, 102, 102, 305}));
    const auto& p = catalogue.Profiles();
    EXPECT_EQ(p[0].categoryId, kNoCategory) << "an unknown ProfileType keeps list_index as ID";
    EXPECT_EQ(p[1].categoryId, 1);
    EXPECT_EQ(p[2].desc_s, QStringLiteral("first 102")) << "equal IDs keep loading order";
    EXPECT_EQ(p[3].desc_s, QStringLiteral("second 102"));
    EXPECT_EQ(p[4].categoryId, 2);

    // One category per config item, visible or not.
    const auto& cats = catalogue.Categories();
    ASSERT_EQ(cats.size(), static_cast<size_t>(kCategoryCount));
    std::vector<int> visible;
    for (const auto& c : cats) {
        visible.push_back(c.visible);
    }
    // Recent always, All Profiles never, the rest only with a profile.
    EXPECT_EQ(visible, (std::vector<int>{1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // iPod is item 5 of the standard config, so its start is 100 and, as ConfigXml sets it, its
    // icon index is 5.
    EXPECT_EQ(cats[5].profileIDStart, 100);
    EXPECT_EQ(cats[5].iconIndex, 5);

    // Visible positions: 0 Recent, 1 Common Video, 2 Common Audio, 3 iPod.
    EXPECT_EQ(Ids(catalogue.ListProfilesOfCategory(1)), (std::vector<int>{10}));
    EXPECT_EQ(Ids(catalogue.ListProfilesOfCategory(2)), (std::vector<int>{305}));
    EXPECT_EQ(Ids(catalogue.ListProfilesOfCategory(3)), (std::vector<int>{102, 102}));
    EXPECT_TRUE(catalogue.ListProfilesOfCategory(0).empty()) << "the recent list starts empty";
}

// A freshly loaded catalogue selects index 0, the lowest ID.
TEST_F(Catalogue, SelectionRecentListAndLocate) {
    ASSERT_NE(catalogue.GetCurrentProfile(), nullptr);
    EXPECT_EQ(catalogue.CurrentIndex(), 0);

    catalogue.SelectProfileByID(102);
    EXPECT_EQ(catalogue.GetCurrentProfile()->desc_s, QStringLiteral("first 102"));
    // LocateCurrentProfile answers with the visible position and the row inside it: iPod at
    // position 3, first row.
    EXPECT_EQ(catalogue.LocateCurrentProfile(), std::make_pair(3, 0));
    // Row 1 of position 3 is the second 102 profile. Selection goes through its ID, though, and
    // lands on index 2.
    catalogue.SelectProfileFromList(1, 3);
    EXPECT_EQ(catalogue.CurrentIndex(), 2) << "by ID, so the first of two equal IDs";
    catalogue.SelectProfileFromList(5, 3);
    EXPECT_EQ(catalogue.CurrentIndex(), 2) << "a row outside the list changes nothing";
    // The first profile, ID 7, has no category, so it is located at position 0, row 0.
    catalogue.SelectProfileByID(12345);
    EXPECT_EQ(catalogue.CurrentIndex(), 0) << "an unknown ID selects the first profile";
    EXPECT_EQ(catalogue.CurrentProfileId(), 7);
    EXPECT_EQ(catalogue.LocateCurrentProfile(), std::make_pair(0, 0)) << "no category: position 0";

    // New IDs go to the front. Pushing 305 a second time leaves it where it was.
    catalogue.PushRecentProfile(305);
    catalogue.PushRecentProfile(102);
    catalogue.PushRecentProfile(305);
    EXPECT_EQ(catalogue.Recent()[0], 102) << "an ID already in the list does not move";
    EXPECT_EQ(catalogue.Recent()[1], 305);
    // Position 0 lists the recent IDs in order, each resolved to the last profile holding that ID.
    const auto recent = catalogue.ListProfilesOfCategory(0);
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0]->desc_s, QStringLiteral("second 102")) << "the last profile with the ID";
    EXPECT_EQ(Ids(catalogue.ListProfilesOfCategory(99)), Ids(recent)) << "no such position: recent list";

    // Ten new IDs go in front. The expectations hold the list at ten entries, with the oldest
    // dropped from the end.
    for (int id = 1000; id < 1010; ++id) {
        catalogue.PushRecentProfile(id);
    }
    const auto recentIds = catalogue.Recent();
    EXPECT_EQ(recentIds[0], 1009);
    EXPECT_EQ(recentIds[8], 1001);
    EXPECT_EQ(recentIds[9], 1000) << "102 and 305 fell off the end";

    // With 10 at the front, row 0 of position 0 names a real profile, since the unknown IDs 1000
    // to 1009 are left out of the listing. Once selected, profile 10 is located in Common Video at
    // position 1, not in the recent list.
    catalogue.PushRecentProfile(10);
    catalogue.SelectProfileFromList(0, 0);
    EXPECT_EQ(catalogue.CurrentProfileId(), 10) << "recent IDs that name no profile are not listed";
    EXPECT_EQ(catalogue.LocateCurrentProfile(), std::make_pair(1, 0));
}

// Profile 305 is built from the fixture, so its choice lists are the fixture's.
TEST_F(Catalogue, ParameterChoices) {
    catalogue.SelectProfileByID(305);
    AVOutputProfile* p = catalogue.GetCurrentProfile();
    ASSERT_NE(p, nullptr);

    // Row 2 is the High preset; row 3 lies past the three presets and changes nothing.
    catalogue.SelectQuickSetting(2);
    EXPECT_EQ(p->quickSettings.current.name, QStringLiteral("High"));
    EXPECT_EQ(p->videoBitrate.curValue, QStringLiteral("768")) << "presets do not move the bitrates";
    catalogue.SelectQuickSetting(3);
    EXPECT_EQ(p->quickSettings.current.name, QStringLiteral("High"));

    // Bitrate rows index the choice lists directly: video row 2 is 1500 and audio row 0 is 96.
    // Rows 3 and -1 are outside the lists and change nothing.
    catalogue.SelectVideoBitrateRow(2);
    catalogue.SelectAudioBitrateRow(0);
    EXPECT_EQ(p->videoBitrate.curValue, QStringLiteral("1500"));
    EXPECT_EQ(p->videoBitrate.curIndex, 2);
    EXPECT_EQ(p->audioBitrate.curValue, QStringLiteral("96"));
    catalogue.SelectVideoBitrateRow(3);
    catalogue.SelectAudioBitrateRow(-1);
    EXPECT_EQ(p->videoBitrate.curValue, QStringLiteral("1500"));
    EXPECT_EQ(p->audioBitrate.curValue, QStringLiteral("96"));

    // ApplyProfileChoices sets each parameter from its row and skips any row outside its list.
    // Audio bitrate row 1 gives 128, while video bitrate row 9 keeps 1500.
    ProfileChoiceRows rows;
    rows.videoCodec = 1;
    rows.videoSize = 0;
    rows.videoBitrate = 9; // outside: unchanged
    rows.frameRate = 0;
    rows.audioBitrate = 1;
    rows.audioCodec = 0;
    rows.sampleRate = 1;
    rows.channels = 0;
    rows.aspect = 2;
    rows.tvMode = 0; // the list is empty: unchanged
    catalogue.ApplyProfileChoices(rows, 150.0f);
    EXPECT_EQ(p->videoCodec.curValue, QStringLiteral("mpeg4"));
    EXPECT_EQ(p->videoSize.curValue, QStringLiteral("320x240"));
    EXPECT_EQ(p->videoBitrate.curValue, QStringLiteral("1500"));
    EXPECT_EQ(p->frameRate.curValue, QStringLiteral("25"));
    EXPECT_EQ(p->audioBitrate.curValue, QStringLiteral("128"));
    EXPECT_EQ(p->sampleRate.curValue, QStringLiteral("48000"));
    EXPECT_EQ(p->channels.curValue, QStringLiteral("1"));
    EXPECT_EQ(p->aspect.curValue, QStringLiteral("16:9"));
    EXPECT_EQ(p->tvMode.curValue, QString());
    EXPECT_EQ(p->volume, 150.0f);
    EXPECT_EQ(p->videoSize.defValue, QStringLiteral("640x480")) << "defaults stay for the Default button";

    // The copy carries the choices just applied.
    const auto copy = catalogue.CurrentProfileCopy();
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->aspect.curValue, QStringLiteral("16:9"));
}

// Files load in folder and name order: a/1 gives 101 and b/1 gives 102. b/2 then fails on its
// missing aspectrate, so neither b/3 nor c/1 is read, while the profiles already loaded stay.
TEST(CatalogueLoading, FirstBrokenFileStopsTheRest) {
    CatalogueFolder cat;
    cat.WriteStandardConfig();
    QString broken = ProfileXml(QStringLiteral("iPod"), 3);
    broken.replace(QStringLiteral("<aspectrate "), QStringLiteral("<aspect "));
    cat.Write(QStringLiteral("a/1.xml"), ProfileXml(QStringLiteral("iPod"), 1));
    cat.Write(QStringLiteral("b/1.xml"), ProfileXml(QStringLiteral("iPod"), 2));
    cat.Write(QStringLiteral("b/2.xml"), broken);
    cat.Write(QStringLiteral("b/3.xml"), ProfileXml(QStringLiteral("iPod"), 4));
    cat.Write(QStringLiteral("c/1.xml"), ProfileXml(QStringLiteral("iPod"), 5));
    ProfileCatalogue catalogue;
    catalogue.LoadProfileCatalogue(cat.Folder());
    EXPECT_EQ(Ids(catalogue.Profiles()), (std::vector<int>{101, 102}));
}

// Without a usable config there are no categories and the iPod profile keeps ID 2. With a config,
// there is one category per item.
TEST(CatalogueLoading, BadOrMissingConfig) {
    struct Case {
        const char* name;
        const char* config; // nullptr: no file
        std::vector<int> ids;
        size_t categories;
    };
    // In the third case the iPod start of -100 must be corrected to 0 for the ID to stay 2; the
    // loop below checks every corrected field. In the fourth case both iPod items apply: 2 + 10 +
    // 100 = 112.
    const Case cases[] = {
        {"no config", nullptr, {2}, 0},
        {"no profile_config root", "<config><profile_item id=\"0\" name=\"Recent\"/></config>", {2}, 0},
        {"negative start and icon corrected",
         "<profile_config><profile_item id=\"-4\" name=\"Recent\" profileIconIndex=\"40\"/>"
         "<profile_item id=\"1\" name=\"iPod\" profileIDStart=\"-100\" "
         "profileIconIndex=\"-1\"/></profile_config>",
         {2},
         2},
        {"duplicate names: every match applies",
         "<profile_config><profile_item id=\"0\" name=\"iPod\" profileIDStart=\"10\"/>"
         "<profile_item id=\"1\" name=\"iPod\" profileIDStart=\"100\"/></profile_config>",
         {112},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogueFolder cat;
        cat.Write(QStringLiteral("a/1.xml"), ProfileXml(QStringLiteral("iPod"), 2));
        if (c.config != nullptr) {
            cat.Write(QStringLiteral("ProfileConfig.xml"), QString::fromUtf8(c.config));
        }
        ProfileCatalogue catalogue;
        catalogue.LoadProfileCatalogue(cat.Folder());
        EXPECT_EQ(Ids(catalogue.Profiles()), c.ids);
        ASSERT_EQ(catalogue.Categories().size(), c.categories);
        // id and start must be non-negative, and the icon index must lie between 0 and
        // kCategoryCount - 1.
        for (const auto& category : catalogue.Categories()) {
            EXPECT_GE(category.id, 0);
            EXPECT_GE(category.profileIDStart, 0);
            EXPECT_GE(category.iconIndex, 0);
            EXPECT_LT(category.iconIndex, kCategoryCount);
        }
    }
}

// An empty profile folder and no config. Every call must cope with there being no current profile
// and do nothing.
TEST(CatalogueLoading, EmptyCatalogueHasNoCurrentProfile) {
    CatalogueFolder cat;
    ProfileCatalogue catalogue;
    catalogue.LoadProfileCatalogue(cat.Folder());
    EXPECT_EQ(catalogue.GetCurrentProfile(), nullptr);
    EXPECT_FALSE(catalogue.CurrentProfileCopy().has_value());
    EXPECT_EQ(catalogue.CurrentProfileId(), 0);
    EXPECT_EQ(catalogue.LocateCurrentProfile(), std::make_pair(0, 0));
    catalogue.SelectQuickSetting(0);
    catalogue.SelectVideoBitrateRow(0);
    catalogue.ApplyProfileChoices({}, 50.0f);
    EXPECT_TRUE(catalogue.ListProfilesOfCategory(0).empty());
}

// Goes through the global settings path. The hooks make LoadSettings load the catalogue from the
// executable folder and select the saved ID, and make SaveSettings write the current ID back.
TEST(CatalogueSettingsHooks, LoadSettingsLoadsAndSelectsSaveStoresTheId) {
    CatalogueFolder cat;
    cat.WriteStandardConfig();
    cat.Write(QStringLiteral("a/1.xml"), ProfileXml(QStringLiteral("iPod"), 1));
    cat.Write(QStringLiteral("a/2.xml"), ProfileXml(QStringLiteral("Common Audio"), 5));
    {
        // The file closes at the end of the block, so its text is on disk before LoadSettings
        // reads it.
        QFile ini(cat.Folder() + QStringLiteral("Settings.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Output Setting]\nProfiles Index=305\n");
    }
    // LoadSettings and SaveSettings find the catalogue and Settings.ini through this folder.
    SetExecutableFolder(cat.Folder());
    ProfileCatalogue catalogue;
    InstallCatalogueSettingsHooks(catalogue);
    LoadSettings();
    EXPECT_EQ(catalogue.Profiles().size(), 2u);
    EXPECT_EQ(catalogue.CurrentProfileId(), 305);

    catalogue.SelectProfileByID(101);
    SaveSettings();
    QFile ini(cat.Folder() + QStringLiteral("Settings.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("Profiles Index=101"));

    // The hooks and folder are reset so later tests do not load or save through this temporary
    // folder.
    SetSettingsCatalogueHooks({});
    SetExecutableFolder(QString());
}

} // namespace

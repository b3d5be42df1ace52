/*
 * Tests the pieces behind the profile customisation dialog. LayoutForProfile chooses rows by
 * profile ID, and ChoiceTexts and ChoiceListEnabled give each list's texts and enabled state.
 * ProfileCustomization is a working copy of row choices, preset row and volume: FromProfile builds
 * it, PickTvMode, PickPreset and RestoreDefaults edit it, and only ApplyTo writes it back. Most
 * tests use TvOutProfile, built in memory. The ShippedCatalogue tests load the real profiles under
 * KVC_SOURCE_DIR. The last two tests check the ID3 genre names and the fallback for a stored
 * index.
 */
#include "Id3Genres.h"
#include "ProfileCustomization.h"

#include <gtest/gtest.h>

using namespace kvc;

// Gives gtest a readable, quoted form of QString values in failure messages.
void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Numbers the choices from 0 in the given order. The count may be below the number of choices, as
// for the sample rate, and curValue is set only when cur indexes a choice.
ValueListParam Param(std::initializer_list<const char*> values, int count, int style, int cur, int def) {
    ValueListParam param;
    param.value_list_count = count;
    param.style = style;
    param.curIndex = cur;
    param.defIndex = def;
    int index = 0;
    for (const char* value : values)
        param.choices.push_back({index++, QString::fromUtf8(value)});
    if (cur < static_cast<int>(param.choices.size()))
        param.curValue = param.choices[cur].value;
    return param;
}

// A TV-out profile shaped like the shipped one, with a fourth preset that moves both bitrates.
AVOutputProfile TvOutProfile() {
    AVOutputProfile p;
    p.ID = kTvOutProfileId;
    p.quickSettings.value_list_count = 3;
    p.quickSettings.style = 5;
    // Each preset sets a video and an audio bitrate row; High gives video row 2 and audio row 0.
    // The fourth preset lies past the count of 3.
    p.quickSettings.presets = {
        {0, "Low", 0, 0}, {1, "Normal", 1, 1}, {2, "High", 2, 0}, {3, "Not listed", 3, 2}};
    p.quickSettings.current = p.quickSettings.presets[1];
    p.quickSettings.defaults = p.quickSettings.presets[0];
    p.videoCodec = Param({"mpeg2video"}, 1, 1, 0, 0);
    p.videoSize = Param({"720x480", "720x576"}, 2, 5, 0, 0);
    p.videoBitrate = Param({"4000", "5000", "6000", "8000"}, 4, 5, 2, 1);
    p.frameRate = Param({"25", "29.97"}, 2, 5, 1, 1);
    p.tvMode = Param({"PAL", "NTSC", "SECAM"}, 3, 5, 1, 1);
    p.audioCodec = Param({"ac3", "mp2"}, 2, 5, 0, 0);
    p.audioBitrate = Param({"192", "224", "384"}, 3, 5, 1, 0);
    p.sampleRate = Param({"48000", "44100", "32000"}, 2, 3, 0, 0);
    p.channels = Param({"2"}, 1, 1, 0, 0);
    p.aspect = Param({"Keep original aspect rate", "4:3", "16:9"}, 3, 5, 0, 0);
    p.volume = 150.0f;
    return p;
}

// The cases mark where the layout changes with the ID. 299 still has video rows and 300 has none.
// Among these cases, only 10 shows the aspect and TV mode row, only 111 puts aspect beside volume
// and only 302 shows tag rows.
TEST(CustomizeLayout, RowsFollowTheProfileId) {
    struct Case {
        int id;
        bool video, aspectAndTv, aspectBesideVolume, tags;
    };
    const Case cases[] = {
        {0, true, false, false, false},    {10, true, true, false, false},
        {111, true, false, true, false},   {299, true, false, false, false},
        {300, false, false, false, false}, {302, false, false, false, true},
        {310, false, false, false, false},
    };
    for (const Case& c : cases) {
        const CustomizeLayout layout = LayoutForProfile(c.id);
        EXPECT_EQ(layout.videoRows, c.video) << c.id;
        EXPECT_EQ(layout.aspectAndTvModeRow, c.aspectAndTv) << c.id;
        EXPECT_EQ(layout.aspectBesideVolume, c.aspectBesideVolume) << c.id;
        EXPECT_EQ(layout.tagRows, c.tags) << c.id;
    }
}

// Lists stop at value_list_count, so they show two of three sample rates and three of four
// presets; a count of 9 shows all four presets.
TEST(CustomizeLists, ShowAtMostTheCountedChoicesWithTheirUnits) {
    const AVOutputProfile p = TvOutProfile();
    EXPECT_EQ(ChoiceTexts(p, ProfileParam::VideoBitrate),
              QStringList({"4000 KBPS", "5000 KBPS", "6000 KBPS", "8000 KBPS"}));
    EXPECT_EQ(ChoiceTexts(p, ProfileParam::AudioBitrate), QStringList({"192 KBPS", "224 KBPS", "384 KBPS"}));
    EXPECT_EQ(ChoiceTexts(p, ProfileParam::SampleRate),
              QStringList({"48000 HZ", "44100 HZ"})); // count 2 of 3
    EXPECT_EQ(ChoiceTexts(p, ProfileParam::TvMode), QStringList({"PAL", "NTSC", "SECAM"}));
    EXPECT_EQ(PresetNames(p.quickSettings), QStringList({"Low", "Normal", "High"})); // count 3 of 4
    AVOutputProfile few = p;
    few.quickSettings.value_list_count = 9;
    EXPECT_EQ(PresetNames(few.quickSettings).size(), 4);
}

// A constant-quality choice is no rate: it reads as what it is, beside the rates in KBPS; only
// the video bitrate list carries one.
TEST(CustomizeLists, ConstantQualityReadsAsSuch) {
    AVOutputProfile p = TvOutProfile();
    p.videoBitrate = Param({"1000", "1500", "CRF 28"}, 3, 5, 2, 1);
    EXPECT_EQ(ChoiceTexts(p, ProfileParam::VideoBitrate),
              QStringList({"1000 KBPS", "1500 KBPS", "Constant Quality (CRF 28)"}));
    p.audioBitrate = Param({"CRF 28"}, 1, 5, 0, 0);
    // The audio bitrate list has no such reading and simply appends the unit.
    EXPECT_EQ(ChoiceTexts(p, ProfileParam::AudioBitrate), QStringList({"CRF 28 KBPS"}));
}

// Style 1 locks a list, while styles 3 and 5 leave it open. Size and frame rate stay locked on the
// TV-out profile whatever their style, and are open on ID 11.
TEST(CustomizeLists, StyleOneLocksAndTheTvOutSizeAndRateAreAlwaysLocked) {
    AVOutputProfile p = TvOutProfile();
    EXPECT_FALSE(ChoiceListEnabled(p, ProfileParam::VideoCodec));  // style 1
    EXPECT_TRUE(ChoiceListEnabled(p, ProfileParam::VideoBitrate)); // style 5
    EXPECT_TRUE(ChoiceListEnabled(p, ProfileParam::SampleRate));   // style 3: as the dialog has it
    EXPECT_FALSE(ChoiceListEnabled(p, ProfileParam::VideoSize));   // style 5, but profile 10
    EXPECT_FALSE(ChoiceListEnabled(p, ProfileParam::FrameRate));
    p.ID = 11;
    EXPECT_TRUE(ChoiceListEnabled(p, ProfileParam::VideoSize));
    EXPECT_TRUE(ChoiceListEnabled(p, ProfileParam::FrameRate));
    p.quickSettings.style = 1;
    EXPECT_FALSE(PresetListEnabled(p.quickSettings));
}

// FromProfile copies each parameter's curIndex into rows, the current preset's id into presetRow,
// and the volume.
TEST(ProfileCustomization, StartsFromTheProfilesCurrentRowsPresetAndVolume) {
    const ProfileCustomization working = ProfileCustomization::FromProfile(TvOutProfile());
    EXPECT_EQ(working.rows.videoBitrate, 2);
    EXPECT_EQ(working.rows.frameRate, 1);
    EXPECT_EQ(working.rows.tvMode, 1);
    EXPECT_EQ(working.rows.audioBitrate, 1);
    EXPECT_EQ(working.presetRow, 1);
    EXPECT_FLOAT_EQ(working.volume, 150.0f);
}

// Only the exact texts PAL and NTSC move the rows: PAL sets frame rate 0 and size 1, NTSC frame
// rate 1 and size 0. SECAM, lower case and a trailing space leave both at 7. The TV mode row is
// taken in every case.
TEST(ProfileCustomization, TvModeMovesFrameRateAndSizeForExactlyPalAndNtsc) {
    struct Case {
        int row;
        const char* text;
        int frameRate, size;
    };
    const Case cases[] = {
        {0, "PAL", 0, 1}, {1, "NTSC", 1, 0}, {2, "SECAM", 7, 7}, {0, "pal", 7, 7}, {0, "PAL ", 7, 7},
    };
    for (const Case& c : cases) {
        ProfileCustomization working;
        working.rows.frameRate = 7;
        working.rows.videoSize = 7;
        working.PickTvMode(c.row, QString::fromUtf8(c.text));
        EXPECT_EQ(working.rows.tvMode, c.row) << c.text;
        EXPECT_EQ(working.rows.frameRate, c.frameRate) << c.text;
        EXPECT_EQ(working.rows.videoSize, c.size) << c.text;
    }
}

// Preset row 2 is High, giving video row 2 and audio row 0, and the volume goes back to 100 from
// 40.
TEST(ProfileCustomization, APresetSetsBothQualitiesAndResetsTheVolume) {
    const AVOutputProfile p = TvOutProfile();
    ProfileCustomization working = ProfileCustomization::FromProfile(p);
    working.volume = 40.0f;
    working.PickPreset(p.quickSettings, 2);
    EXPECT_EQ(working.presetRow, 2);
    EXPECT_EQ(working.rows.videoBitrate, 2);
    EXPECT_EQ(working.rows.audioBitrate, 0);
    EXPECT_FLOAT_EQ(working.volume, 100.0f);
    EXPECT_EQ(working.rows.tvMode, 1); // other rows stay
}

// Rows take each defIndex, and the preset row takes the default preset, Low at 0.
TEST(ProfileCustomization, DefaultTakesEveryDefaultRowAndTheDefaultPreset) {
    const AVOutputProfile p = TvOutProfile();
    ProfileCustomization working = ProfileCustomization::FromProfile(p);
    working.RestoreDefaults(p);
    EXPECT_EQ(working.rows.videoBitrate, 1);
    EXPECT_EQ(working.rows.audioBitrate, 0);
    EXPECT_EQ(working.rows.tvMode, 1);
    EXPECT_EQ(working.presetRow, 0);
    EXPECT_FLOAT_EQ(working.volume, 100.0f);
    EXPECT_FLOAT_EQ(p.volume, 150.0f); // the profile itself is untouched
}

class ShippedCatalogue : public testing::Test {
protected:
    void SetUp() override { catalogue.LoadProfileCatalogue(QStringLiteral(KVC_SOURCE_DIR "/")); }
    ProfileCatalogue catalogue;
};

// ChoiceTexts gives TV mode without a unit, so row 0 passes the exact text PAL. ApplyTo then
// writes the TV mode, and the frame rate and size rows that PickTvMode moved, into the catalogue's
// current profile.
TEST_F(ShippedCatalogue, PalOnTheTvOutProfileReachesTheProfileOnApply) {
    catalogue.SelectProfileByID(kTvOutProfileId);
    const AVOutputProfile before = *catalogue.GetCurrentProfile();
    ASSERT_EQ(before.tvMode.curValue, QStringLiteral("NTSC"));
    ProfileCustomization working = ProfileCustomization::FromProfile(before);
    working.PickTvMode(0, ChoiceTexts(before, ProfileParam::TvMode).at(0));
    working.ApplyTo(catalogue);
    const AVOutputProfile* after = catalogue.GetCurrentProfile();
    EXPECT_EQ(after->tvMode.curValue, QStringLiteral("PAL"));
    EXPECT_EQ(after->frameRate.curValue, QStringLiteral("25"));
    EXPECT_EQ(after->videoSize.curValue, QStringLiteral("720x576"));
}

// The video rows are hidden for this profile, yet ApplyTo is still expected to write every row.
TEST_F(ShippedCatalogue, AnAudioProfileAppliesItsHiddenVideoRowsToo) {
    catalogue.SelectProfileByID(kTaggedAudioProfileId);
    AVOutputProfile& profile = *catalogue.GetCurrentProfile();
    ASSERT_FALSE(LayoutForProfile(profile.ID).videoRows);
    // A current value that differs from the text at its index is replaced by that text.
    profile.audioBitrate.curValue = QStringLiteral("999");
    ProfileCustomization::FromProfile(profile).ApplyTo(catalogue);
    const AVOutputProfile* after = catalogue.GetCurrentProfile();
    EXPECT_EQ(after->audioBitrate.curValue,
              after->audioBitrate.choices.at(after->audioBitrate.curIndex).value);
}

// RestoreDefaults changes only the working copy, so without ApplyTo the catalogue keeps the edited
// volume and bitrate.
TEST_F(ShippedCatalogue, DefaultWithoutApplyLeavesTheProfileAsItWas) {
    catalogue.SelectProfileByID(0);
    AVOutputProfile& profile = *catalogue.GetCurrentProfile();
    profile.volume = 70.0f;
    const QString bitrate = profile.videoBitrate.curValue;
    ProfileCustomization working = ProfileCustomization::FromProfile(profile);
    working.RestoreDefaults(profile); // and then Cancel: nothing applied
    EXPECT_FLOAT_EQ(catalogue.GetCurrentProfile()->volume, 70.0f);
    EXPECT_EQ(catalogue.GetCurrentProfile()->videoBitrate.curValue, bitrate);
}

// Checks the count and spot names at both ends and in the middle of the list.
TEST(Id3Genres, HoldsTheListedNamesAtTheirNumbers) {
    const QStringList& genres = Id3Genres();
    ASSERT_EQ(genres.size(), kGenreCount);
    EXPECT_EQ(genres.at(0), QStringLiteral("Blues"));
    EXPECT_EQ(genres.at(13), QStringLiteral("Pop"));
    EXPECT_EQ(genres.at(40), QStringLiteral("Alt. Rock"));
    EXPECT_EQ(genres.at(79), QStringLiteral("Hard Rock"));
    EXPECT_EQ(genres.at(80), QStringLiteral("Folk"));
    EXPECT_EQ(genres.at(147), QStringLiteral("Synthpop"));
}

// Indexes 0 to 147 are kept; anything below or above gives 13, Pop.
TEST(Id3Genres, AStoredIndexOutsideTheListFallsBackToPop) {
    const std::pair<int, int> cases[] = {{-1, 13}, {0, 0}, {147, 147}, {148, 13}, {1000, 13}};
    for (const auto& [stored, shown] : cases)
        EXPECT_EQ(ValidGenreIndex(stored), shown) << stored;
}

} // namespace

#pragma once
// What the customization dialog edits, free of widgets: which rows a profile shows, what each list
// holds and whether it can be changed, and the dialog's working copy of the parameter rows and the
// volume with the rules that move them (TV mode, preset, Default). Nothing reaches the catalogue
// before ApplyTo.
#include "ProfileCatalogue.h"

#include <QStringList>

namespace kvc {

// The rows of the dialog for one profile; hidden rows keep their values and are applied too.
struct CustomizeLayout {
    bool videoRows = true;           // video codec and quality, size and frame rate
    bool aspectAndTvModeRow = false; // the TV-out profile's own row
    bool aspectBesideVolume = false; // the profile whose aspect shares the volume row
    bool tagRows = false;            // author and album, genre and year, comment and track
};
CustomizeLayout LayoutForProfile(int globalProfileId);

// Makes preset row the current profile's quality: its video and audio quality rows, and the
// volume back to 100 as the customization's preset does.
void ApplyQuickSetting(ProfileCatalogue& catalogue, int row);

// The parameters the dialog lists, each with its own list.
enum class ProfileParam {
    VideoCodec,
    VideoSize,
    VideoBitrate,
    FrameRate,
    Aspect,
    TvMode,
    AudioCodec,
    AudioBitrate,
    SampleRate,
    Channels
};
inline constexpr ProfileParam kAllProfileParams[] = {
    ProfileParam::VideoCodec, ProfileParam::VideoSize, ProfileParam::VideoBitrate, ProfileParam::FrameRate,
    ProfileParam::Aspect,     ProfileParam::TvMode,    ProfileParam::AudioCodec,   ProfileParam::AudioBitrate,
    ProfileParam::SampleRate, ProfileParam::Channels};

const ValueListParam& ParamOf(const AVOutputProfile& profile, ProfileParam which);
int& RowOf(ProfileChoiceRows& rows, ProfileParam which);
int RowOf(const ProfileChoiceRows& rows, ProfileParam which);

// The item texts of a parameter's list: its choices in file order, at most value_list_count of
// them, with " KBPS" after bitrates and " HZ" after sample rates.
QStringList ChoiceTexts(const AVOutputProfile& profile, ProfileParam which);
// The names of the first value_list_count presets (all of them when there are fewer).
QStringList PresetNames(const QuickSettingGroup& group);
// Style 1 locks a list and any other style leaves it changeable; the TV-out profile's size and
// frame rate follow its TV mode and are always locked.
bool ChoiceListEnabled(const AVOutputProfile& profile, ProfileParam which);
bool PresetListEnabled(const QuickSettingGroup& group);

constexpr float kDefaultVolume = 100.0f;
constexpr int kMinVolume = 10;
constexpr int kMaxVolume = 200;

// The dialog's working copy of one profile's choices.
struct ProfileCustomization {
    ProfileChoiceRows rows;
    float volume = kDefaultVolume;
    int presetRow = -1; // the preset list's selected row; -1 = none

    // The profile's current rows and preset id. The volume starts at the profile's volume.
    static ProfileCustomization FromProfile(const AVOutputProfile& profile);

    // A TV mode row was picked: "NTSC" selects frame rate row 1 and size row 0, "PAL" frame rate
    // row 0 and size row 1; any other text moves nothing else.
    void PickTvMode(int row, const QString& text);
    // A preset was picked: its vb and ab become the video and audio quality rows and the volume
    // returns to 100. A row naming no preset only moves the selection.
    void PickPreset(const QuickSettingGroup& group, int row);
    // The profile's default preset and default rows, volume 100.
    void RestoreDefaults(const AVOutputProfile& profile);
    // Hands the rows, the volume and the preset to the catalogue's current profile.
    void ApplyTo(ProfileCatalogue& catalogue) const;
};

} // namespace kvc

/*
 * Turns a loaded profile into what the customization dialog shows and edits, and hands the edits
 * back. ParamOf and RowOf map each ProfileParam to the matching field of a profile and of a
 * ProfileChoiceRows, so FromProfile and RestoreDefaults can walk kAllProfileParams and copy every
 * curIndex or defIndex into the working rows. ChoiceTexts and PresetNames build the list texts,
 * capped by value_list_count, and ChoiceListEnabled and PresetListEnabled decide which lists are
 * locked. The Pick methods change only the working copy until ApplyTo passes it on, while
 * ApplyQuickSetting writes to the catalogue at once.
 */
#include "ProfileCustomization.h"

#include "EncoderVocabulary.h"

namespace kvc {

// All four flags are overwritten from the id alone. Video rows show for every id below
// kFirstAudioProfileId, and each of the other rows belongs to exactly one id.
CustomizeLayout LayoutForProfile(int globalProfileId) {
    CustomizeLayout layout;
    layout.videoRows = globalProfileId < kFirstAudioProfileId;
    layout.aspectAndTvModeRow = globalProfileId == kTvOutProfileId;
    layout.aspectBesideVolume = globalProfileId == kAspectRowProfileId;
    layout.tagRows = globalProfileId == kTaggedAudioProfileId;
    return layout;
}

// Channels, and any value outside the listed cases, falls through to channels, so a reference into
// the profile is always returned; it lives as long as the profile does.
const ValueListParam& ParamOf(const AVOutputProfile& profile, ProfileParam which) {
    switch (which) {
    case ProfileParam::VideoCodec:
        return profile.videoCodec;
    case ProfileParam::VideoSize:
        return profile.videoSize;
    case ProfileParam::VideoBitrate:
        return profile.videoBitrate;
    case ProfileParam::FrameRate:
        return profile.frameRate;
    case ProfileParam::Aspect:
        return profile.aspect;
    case ProfileParam::TvMode:
        return profile.tvMode;
    case ProfileParam::AudioCodec:
        return profile.audioCodec;
    case ProfileParam::AudioBitrate:
        return profile.audioBitrate;
    case ProfileParam::SampleRate:
        return profile.sampleRate;
    case ProfileParam::Channels:
        break;
    }
    return profile.channels;
}

// Mirrors ParamOf case for case; the returned reference lets callers assign a row in place, as
// FromProfile and RestoreDefaults do.
int& RowOf(ProfileChoiceRows& rows, ProfileParam which) {
    switch (which) {
    case ProfileParam::VideoCodec:
        return rows.videoCodec;
    case ProfileParam::VideoSize:
        return rows.videoSize;
    case ProfileParam::VideoBitrate:
        return rows.videoBitrate;
    case ProfileParam::FrameRate:
        return rows.frameRate;
    case ProfileParam::Aspect:
        return rows.aspect;
    case ProfileParam::TvMode:
        return rows.tvMode;
    case ProfileParam::AudioCodec:
        return rows.audioCodec;
    case ProfileParam::AudioBitrate:
        return rows.audioBitrate;
    case ProfileParam::SampleRate:
        return rows.sampleRate;
    case ProfileParam::Channels:
        break;
    }
    return rows.channels;
}

int RowOf(const ProfileChoiceRows& rows, ProfileParam which) {
    // The const is cast away only to reuse the switch; the result is returned by value, so nothing
    // is written through it.
    return RowOf(const_cast<ProfileChoiceRows&>(rows), which);
}

QStringList ChoiceTexts(const AVOutputProfile& profile, ProfileParam which) {
    const ValueListParam& param = ParamOf(profile, which);
    QString suffix;
    // Video and audio bitrates share " KBPS"; every other parameter gets no suffix.
    if (which == ProfileParam::VideoBitrate || which == ProfileParam::AudioBitrate)
        suffix = QStringLiteral(" KBPS");
    else if (which == ProfileParam::SampleRate)
        suffix = QStringLiteral(" HZ");
    QStringList texts;
    for (const struValueListItem& choice : param.choices) {
        // The cap counts texts already made, so a parameter with 8 choices and a count of 5 lists
        // only the first 5, and a count of zero or below gives an empty list.
        if (texts.size() >= param.value_list_count)
            break;
        // A constant quality is no rate: it reads as what it is, with the encoder's own number.
        if (which == ProfileParam::VideoBitrate &&
            kvc::encoder::ConstantQualityOf(choice.value.toStdString()))
            texts.append(QStringLiteral("Constant Quality (%1)").arg(choice.value));
        else
            texts.append(choice.value + suffix);
    }
    return texts;
}

QStringList PresetNames(const QuickSettingGroup& group) {
    QStringList names;
    for (const struQuickSettingItem& preset : group.presets) {
        // Presets past value_list_count are read from the file but never named here.
        if (names.size() >= group.value_list_count)
            break;
        names.append(preset.name);
    }
    return names;
}

namespace {

// Only style 1 locks; 0, 2, negatives and every other value leave the list changeable.
bool EnabledByStyle(int style) {
    return style != 1;
}

} // namespace

bool ChoiceListEnabled(const AVOutputProfile& profile, ProfileParam which) {
    // These two rows are set by PickTvMode on the TV-out profile, so they stay locked whatever
    // their style says.
    if (profile.ID == kTvOutProfileId &&
        (which == ProfileParam::VideoSize || which == ProfileParam::FrameRate))
        return false;
    return EnabledByStyle(ParamOf(profile, which).style);
}

bool PresetListEnabled(const QuickSettingGroup& group) {
    return EnabledByStyle(group.style);
}

ProfileCustomization ProfileCustomization::FromProfile(const AVOutputProfile& profile) {
    ProfileCustomization working;
    for (ProfileParam which : kAllProfileParams)
        RowOf(working.rows, which) = ParamOf(profile, which).curIndex;
    working.volume = profile.volume;
    // The preset row is taken from the current preset's id.
    working.presetRow = profile.quickSettings.current.id;
    return working;
}

void ProfileCustomization::PickTvMode(int row, const QString& text) {
    rows.tvMode = row;
    // The comparison is exact and case-sensitive: "ntsc" or "NTSC " moves only the TV mode row.
    if (text == QStringLiteral("NTSC")) {
        rows.frameRate = 1;
        rows.videoSize = 0;
    } else if (text == QStringLiteral("PAL")) {
        rows.frameRate = 0;
        rows.videoSize = 1;
    }
}

void ProfileCustomization::PickPreset(const QuickSettingGroup& group, int row) {
    // The selection moves before the range check, so a row outside the presets (such as 5 with 3
    // presets) still becomes presetRow but changes no quality and no volume.
    presetRow = row;
    if (row < 0 || row >= static_cast<int>(group.presets.size()))
        return;
    // The preset's vb and ab are row indices into the bitrate lists, not rates.
    rows.videoBitrate = group.presets[row].vb;
    rows.audioBitrate = group.presets[row].ab;
    volume = kDefaultVolume;
}

void ProfileCustomization::RestoreDefaults(const AVOutputProfile& profile) {
    for (ProfileParam which : kAllProfileParams)
        RowOf(rows, which) = ParamOf(profile, which).defIndex;
    presetRow = profile.quickSettings.defaults.id;
    volume = kDefaultVolume;
}

void ProfileCustomization::ApplyTo(ProfileCatalogue& catalogue) const {
    catalogue.ApplyProfileChoices(rows, volume);
    // The rows and volume go first; a presetRow of -1 leaves the catalogue's preset selection as
    // it was.
    if (presetRow >= 0)
        catalogue.SelectQuickSetting(presetRow);
}

void ApplyQuickSetting(ProfileCatalogue& catalogue, int row) {
    // Without a current profile there is nothing to change.
    if (catalogue.GetCurrentProfile() == nullptr)
        return;
    catalogue.SelectQuickSetting(row);
    // The preset is read back after the selection, so vb and ab are those of the preset the
    // catalogue actually selected for the row.
    const struQuickSettingItem preset = catalogue.GetCurrentProfile()->quickSettings.current;
    catalogue.SelectVideoBitrateRow(preset.vb);
    catalogue.SelectAudioBitrateRow(preset.ab);
    // A default-constructed set of rows is passed together with volume 100.
    ProfileChoiceRows unchanged;
    catalogue.ApplyProfileChoices(unchanged, kDefaultVolume);
}

} // namespace kvc

/*
 * Reads one output-profile document through CMarkup into an AVOutputProfile. ReadProfileDocument
 * descends output_profile, then format for the profile's own attributes, then parameters, where
 * the quick settings come first, the video element holds codec, size, bitrate, frame rate and TV
 * mode, and the audio element holds codec, bitrate, sample rate, channels and the aspect. Each
 * step finds an element before entering it, and the first missing element or negative count makes
 * the whole read false. Every integer attribute goes through ReadProfileInt, which turns any text
 * into an int without failing.
 */
#include "Markup.h"
#include "ProfileCatalogue.h"

#include <algorithm>
#include <climits>

namespace kvc {

// Skips leading whitespace, takes one optional sign, then reads digits up to the first non-digit;
// text without digits gives 0. Accumulation saturates at INT_MAX + 1 so the long long never
// overflows, which makes "-2147483648" land exactly on INT_MIN while "99999999999" clamps to
// INT_MAX and " 12abc" reads 12.
int ReadProfileInt(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r' ||
                               text[i] == u'\v' || text[i] == u'\f')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) {
        value = -value;
    }
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

namespace {

int IntAttribute(const CMarkup& xml, QStringView name) {
    return ReadProfileInt(xml.GetAttribute(name));
}

// One parameter element and its choices; false when it is missing or announces a negative count.
bool ReadParam(CMarkup& xml, QStringView tag, ValueListParam& param) {
    if (!xml.FindElement(tag)) {
        return false;
    }
    // Current and default start out equal, so RestoreDefaults brings back what the file held.
    param.curValue = xml.GetAttribute(u"value");
    param.curIndex = IntAttribute(xml, u"list_index");
    param.defValue = param.curValue;
    param.defIndex = param.curIndex;
    param.value_list_count = IntAttribute(xml, u"value_list_count");
    param.style = IntAttribute(xml, u"style");
    // A negative count is rejected before the element is entered.
    if (param.value_list_count < 0) {
        return false;
    }
    xml.EnterElement();
    // Reads at most value_list_count value_list children; fewer children end the loop early,
    // leaving fewer choices than the count.
    for (int i = 0; i < param.value_list_count; ++i) {
        if (!xml.FindElement(u"value_list")) {
            break;
        }
        // Each choice is numbered by its position, taken before the push: 0, 1, 2 and so on.
        param.choices.push_back({static_cast<int>(param.choices.size()), xml.GetAttribute(u"value")});
    }
    xml.LeaveElement();
    return true;
}

bool ReadQuickSettings(CMarkup& xml, QuickSettingGroup& group) {
    if (!xml.FindElement(u"quicksettings")) {
        return false;
    }
    xml.EnterElement();
    // A quicksettings element without a quicksetting child still succeeds and leaves the group as
    // it was.
    if (xml.FindElement(u"quicksetting")) {
        group.style = IntAttribute(xml, u"style");
        const int listIndex = IntAttribute(xml, u"list_index");
        group.value_list_count = IntAttribute(xml, u"value_list_count");
        if (group.value_list_count < 0) {
            return false;
        }
        xml.EnterElement();
        // FindElement with no name takes each child whatever its tag, and every preset is kept,
        // not only value_list_count of them.
        while (xml.FindElement()) {
            struQuickSettingItem item;
            item.id = IntAttribute(xml, u"id");
            item.name = xml.GetAttribute(u"name");
            item.vb = IntAttribute(xml, u"vb");
            item.ab = IntAttribute(xml, u"ab");
            group.presets.push_back(std::move(item));
        }
        xml.LeaveElement();
        // A preset row that does not exist is as broken as a missing element.
        if (listIndex < 0 || listIndex >= static_cast<int>(group.presets.size())) {
            return false;
        }
        // The default and current presets both start as the preset at list_index.
        group.defaults = group.presets[listIndex];
        group.current = group.presets[listIndex];
    }
    xml.LeaveElement();
    return true;
}

} // namespace

bool ReadProfileDocument(CMarkup& xml, AVOutputProfile& profile) {
    // Starts from an empty profile so nothing of an earlier read survives; after a failure the
    // profile holds only what was read before it.
    profile = AVOutputProfile{};
    if (!xml.FindElement(u"output_profile")) {
        return false;
    }
    xml.EnterElement();
    if (!xml.FindElement(u"format")) {
        return false;
    }
    profile.format = xml.GetAttribute(u"format");
    profile.ext = xml.GetAttribute(u"ext");
    profile.desc_s = xml.GetAttribute(u"desc_s");
    profile.desc_l = xml.GetAttribute(u"desc_l");
    // The format element's list_index becomes the profile's ID, the number the layout and menu
    // code compare and choose by.
    profile.ID = IntAttribute(xml, u"list_index");
    profile.ProfileType = xml.GetAttribute(u"ProfileType");
    profile.ProfileIcon = IntAttribute(xml, u"ProfileIcon");

    if (!xml.FindElement(u"parameters")) {
        return false;
    }
    xml.EnterElement();
    if (!ReadQuickSettings(xml, profile.quickSettings)) {
        return false;
    }
    if (!xml.FindElement(u"video")) {
        return false;
    }
    xml.EnterElement();
    if (!ReadParam(xml, u"codec", profile.videoCodec) || !ReadParam(xml, u"size", profile.videoSize) ||
        !ReadParam(xml, u"bitrate", profile.videoBitrate) ||
        !ReadParam(xml, u"framerate", profile.frameRate) || !ReadParam(xml, u"tvmode", profile.tvMode)) {
        return false;
    }
    xml.LeaveElement();
    if (!xml.FindElement(u"audio")) {
        return false;
    }
    xml.EnterElement();
    // The aspect is read from the audio element, as aspectrate, after the channels.
    if (!ReadParam(xml, u"codec", profile.audioCodec) || !ReadParam(xml, u"bitrate", profile.audioBitrate) ||
        !ReadParam(xml, u"samplerate", profile.sampleRate) || !ReadParam(xml, u"channel", profile.channels) ||
        !ReadParam(xml, u"aspectrate", profile.aspect)) {
        return false;
    }
    return true;
}

} // namespace kvc

/*
 * Turns the source picture size, display aspect, crop rectangle and profile values into the output
 * frame size, the picture size inside it and the crop text the encoder takes.
 * ComputeOutputGeometry first takes a shortcut for profiles from 300 up when the aspect option is
 * off. It then refuses unusable input, picks a 4:3 or 16:9 preset from the display aspect and,
 * when cropping, widens the crop to that aspect. The zoom option makes frame and picture one size.
 * Otherwise the frame comes from the profile, the fitted crop or the preset, and the picture is
 * fitted inside it by the kept or chosen aspect. The helpers parse the profile's size and round to
 * multiples of four.
 */
#include "OutputGeometry.h"

#include <cmath>
#include <cstdio>

namespace kvc::engine {
namespace {

struct Size {
    int32_t w = 0;
    int32_t h = 0;
};

// Rounds a non-negative value up to a multiple of four: 721 gives 724, 720 stays 720.
int32_t Up4(int32_t v) {
    return (v + 3) / 4 * 4;
}

// Rounds down: 486 gives 484, so the 16:9 preset becomes 864x484 where it is rounded down, while
// 640x480 is unchanged.
int32_t Down4(int32_t v) {
    return v / 4 * 4;
}

std::string SizeText(Size s) {
    char text[32];
    std::snprintf(text, sizeof text, "%dx%d", s.w, s.h);
    return text;
}

// Digits only, no sign, no blanks; false on anything else or on overflow.
bool ParseDimension(const std::string& text, int32_t& out) {
    // At most nine digits, so the largest value is 999999999 and v * 10 never passes INT32_MAX.
    if (text.empty() || text.size() > 9)
        return false;
    int32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

bool ParseSizeText(const std::string& text, Size& out) {
    // Splits at the first 'x': "720x480" gives 720 and 480; "720x" fails on its empty height, and
    // a second 'x' fails among the height's digits.
    const auto x = text.find('x');
    if (x == std::string::npos)
        return false;
    return ParseDimension(text.substr(0, x), out.w) && ParseDimension(text.substr(x + 1), out.h);
}

GeometryResult Refuse(const char* why) {
    GeometryResult r;
    r.error = why;
    return r;
}

} // namespace

GeometryResult ComputeOutputGeometry(const GeometryInput& in) {
    const bool original = in.sizeValue == kOriginalSize;
    const bool keepAspect = in.aspectValue == kKeepAspect;
    const int32_t w = in.sourceWidth;
    const int32_t h = in.sourceHeight;
    const float a = in.displayAspect;

    // This shortcut comes before every check below and keeps the source size as it is, with the
    // frame size "Original".
    if (in.videoAspectOption == 0 && in.profileId >= 300) {
        GeometryResult r;
        r.ok = true;
        r.frameSize = kOriginalSize;
        r.pictureSize = SizeText({w, h});
        r.outputWidth = w;
        r.outputHeight = h;
        return r;
    }

    if (w <= 0 || h <= 0)
        return Refuse("the source picture has no size");
    if (!std::isfinite(a) || a <= 0.0f)
        return Refuse("the display aspect is not a positive number");
    Size given;
    if (!original) {
        if (!ParseSizeText(in.sizeValue, given))
            return Refuse("the profile's size is neither \"Original\" nor <width>x<height>");
        if (given.w == 0 || given.h == 0)
            return Refuse("the profile's size has a zero width or height");
    }
    const int32_t cw = in.cropRight - in.cropLeft;
    const int32_t ch = in.cropBottom - in.cropTop;
    if (in.crop && (cw <= 0 || ch <= 0))
        return Refuse("the crop rectangle is empty");

    // Within 0.1 of either ratio: a display aspect of 1.4 counts as 4:3, one of 1.5 as neither.
    const bool near43 = std::fabs(1.33333f - a) < 0.1f;
    const bool near169 = std::fabs(1.77778f - a) < 0.1f;
    const bool hasPreset = near43 || near169;
    // DVD video signals only 4:3 and 16:9; any other display aspect keeps the source size.
    const Size preset = near43 ? Size{640, 480} : near169 ? Size{864, 486} : Size{w, h};

    const float t = float(w) / float(h);
    Size fitted;
    if (in.crop) {
        // Widens the crop to the display aspect: source 720x480 (t 1.5) at 4:3 with a 700x400 crop
        // gives height 1.111 * 400 = 444; at 16:9 the width becomes 1.185 * 700 = 829, rounded up
        // to 832.
        if (t > a) {
            fitted = {cw, int32_t(((t - a) / t + 1.0f) * float(ch))};
        } else {
            fitted = {int32_t((a / t) * float(cw)), ch};
        }
        fitted = {Up4(fitted.w), Up4(fitted.h)};
    }
    char cropText[64];
    // Width, height, left, top: a crop from 10,20 to 710,420 gives "700:400:10:20"; it is only
    // handed on when a crop is set.
    std::snprintf(cropText, sizeof cropText, "%d:%d:%d:%d", cw, ch, in.cropLeft, in.cropTop);

    GeometryResult r;
    r.ok = true;
    // Frame and picture are one size, so nothing is boxed: the profile's own size wins when given,
    // else the preset or the fitted crop.
    if (in.videoAspectOption != 0) {
        // Zoom to full screen: the picture fills the frame.
        if (original && !in.crop) {
            r.frameSize = r.pictureSize = SizeText(preset);
            r.outputWidth = preset.w;
            r.outputHeight = preset.h;
        } else if (original) {
            r.frameSize = r.pictureSize = SizeText(fitted);
            r.outputWidth = fitted.w;
            r.outputHeight = fitted.h;
            r.cropText = cropText;
        } else {
            r.frameSize = r.pictureSize = in.sizeValue;
            r.outputWidth = given.w;
            r.outputHeight = given.h;
            if (in.crop)
                r.cropText = cropText;
        }
        return r;
    }

    // Original size, kept aspect and no crop: the preset rounded down to multiples of four, or the
    // source size itself when the aspect has no preset; no boxing.
    if (original && keepAspect && !in.crop) {
        const Size frame = hasPreset ? Size{Down4(preset.w), Down4(preset.h)} : preset;
        r.frameSize = r.pictureSize = SizeText(frame);
        r.outputWidth = frame.w;
        r.outputHeight = frame.h;
        return r;
    }

    const Size frame = !original ? given : in.crop ? fitted : preset;

    Size content = in.crop ? fitted : Size{w, h};
    // Without a crop the source is stretched to the display aspect when they differ by more than
    // 0.01: 720x480 (t 1.5) at 4:3 gives content height 540, at 16:9 content width 853.
    if (!in.crop && a > 0.1f && a < 10.0f && std::fabs(t - a) > 0.01f) {
        if (t > a)
            content.h = int32_t(float(w) / a);
        else
            content.w = int32_t(a * float(h));
    }

    Size picture;
    const float wf = float(frame.w);
    const float hf = float(frame.h);
    const float wc = float(content.w);
    const float hc = float(content.h);
    // Fits the content into the frame by its own ratio: 853x480 content in a 640x480 frame gives a
    // 640x360 picture, boxed top and bottom.
    if (keepAspect) {
        if (wf / hf > wc / hc)
            picture = {int32_t(wc * hf / hc), frame.h};
        else
            picture = {frame.w, int32_t(wf * hc / wc)};
    } else {
        // An aspect of "16:9" or "4:3" is the one the picture must show; any other value falls
        // back to the display aspect, compared against the content's ratio m.
        const float g = in.aspectValue == "16:9" ? 16.0f / 9.0f : in.aspectValue == "4:3" ? 4.0f / 3.0f : a;
        const float m = wc / hc;
        if (g > m)
            picture = {int32_t(m * wf / g), frame.h};
        else
            picture = {frame.w, int32_t(g * hf / m)};
    }
    // The output size stays the frame's; only the picture is rounded up.
    picture = {Up4(picture.w), Up4(picture.h)};

    if (in.crop)
        r.cropText = cropText;
    r.frameSize = SizeText(frame);
    r.pictureSize = SizeText(picture);
    r.outputWidth = frame.w;
    r.outputHeight = frame.h;
    return r;
}

} // namespace kvc::engine

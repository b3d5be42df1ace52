/*
 * Turns the text values of EncodeParams and the probed MediaInfo into an EncodePlan.
 * BuildEncodePlan resets the plan, looks up the format and picks the muxer, then fills the video
 * part with PlanVideo (video formats only) and the audio part with PlanAudio. Values the chosen
 * encoder cannot take are adjusted and recorded in plan.notes. A value that cannot be used at all
 * stops the build, with the reason in error. The parsing helpers here only accept plain unsigned
 * digits, so crops, sizes and rates are never negative.
 */
#include "EncodePlan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kvc::encoder {
namespace {

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Accepts only the digits 0-9, with no sign or blanks, and rejects empty text. Once the value
// passes 100000 the next digit fails, so the result is at most 1,000,009 and never overflows;
// "007" gives 7.
bool ParseInt(std::string_view text, int& out) {
    if (text.empty())
        return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || v > 100000)
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// Empty parts are kept: "a||b" gives "a", "", "b", and empty text gives one empty part, so callers
// must reject empty pieces themselves.
std::vector<std::string_view> Split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t p = text.find(sep, start);
        parts.push_back(text.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
        if (p == std::string_view::npos)
            return parts;
        start = p + 1;
    }
}

// Clears the lowest bit, rounding down to even: 7 gives 6.
int Even(int v) {
    return v & ~1;
}

// Empty text, "Original", "original" or "0" all mean "keep the source's value", so the caller's
// default stays in place.
bool IsOriginal(const std::string& text) {
    std::string t = Trim(text);
    return t.empty() || t == "Original" || t == "original" || t == "0";
}

// Nearest sample rate in a "a|b|c" list; the wanted rate when the list is empty.
int NearestAllowedRate(std::string_view allowed, int wanted) {
    if (allowed.empty())
        return wanted;
    int best = 0;
    for (std::string_view part : Split(allowed, '|')) {
        int r = 0;
        // Parts that do not parse are skipped, and ties keep the earlier part. Example: with
        // "8000|16000" and 11025 wanted, the distances are 3025 and 4975, so 8000 is chosen.
        if (ParseInt(part, r) && (best == 0 || std::abs(r - wanted) < std::abs(best - wanted)))
            best = r;
    }
    return best == 0 ? wanted : best;
}

void ScaleRect(Rect& r, double sx, double sy) {
    // Scaled values are truncated, then made even; width and height are kept at least 2. Example:
    // x=90 with sx=0.5 gives 45, then 44.
    r.x = Even(static_cast<int>(r.x * sx));
    r.y = Even(static_cast<int>(r.y * sy));
    r.w = std::max(2, Even(static_cast<int>(r.w * sx)));
    r.h = std::max(2, Even(static_cast<int>(r.h * sy)));
}

// "25", "29.97", "23.976": a rate as the profiles write it.
std::string RateText(AVRational rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", av_q2d(rate));
    std::string t = text;
    // "%.3f" of 29.97003 is "29.970", which becomes "29.97"; 25 goes "25.000" to "25." to "25". A
    // digit always stays before the point, so the string never empties.
    while (t.back() == '0')
        t.pop_back();
    if (t.back() == '.')
        t.pop_back();
    return t;
}

std::string SizeText(int w, int h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

bool PlanVideo(const EncodeParams& p, const MediaInfo& info, EncodePlan& plan, std::string& error) {
    VideoPlan& v = plan.video;
    v.codec = FindVideoCodec(p.videoCodec);
    if (!v.codec) {
        error = "unknown video codec \"" + p.videoCodec + "\"";
        return false;
    }
    if (info.width <= 0 || info.height <= 0 || info.width > 8192 || info.height > 8192) {
        error = "unusable source size " + std::to_string(info.width) + "x" + std::to_string(info.height);
        return false;
    }
    v.enabled = true;
    v.sourceWidth = info.width;
    v.sourceHeight = info.height;
    v.crop = Rect{0, 0, info.width, info.height};
    if (!Trim(p.cropRect).empty()) {
        Rect c;
        if (!ParseCrop(p.cropRect, c)) {
            error = "unusable crop rectangle \"" + p.cropRect + "\"";
            return false;
        }
        // Chroma planes are half size: keep the crop on even pixels and inside the source.
        c.x = Even(std::min(c.x, info.width - 2));
        c.y = Even(std::min(c.y, info.height - 2));
        c.w = std::max(2, Even(std::min(c.w, info.width - c.x)));
        c.h = std::max(2, Even(std::min(c.h, info.height - c.y)));
        v.crop = c;
    }

    // Frame and picture sizes default to the crop's size, and the picture defaults to the frame's,
    // so without a picture size the picture fills the frame.
    int fw = v.crop.w, fh = v.crop.h;
    if (!IsOriginal(p.frameSize) && !ParseSize(p.frameSize, fw, fh)) {
        error = "unusable frame size \"" + p.frameSize + "\"";
        return false;
    }
    int pw = fw, ph = fh;
    if (!IsOriginal(p.pictureSize) && !ParseSize(p.pictureSize, pw, ph)) {
        error = "unusable picture size \"" + p.pictureSize + "\"";
        return false;
    }
    if (fw < 16 || fh < 16 || fw > 8192 || fh > 8192) {
        error = "unusable frame size " + SizeText(fw, fh);
        return false;
    }
    fw = Even(fw);
    fh = Even(fh);
    // The picture is clipped to the frame and centred on even pixels. Example: frame 720x480,
    // picture 704x480 gives x = 8, y = 0.
    pw = std::max(2, Even(std::min(pw, fw)));
    ph = std::max(2, Even(std::min(ph, fh)));
    v.frameWidth = fw;
    v.frameHeight = fh;
    v.picture = Rect{Even((fw - pw) / 2), Even((fh - ph) / 2), pw, ph};

    // Encoders that take only a few frame sizes get the allowed size nearest in area; the
    // picture keeps its place relative to the frame.
    if (!v.codec->allowedSizes.empty()) {
        bool allowed = false;
        int bestW = 0, bestH = 0;
        for (std::string_view s : Split(v.codec->allowedSizes, '|')) {
            int w = 0, h = 0;
            if (!ParseSize(std::string(s), w, h))
                continue;
            allowed = allowed || (w == fw && h == fh);
            // Distance is |log| of the area ratio, so half and double the area count as equally
            // far. Example: 720x480 against 352x288 gives 1.23 and against 704x576 gives 0.16, so
            // 704x576 wins. Entries that fail to parse are skipped.
            double d = std::fabs(std::log(double(w) * h / (double(fw) * fh)));
            if (bestW == 0 || d < std::fabs(std::log(double(bestW) * bestH / (double(fw) * fh)))) {
                bestW = w;
                bestH = h;
            }
        }
        if (!allowed && bestW > 0) {
            plan.notes.push_back("frame size " + SizeText(fw, fh) + " is not allowed for " +
                                 std::string(v.codec->value) + ", using " + SizeText(bestW, bestH));
            ScaleRect(v.picture, double(bestW) / fw, double(bestH) / fh);
            v.frameWidth = bestW;
            v.frameHeight = bestH;
        }
    }
    if (v.codec->maxFrameMacroblocks > 0) {
        // Counts 16x16 blocks with partial blocks rounded up.
        auto mbs = [](int w, int h) { return ((w + 15) / 16) * ((h + 15) / 16); };
        int w = v.frameWidth, h = v.frameHeight;
        if (mbs(w, h) > v.codec->maxFrameMacroblocks) {
            // Both sides shrink by the square root of the area ratio to keep the aspect. Example
            // with a limit of 3600: 1920x1080 is 8160 blocks, f = 0.664, giving 1274x716 = 80 x 45
            // = 3600 blocks. The loop below then narrows by 2 columns at a time while the size is
            // still too large.
            double f = std::sqrt(double(v.codec->maxFrameMacroblocks) / mbs(w, h));
            int nw = Even(int(w * f)), nh = Even(int(h * f));
            while (mbs(nw, nh) > v.codec->maxFrameMacroblocks) {
                nw -= 2;
                nh = Even(int(nw * double(h) / w));
            }
            plan.notes.push_back("frame size " + SizeText(w, h) + " is beyond the level of " +
                                 std::string(v.codec->value) + ", using " + SizeText(nw, nh));
            ScaleRect(v.picture, double(nw) / w, double(nh) / h);
            v.frameWidth = nw;
            v.frameHeight = nh;
        }
    }
    // Truncation and the minimum of 2 in ScaleRect can push the picture past the frame's edge;
    // this clips it back inside.
    v.picture.w = std::min(v.picture.w, v.frameWidth - v.picture.x);
    v.picture.h = std::min(v.picture.h, v.frameHeight - v.picture.y);

    AVRational source{info.raten, info.rated};
    // A missing or nonsensical probe rate falls back to 30000/1001. Any other rate is
    // re-approximated with terms of at most 100000, so the snapping below compares cleaned values.
    if (source.num <= 0 || source.den <= 0)
        source = AVRational{30000, 1001};
    else
        source = av_d2q(av_q2d(source), 100000);
    // The probe's NTSC rate (5,000,000 / 166,833) is 29.97 in disguise.
    if (std::fabs(av_q2d(source) - 29.97) < 0.01)
        source = kNtscRate;
    if (std::fabs(av_q2d(source) - 23.976) < 0.01)
        source = kFilmRate;
    v.sourceRate = source;
    v.frameRate = source;
    if (!IsOriginal(p.frameRate)) {
        if (!ParseFrameRate(p.frameRate, v.frameRate)) {
            error = "unusable frame rate \"" + p.frameRate + "\"";
            return false;
        }
    } else if (!Trim(p.frameRateLimit).empty()) {
        AVRational limit{0, 1};
        if (!ParseFrameRate(p.frameRateLimit, limit)) {
            error = "unusable frame rate limit \"" + p.frameRateLimit + "\"";
            return false;
        }
        // The limit only ever lowers the source rate: a source at or below it keeps its own rate.
        if (av_cmp_q(source, limit) > 0) {
            plan.notes.push_back("source frame rate " + RateText(source) + " is beyond the device's " +
                                 RateText(limit) + ", using " + RateText(limit));
            v.frameRate = limit;
        }
    }
    if (v.codec->standardRatesOnly) {
        static const AVRational kStandard[] = {{24000, 1001}, {24, 1}, {25, 1},       {30000, 1001},
                                               {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
        AVRational best = kStandard[0];
        // The strict comparison keeps the earlier entry on a tie. Example: 15 fps is 8.976 from
        // 23.976 and 9 from 24, so it becomes 24000/1001. The rate is assigned even when
        // unchanged, and a note is added only when it differs.
        for (AVRational r : kStandard)
            if (std::fabs(av_q2d(r) - av_q2d(v.frameRate)) < std::fabs(av_q2d(best) - av_q2d(v.frameRate)))
                best = r;
        if (av_cmp_q(best, v.frameRate) != 0)
            plan.notes.push_back("frame rate " + RateText(v.frameRate) + " is not a standard rate of " +
                                 std::string(v.codec->value) + ", using " + RateText(best));
        v.frameRate = best;
    }
    v.deinterlace = p.deinterlace;
    // A rate the user picked other than 23.976 wins over the film's own; a device limit below
    // 23.976 leaves the film at the limit.
    v.filmRateAllowed = v.deinterlace == Deinterlace::Auto && av_cmp_q(source, kNtscRate) == 0 &&
                        (av_cmp_q(v.frameRate, kFilmRate) == 0 ||
                         (IsOriginal(p.frameRate) && av_cmp_q(v.frameRate, kFilmRate) > 0));
    // Per-section film restoring also needs the output to stay at exactly 29.97. It reads
    // plan.muxer, so the muxer must be chosen before PlanVideo runs.
    v.filmSections = v.filmRateAllowed && av_cmp_q(v.frameRate, kNtscRate) == 0 &&
                     KeepsPictureTimes(v.codec->ffmpegName, plan.muxer);

    const EncoderControlEntry* controls = FindEncoderControls(v.codec->ffmpegName);
    // A constant quality leaves bitRate at 0, so the bitrate cap below never applies to it.
    if (std::optional<int> quality = ConstantQualityOf(Trim(p.videoBitrate))) {
        if (!controls || controls->qualityOption.empty()) {
            error = "video codec " + std::string(v.codec->value) + " has no constant quality";
            return false;
        }
        if (*quality > controls->maxQuality) {
            plan.notes.push_back("quality " + std::to_string(*quality) + " is beyond " +
                                 std::string(v.codec->value) + ", using " +
                                 std::to_string(controls->maxQuality));
            *quality = controls->maxQuality;
        }
        v.qualityOption = controls->qualityOption;
        v.constantQuality = *quality;
        v.bitRate = 0;
    } else if (!ParseKbps(p.videoBitrate, v.bitRate) || v.bitRate <= 0) {
        error = "unusable video bitrate \"" + p.videoBitrate + "\"";
        return false;
    }
    // The product is computed in 64 bits so that large limits in kbit/s do not overflow int.
    if (v.codec->maxKbps > 0 && v.bitRate > int64_t(v.codec->maxKbps) * 1000) {
        plan.notes.push_back("video bitrate " + Trim(p.videoBitrate) + "k is beyond the level of " +
                             std::string(v.codec->value) + ", using " + std::to_string(v.codec->maxKbps) +
                             "k");
        v.bitRate = int64_t(v.codec->maxKbps) * 1000;
    }
    v.threads = std::clamp(p.threadCount, 1, 16);
    if (controls) {
        v.speedOption = controls->speedOption;
        v.speed = SpeedForPreset(*controls, Trim(p.x264Preset));
    }
    return true;
}

bool PlanAudio(const EncodeParams& p, const std::string& codecValue, EncodePlan& plan, std::string& error) {
    AudioPlan& a = plan.audio;
    a.codec = FindAudioCodec(codecValue);
    if (!a.codec) {
        error = "unknown audio codec \"" + codecValue + "\"";
        return false;
    }
    a.enabled = true;
    int rate = 0;
    if (!ParseInt(Trim(p.sampleRate), rate) || rate < 4000 || rate > 192000) {
        error = "unusable sample rate \"" + p.sampleRate + "\"";
        return false;
    }
    int channels = 0;
    // Only the first character is read: "2 (stereo)" gives 2, but "12" gives 1. "0" is rejected.
    if (!ParseInt(Trim(p.channels).substr(0, 1), channels) || channels < 1) {
        error = "unusable channel count \"" + p.channels + "\"";
        return false;
    }
    a.sampleRate = NearestAllowedRate(a.codec->allowedSampleRates, rate);
    if (a.sampleRate != rate)
        plan.notes.push_back("sample rate " + std::to_string(rate) + " is not allowed for " +
                             std::string(a.codec->value) + ", using " + std::to_string(a.sampleRate));
    // A codec listing 0 channels as its maximum still gets 1.
    a.channels = std::min(channels, std::max(1, a.codec->maxChannels));
    if (a.channels != channels)
        plan.notes.push_back(std::to_string(channels) + " channels are not allowed for " +
                             std::string(a.codec->value) + ", using " + std::to_string(a.channels));
    if (a.codec->viaOpencoreAmrNb) {
        std::optional<int> mode = AmrNbModeForBitrate(p.audioBitrate);
        if (!mode) {
            error = "unusable audio bitrate \"" + p.audioBitrate + "\"";
            return false;
        }
        // The mode indexes this table of eight rates: mode 0 gives 4750 bit/s.
        static const int kRates[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
        a.amrMode = *mode;
        a.bitRate = kRates[*mode];
    } else if (!a.codec->bitrateIgnored) {
        if (!ParseKbps(p.audioBitrate, a.bitRate) || a.bitRate <= 0) {
            error = "unusable audio bitrate \"" + p.audioBitrate + "\"";
            return false;
        }
        if (a.codec->variableRate && a.codec->ffmpegName == "libmp3lame")
            a.lameQuality = LameVbrQualityForBitrate(p.audioBitrate).value_or(4);
    }
    // The volume value is a percentage; 100 % leaves the samples as they are.
    a.gain = std::max(0.0, 1.0 + double(p.volumeGain) / 10.0);
    return true;
}

} // namespace

bool ParseSize(const std::string& text, int& w, int& h) {
    std::string t = Trim(text);
    // The separator is the first ':' or lowercase 'x': "720x480" parses, but "720X480" fails. Both
    // sides must be positive.
    size_t sep = t.find_first_of(":x");
    if (sep == std::string::npos)
        return false;
    int a = 0, b = 0;
    if (!ParseInt(std::string_view(t).substr(0, sep), a) ||
        !ParseInt(std::string_view(t).substr(sep + 1), b) || a <= 0 || b <= 0)
        return false;
    w = a;
    h = b;
    return true;
}

// The text order is w:h:x:y, stored as Rect{x, y, w, h}. x and y may be 0, but width and height
// may not.
bool ParseCrop(const std::string& text, Rect& crop) {
    std::vector<std::string_view> parts = Split(Trim(text), ':');
    if (parts.size() != 4)
        return false;
    int v[4];
    for (int i = 0; i < 4; ++i)
        if (!ParseInt(parts[i], v[i]))
            return false;
    if (v[0] <= 0 || v[1] <= 0)
        return false;
    crop = Rect{v[2], v[3], v[0], v[1]};
    return true;
}

bool ParseFrameRate(const std::string& text, AVRational& rate) {
    std::string t = Trim(text);
    if (t.empty())
        return false;
    size_t slash = t.find('/');
    if (slash != std::string::npos) {
        int n = 0, d = 0;
        if (!ParseInt(std::string_view(t).substr(0, slash), n) ||
            !ParseInt(std::string_view(t).substr(slash + 1), d) || n <= 0 || d <= 0)
            return false;
        // A fraction is rebuilt from its decimal value, so "60/2" comes out as 30/1.
        rate = av_d2q(double(n) / d, 100000);
    } else {
        char* end = nullptr;
        double v = std::strtod(t.c_str(), &end);
        // !(v > 0.5) also rejects NaN. Rates above 240 are refused.
        if (end == t.c_str() || *end != '\0' || !(v > 0.5) || v > 240)
            return false;
        rate = av_d2q(v, 100000);
    }
    // Decimal NTSC rates mean the exact 1000/1001 ones.
    static const AVRational kNtsc[] = {{24000, 1001}, {30000, 1001}, {60000, 1001}};
    for (AVRational r : kNtsc)
        if (std::fabs(av_q2d(rate) - av_q2d(r)) < 0.005)
            rate = r;
    return true;
}

bool ParseKbps(const std::string& text, int64_t& bitsPerSecond) {
    std::string t = Trim(text);
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    // Empty or non-numeric text, negatives, infinities, NaN and values over 1e6 kbit/s are
    // refused.
    if (end == t.c_str() || !std::isfinite(v) || v < 0 || v > 1e6)
        return false;
    std::string rest = Trim(end);
    if (!rest.empty() && rest != "k" && rest != "K")
        return false;
    // "128k" gives 128000 and "12.2" gives 12200; only blanks and one k or K may follow the
    // number.
    bitsPerSecond = static_cast<int64_t>(std::llround(v * 1000.0));
    return true;
}

bool KeepsPictureTimes(std::string_view encoder, std::string_view muxer) {
    // MPEG-4 Part 2, MPEG-1/2, H.263 and the like take one time base step per picture; the PSP
    // and 3GPP players expect a constant rate.
    static constexpr std::string_view kEncoders[] = {"libx264", "libx265", "libsvtav1", "libvpx-vp9"};
    static constexpr std::string_view kMuxers[] = {"mp4", "mov", "ipod", "matroska", "webm"};
    // True only when both names match an entry exactly.
    return std::find(std::begin(kEncoders), std::end(kEncoders), encoder) != std::end(kEncoders) &&
           std::find(std::begin(kMuxers), std::end(kMuxers), muxer) != std::end(kMuxers);
}

bool BuildEncodePlan(const EncodeParams& p, const MediaInfo& info, EncodePlan& plan, std::string& error) {
    // The plan is reset first, so a failed build leaves no values from an earlier one.
    plan = EncodePlan{};
    plan.format = FindFormat(p.format);
    if (!plan.format) {
        error = "unknown format \"" + p.format + "\"";
        return false;
    }
    // When a finishing step follows, the encoder writes the intermediate the step expects.
    bool finishing = FinishingFor(p.format, p.audioCodec) != FinishingStep::None;
    // An encoder-side muxer is used only when a finishing step follows and the format names one.
    plan.muxer = std::string(finishing && !plan.format->encoderMuxer.empty() ? plan.format->encoderMuxer
                                                                             : plan.format->muxer);
    std::string audioCodec = p.audioCodec;
    if (finishing && !plan.format->encoderAudioCodec.empty())
        audioCodec = std::string(plan.format->encoderAudioCodec);
    // An MP3 intermediate for an audio conversion has no use for a video stream.
    bool wantVideo = plan.format->kind == MediaKind::Video;
    if (wantVideo && !PlanVideo(p, info, plan, error))
        return false;
    // Audio is planned for every format, video ones included.
    if (!PlanAudio(p, audioCodec, plan, error))
        return false;
    // The source's audio is checked last, so unknown codecs and bad values are reported before
    // this.
    if (info.audio_samples_per_second <= 0 || info.nchannels <= 0) {
        error = "the source has no usable audio description";
        return false;
    }
    return true;
}

} // namespace kvc::encoder

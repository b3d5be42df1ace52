/*
 * Holds the profile vocabulary as four constant tables (formats, video codecs, audio codecs and
 * per-encoder speed and quality controls) and answers lookups over them with one shared linear
 * scan keyed on a chosen string field. The other functions turn a profile's text values into
 * encoder settings: a constant-quality number, a speed setting taken by position from x264's
 * preset list, a size estimate, the finishing step, and AMR-NB or LAME variable-rate settings
 * parsed from a bitrate. There is no state beyond the tables, and every returned pointer or span
 * points into them, so it stays valid for the whole run of the program.
 */
#include "EncoderVocabulary.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace kvc::encoder {
namespace {

using enum FinishingStep;
using enum MediaKind;

// clang-format off
constexpr std::array kFormats{
    // id          muxer       ext    kind       finishing     only with  enc.muxer ext    enc.audio  description
    FormatEntry{"mp4",      "mp4",      "mp4", Video,     None,         "",        "",     "",    "",    "MPEG-4 Part 14"},
    FormatEntry{"m4v",      "ipod",     "m4v", Video,     None,         "",        "",     "",    "",    "MPEG-4 for Apple players (H.264 + AAC only)"},
    FormatEntry{"mov",      "mov",      "mov", Video,     None,         "",        "",     "",    "",    "QuickTime movie"},
    FormatEntry{"mkv",      "matroska", "mkv", Video,     None,         "",        "",     "",    "",    "Matroska"},
    FormatEntry{"webm",     "webm",     "webm", Video,    None,         "",        "",     "",    "",    "WebM (VP9 or AV1 video, Opus or Vorbis audio)"},
    FormatEntry{"psp-mp4",  "psp",      "mp4", Video,     PspThumbnail, "",        "",     "",    "",    "PSP MP4 with MPEG-4 video and a thumbnail"},
    FormatEntry{"psp-avc",  "psp",      "mp4", Video,     PspThumbnail, "",        "",     "",    "",    "PSP MP4 with H.264 video and a thumbnail"},
    FormatEntry{"3ggp",     "3gp",      "3gp", Video,     Remux3gp,     "amr_nb",  "3gp",  "3gp", "aac", "3GPP"},
    FormatEntry{"3ggp2",    "3g2",      "3g2", Video,     Remux3gp,     "amr_nb",  "3g2",  "3g2", "aac", "3GPP2"},
    FormatEntry{"avi",      "avi",      "avi", Video,     None,         "",        "",     "",    "",    "AVI"},
    FormatEntry{"wmv",      "asf",      "wmv", Video,     None,         "",        "",     "",    "",    "Windows Media Video in ASF"},
    FormatEntry{"flv",      "flv",      "flv", Video,     FlashPage,    "",        "",     "",    "",    "Flash Video with an HTML page"},
    FormatEntry{"swf",      "swf",      "swf", Video,     RemuxSwf,     "",        "swf",  "swf", "",    "Shockwave Flash with an HTML page"},
    FormatEntry{"mpg",      "mpeg",     "mpg", Video,     None,         "",        "",     "",    "",    "MPEG-1 system stream"},
    FormatEntry{"vob",      "vob",      "vob", Video,     None,         "",        "",     "",    "",    "MPEG-2 program stream (DVD VOB)"},
    FormatEntry{"mp3",      "mp3",      "mp3", AudioOnly, None,         "",        "",     "",    "",    "MP3 audio with ID3 tags"},
    FormatEntry{"m4a",      "ipod",     "m4a", AudioOnly, ConvertAudio, "",        "mp3",  "mp3", "mp3", "AAC audio in MPEG-4"},
    FormatEntry{"au",       "au",       "au",  AudioOnly, ConvertAudio, "",        "mp3",  "mp3", "mp3", "Sun audio"},
    FormatEntry{"amr",      "amr",      "amr", AudioOnly, ConvertAudio, "",        "mp3",  "mp3", "mp3", "AMR-NB audio"},
    FormatEntry{"wav",      "wav",      "wav", AudioOnly, ConvertAudio, "",        "mp3",  "mp3", "mp3", "Waveform audio"},
    FormatEntry{"ac3",      "ac3",      "ac3", AudioOnly, None,         "",        "",     "",    "",    "Raw AC-3 audio"},
    FormatEntry{"mp2",      "mp2",      "mp2", AudioOnly, None,         "",        "",     "",    "",    "MPEG audio layer 2"},
    FormatEntry{"aac",      "adts",     "aac", AudioOnly, None,         "",        "",     "",    "",    "Raw AAC audio (ADTS)"},
    FormatEntry{"ogg",      "ogg",      "ogg", AudioOnly, None,         "",        "",     "",    "",    "Ogg Vorbis audio"},
    FormatEntry{"wma",      "asf",      "wma", AudioOnly, None,         "",        "",     "",    "",    "Windows Media Audio in ASF"},
};

// Written as a string view so the h263 row can name it in the allowedSizes column, in the same
// "WxH|WxH" form that column uses.
constexpr std::string_view kH263Sizes = "128x96|176x144|352x288|704x576|1408x1152";

// Rows are found by their value column. The macroblock column is the frame area in 16x16 blocks:
// 352x288 is 22x18 = 396 blocks, the figure given for level 1.3.
constexpr std::array kVideoCodecs{
    // value              ffmpeg        pixfmt      options                                                     tag     sizes       MBs   kbps  std rates
    VideoCodecEntry{"h264",             "libx264",    "yuv420p",  "profile=high",                                              "",     "",         0,    0,     false},
    VideoCodecEntry{"h264_baseline_13", "libx264",    "yuv420p",  "profile=baseline:level=1.3:maxrate=768k:bufsize=2000k",     "",     "",         396,  768,   false},
    VideoCodecEntry{"h264_baseline_30", "libx264",    "yuv420p",  "profile=baseline:level=3.0:maxrate=10000k:bufsize=10000k",  "",     "",         1620, 10000, false},
    VideoCodecEntry{"h264_main_21",     "libx264",    "yuv420p",  "profile=main:level=2.1:maxrate=4000k:bufsize=4000k",        "",     "",         792,  4000,  false},
    VideoCodecEntry{"h264_main_30",     "libx264",    "yuv420p",  "profile=main:level=3.0:maxrate=10000k:bufsize=10000k",      "",     "",         1620, 10000, false},
    VideoCodecEntry{"h264_main_31",     "libx264",    "yuv420p",  "profile=main:level=3.1:maxrate=14000k:bufsize=14000k",      "",     "",         3600, 14000, false},
    VideoCodecEntry{"h264_high_40",     "libx264",    "yuv420p",  "profile=high:level=4.0:maxrate=20000k:bufsize=25000k",      "",     "",         8192, 20000, false},
    VideoCodecEntry{"h264_high_41",     "libx264",    "yuv420p",  "profile=high:level=4.1:maxrate=50000k:bufsize=62500k",      "",     "",         8192, 50000, false},
    // FFmpeg's MPEG-4 encoder without B-frames or quarter-pel is Simple Profile, which every
    // MPEG-4 phone and player decodes.
    VideoCodecEntry{"mpeg4",            "mpeg4",      "yuv420p",  "",                                                          "",     "",         0,    0,     false},
    VideoCodecEntry{"xvid",             "mpeg4",      "yuv420p",  "",                                                          "XVID", "",         0,    0,     false},
    VideoCodecEntry{"h263",             "h263",       "yuv420p",  "",                                                          "",     kH263Sizes, 0,    0,     false},
    VideoCodecEntry{"flv1",             "flv",        "yuv420p",  "",                                                          "",     "",         0,    0,     false},
    VideoCodecEntry{"wmv1",             "wmv1",       "yuv420p",  "",                                                          "",     "",         0,    0,     false},
    VideoCodecEntry{"wmv2",             "wmv2",       "yuv420p",  "",                                                          "",     "",         0,    0,     false},
    VideoCodecEntry{"mpeg1video",       "mpeg1video", "yuv420p",  "",                                                          "",     "",         0,    0,     true},
    VideoCodecEntry{"mpeg2video",       "mpeg2video", "yuv420p",  "",                                                          "",     "",         0,    0,     true},
    // Full-range 4:2:0 is what the MJPEG encoder takes for camera-style AVI files.
    VideoCodecEntry{"mjpeg",            "mjpeg",      "yuvj420p", "",                                                          "",     "",         0,    0,     false},
    // Main profile 4:2:0 with the "hvc1" tag: Apple's players open HEVC in MP4 and MOV only
    // with that tag (the muxer's default "hev1" plays elsewhere but not there).
    VideoCodecEntry{"h265",             "libx265",    "yuv420p",  "profile=main:x265-params=log-level=error",                  "hvc1", "",         0,    0,     false},
    VideoCodecEntry{"av1",              "libsvtav1",  "yuv420p",  "",                                                          "",     "",         0,    0,     false},
    // Row-based threads let VP9 use both cores on DVD-sized pictures, which have few tiles.
    VideoCodecEntry{"vp9",              "libvpx-vp9", "yuv420p",  "row-mt=1:deadline=good",                                    "",     "",         0,    0,     false},
};

// Named once so that mp3 and mp3_vbr take the same list of rates.
constexpr std::string_view kMp3Rates = "8000|11025|12000|16000|22050|24000|32000|44100|48000";

// An empty rates column accepts any rate. amr_nb has no FFmpeg name and is marked to go through
// libopencore-amrnb instead.
constexpr std::array kAudioCodecs{
    // value        ffmpeg        opencore sample fmt  rates                                      ch  vbr    fixed
    AudioCodecEntry{"aac",       "aac",        false, "fltp", "",                                         2,  false, false},
    AudioCodecEntry{"mp3",       "libmp3lame", false, "s16p", kMp3Rates,                                  2,  false, false},
    AudioCodecEntry{"mp3_vbr",   "libmp3lame", false, "s16p", kMp3Rates,                                  2,  true,  false},
    AudioCodecEntry{"mp2",       "mp2",        false, "s16",  "16000|22050|24000|32000|44100|48000",      2,  false, false},
    AudioCodecEntry{"ac3",       "ac3",        false, "fltp", "32000|44100|48000",                        6,  false, false},
    AudioCodecEntry{"vorbis",    "libvorbis",  false, "fltp", "",                                         2,  true,  false},
    AudioCodecEntry{"wmav2",     "wmav2",      false, "fltp", "",                                         2,  false, false},
    AudioCodecEntry{"pcm_s16le", "pcm_s16le",  false, "s16",  "",                                         2,  false, true},
    AudioCodecEntry{"pcm_s16be", "pcm_s16be",  false, "s16",  "",                                         2,  false, true},
    AudioCodecEntry{"pcm_mulaw", "pcm_mulaw",  false, "s16",  "",                                         2,  false, true},
    // The audio the Wii Photo Channel plays beside Motion JPEG video.
    AudioCodecEntry{"adpcm_ima_wav", "adpcm_ima_wav", false, "s16p", "",                                  2,  false, true},
    // Opus runs at 48 kHz inside; other rates would only be resampled by the encoder.
    AudioCodecEntry{"opus",      "libopus",    false, "flt",  "48000",                                    2,  false, false},
    // FFmpeg as packaged here has no AMR-NB encoder.
    AudioCodecEntry{"amr_nb",    "",           true,  "s16",  "8000",                                     1,  false, false},
};

// The order matters: SpeedForPreset turns a preset name into its index here and reads that same
// index from each control's speedForPreset. Each of those arrays must therefore list its ten
// values from the fastest to the slowest setting.
constexpr std::array<std::string_view, 10> kX264Speeds{"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                                      "medium",    "slow",      "slower",   "veryslow", "placebo"};

// The speeds when the run names no preset suit a 2-core machine: each costs about twice the CPU
// of x264's default, which leaves a core's share for the player's decoding. CPU seconds for 8 s of
// a 720x480 test title on two cores: x264 medium 2.0; x265 veryfast 4.3 (medium 6.4); SVT-AV1 10
// 4.2 (8: 6.8); VP9 cpu-used 5 5.6 (2: 7.5; in the "good" deadline 8 is no faster than 5).
// The typical rates are rough figures for DVD film and video at each encoder's common quality,
// used only to estimate the output's size before the encode; the real size follows the picture.
constexpr std::array kEncoderControls{
    EncoderControlEntry{"libx264", "preset", kX264Speeds, "", "crf", 51, 23, 1600, 6},
    EncoderControlEntry{"libx265", "preset", kX264Speeds, "veryfast", "crf", 51, 28, 900, 6},
    // SVT-AV1: presets 13 (fastest) to 0.
    EncoderControlEntry{"libsvtav1", "preset", {"13", "12", "11", "10", "9", "8", "6", "4", "2", "0"}, "10", "crf", 63, 35, 800, 7},
    // VP9: cpu-used 8 (fastest) to 0 in the "good" deadline.
    EncoderControlEntry{"libvpx-vp9", "cpu-used", {"8", "7", "6", "5", "4", "3", "2", "1", "0", "0"}, "5", "crf", 63, 32, 1000, 8},
};
// clang-format on

template <typename Entry, std::size_t N>
const Entry* FindIn(const std::array<Entry, N>& table, std::string_view key, std::string_view Entry::*field) {
    // Compares the member that field selects on each row and returns the first match, so if a key
    // appeared twice, the later row could never be found.
    for (const Entry& e : table) {
        if (e.*field == key) {
            return &e;
        }
    }
    return nullptr;
}

// Decimal number such as "12.2" or " 128"; nullopt when no digit starts it.
std::optional<double> ParseKbps(std::string_view text) {
    // Skips leading spaces and tabs only; any other leading whitespace fails the digit test below.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    // A sign is refused even though strtod accepts one, so "-5" and "+5" give nullopt. ".5" passes
    // this test.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.')) {
        return std::nullopt;
    }
    // strtod needs a null-terminated string and a string view does not carry one, so the text is
    // copied first. Text after the number is ignored: "12.2k" reads as 12.2.
    std::string copy(text);
    char* end = nullptr;
    double v = std::strtod(copy.c_str(), &end);
    // Catches "." alone, where strtod reads nothing, and a value such as "1e999" that overflows to
    // infinity.
    if (end == copy.c_str() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

} // namespace

const FormatEntry* FindFormat(std::string_view id) {
    return FindIn(kFormats, id, &FormatEntry::id);
}

const VideoCodecEntry* FindVideoCodec(std::string_view value) {
    return FindIn(kVideoCodecs, value, &VideoCodecEntry::value);
}

const AudioCodecEntry* FindAudioCodec(std::string_view value) {
    return FindIn(kAudioCodecs, value, &AudioCodecEntry::value);
}

// Keyed by FFmpeg encoder name, not by the profile's value, so a codec value is first turned into
// a row with FindVideoCodec, as TypicalConstantQualityKbps does.
const EncoderControlEntry* FindEncoderControls(std::string_view ffmpegName) {
    return FindIn(kEncoderControls, ffmpegName, &EncoderControlEntry::ffmpegName);
}

// Each span views its constant array directly, with no copy.
std::span<const FormatEntry> AllFormats() {
    return kFormats;
}
std::span<const VideoCodecEntry> AllVideoCodecs() {
    return kVideoCodecs;
}
std::span<const AudioCodecEntry> AllAudioCodecs() {
    return kAudioCodecs;
}
std::span<const EncoderControlEntry> AllEncoderControls() {
    return kEncoderControls;
}

// The prefix test is case-sensitive and needs exactly one space: "crf 23" and "CRF  23" both give
// nullopt.
std::optional<int> ConstantQualityOf(std::string_view videoBitrate) {
    if (!videoBitrate.starts_with(kConstantQualityPrefix)) {
        return std::nullopt;
    }
    std::string_view digits = videoBitrate.substr(kConstantQualityPrefix.size());
    // Taking at most three digits keeps the result at or below 999, so it cannot overflow. The
    // value is not checked against an encoder's maxQuality here. "CRF 023" gives 23.
    if (digits.empty() || digits.size() > 3) {
        return std::nullopt;
    }
    int quality = 0;
    // Any character that is not a digit, such as a trailing space or a sign, rejects the whole
    // value.
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        quality = quality * 10 + (c - '0');
    }
    return quality;
}

std::string_view SpeedForPreset(const EncoderControlEntry& controls, std::string_view preset) {
    if (preset.empty()) {
        // For libx264 the default speed is empty, which leaves the encoder at its own default.
        return controls.defaultSpeed;
    }
    // The preset's position picks the setting. For "slow" (index 6), libx264 and libx265 get
    // "slow", libsvtav1 gets "6" and libvpx-vp9 gets "2".
    for (std::size_t i = 0; i < kX264Speeds.size(); ++i) {
        if (kX264Speeds[i] == preset) {
            return controls.speedForPreset[i];
        }
    }
    // A name outside x264's list is passed through unchanged, even to an encoder with numeric
    // speeds. For example, "5" given with VP9 reaches cpu-used as "5".
    return preset;
}

double TypicalConstantQualityKbps(std::string_view videoCodec, int quality, int width, int height) {
    const VideoCodecEntry* codec = FindVideoCodec(videoCodec);
    const EncoderControlEntry* controls = codec ? FindEncoderControls(codec->ffmpegName) : nullptr;
    // Codecs without a controls row, such as mpeg4, and sizes that are zero or negative give 0.
    if (controls == nullptr || width <= 0 || height <= 0) {
        return 0.0;
    }
    // The frame area relative to 720x480. For example, 1280x720 is 921600 / 345600, about 2.67.
    const double area = double(width) * height / (720.0 * 480.0);
    // Out-of-range qualities are pulled to the encoder's limits, so a negative value counts as 0.
    const int q = std::clamp(quality, 0, controls->maxQuality);
    // Each stepsPerHalving steps above the reference quality halves the rate. libx264 at CRF 29
    // and 720x480 gives 1600 * 2^((23 - 29) / 6) = 800 kbit/s. At CRF 23 and 1280x720 it gives
    // about 1600 * 2.67 = 4267 kbit/s.
    return controls->referenceKbps * area *
           std::exp2((controls->referenceQuality - q) / controls->stepsPerHalving);
}

FinishingStep FinishingFor(std::string_view format, std::string_view audioCodec) {
    const FormatEntry* f = FindFormat(format);
    if (f == nullptr) {
        return FinishingStep::None;
    }
    // A format tied to one audio codec keeps its step only with that codec. "3ggp" with "amr_nb"
    // gives Remux3gp, while "3ggp" with "aac" gives None, so the encoder writes the final 3GP
    // itself.
    if (!f->finishingAudioCodec.empty() && f->finishingAudioCodec != audioCodec) {
        return FinishingStep::None;
    }
    return f->finishing;
}

// The mode rates are in ascending order, which the loop below depends on.
std::optional<int> AmrNbModeForBitrate(std::string_view kbps) {
    static constexpr std::array<double, 8> kModes{4.75, 5.15, 5.9, 6.7, 7.4, 7.95, 10.2, 12.2};
    std::optional<double> v = ParseKbps(kbps);
    if (!v) {
        return std::nullopt;
    }
    int mode = 0;
    // Keeps the last mode whose rate is not above the value. "10" stops at 7.95 and gives mode 5,
    // "20" gives 7, and "3" matches no mode, so it stays at 0.
    for (int i = 0; i < static_cast<int>(kModes.size()); ++i) {
        // Small tolerance so "7.95" picks its own mode despite binary rounding.
        if (kModes[i] <= *v + 1e-6) {
            mode = i;
        }
    }
    return mode;
}

// The averages fall as the index rises, from -V 0 down to -V 9.
std::optional<int> LameVbrQualityForBitrate(std::string_view kbps) {
    // Typical averages of LAME's -V 0 ... -V 9 on music.
    static constexpr std::array<double, 10> kAverages{245, 225, 190, 175, 165, 130, 115, 100, 85, 65};
    std::optional<double> v = ParseKbps(kbps);
    if (!v) {
        return std::nullopt;
    }
    int best = 0;
    // Picks the average nearest to the target. For example, 180 kbit/s gives 3 (175 kbit/s). On an
    // exact tie the strict comparison keeps the lower, better index: 182.5 is 7.5 from both 190
    // and 175 and gives 2. Targets above 245 give 0, and targets below 65 give 9.
    for (int i = 1; i < static_cast<int>(kAverages.size()); ++i) {
        if (std::fabs(kAverages[i] - *v) < std::fabs(kAverages[best] - *v)) {
            best = i;
        }
    }
    return best;
}

} // namespace kvc::encoder

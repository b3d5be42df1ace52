#pragma once
// The words a profile may use for its format, video codec and audio codec values, and what
// each of them means to the encoder and the finishing steps. Profiles are data; this table is
// the one place that ties their identifiers to FFmpeg muxers, encoders and encoder options, so
// the catalogue test can check every shipped value against it and the encoder can switch on it.
#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace kvc::encoder {

// What happens to the encoder's output after a successful encode.
enum class FinishingStep {
    None,         // the encoder writes the final file itself
    Remux3gp,     // encoder writes a temporary 3GP/3G2 (AAC audio); audio becomes AMR-NB afterwards
    ConvertAudio, // encoder writes a temporary MP3; it is converted into the final audio file
    FlashPage,    // final file written directly, then an HTML page and a player beside it
    RemuxSwf,     // encoder writes a temporary SWF that is remuxed into the final file
    PspThumbnail, // final file written directly, then a JPEG thumbnail "<name>.THM"
};

enum class MediaKind { Video, AudioOnly };

struct FormatEntry {
    std::string_view id;        // the profile's format identifier
    std::string_view muxer;     // FFmpeg muxer short name of the final file
    std::string_view extension; // extension of the final file, without the dot
    MediaKind kind;
    FinishingStep finishing;
    // The finishing step applies only with this audio codec value; empty = always.
    std::string_view finishingAudioCodec;
    // When the finishing step applies: what the encoder itself writes (muxer, the temporary
    // file's extension and the audio codec value it encodes instead of the profile's; empty
    // fields mean "the final file's" / "the profile's").
    std::string_view encoderMuxer;
    std::string_view encoderExtension;
    std::string_view encoderAudioCodec;
    std::string_view description;
};

struct VideoCodecEntry {
    std::string_view value;       // the profile's video codec value
    std::string_view ffmpegName;  // avcodec_find_encoder_by_name
    std::string_view pixelFormat; // av_get_pix_fmt name
    // Encoder options as "key=value" pairs separated by ":" (set with av_opt_set on the codec
    // context, private options included); empty = library defaults.
    std::string_view options;
    std::string_view codecTag; // four-character tag for the container, empty = muxer default
    // The encoder accepts only these frame sizes ("WxH|WxH|..."); empty = any even size.
    std::string_view allowedSizes;
    // Largest frame in 16x16 macroblocks the H.264 level allows (0 = no such limit).
    int maxFrameMacroblocks;
    // Largest video rate in kbit/s the level allows (0 = no such limit).
    int maxKbps;
    // The encoder accepts only standard MPEG frame rates (23.976, 24, 25, 29.97, 30, ...).
    bool standardRatesOnly;
};

struct AudioCodecEntry {
    std::string_view value;        // the profile's audio codec value
    std::string_view ffmpegName;   // avcodec_find_encoder_by_name; empty for amr_nb
    bool viaOpencoreAmrNb;         // encoded with libopencore-amrnb directly, not libavcodec
    std::string_view sampleFormat; // av_get_sample_fmt name the encoder takes
    // Sample rates the encoder accepts ("8000|16000|..."); empty = any the source resamples to.
    std::string_view allowedSampleRates;
    int maxChannels;
    // The bitrate value is a target for a variable-rate mode, not a constant rate.
    bool variableRate;
    // The codec has a fixed rate from its sample rate and channels: the bitrate value is ignored.
    bool bitrateIgnored;
};

// How one encoder is told its speed and a constant quality. The speed follows the run's encoder
// preset, which uses x264's preset names; other encoders get their nearest setting.
struct EncoderControlEntry {
    std::string_view ffmpegName;  // the video encoder these controls are for
    std::string_view speedOption; // private option that sets the speed
    // Value of speedOption for each of x264's presets, "ultrafast" to "placebo".
    std::array<std::string_view, 10> speedForPreset;
    // Value when the run names no preset; empty = the encoder's own default.
    std::string_view defaultSpeed;
    std::string_view qualityOption; // private option of the constant-quality mode
    int maxQuality;                 // largest value it takes (smaller is better)
    // Typical rate of DVD material (720x480, 29.97 fps) at referenceQuality, for size estimates
    // only, and how many quality steps halve or double it.
    int referenceQuality;
    double referenceKbps;
    double stepsPerHalving;
};

// The frame-rate value that keeps the source's rate, as the size value "Original" keeps its size.
inline constexpr std::string_view kOriginalFrameRate = "Original";

// The video bitrate value that asks for constant quality instead of a rate: "CRF 23". Profiles,
// the vocabulary and the quick settings carry it as text like any rate.
inline constexpr std::string_view kConstantQualityPrefix = "CRF ";

// Lookups by exact, case-sensitive value; nullptr when the value is not in the vocabulary.
const FormatEntry* FindFormat(std::string_view id);
const VideoCodecEntry* FindVideoCodec(std::string_view value);
const AudioCodecEntry* FindAudioCodec(std::string_view value);

// Speed and quality controls of an encoder by its FFmpeg name; nullptr for encoders without a
// speed setting or constant quality here.
const EncoderControlEntry* FindEncoderControls(std::string_view ffmpegName);

std::span<const FormatEntry> AllFormats();
std::span<const VideoCodecEntry> AllVideoCodecs();
std::span<const AudioCodecEntry> AllAudioCodecs();
std::span<const EncoderControlEntry> AllEncoderControls();

// The quality of a constant-quality value ("CRF 23" gives 23); nullopt for a rate or other text.
std::optional<int> ConstantQualityOf(std::string_view videoBitrate);

// The speed setting of controls for the run's preset name (x264's names); the default speed for
// an empty name; any other name as it is, for the encoder to refuse.
std::string_view SpeedForPreset(const EncoderControlEntry& controls, std::string_view preset);

// A typical rate in kbit/s of constant-quality output of the video codec value at this quality
// and frame size, for size estimates before the encode; 0 when the codec has no such mode.
double TypicalConstantQualityKbps(std::string_view videoCodec, int quality, int width, int height);

// The finishing step a run of this format with this audio codec value needs (None for an
// unknown format).
FinishingStep FinishingFor(std::string_view format, std::string_view audioCodec);

// AMR-NB mode (0 = 4.75 kbit/s ... 7 = 12.2 kbit/s) for a bitrate value such as "12.2" or
// "7.95"; the nearest mode not above the rate, mode 0 below 4.75, nullopt for a non-number.
std::optional<int> AmrNbModeForBitrate(std::string_view kbps);

// LAME variable-bitrate quality (0 best ... 9) whose typical average is nearest to the given
// target in kbit/s; for audio codec values with variableRate set.
std::optional<int> LameVbrQualityForBitrate(std::string_view kbps);

} // namespace kvc::encoder

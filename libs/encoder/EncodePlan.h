#pragma once
// Turns the text values of EncodeParams and the stream description into the concrete settings
// of one encode: container, video encoder with its sizes and rate, audio encoder with its
// format. Pure: no FFmpeg object is created here, so every rule can be tested on its own.
#include "EncoderApi.h"
#include "EncoderVocabulary.h"

#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

namespace kvc::encoder {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

struct VideoPlan {
    bool enabled = false;
    const VideoCodecEntry* codec = nullptr;
    int sourceWidth = 0, sourceHeight = 0;
    Rect crop;          // the part of the source that is scaled (whole source without crop)
    int frameWidth = 0; // encoded frame
    int frameHeight = 0;
    Rect picture;                // where the scaled picture lands inside the frame; the rest is black
    AVRational sourceRate{0, 1}; // the source's rate, snapped to the standard one it stands for
    AVRational frameRate{0, 1};
    Deinterlace deinterlace = Deinterlace::Off;
    // Auto on a 29.97 source whose output rate is its own or 23.976: film found in its first
    // pictures is restored to 23.976 by inverse telecine.
    bool filmRateAllowed = false;
    // Film and video told apart section by section as the run goes, the film restored where it
    // shows: the output is then of variable rate, so only where the rate is the source's own and
    // the encoder and the container keep each picture's time.
    bool filmSections = false;
    int64_t bitRate = 0; // bits per second
    int threads = 1;
    // The encoder's speed option and its value; empty: the encoder's own default.
    std::string speedOption, speed;
    // Constant quality instead of bitRate (bitRate is then 0): the encoder's option and value.
    std::string qualityOption;
    int constantQuality = -1;
};

struct AudioPlan {
    bool enabled = false;
    const AudioCodecEntry* codec = nullptr;
    int sampleRate = 0;
    int channels = 0;
    int64_t bitRate = 0;  // bits per second (the AMR-NB mode's rate for amr_nb)
    int amrMode = -1;     // 0..7 for amr_nb
    int lameQuality = -1; // 0..9 for variable-rate MP3
    double gain = 1.0;    // linear factor applied to the source samples
};

struct EncodePlan {
    const FormatEntry* format = nullptr;
    std::string muxer; // FFmpeg muxer the encoder writes with
    VideoPlan video;
    AudioPlan audio;
    std::vector<std::string> notes; // adjustments made to fit the encoder, for the log
};

// Fills plan from params and the stream description; false with the reason in error when a
// value is unknown or unusable.
bool BuildEncodePlan(const EncodeParams& params, const MediaInfo& info, EncodePlan& plan, std::string& error);

// Helpers, exposed for tests.
bool ParseSize(const std::string& text, int& w, int& h); // "W:H" or "WxH"
bool ParseCrop(const std::string& text, Rect& crop);     // "w:h:x:y"
// "29.97", "25", "30000/1001", "23.976"; false when not a positive rate.
bool ParseFrameRate(const std::string& text, AVRational& rate);
// Decimal kbit/s text ("768", "12.2", "128k") to bits per second; false when not a number.
bool ParseKbps(const std::string& text, int64_t& bitsPerSecond);
// Whether an encoder (FFmpeg's name) writing into a muxer keeps pictures of variable duration.
bool KeepsPictureTimes(std::string_view encoder, std::string_view muxer);

inline constexpr AVRational kNtscRate{30000, 1001};
inline constexpr AVRational kFilmRate{24000, 1001};

} // namespace kvc::encoder

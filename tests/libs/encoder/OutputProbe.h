#pragma once
// Reads an encoded file back through libavformat/libavcodec and measures what the tests check:
// container, codecs, sizes and rates, durations, the video bitrate, and the instants at which
// the synthetic flashes and beeps appear, and the chapters.
#include <string>
#include <vector>

namespace kvc::testing {

struct ProbeResult {
    bool opened = false;
    std::string container; // libavformat's demuxer name, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    bool hasVideo = false;
    std::string videoCodec; // avcodec_get_name
    int width = 0, height = 0;
    double frameRate = 0;
    double videoSeconds = 0; // last frame end minus first frame start
    double videoKbps = 0;    // payload bits of the video packets over videoSeconds
    int64_t videoFrames = 0;
    bool hasAudio = false;
    std::string audioCodec;
    int sampleRate = 0, channels = 0;
    double audioSeconds = 0;
    double audioKbps = 0;
    std::vector<double> flashOnsets; // seconds
    std::vector<double> beepOnsets;  // seconds
    std::vector<int> lumaSamples;    // mean luma of each decoded frame (first 400 frames)
};

// decode = false skips decoding (no onsets, no luma).
ProbeResult ProbeFile(const std::string& path, bool decode = true);

struct ProbedChapter {
    double start = 0; // seconds
    double end = 0;
    std::string title;
};

// The chapters libavformat reads from a file; opened (when given) says whether the file opened.
std::vector<ProbedChapter> ProbeChapters(const std::string& path, bool* opened = nullptr);

// Mean of (flash - beep) over the seconds both were found in; NaN when none pairs up.
double MeanAvOffset(const ProbeResult& r);

} // namespace kvc::testing

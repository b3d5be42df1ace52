/*
 * Turns one table row of parameter texts into encoder::EncodeParams and runs it through the
 * library's init-then-convert pair on an attached SyntheticSource, returning what the convert call
 * returns. MakeParams uses the frame size when no picture size is given, fixes two threads and, if
 * a log vector is passed, appends each logged line to it. JoinLog joins those lines with no
 * separator.
 */
#pragma once
// Runs one encode of the synthetic source through the library's two entry points.
#include "EncoderApi.h"
#include "SyntheticSource.h"

#include <string>
#include <vector>

namespace kvc::testing {

struct EncodeCase {
    std::string format, videoCodec, videoBitrate, frameSize, pictureSize, frameRate;
    std::string audioCodec, audioBitrate, sampleRate, channels;
};

inline encoder::EncodeParams MakeParams(const EncodeCase& c, const std::string& outputFile,
                                        std::vector<std::string>* log = nullptr) {
    encoder::EncodeParams p;
    p.outputFile = outputFile;
    p.format = c.format;
    p.videoCodec = c.videoCodec;
    p.videoBitrate = c.videoBitrate;
    p.frameSize = c.frameSize;
    p.pictureSize = c.pictureSize.empty() ? c.frameSize : c.pictureSize;
    p.frameRate = c.frameRate;
    p.audioCodec = c.audioCodec;
    p.audioBitrate = c.audioBitrate;
    p.sampleRate = c.sampleRate;
    p.channels = c.channels;
    p.threadCount = 2;
    if (log)
        p.logLine = [log](const char* line) { log->push_back(line); };
    return p;
}

inline int RunEncode(encoder::EncodeParams& p, SyntheticSource& source) {
    // The order is attach, init, convert; the convert call takes no arguments, so it works from
    // what init was given.
    source.Attach(p);
    encoder::Video_to_X_init(&p);
    return encoder::Video_to_X_do_Convert();
}

inline std::string JoinLog(const std::vector<std::string>& log) {
    std::string all;
    for (const auto& l : log)
        all += l;
    return all;
}

} // namespace kvc::testing

#pragma once
// The engine's side of the encoder library: its "load" and "unload" (the library is linked in;
// loading is a state with its own results and log lines, and a seam lets tests make it fail)
// and RunEncoder, which fills EncodeParams from the job, the settings' tags and the output
// geometry and runs one encode on the calling thread.
#include "ConversionJob.h"
#include "EncoderApi.h"

#include <QString>
#include <functional>
#include <string>
#include <vector>

namespace kvc::engine {

// The entry points a load resolves.
struct EncoderEntryPoints {
    int (*init)(const encoder::EncodeParams*) = nullptr;
    int (*convert)() = nullptr;
    int (*checkRealFile)() = nullptr;   // resolved, never called
    int (*doCheckRealFile)() = nullptr; // resolved, never called
};

// A loader fills the entry points and returns true, or returns false with a system error code.
using EncoderLoader = std::function<bool(EncoderEntryPoints& entries, int& errorCode)>;
// Replaces the loader (tests); an empty function restores the real one, which cannot fail.
void SetEncoderLoader(EncoderLoader loader);

// 0 = loaded now; 1 = the load failed, or the library was already loaded and nothing was done.
int LoadEncoderLibrary();
// Clears the handle and all four entry points together.
void UnloadEncoderLibrary();
bool EncoderLibraryLoaded();
// The library's file name beside the executable, used in the load's log lines.
QString EncoderLibraryPath();

// What RunEncoder needs besides the job and the settings' tags.
struct EncoderRunInput {
    QString workFile;                  // "kv.drp" in the run's private folder (RunOutput.h)
    QString outputFile;                // the run's output path or the temporary file of the encode target
    bool audioFormatOverrides = false; // audio bitrate "128", sample rate "44100", channels "2"
    // Output geometry, as ComputeOutputGeometry produces it ("%dx%d" or "Original").
    std::string frameSize;
    std::string pictureSize;
    std::string cropText;
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    std::vector<encoder::ChapterMark> chapters; // the file's chapter marks (ChapterMarks.h)
    void* owner = nullptr;
    std::function<int32_t(encoder::MediaInfo&)> fetchMediaInfo;
    std::function<int32_t(encoder::VideoFrameInfo&, const encoder::PictureDest&)> getVideoFrame;
    std::function<int32_t(void*, uint8_t*, const encoder::AudioRequest&)> getAudioSamples;
    std::function<int32_t()> checkStop;
};

// The record the encoder receives for the job's profile, thread count and preset; the tags come
// from the settings. The job must carry a profile. Exposed for tests.
encoder::EncodeParams BuildEncodeParams(const ConversionJob& job, const EncoderRunInput& input);

// Why the last RunEncoder failed, in the encoder's words ("writing ... failed: No space left on
// device"); empty when it did not fail or gave no reason. Reading clears it.
QString TakeEncodeFailure();

// Records why the running encode fails when the cause lies outside the encoder (the disc stopped
// delivering); the first reason of a run is kept.
void ReportEncodeFailure(const QString& reason);

// Unloads and loads the library, fills the record, initialises and runs the encode; the library
// is unloaded again afterwards. -1 when the load fails (no encode), else the encode's result.
int RunEncoder(const ConversionJob& job, const EncoderRunInput& input);

} // namespace kvc::engine

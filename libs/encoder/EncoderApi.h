#pragma once
// The records exchanged between the conversion engine and the encoder library, and the
// library's two entry points. The engine fills EncodeParams; the library pulls the stream
// description, frames and samples through the callbacks and writes the output file.
#include "PictureDest.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kvc::encoder {

// Stream description filled by fetchMediaInfo.
struct MediaInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t raten = 0; // frame rate numerator
    int32_t rated = 0; // frame rate denominator
    int32_t aspectn = 0;
    int32_t aspectd = 0;
    int32_t interlaced_frame = 0;
    int32_t top_field_first = 0;
    int32_t num_frames = 0;
    int32_t audio_samples_per_second = 0;
    int64_t frameEstimate = 0;
    int32_t sample_type = 0;
    int32_t nchannels = 0;
};

// Filled by getVideoFrame: presentation time and duration in microseconds.
struct VideoFrameInfo {
    int64_t time = 0;
    int32_t duration = 0;
};

// Read by getAudioSamples: number of stereo 16-bit sample frames wanted (low 32 bits used).
struct AudioRequest {
    int64_t sampleFrames = 0;
};

// What happens to interlaced pictures: left alone, deinterlaced where combing shows (and film
// carried by hard telecine restored to its own pictures when the rate allows), or always.
enum class Deinterlace { Off, Auto, Always };

// One chapter of the output file: its start and end in milliseconds of the file's time, and
// its name.
struct ChapterMark {
    int64_t startMs = 0;
    int64_t endMs = 0;
    std::string title;
};

struct EncodeParams {
    std::string workFile;
    std::string outputFile;
    std::string format;
    std::string videoCodec;
    std::string videoBitrate;
    std::string aspectRatio; // "16/9"
    std::string pictureSize; // "W:H"
    std::string frameSize;   // "W:H"
    std::string cropRect;    // "w:h:x:y" or empty
    std::string frameRate;   // "Original" keeps the source's rate
    // With an "Original" rate: the highest rate the device plays; a faster source is converted
    // to it. Empty = any rate.
    std::string frameRateLimit;
    std::string audioCodec;
    std::string audioBitrate;
    std::string sampleRate;
    std::string channels;
    std::string extraFile;
    int32_t threadCount = 1;
    std::string x264Preset; // x264's speed preset ("medium", ...); empty = its default
    Deinterlace deinterlace = Deinterlace::Off;
    int32_t tvMode = 0;
    float volumeGain = 0.0f; // (profile volume - 100) / 10
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    double rangeStart = 0.0;
    double rangeLength = 0.0;
    std::string tagTitle;
    std::string tagAuthor;
    std::string tagAlbum;
    std::string tagGenre;
    std::string tagYear;
    std::string tagTrack;
    std::string tagComment;
    // The file's chapters in order. Written by the containers that keep chapter marks (MP4, M4V,
    // MOV, MKV) and left out of every other. Those that would start at or after the file's end
    // are left out and the last one is made to end with the file.
    std::vector<ChapterMark> chapters;
    // Returns num_frames, or -1 on failure.
    std::function<int32_t(MediaInfo& info)> fetchMediaInfo;
    // 0 = a frame was written to dest, -1 = stop.
    std::function<int32_t(VideoFrameInfo& info, const PictureDest& dest)> getVideoFrame;
    // 0 = dest holds request.sampleFrames * 4 bytes, -1 = stop.
    std::function<int32_t(void* ignored, uint8_t* dest, const AudioRequest& request)> getAudioSamples;
    // 1 = stop, 0 = go on.
    std::function<int32_t()> checkStop;
    void* owner = nullptr;
    std::function<void(const char* line)> logLine;
    // Told once why a run failed; later failures of the same run follow from the first.
    std::function<void(const char* reason)> failed;
};

// Keeps a copy of the parameters for the next Video_to_X_do_Convert. Returns 0.
int Video_to_X_init(const EncodeParams* params);
// Runs one whole encode on the calling thread; 0 = the output was written, non-zero = failed.
int Video_to_X_do_Convert();

// Call once at program start, before any thread: SVT-AV1 prints a banner of a dozen lines to
// standard error for every run unless told otherwise, which would break the command line's
// progress lines; it is asked to print errors only (a level the user set is kept).
void QuietEncoderLibraries();

} // namespace kvc::encoder

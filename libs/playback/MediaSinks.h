#pragma once
// Where the graph presents what it plays: a video sink for pictures and an audio sink for
// PCM. The application supplies its own (the Qt widget and audio output); the null sinks here
// serve tests and the command line.
#include "PlaybackTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvc::playback {

// One decoded picture as planar 4:2:0: Y plane width x height, then U and V planes of
// (width/2) x (height/2), packed without padding (width * height * 3 / 2 bytes in total).
struct VideoPicture {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t aspectX = 4; // display aspect of the picture
    uint32_t aspectY = 3;
    int64_t start = 0; // stream time, 100-ns units
    int64_t end = 0;
    const uint8_t* pixels = nullptr;
};

// An ARGB overlay drawn over the video (the crop frame). Pixels are 32-bit ARGB rows.
struct AlphaBitmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;                                           // width * height ARGB values
    float destLeft = 0.f, destTop = 0.f, destRight = 1.f, destBottom = 1.f; // normalised video area
    float alpha = 1.f;                                                      // overall opacity
    bool useColorKey = false;
    uint32_t colorKey = 0; // RGB (alpha ignored) drawn as fully transparent
};

class IVideoSink {
public:
    virtual ~IVideoSink() = default;
    // Draws one picture. source is the part of the picture to show, dest the area of the video
    // window to show it in. Called on the graph's video presentation thread; the sink copies
    // what it keeps, since the picture's memory is reused once this returns.
    virtual void PresentPicture(const VideoPicture& picture, const Rect& source, const Rect& dest) = 0;
    // The video window was placed at this position inside its owner.
    virtual void SetWindowPosition(const Rect& /*position*/) {}
    // The video window's style flags changed (opaque to the library).
    virtual void SetWindowStyle(int64_t /*style*/) {}
    // The video window's owner (an opaque host handle; null detaches).
    virtual void SetOwner(void* /*owner*/) {}
    // Where the video window's input goes (an opaque host handle; null for none).
    virtual void SetMessageDrain(void* /*drain*/) {}
    // A new overlay to draw over the video; null removes it.
    virtual void SetOverlay(std::shared_ptr<const AlphaBitmap> /*overlay*/) {}
    // Playback stopped: the sink may blank its picture.
    virtual void Clear() {}
};

class IAudioSink {
public:
    virtual ~IAudioSink() = default;
    // Prepares output of interleaved 16-bit PCM at this rate and channel count. Called before
    // the first Write and whenever the format changes.
    virtual void Open(int32_t rate, int32_t channels) = 0;
    // Plays one block of frames * channels samples; called on the graph's audio presentation
    // thread at the block's due time. Must not block for long.
    virtual void Write(const int16_t* samples, int32_t frames) = 0;
    // Drops what is buffered (seek, stop).
    virtual void Flush() {}
    // Output volume in hundredths of a decibel: 0 is full, -10000 silent.
    virtual void SetVolume(int32_t /*hundredthsDb*/) {}
    // Output is over until the next Open.
    virtual void Close() {}
};

// Counts pictures and keeps the last geometry; draws nothing.
class NullVideoSink : public IVideoSink {
public:
    void PresentPicture(const VideoPicture& picture, const Rect& source, const Rect& dest) override {
        lastWidth = picture.width;
        lastHeight = picture.height;
        lastSource = source;
        lastDest = dest;
        presented.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<uint64_t> presented{0};
    // Written only on the presentation thread; read by tests after playback stopped.
    int32_t lastWidth = 0, lastHeight = 0;
    Rect lastSource, lastDest;
};

// Discards audio; remembers the format and volume it was given.
class NullAudioSink : public IAudioSink {
public:
    void Open(int32_t rate_, int32_t channels_) override {
        rate = rate_;
        channels = channels_;
    }
    void Write(const int16_t*, int32_t frames_) override {
        frames.fetch_add(frames_, std::memory_order_relaxed);
    }
    void SetVolume(int32_t hundredthsDb) override { volume = hundredthsDb; }
    std::atomic<int32_t> rate{0}, channels{0}, volume{0};
    std::atomic<uint64_t> frames{0};
};

} // namespace kvc::playback

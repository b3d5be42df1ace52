#pragma once
// The video encoder on a thread of its own. The picture thread scales each picture into one of a
// few output frames and hands it over with the output frame numbers it fills; this thread sends
// it to the encoder, so the next picture is filtered and scaled while the encoder takes this one.
// The frames go round in order, and one is drawn into again only after the encoder was given it
// and answered, so no picture is copied on the way.
#include "FfmpegHandles.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvc::encoder {

class EncodeStage {
public:
    // Sends one frame (its pts set) to the encoder and writes what comes out; false = failed,
    // and the failure has been told.
    using EncodeFn = std::function<bool(AVFrame* frame)>;

    EncodeStage() = default;
    ~EncodeStage() { Stop(); }
    EncodeStage(const EncodeStage&) = delete;
    EncodeStage& operator=(const EncodeStage&) = delete;

    // Takes `frames` frames shaped and filled like `prototype` (its borders come along) and
    // starts the thread. False when the frames cannot be had.
    bool Start(const AVFrame& prototype, int frames, EncodeFn encode);
    // The frame to draw the next picture into: waits until the encoder is done with it. nullptr
    // when an encode failed.
    AVFrame* NextFrame();
    // Hands the frame NextFrame gave over, to be encoded as the output frames [first, end).
    void Submit(int64_t first, int64_t end);
    // Encodes everything handed over and ends the thread; false when an encode failed.
    // Idempotent.
    bool Stop();

private:
    struct Job {
        AVFrame* frame;
        int64_t first;
        int64_t end;
    };
    void Loop();

    EncodeFn encode_;
    std::vector<ff::Frame> frames_;
    size_t next_ = 0; // the frame NextFrame gives; picture thread only
    std::mutex lock_; // guards jobs_, outstanding_, failed_, stopping_
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    size_t outstanding_ = 0; // handed over and not yet encoded
    bool failed_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace kvc::encoder

#include "EncodeStage.h"

#include <pthread.h>

namespace kvc::encoder {

bool EncodeStage::Start(const AVFrame& prototype, int frames, EncodeFn encode) {
    encode_ = std::move(encode);
    frames_.clear();
    for (int i = 0; i < frames; ++i) {
        // A clone shares the prototype's pixels; making it writable gives it its own copy.
        ff::Frame frame(av_frame_clone(&prototype));
        if (!frame || av_frame_make_writable(frame.get()) < 0)
            return false;
        frames_.push_back(std::move(frame));
    }
    next_ = 0;
    outstanding_ = 0;
    failed_ = false;
    stopping_ = false;
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "kvc-enc-send");
        Loop();
    });
    return true;
}

AVFrame* EncodeStage::NextFrame() {
    std::unique_lock lock(lock_);
    // Frames are handed over in turn, so the next one is free once fewer than all are out.
    changed_.wait(lock, [this] { return outstanding_ < frames_.size() || failed_; });
    if (failed_)
        return nullptr;
    AVFrame* frame = frames_[next_].get();
    lock.unlock();
    // An encoder that keeps the pictures it was given (for B-frames) still holds this one:
    // writing goes to a private copy then.
    return av_frame_make_writable(frame) < 0 ? nullptr : frame;
}

void EncodeStage::Submit(int64_t first, int64_t end) {
    AVFrame* frame = frames_[next_].get();
    next_ = (next_ + 1) % frames_.size();
    std::lock_guard lock(lock_);
    jobs_.push_back(Job{frame, first, end});
    ++outstanding_;
    changed_.notify_all();
}

void EncodeStage::Loop() {
    for (;;) {
        Job job;
        bool ok = true;
        {
            std::unique_lock lock(lock_);
            changed_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
            if (jobs_.empty())
                return;
            job = jobs_.front();
            jobs_.pop_front();
            // After a failure the rest is only counted off: the run is lost already.
            ok = !failed_;
        }
        for (int64_t pts = job.first; ok && pts < job.end; ++pts) {
            job.frame->pts = pts;
            ok = encode_(job.frame);
        }
        std::lock_guard lock(lock_);
        --outstanding_;
        if (!ok)
            failed_ = true;
        changed_.notify_all();
    }
}

bool EncodeStage::Stop() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    std::lock_guard lock(lock_);
    return !failed_;
}

} // namespace kvc::encoder

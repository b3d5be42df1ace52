#pragma once
// The queues between the capture callbacks (producers, on the playback library's threads) and
// the encoder (consumer, on the conversion thread): a ring of 60 video slots of 1 MiB each and a
// 60 MiB ring of interleaved 16-bit PCM. One process-wide object; its storage is taken on the
// first reset and kept until the process ends, so nothing is allocated while a run goes on. The
// audio ring is asked for in large pages: its writer moves into memory never touched before all
// through a run's first minutes, a page fault every 4 KiB on small pages.
//
// Locks: queueLock guards videoCount, readIndex, writeIndex and the audio jump list;
// audioLock guards the audio positions, audioBlocks and audioBufferedBytes. Every counter that
// another thread reads without the lock is an atomic. Pixels and PCM bytes are copied outside
// the locks: a slot is written before videoCount publishes it and reused only after the reader
// has moved past it.
#include "EncoderApi.h"
#include "LargePages.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kvc::engine {

constexpr int32_t kVideoSlots = 60;
constexpr int64_t kSlotBytes = 1048576;
constexpr int64_t kWorkBufferBytes = 1048576;
constexpr int64_t kVideoAreaBytes = kSlotBytes * kVideoSlots; // 62,914,560
constexpr int64_t kAudioRingBytes = 62914560;
constexpr int64_t kAudioBlockBytes = 8000;
// A request that ends this far or farther past the write position means the writer has
// already wrapped past the ring's end.
constexpr int64_t kAudioHalfRing = 31457280;
// Added to a frame's repaired time stamp when it is queued.
constexpr int64_t kQueueTimeOffset = 4000000;
constexpr int32_t kMaxAudioJumps = 9;
// At most this much silence (half a second) completes the sound of a title's last frames.
constexpr int64_t kMaxTailPaddingBytes = 96000;

// One queued frame. The scalar fields are atomics only because the stream probe may look at a
// slot's duration while the producer refills it; all accesses are relaxed.
struct VideoSlot {
    std::atomic<int32_t> width{0};
    std::atomic<int32_t> height{0};
    std::atomic<int64_t> time{0};     // repaired time stamp + kQueueTimeOffset
    std::atomic<int32_t> duration{0}; // low 32 bits of end - start as delivered
    uint8_t* buffer = nullptr;        // the slot's fixed 1 MiB buffer
    std::atomic<int32_t> size{0};     // width * height * 3 / 2
};

// A discontinuity seen on the audio side: time stamp of the block after the gap and the gap.
struct AudioJump {
    int64_t time = 0;
    int64_t gap = 0;
};

class FrameQueues {
public:
    FrameQueues() = default;
    ~FrameQueues() = default;
    FrameQueues(const FrameQueues&) = delete;
    FrameQueues& operator=(const FrameQueues&) = delete;

    // The ring part of ResetQueues: takes the storage when missing, zeroes it, and empties the
    // rings and the jump list. No producer or consumer may run meanwhile.
    void Reset();
    bool HasStorage() const { return videoArea_ != nullptr; }
    // Gives the storage back; the next Reset takes it again. No producer or consumer may run.
    void ReleaseStorage();

    // Copies one planar 4:2:0 frame into the slot after writeIndex and publishes it. The caller
    // has made sure there is room. Refuses (false) a frame that does not fit a slot.
    bool PushVideoFrame(int32_t width, int32_t height, const uint8_t* pixels, int64_t time, int32_t duration);
    // Appends PCM bytes, splitting the copy at the ring's end. Refuses a block larger than the
    // ring.
    bool AppendAudio(const uint8_t* bytes, int64_t count, int64_t time);
    void DropOldestFrame();
    // Moves the read position n bytes on (rounded up to a multiple of 4).
    void SkipAudio(int64_t n);

    // The encoder's pulls; 0 = delivered, -1 = stop.
    int32_t GetVideoFrame(encoder::VideoFrameInfo& info, const encoder::PictureDest& dest);
    int32_t GetAudioSamples(uint8_t* dest, const encoder::AudioRequest& request);

    // The audio jump list, first in first out, at most kMaxAudioJumps entries.
    bool AddAudioJump(const AudioJump& jump); // false when the list is full
    bool OldestAudioJump(AudioJump& out);
    bool NewestAudioJump(AudioJump& out);
    void RemoveOldestAudioJump();
    // Empties the list; returns the sum of the removed gaps.
    int64_t RemoveAllAudioJumps();

    const VideoSlot& Slot(int32_t index) const { return slots_[index]; }
    uint8_t* WorkBuffer(int32_t index) const { return index == 0 ? work0_.get() : work1_.get(); }
    const uint8_t* AudioRing() const { return audioRing_.data(); }

    // Bytes between the read and the write position, seen as a signed distance in
    // (-half ring, half ring]: a read position a little ahead of the writer counts as negative
    // rather than as an almost full ring.
    int64_t BufferedDistance() const;

    std::atomic<int32_t> videoCount{0};
    std::atomic<int32_t> readIndex{0};
    std::atomic<int32_t> writeIndex{kVideoSlots - 1};
    std::atomic<int64_t> firstVideoTime{-1};
    std::atomic<int64_t> videoBeginTime{0};

    // Both positions stay in [0, kAudioRingBytes): the ring's end is stored as 0.
    std::atomic<int64_t> audioWritePos{0};
    std::atomic<int64_t> audioReadPos{0};
    std::atomic<int32_t> audioBlocks{0};
    std::atomic<int64_t> audioBufferedBytes{0};
    std::atomic<int64_t> firstAudioTime{-1};
    std::atomic<int32_t> jumpnumber{0};

private:
    struct FreeDeleter {
        void operator()(uint8_t* p) const;
    };
    using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

    void RecountAudioLocked();
    // Answers a request at the title's end with the audio left plus silence; false when the
    // silence would exceed kMaxTailPaddingBytes over the run.
    bool PadTail(uint8_t* dest, int64_t count);

    Buffer work0_, work1_, videoArea_;
    encoder::LargePageBuffer audioRing_;
    VideoSlot slots_[kVideoSlots];
    std::mutex queueLock_;
    std::mutex audioLock_;
    AudioJump jumps_[kMaxAudioJumps];            // guarded by queueLock_
    int32_t jumpHead_ = 0;                       // guarded by queueLock_
    std::atomic<int64_t> lastAudioArrivalMs_{0}; // NowMs() of the last appended block
    std::atomic<int64_t> tailPaddedBytes_{0};    // silence given after the title ended
};

// The process-wide queues.
FrameQueues& TheFrameQueues();

// Empties the queues (taking their storage on the first call), resets the capture state of the
// callbacks and raises the active run's stop request; the starter clears it right after.
void ResetQueues();

// Frees the queues' storage when the application ends; no conversion may run.
void ReleaseQueues();

// The encoder's callback slots over the process-wide queues.
int32_t getVideoFrame(encoder::VideoFrameInfo& info, const encoder::PictureDest& dest);
int32_t getAudioSamples(void* ignored, uint8_t* dest, const encoder::AudioRequest& request);

} // namespace kvc::engine

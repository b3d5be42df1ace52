/*
 * Carries pictures and sound from the capture callbacks to the encoder: the callbacks copy frames
 * into fixed slots and PCM into a byte ring, and the encoder's two pull callbacks copy them out
 * again. While the source is late, a pull waits on the shared change counter. Reset must come
 * before any push: it takes the storage once and clears the counters under the two locks. A pull
 * ends when the active run's stop request is raised, when the run has left its range with nothing
 * left to give, or when a wait limit passes, in which case SourceStalled marks the run failed.
 * Every change to a count or a position is followed by SignalChange so waiting threads look again.
 */
#include "FrameQueues.h"

#include "CaptureRepair.h"
#include "ConversionRun.h"
#include "EncoderLibrary.h"
#include "EngineWait.h"
#include "LogChannel.h"
#include "PlayerLink.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kvc::engine {
namespace {

// std::aligned_alloc needs a size that is a multiple of the alignment, and each buffer size used
// here (1 MiB, 60 MiB) is one.
constexpr std::size_t kStorageAlignment = 32;
// Ten seconds, counted from the start of one pull, without enough sound for that request ends the
// run as failed.
constexpr int64_t kAudioWaitLimitMs = 10000;
// Pictures come many times a second while a title records; this long without one means the
// disc stopped delivering (a read error it could not pass, a still that never ends).
constexpr int64_t kVideoWaitLimitMs = 20000;
// After the title has ended, audio counts as complete once none has arrived for this long.
constexpr int64_t kTailQuietMs = 300;

// Wraps the last slot back to the first: 59 gives 0, 5 gives 6.
int32_t NextSlot(int32_t index) {
    return index + 1 == kVideoSlots ? 0 : index + 1;
}

// Ends the run as failed: the encoder stops, and the title is not reported done.
void SourceStalled(ConversionRun& run, const char* logLine, const char* reason) {
    WriteLog(kvc::LogInfo, "%s", logLine);
    ReportEncodeFailure(QString::fromUtf8(reason));
    // sourceFailed is set before stopRequested, and both before SignalChange, so a woken waiter
    // that sees the stop already sees the failure.
    run.sourceFailed = 1;
    run.stopRequested = 1;
    SignalChange();
}

// Waits for a change as the capture side, until the run gives up at the latest.
void WaitStarved(uint64_t seen, int64_t giveUpAtMs) {
    // The clamp makes a give-up time that has already passed still wait 1 ms. It also cuts long
    // waits into pieces, so the caller's loop rechecks the stop request and pumps events in
    // between.
    WaitForChangeAsCapture(seen, int(std::clamp<int64_t>(giveUpAtMs - NowMs(), 1, kCaptureLookAgainMs)));
}

} // namespace

void FrameQueues::FreeDeleter::operator()(uint8_t* p) const {
    std::free(p);
}

// Clearing the slot pointers leaves none pointing into the freed area; HasStorage turns false and
// the next Reset allocates again.
void FrameQueues::ReleaseStorage() {
    work0_.reset();
    work1_.reset();
    videoArea_.reset();
    audioRing_ = encoder::LargePageBuffer();
    for (VideoSlot& slot : slots_)
        slot.buffer = nullptr;
}

void FrameQueues::Reset() {
    // Storage is taken only on the first Reset, or the first after ReleaseStorage; later resets
    // reuse it.
    if (!videoArea_) {
        auto take = [](int64_t bytes) {
            return Buffer(static_cast<uint8_t*>(std::aligned_alloc(kStorageAlignment, bytes)));
        };
        work0_ = take(kWorkBufferBytes);
        work1_ = take(kWorkBufferBytes);
        videoArea_ = take(kVideoAreaBytes);
        audioRing_ = encoder::LargePageBuffer(kAudioRingBytes);
        if (!work0_ || !work1_ || !videoArea_ || !audioRing_) {
            // Without its storage the engine cannot queue anything; say so once and abort the
            // process rather than write through null pointers later.
            WriteLog(kvc::LogError, "Cannot allocate the frame queues\n");
            std::abort();
        }
    }
    std::memset(work0_.get(), 0, kWorkBufferBytes);
    std::memset(work1_.get(), 0, kWorkBufferBytes);
    // The rings are left as they are: nothing reads a slot or a ring byte before it is written,
    // and pages never touched stay out of the process's memory.
    for (int32_t i = 0; i < kVideoSlots; ++i) {
        VideoSlot& slot = slots_[i];
        // Slot i starts i MiB into the area, e.g. slot 3 at byte 3,145,728.
        slot.buffer = videoArea_.get() + int64_t(i) * kSlotBytes;
        slot.width = 0;
        slot.height = 0;
        slot.time = 0;
        slot.duration = 0;
        slot.size = 0;
    }
    {
        std::lock_guard lock(queueLock_);
        videoCount = 0;
        readIndex = 0;
        // writeIndex starts on the last slot so that NextSlot sends the first push to slot 0,
        // where readIndex points.
        writeIndex = kVideoSlots - 1;
        jumpHead_ = 0;
        jumpnumber = 0;
    }
    // -1 marks that no frame has arrived since the reset; firstAudioTime uses the same mark, which
    // AppendAudio tests.
    firstVideoTime = -1;
    videoBeginTime = 0;
    {
        std::lock_guard lock(audioLock_);
        audioWritePos = 0;
        audioReadPos = 0;
        audioBlocks = 0;
        audioBufferedBytes = 0;
    }
    firstAudioTime = -1;
    lastAudioArrivalMs_ = 0;
    tailPaddedBytes_ = 0;
    SignalChange();
}

bool FrameQueues::PushVideoFrame(int32_t width, int32_t height, const uint8_t* pixels, int64_t time,
                                 int32_t duration) {
    // Planar 4:2:0 size: 720x576 gives 622,080 bytes and fits a slot; 1280x720 gives 1,382,400 and
    // is refused.
    const int64_t size = int64_t(width) * height * 3 / 2;
    if (!videoArea_ || width <= 0 || height <= 0 || size > kSlotBytes || pixels == nullptr)
        return false;
    const int32_t n = NextSlot(writeIndex.load());
    VideoSlot& slot = slots_[n];
    std::memcpy(slot.buffer, pixels, size);
    slot.size.store(int32_t(size), std::memory_order_relaxed);
    slot.height.store(height, std::memory_order_relaxed);
    slot.width.store(width, std::memory_order_relaxed);
    slot.time.store(time + kQueueTimeOffset, std::memory_order_relaxed);
    slot.duration.store(duration, std::memory_order_relaxed);
    {
        std::lock_guard lock(queueLock_);
        videoCount.fetch_add(1);
        writeIndex = n;
    }
    SignalChange();
    return true;
}

int64_t FrameQueues::BufferedDistance() const {
    // Example: write 0 and read 1000 gives -1000, raised to 62,913,560, which is over half the
    // ring, so the result is -1000.
    int64_t d = (audioWritePos.load() - audioReadPos.load()) % kAudioRingBytes;
    if (d < 0)
        d += kAudioRingBytes;
    if (d > kAudioHalfRing)
        d -= kAudioRingBytes;
    return d;
}

void FrameQueues::RecountAudioLocked() {
    // Counts whole 8000-byte blocks, with a negative distance counted as none: 20,000 bytes give
    // 2.
    audioBlocks = int32_t(std::max<int64_t>(0, BufferedDistance()) / kAudioBlockBytes);
}

bool FrameQueues::AppendAudio(const uint8_t* bytes, int64_t count, int64_t time) {
    if (!audioRing_ || bytes == nullptr || count <= 0)
        return false;
    if (count > kAudioRingBytes) {
        WriteLog(kvc::LogError, "Drop audio block of %lld bytes: larger than the audio ring\n",
                 static_cast<long long>(count));
        return false;
    }
    std::unique_lock lock(audioLock_);
    const int64_t writePos = audioWritePos.load();
    int64_t next = writePos + count;
    // Example: writePos 62,914,000 and count 1000 put 560 bytes at the end and 440 at the start,
    // so next is 440. A block ending exactly at the end stores 0.
    if (next >= kAudioRingBytes) {
        const int64_t first = kAudioRingBytes - writePos;
        std::memcpy(audioRing_.data() + writePos, bytes, first);
        std::memcpy(audioRing_.data(), bytes + first, count - first);
        next -= kAudioRingBytes;
    } else {
        std::memcpy(audioRing_.data() + writePos, bytes, count);
    }
    audioWritePos = next;
    // GetAudioSamples reads this time to tell whether the title's last blocks are still arriving.
    lastAudioArrivalMs_ = NowMs();
    if (firstAudioTime.load() == -1)
        firstAudioTime = time;
    RecountAudioLocked();
    audioBufferedBytes.fetch_add(count);
    // The lock is dropped before signalling so that woken threads do not block on it straight
    // away.
    lock.unlock();
    SignalChange();
    return true;
}

void FrameQueues::DropOldestFrame() {
    {
        std::lock_guard lock(queueLock_);
        readIndex = NextSlot(readIndex.load());
        videoCount.fetch_sub(1);
    }
    SignalChange();
}

void FrameQueues::SkipAudio(int64_t n) {
    std::lock_guard lock(audioLock_);
    int64_t pos = audioReadPos.load() + std::max<int64_t>(0, n);
    // Rounds up to the 4 bytes of one sample frame: read 100 with n 6 gives 108.
    pos = (pos + 3) / 4 * 4;
    audioReadPos = pos % kAudioRingBytes;
    const int64_t between = BufferedDistance();
    // The buffered bytes are recomputed from the positions rather than decreased by n.
    audioBufferedBytes = between;
    audioBlocks = int32_t(std::max<int64_t>(0, between) / kAudioBlockBytes);
}

int32_t FrameQueues::GetVideoFrame(encoder::VideoFrameInfo& info, const encoder::PictureDest& dest) {
    ConversionRun& run = ActiveRun();
    if (run.stopRequested.load())
        return -1;
    const int64_t t0 = NowMs();
    while (!run.stopRequested.load()) {
        const uint64_t seen = ChangeCount();
        const int32_t count = videoCount.load();
        // A frame's duration is the distance to the next one; the title's last frame, once the
        // run has left its range and nothing follows, keeps the duration it was delivered with.
        const bool last = count == 1 && RunLeftItsRange();
        // A frame's duration needs the next frame's time, so a lone frame waits unless it is the
        // title's last.
        if (count > 1 || last) {
            const int32_t r = readIndex.load();
            const int32_t n = NextSlot(r);
            const VideoSlot& slot = slots_[r];
            encoder::CopyPackedPicture(slot.buffer, slot.width.load(std::memory_order_relaxed),
                                       slot.height.load(std::memory_order_relaxed), dest);
            const int64_t time = slot.time.load(std::memory_order_relaxed);
            // Example: time 4,500,000 with videoBeginTime 4,000,000 gives 50,000; the queue offset
            // cancels when both include it.
            const int64_t presentation = (time - videoBeginTime.load()) / 10;
            info.time = presentation;
            const int64_t duration = last ? slot.duration.load(std::memory_order_relaxed)
                                          : slots_[n].time.load(std::memory_order_relaxed) - time;
            info.duration = static_cast<int32_t>(duration / 10);
            {
                std::lock_guard lock(queueLock_);
                videoCount.fetch_sub(1);
                readIndex = n;
            }
            SignalChange();
            // The stop request is checked again so that a stop raised during the copy is reported
            // even though a frame went out.
            return run.stopRequested.load() ? -1 : 0;
        }
        // The run has left its range and no further frame will come: report the end rather
        // than a success with nothing written.
        if (count == 0 && RunLeftItsRange())
            return -1;
        // The limit runs from the start of this call; each call delivers at most one frame.
        if (NowMs() - t0 > kVideoWaitLimitMs) {
            SourceStalled(run, "wait for video too long time, stop ripper process\n",
                          "no picture came from the disc for 20 seconds");
            return -1;
        }
        // Giving up one millisecond past the limit makes the next check after waking exceed it.
        // PumpEvents keeps events handled while waiting.
        WaitStarved(seen, t0 + kVideoWaitLimitMs + 1);
        PumpEvents();
    }
    return -1;
}

int32_t FrameQueues::GetAudioSamples(uint8_t* dest, const encoder::AudioRequest& request) {
    ConversionRun& run = ActiveRun();
    const int64_t t0 = NowMs();
    // Four bytes per sample frame: 1152 frames ask for 4608 bytes. The unsigned cast turns a
    // negative count into a large one, which the next check refuses.
    const int64_t count = int64_t(static_cast<uint32_t>(request.sampleFrames)) * 4;
    if (count > kAudioHalfRing) {
        WriteLog(kvc::LogError, "Audio request of %lld bytes is larger than the ring can answer\n",
                 static_cast<long long>(count));
        run.stopRequested = 1;
        return -1;
    }
    for (;;) {
        const uint64_t seen = ChangeCount();
        if (run.stopRequested.load())
            return -1;
        // A zero request delivers at once, but only after the stop check.
        if (count == 0)
            return 0;
        const int64_t readPos = audioReadPos.load();
        int64_t end = readPos + count;
        if (end >= kAudioRingBytes)
            end -= kAudioRingBytes;
        const int64_t writePos = audioWritePos.load();
        // Not enough sound when the request's end reaches the write position and lies within half
        // a ring past it. Example: read 62,900,000, write 100 (the writer has wrapped), count
        // 4608: end 62,904,608 lies 62,904,508 past the writer, more than half, so the bytes are
        // there.
        if (end >= writePos && end - writePos <= kAudioHalfRing) {
            {
                std::lock_guard lock(audioLock_);
                audioBlocks = 0;
            }
            if (RunLeftItsRange()) {
                // The title's last blocks may still be on their way from the audio thread;
                // once it has gone quiet, a short rest is silence so the last frames keep
                // their sound track, and a long one ends the run.
                const int64_t quietFor = NowMs() - lastAudioArrivalMs_.load();
                // Until the audio thread has been quiet for 300 ms, this waits for the rest of the
                // quiet time and asks again.
                if (quietFor < kTailQuietMs) {
                    WaitForChange(seen, int(kTailQuietMs - quietFor));
                    continue;
                }
                return PadTail(dest, count) ? 0 : -1;
            }
            if (NowMs() - t0 > kAudioWaitLimitMs) {
                SourceStalled(run, "wait for audio too long time, stop ripper process\n",
                              "no sound came from the disc for 10 seconds");
                return -1;
            }
            WaitStarved(seen, t0 + kAudioWaitLimitMs + 1);
            PumpEvents();
            continue;
        }
        const int64_t first = std::min(count, kAudioRingBytes - readPos);
        std::memcpy(dest, audioRing_.data() + readPos, first);
        if (count > first)
            std::memcpy(dest + first, audioRing_.data(), count - first);
        {
            std::lock_guard lock(audioLock_);
            audioReadPos = end;
            RecountAudioLocked();
            // fetch_sub returns the old value, so old minus count is the new total; a negative
            // total is only logged.
            if (audioBufferedBytes.fetch_sub(count) - count < 0)
                WriteLog(kvc::LogInfo, "get audio frame detect arp> asp\n");
        }
        SignalChange();
        return run.stopRequested.load() ? -1 : 0;
    }
}

bool FrameQueues::PadTail(uint8_t* dest, int64_t count) {
    const int64_t available = std::clamp<int64_t>(BufferedDistance(), 0, count);
    // The budget counts over the whole run and is reset only by Reset. With 1000 bytes left and
    // count 4608, each call adds 3608 bytes, so the 27th such call (97,416 in all) fails.
    if (tailPaddedBytes_.load() + count - available > kMaxTailPaddingBytes)
        return false;
    const int64_t readPos = audioReadPos.load();
    const int64_t first = std::min(available, kAudioRingBytes - readPos);
    std::memcpy(dest, audioRing_.data() + readPos, first);
    // Copies nothing when the bytes left do not wrap.
    std::memcpy(dest + first, audioRing_.data(), available - first);
    std::memset(dest + available, 0, count - available);
    tailPaddedBytes_.fetch_add(count - available);
    {
        std::lock_guard lock(audioLock_);
        audioReadPos = (readPos + available) % kAudioRingBytes;
        audioBufferedBytes.fetch_sub(available);
        RecountAudioLocked();
    }
    SignalChange();
    return true;
}

bool FrameQueues::AddAudioJump(const AudioJump& jump) {
    std::lock_guard lock(queueLock_);
    const int32_t count = jumpnumber.load();
    if (count >= kMaxAudioJumps)
        return false;
    // The list is circular: head 7 with 3 entries puts the new one at index 1.
    jumps_[(jumpHead_ + count) % kMaxAudioJumps] = jump;
    jumpnumber = count + 1;
    return true;
}

bool FrameQueues::OldestAudioJump(AudioJump& out) {
    std::lock_guard lock(queueLock_);
    if (jumpnumber.load() == 0)
        return false;
    out = jumps_[jumpHead_];
    return true;
}

bool FrameQueues::NewestAudioJump(AudioJump& out) {
    std::lock_guard lock(queueLock_);
    const int32_t count = jumpnumber.load();
    if (count == 0)
        return false;
    out = jumps_[(jumpHead_ + count - 1) % kMaxAudioJumps];
    return true;
}

void FrameQueues::RemoveOldestAudioJump() {
    std::lock_guard lock(queueLock_);
    const int32_t count = jumpnumber.load();
    if (count == 0)
        return;
    jumpHead_ = (jumpHead_ + 1) % kMaxAudioJumps;
    jumpnumber = count - 1;
}

int64_t FrameQueues::RemoveAllAudioJumps() {
    std::lock_guard lock(queueLock_);
    int64_t sum = 0;
    const int32_t count = jumpnumber.load();
    for (int32_t i = 0; i < count; ++i)
        sum += jumps_[(jumpHead_ + i) % kMaxAudioJumps].gap;
    // The sum covers every gap still listed; the head goes back to 0 with the list empty.
    jumpHead_ = 0;
    jumpnumber = 0;
    return sum;
}

FrameQueues& TheFrameQueues() {
    // A function-local static, built on the first call; C++ makes that construction thread-safe.
    static FrameQueues queues;
    return queues;
}

void ResetQueues() {
    TheFrameQueues().Reset();
    ResetCaptureState();
    // The stop request makes any pull still waiting return -1; the starter clears it afterwards.
    ActiveRun().stopRequested = 1;
    SignalChange();
}

void ReleaseQueues() {
    TheFrameQueues().ReleaseStorage();
}

int32_t getVideoFrame(encoder::VideoFrameInfo& info, const encoder::PictureDest& dest) {
    return TheFrameQueues().GetVideoFrame(info, dest);
}

// The first argument is not used; the pull always reads the process-wide queues.
int32_t getAudioSamples(void* /*ignored*/, uint8_t* dest, const encoder::AudioRequest& request) {
    return TheFrameQueues().GetAudioSamples(dest, request);
}

} // namespace kvc::engine

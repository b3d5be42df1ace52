#include "StreamProbe.h"

#include "CaptureRepair.h"
#include "ConversionRun.h"
#include "EngineWait.h"
#include "FrameQueues.h"
#include "LogChannel.h"
#include "PlayerLink.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

namespace kvc::engine {
namespace {

using ll = long long;

constexpr int64_t kFirstDataLimitMs = 20000;
constexpr int64_t kAlignLimitMs = 10000;
constexpr int64_t kAudioBytesPerSecond = 192000;
constexpr int64_t kTicksPerSecond = 10000000;
// The frame rate is measured over two frame durations.
constexpr double kTwoFramesTicks = 20000000.0;
// Frames needed behind the read position before the rate is measured.
constexpr int32_t kRateRingDistance = 4;
constexpr const char* kVideoTooLate = "wait for video frame too long time, stop ripper process\n";

int64_t OldestFrameTime(const FrameQueues& q) {
    return q.Slot(q.readIndex.load()).time.load(std::memory_order_relaxed);
}

// Video queue times carry kQueueTimeOffset; audio times are the library's stamps on the same
// time line as the video's. Comparing them unshifted would pair each frame with the audio
// 0.4 seconds after it, so audio times are moved onto the queue scale first.
int64_t OnQueueScale(int64_t audioTime) {
    return audioTime + kQueueTimeOffset;
}

int32_t Fail(const char* line) {
    WriteLog(kvc::LogInfo, "%s", line);
    ActiveRun().stopRequested = 1;
    return -1;
}

bool StopRequested() {
    return ActiveRun().stopRequested.load() != 0;
}

// One look at the queues while the start is being aligned: the wait is over, a frame was
// dropped and the queues are looked at again at once, or nothing can be done before more data
// arrives.
enum class Alignment { Done, Dropped, Waiting };

// Looks at the queues until `look` is done, waiting for the next change in between. 0 when
// done; -1 on a stop, or after kAlignLimitMs with timeoutLine logged.
int32_t AlignWithin(const char* timeoutLine, const std::function<Alignment()>& look) {
    const int64_t t0 = NowMs();
    for (;;) {
        const uint64_t seen = ChangeCount();
        const Alignment a = look();
        if (a == Alignment::Done)
            return 0;
        if (a == Alignment::Dropped)
            continue;
        if (NowMs() - t0 > kAlignLimitMs)
            return Fail(timeoutLine);
        if (StopRequested())
            return -1;
        PumpEvents();
        WaitForChangeAsCapture(seen, kCaptureLookAgainMs);
    }
}

int32_t ClampToInt32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

void FillFallbackMediaInfo(encoder::MediaInfo& info) {
    info.width = 720;
    info.height = 480;
    info.raten = 5000000;
    info.rated = 166833;
    info.aspectn = 0;
    info.aspectd = 1;
    info.interlaced_frame = 0;
    info.top_field_first = 0;
    info.num_frames = 185155;
    info.audio_samples_per_second = 48000;
    info.frameEstimate = 272449800;
    info.sample_type = 2;
    info.nchannels = 2;
}

int32_t fetchMediaInfo(encoder::MediaInfo& info) {
    FrameQueues& q = TheFrameQueues();
    WriteLog(kvc::LogInfo, "Begin Fetch media info!\n");
    if (PlayerLink* link = CurrentPlayerLink())
        link->SetClockMode(VCM_RECORD);

    // Wait for the first frame and the first whole audio block; keep the video ring short
    // meanwhile so that the start is not far behind the player.
    const int64_t t0 = NowMs();
    for (;;) {
        const uint64_t seen = ChangeCount();
        if (q.videoCount.load() != 0 && q.audioBlocks.load() != 0)
            break;
        while (q.videoCount.load() > 2)
            q.DropOldestFrame();
        PumpEvents();
        WaitForChangeAsCapture(seen, kCaptureLookAgainMs);
        WriteLog(kvc::LogInfo, "Wait for video and audio frame get 1 frames:%d, %d\n", q.videoCount.load(),
                 q.audioBlocks.load());
        if (NowMs() - t0 > kFirstDataLimitMs) {
            FillFallbackMediaInfo(info);
            return Fail("Detect video data transfer error!\n");
        }
        if (StopRequested())
            return -1;
    }

    q.firstVideoTime = OldestFrameTime(q);
    const int64_t firstAudio = OnQueueScale(q.firstAudioTime.load());
    q.videoBeginTime = std::max(q.firstVideoTime.load(), firstAudio);
    WriteLog(kvc::LogInfo, "Get Media info vframe:%d, aframe:%d, beginpts:%lld\n", q.videoCount.load(),
             q.audioBlocks.load(), ll(q.videoBeginTime.load()));

    // A discontinuity already seen on the audio side: when it lies past the start, start at the
    // first frame after it once audio has reached that frame.
    int64_t sum = 0;
    if (q.jumpnumber.load() > 0) {
        WriteLog(kvc::LogInfo, "Get a audio jump, process it here\n");
        AudioJump jump;
        q.NewestAudioJump(jump);
        const int64_t jumpTime = OnQueueScale(jump.time);
        if (jumpTime > q.videoBeginTime.load()) {
            WriteLog(kvc::LogInfo, "Wait for right video and audio pts all bigger then last jump pts\n");
            const int32_t aligned = AlignWithin(kVideoTooLate, [&q, jumpTime] {
                if (q.videoCount.load() > 1 && q.audioBlocks.load() > 1) {
                    const int64_t oldest = OldestFrameTime(q);
                    if (oldest < jumpTime) {
                        q.DropOldestFrame();
                        return Alignment::Dropped;
                    }
                    if (OnQueueScale(TheCaptureState().lastAudioTime.load()) >= oldest) {
                        q.videoBeginTime = oldest;
                        WriteLog(kvc::LogInfo,
                                 "Get right video and audio pts all bigger then last jump pts: %lld\n",
                                 ll(oldest));
                        return Alignment::Done;
                    }
                }
                return Alignment::Waiting;
            });
            if (aligned != 0)
                return aligned;
        } else {
            WriteLog(kvc::LogInfo, "Drop all audio jumps\n");
        }
        sum = q.RemoveAllAudioJumps();
    }

    // Video starts no earlier than audio: drop frames older than the first audio block.
    const int32_t aligned = AlignWithin(kVideoTooLate, [&q, firstAudio] {
        if (q.videoCount.load() > 0 && OldestFrameTime(q) >= firstAudio)
            return Alignment::Done;
        if (q.videoCount.load() > 1) {
            q.DropOldestFrame();
            return Alignment::Dropped;
        }
        return Alignment::Waiting;
    });
    if (aligned != 0)
        return aligned;
    q.videoBeginTime = OldestFrameTime(q);
    WriteLog(kvc::LogInfo, "Get Media info vframe:%d, vbegin:%d, aframe:%d\n", q.videoCount.load(),
             q.readIndex.load(), q.audioBlocks.load());

    // Skip the audio captured before the first frame, less the gaps the jumps took out of the
    // audio stream. Video starting before the first audio block skips nothing.
    const int64_t t3 = NowMs();
    const int64_t delta = q.videoBeginTime.load() - firstAudio - sum;
    for (;;) {
        const uint64_t seen = ChangeCount();
        if (q.audioBlocks.load() > 0) {
            const int64_t skip = std::max<int64_t>(0, delta * kAudioBytesPerSecond / kTicksPerSecond);
            if (skip < q.BufferedDistance() + kAudioBlockBytes) {
                q.SkipAudio(skip);
                break;
            }
        }
        if (NowMs() - t3 > kAlignLimitMs)
            return Fail("wait for right audio too long time, stop ripper process\n");
        if (StopRequested())
            return -1;
        PumpEvents();
        WaitForChangeAsCapture(seen, kCaptureLookAgainMs);
    }

    PlayerLink* link = CurrentPlayerLink();
    info.width = link ? int32_t(link->SourceWidth()) : 0;
    info.height = link ? int32_t(link->SourceHeight()) : 0;
    const uint32_t aspectX = link ? link->AspectX() : 0;
    const uint32_t aspectY = link ? link->AspectY() : 0;
    const float displayAspect = aspectY != 0 ? float(aspectX) / float(aspectY) : 0.0f;
    info.aspectn = 100000;
    if (info.width > 0 && info.height > 0 && displayAspect > 0.0f) {
        const float pictureAspect = float(info.width) / float(info.height);
        info.aspectd = int32_t(pictureAspect / displayAspect * 100000.0f);
    } else {
        // Without a size or a display aspect there is nothing to correct: square pixels.
        info.aspectd = 100000;
    }
    WriteLog(kvc::LogInfo, "Get Media info video size:%dx%d, display aspect:%f, displayfactor:%d/%d.\n",
             info.width, info.height, double(displayAspect), 100000, info.aspectd);

    WriteLog(kvc::LogInfo, "Get Media info vend:%d, vbegin:%d\n", q.writeIndex.load(), q.readIndex.load());
    for (;;) {
        const uint64_t seen = ChangeCount();
        if ((q.writeIndex.load() - q.readIndex.load() + kVideoSlots) % kVideoSlots > kRateRingDistance)
            break;
        // No time limit here, but a stop (the user's or the title's end) must not hang the run.
        if (StopRequested() || RunLeftItsRange())
            return Fail("Stream probe stopped while waiting for frames to measure the rate\n");
        PumpEvents();
        WaitForChangeAsCapture(seen, kCaptureLookAgainMs);
    }

    const int64_t twoDurations =
        int64_t(q.Slot(q.writeIndex.load()).duration.load(std::memory_order_relaxed)) +
        q.Slot(q.readIndex.load()).duration.load(std::memory_order_relaxed);
    const double fps = kTwoFramesTicks / double(twoDurations);
    WriteLog(kvc::LogInfo, "Cal fps:%f, timelength:%d\n", fps, ClampToInt32(twoDurations));
    const double seconds = ActiveRun().range.durationSeconds.load();
    if (fps > double(23.87f) && fps < double(24.07f)) {
        info.raten = 4000000;
        info.rated = 166833;
        info.frameEstimate = int64_t(std::trunc(seconds * double(23.97f) * 10.0));
        info.num_frames = ClampToInt32(info.frameEstimate);
    } else if ((fps > double(29.87f) && fps < double(30.07f)) || fps <= double(24.9f) ||
               fps >= double(25.1f)) {
        info.raten = 5000000;
        info.rated = 166833;
        info.num_frames = ClampToInt32(int64_t(std::trunc(seconds * double(29.97f) * 10.0)));
    } else {
        info.raten = 25;
        info.rated = 1;
        info.num_frames = ClampToInt32(int64_t(std::trunc(seconds * 25.0 * 10.0)));
    }

    info.interlaced_frame = 0;
    info.top_field_first = 0;
    info.audio_samples_per_second = 48000;
    info.sample_type = 0;
    info.nchannels = 2;
    WriteLog(kvc::LogInfo,
             "End Fetch media info: width:%d, height:%d; \nraten:%d, rated:%d, aspectn:%d, aspectd:%d, "
             "interlaced_frame:%d;\ntop_field_first:%d, num_frames:%d, sample_type:%d, nchannels:%d, "
             "audio_samples_per_second:%d;\n",
             info.width, info.height, info.raten, info.rated, info.aspectn, info.aspectd,
             info.interlaced_frame, info.top_field_first, info.num_frames, info.sample_type, info.nchannels,
             info.audio_samples_per_second);
    return info.num_frames;
}

} // namespace kvc::engine

#include "CaptureRepair.h"

#include "ConversionRun.h"
#include "EngineWait.h"
#include "FrameQueues.h"
#include "LogChannel.h"
#include "PlayerLink.h"
#include "SharedFlags.h"

#include <algorithm>
#include <array>

namespace kvc::engine {
namespace {

CaptureState g_capture;
std::atomic<uint64_t> g_lastGeneration{0};

using ll = long long;

struct PlayerPlace {
    int64_t title = 0;
    int64_t domain = 0;
};

PlayerPlace CurrentPlace() {
    PlayerPlace place;
    if (PlayerLink* link = CurrentPlayerLink()) {
        place.title = link->CurrentTitle();
        place.domain = link->CurrentDomain();
    }
    return place;
}

// A frame at or past the end was delivered, or the position shown has passed the end's second
// (when the player gives no title time with its frames).
bool PastStopTime(const RunRange& range) {
    return range.endStream.load() != INT64_MAX || range.currentSeconds.load() > range.stopSeconds.load();
}

enum class InRange { Before, Inside, After };

// Where a frame of title time titleTime (-1 unknown) and the given duration lies in the run's
// range; a frame counts as inside from half a frame before the start to half a frame before
// the end.
InRange FramePlace(const RunRange& range, int64_t titleTime, int64_t duration, const PlayerLink& link) {
    if (titleTime < 0)
        return InRange::Inside;
    titleTime = ClockTimeOfTitleTime(titleTime, link.SourceHeight());
    const int64_t half = duration / 2;
    if (titleTime + half < range.startTime.load())
        return InRange::Before;
    if (titleTime + half >= range.stopTime.load())
        return InRange::After;
    return InRange::Inside;
}

// Frames and blocks are only taken while the player plays the run's title up to its stop time.
bool InRecordedTitle(const RunRange& range) {
    const PlayerPlace place = CurrentPlace();
    return place.domain == kTitleDomain && place.title == range.startTitle.load() && !PastStopTime(range);
}

// Inside the video callback: whether the frame belongs to the run's title. The decoder may hand
// a title's last pictures out when the player has already moved on to what follows (a menu, the
// stop), and a menu's first ones while it still shows the title, so the title the frame was read
// in decides; a player that plays another title was sent there, and the run is over. Without
// the frame's title, the player's place decides.
bool FrameInRecordedTitle(const RunRange& range, const PlayerLink* link) {
    const int32_t title = link ? link->DeliveryTitle() : -1;
    if (title < 0)
        return InRecordedTitle(range);
    const PlayerPlace place = CurrentPlace();
    const bool inOrLeftTheTitle = place.domain != kTitleDomain || place.title == range.startTitle.load();
    return title == range.startTitle.load() && inOrLeftTheTitle && !PastStopTime(range);
}

// Inside a callback: the frame or block was decoded before the jump that started the run.
bool DecodedBeforeTheRunsJump(const RunRange& range, const PlayerLink* link) {
    return link && link->DeliveryGeneration() < range.firstGeneration.load();
}

// The audio thread may hand over the title's last blocks after the player has left the title:
// those that start before the end of the last recorded frame still belong to the run.
bool BeforeRecordedVideoEnd(int64_t time) {
    const int64_t last = g_capture.lastVideoTime.load();
    return last != 0 && time < last + g_capture.lastVideoDuration.load();
}

// Appends the whole sample frames of silence that fill a gap of the given length; returns
// their length.
int64_t AppendSilence(FrameQueues& q, int32_t channels, int32_t rate, int64_t gap, int64_t time) {
    static const std::array<uint8_t, 65536> kZeros{};
    const int64_t frameBytes = int64_t(channels) * 2;
    const int64_t frames = std::min<int64_t>(gap * rate / 10000000, int64_t(kZeros.size()) / frameBytes);
    if (frames <= 0)
        return 0;
    q.AppendAudio(kZeros.data(), frames * frameBytes, time);
    return frames * 10000000 / rate;
}

void SyncClock(int64_t reference, int64_t start) {
    if (PlayerLink* link = CurrentPlayerLink())
        link->SyncToFrame(reference, start);
}

// The smaller of the queued frames and the queued audio blocks.
int32_t QueuedPairs(const FrameQueues& q) {
    const int64_t audioFrames = q.audioBufferedBytes.load() / kAudioBlockBytes;
    return int32_t(std::min<int64_t>(q.videoCount.load(), audioFrames));
}

void Throttle() {
    FrameQueues& q = TheFrameQueues();
    if (q.videoBeginTime.load() == 0)
        return;
    int32_t band = g_capture.throttleBand.load();
    int32_t extra = g_capture.throttleExtraMs.load();
    const int32_t sleepMs = ThrottleStep(QueuedPairs(q), band, extra);
    g_capture.throttleBand = band;
    g_capture.throttleExtraMs = extra;
    // The pause ends early once the encoder has drained the queues to where no pause is
    // needed, or the run is stopped.
    const int64_t until = NowMs() + sleepMs;
    for (;;) {
        const uint64_t seen = ChangeCount();
        const int64_t left = until - NowMs();
        if (left <= 0 || QueuedPairs(q) <= kThrottleIdlePairs || ActiveRun().stopRequested.load())
            return;
        WaitForChange(seen, int(left));
    }
}

} // namespace

int64_t VideoShiftOnTheFrameGrid(int64_t videoGap, int64_t audioGap, int64_t frame) {
    if (frame <= 0)
        return audioGap;
    const int64_t apart = videoGap - audioGap;
    const int64_t wholeFrames = (apart >= 0 ? apart + frame / 2 : apart - frame / 2) / frame;
    return videoGap - wholeFrames * frame;
}

namespace {

// The video-side repair of one frame that follows an earlier one. Returns false when the frame
// must be dropped; otherwise stores the frame's repaired time in videocalpts.
bool RepairVideoTime(int64_t reference, int64_t start) {
    FrameQueues& q = TheFrameQueues();
    CaptureState& s = g_capture;
    const int64_t lastTime = s.lastVideoTime.load();
    int64_t gap = start - s.lastVideoDuration.load() - lastTime;
    if (gap < 0)
        gap = -gap;
    if (gap > kVideoJumpTicks && q.jumpnumber.load() == 0)
        WriteLog(kvc::LogInfo, "Video pts jump but cannot detect audio jump now: %lld\n",
                 ll(start - lastTime));
    int64_t frameptsinterval = 0;

    AudioJump jump;
    while (q.jumpnumber.load() > 0 && q.OldestAudioJump(jump)) {
        const int64_t calVA = s.calVAInterval.load();
        const int64_t videocalpts = s.videocalpts.load();
        WriteLog(kvc::LogInfo,
                 "Find Video check calVAInterval:%lld, jumpnumber:%d, jump dur:%lld, duration:%lld, can "
                 "jump:%lld>0, %lld>0\n",
                 ll(calVA), q.jumpnumber.load(), ll(jump.gap), ll(gap), ll(start - jump.time),
                 ll(start - jump.gap - calVA - videocalpts));
        const int64_t d = start - jump.time;
        if (d > kJumpMatchWindowTicks) {
            if (videocalpts > start - jump.gap - calVA) {
                WriteLog(kvc::LogInfo, "Find Video lost video too big but cannot find right pts so we should "
                                       "process it cast this video frame\n");
                SyncClock(reference, start);
                return false;
            }
            s.calVAInterval = calVA + jump.gap;
            WriteLog(kvc::LogInfo,
                     "Find Video lost video too big but cannot find right pts so we should process it change "
                     "all interval:%lld\n",
                     ll(s.calVAInterval.load()));
        } else if (d > 0 && gap > kVideoJumpTicks) {
            s.calVAInterval = calVA + VideoShiftOnTheFrameGrid(start - s.lastVideoDuration.load() - lastTime,
                                                               jump.gap, s.lastVideoDuration.load());
            // The gap less the sum of both times: the repaired time line depends on this form,
            // which in practice leaves frameptsinterval at 0.
            frameptsinterval = jump.gap - (lastTime + start);
            WriteLog(kvc::LogInfo,
                     "Find Video lost find right video pts and modify calVAInterval to :%lld, "
                     "frameptsinterval:%lld\n",
                     ll(s.calVAInterval.load()), ll(frameptsinterval));
            if (frameptsinterval < 0)
                frameptsinterval = 0;
        } else {
            if (d <= 0 || gap >= kVideoJumpTicks)
                WriteLog(kvc::LogInfo, "Find Video lost video pts is smaller then jump pts\n");
            else
                WriteLog(kvc::LogInfo, "Find Video wait for video pts jump\n");
            break;
        }
        q.RemoveOldestAudioJump();
        if (q.jumpnumber.load() == 0) {
            const int64_t allInterval = s.calVAInterval.load();
            const int64_t audiocalpts = s.audiocalpts.load();
            WriteLog(kvc::LogInfo,
                     "Find Video lost break loop pts nVideoPts:%lld, interval: %lld, allinterval:%lld, "
                     "videocalpts:%lld, audiocalpts:%lld, calv-a:%lld, realv-a:%lld, jumpnumber:%d\n",
                     ll(start), ll(start - lastTime), ll(allInterval), ll(videocalpts), ll(audiocalpts),
                     ll(start - audiocalpts - allInterval), ll(start - s.lastAudioTime.load()), 0);
            break;
        }
    }
    s.videocalpts = start - s.calVAInterval.load() + frameptsinterval;
    return true;
}

} // namespace

CaptureState& TheCaptureState() {
    return g_capture;
}

uint64_t LastDeliveredGeneration() {
    return g_lastGeneration.load();
}

void ResetCaptureState() {
    g_capture.lastVideoTime = 0;
    g_capture.lastVideoDuration = 0;
    g_capture.videocalpts = 0;
    g_capture.calVAInterval = 0;
    g_capture.lastAudioTime = 0;
    g_capture.lastAudioDuration = 0;
    g_capture.audiocalpts = 0;
    g_capture.throttleBand = 0;
    g_capture.throttleExtraMs = 5;
}

bool RunLeftItsRange() {
    const RunRange& range = ActiveRun().range;
    const PlayerPlace place = CurrentPlace();
    return place.title != range.startTitle.load() || place.domain != range.startDomain.load() ||
           PastStopTime(range);
}

int32_t ThrottleStep(int32_t t, int32_t& band, int32_t& extraMs) {
    const int32_t L = band;
    auto change = [&extraMs](int32_t delta) { extraMs = std::max(0, extraMs + delta); };
    if (t <= kThrottleIdlePairs) {
        band = 5;
        return 0;
    }
    // Each band: the sleep when the throttle was idle, and otherwise a correction of the extra
    // delay (down when the band was already this high, up when it was lower) plus a base sleep.
    struct Row {
        int32_t maxT, idleSleep, idleBand, newBand, base;
    };
    static constexpr Row kRows[] = {
        {5, 5, 5, 5, 5},      {10, 15, 10, 10, 10}, {15, 20, 15, 15, 15},
        {20, 25, 10, 20, 20}, {25, 35, 25, 25, 25}, {30, 45, 30, 30, 30},
        {35, 55, 35, 35, 35}, {40, 70, 40, 40, 70}, {INT32_MAX, 100, 50, 50, 100},
    };
    const Row* row = kRows;
    while (t > row->maxT)
        ++row;
    if (L == 0) {
        band = row->idleBand;
        return row->idleSleep;
    }
    switch (row->maxT) {
    case 5:
        if (L == 5)
            change(-5);
        break;
    case 10:
        change(L >= 10 ? -5 : 5);
        break;
    case 15:
        change(L >= 15 ? -5 : 5);
        break;
    case 20:
        change(L >= 20 ? -5 : 5);
        break;
    case 25:
        change(L > 25 ? -10 : 10);
        break;
    case 30:
        change(L > 30 ? -20 : 20);
        break;
    case 35:
        change(L > 35 ? -30 : 40);
        break;
    case 40:
        change(L > 40 ? -30 : 50);
        break;
    default:
        if (L <= 50)
            change(100);
        break;
    }
    band = row->newBand;
    return extraMs + row->base;
}

int32_t OnVideoFrame(int32_t width, int32_t height, int64_t reference, int64_t start, int64_t end,
                     const uint8_t* pixels) {
    if (width == 0 || height == 0 || start == 0 || pixels == nullptr)
        return 1;
    PlayerLink* link = CurrentPlayerLink();
    if (link)
        g_lastGeneration = link->DeliveryGeneration();
    if (g_bRecording.load() == 0)
        return link && link->GetClockMode() == VCM_FAST ? 0 : 1;
    ConversionRun& run = ActiveRun();
    if (run.stopRequested.load())
        return 1;
    const int64_t frameBytes = int64_t(width) * height * 3 / 2;
    if (width < 0 || height < 0 || frameBytes > kSlotBytes) {
        WriteLog(kvc::LogError, "Drop video frame %dx%d: larger than a queue slot\n", width, height);
        return 1;
    }

    if (DecodedBeforeTheRunsJump(run.range, link))
        return 0;
    switch (link ? FramePlace(run.range, link->DeliveryTitleTime(), end - start, *link) : InRange::Inside) {
    case InRange::Before:
        return 0; // a jump lands on the VOBU before the start: its earlier frames are not the run's
    case InRange::After: {
        int64_t none = INT64_MAX;
        if (run.range.endStream.compare_exchange_strong(none, start)) {
            WriteLog(kvc::LogInfo, "The range ends before the frame at %lld\n", ll(start));
            SignalChange();
        }
        return 0;
    }
    case InRange::Inside:
        break;
    }
    FrameQueues& q = TheFrameQueues();
    CaptureState& s = g_capture;
    for (;;) {
        const uint64_t seen = ChangeCount();
        if (!FrameInRecordedTitle(run.range, link))
            return 0;
        if (q.videoCount.load() < kVideoSlots)
            break;
        // The encoder is a whole ring behind: hold the delivery thread until it takes a frame.
        // Dropping the frame instead would cut it from the file and leave the clock unsynced,
        // which stalls the player until the clock creeps to the next picture. A run that ended
        // without a stop request (a failed encode) takes no more frames, so the wait ends too.
        WaitForChange(seen, 10);
        PumpEvents();
        if (run.stopRequested.load() || g_bRecording.load() == 0)
            return 1;
    }
    const int64_t lastTime = s.lastVideoTime.load();
    if (lastTime >= start) {
        WriteLog(kvc::LogInfo, "Get duplicate Video frame last pts:%lld, cur pts:%lld\n", ll(lastTime),
                 ll(start));
        return 1;
    }
    if (lastTime == 0)
        s.videocalpts = start;
    else if (!RepairVideoTime(reference, start))
        return 0;
    s.lastVideoDuration = end - start;
    s.lastVideoTime = start;

    q.PushVideoFrame(width, height, pixels, s.videocalpts.load(), static_cast<int32_t>(end - start));
    Throttle();
    SyncClock(reference, start);

    if (run.preview.load())
        return 1;
    return s.lastVideoTime.load() - q.firstVideoTime.load() >= kPreviewTicks ? 0 : 1;
}

int32_t OnAudioBlock(int32_t channels, int32_t rate, int32_t samples, int64_t time, const int16_t* data) {
    if (channels == 0 || rate == 0 || samples == 0 || time == 0 || data == nullptr)
        return 1;
    if (g_bRecording.load() == 0) {
        PlayerLink* link = CurrentPlayerLink();
        return link && link->FastForwarding() ? -1 : 0;
    }
    const ConversionRun& run = ActiveRun();
    if (run.stopRequested.load() || DecodedBeforeTheRunsJump(run.range, CurrentPlayerLink()) ||
        (!InRecordedTitle(run.range) && !BeforeRecordedVideoEnd(time)) || time >= run.range.endStream.load())
        return 1;
    if (channels < 0 || rate < 0 || samples < 0)
        return 1;

    FrameQueues& q = TheFrameQueues();
    CaptureState& s = g_capture;
    const int64_t lastTime = s.lastAudioTime.load();
    if (lastTime >= time) {
        WriteLog(kvc::LogInfo, "Get duplicate audio frame last pts:%lld, curPts:%lld\n", ll(lastTime),
                 ll(time));
        return 1;
    }
    const int64_t gap = time - s.lastAudioDuration.load() - lastTime;
    if ((gap > kAudioJumpTicks || gap < -kAudioJumpTicks) && lastTime != 0) {
        q.AddAudioJump(AudioJump{time, gap});
        WriteLog(kvc::LogInfo,
                 "Find audio lost frame pts nAudioPts:%lld, interval: %lld, saved jump data:%d\n", ll(time),
                 ll(gap), q.jumpnumber.load());
    }
    const int64_t duration = int64_t(samples) * 10000000 / rate;
    // A gap too short to be a jump is sound the disc lost (a frame that did not decode): it is
    // heard as silence, so the sound after it keeps its place against the pictures.
    int64_t silence = 0;
    if (lastTime != 0 && gap > 0 && gap <= kAudioJumpTicks)
        silence = AppendSilence(q, channels, rate, gap, time - gap);
    // The first block's duration is kept as well: without it the second block's gap would be a
    // whole block, and a block longer than the jump bound would count as a discontinuity.
    s.audiocalpts = lastTime == 0 ? time : s.audiocalpts.load() + silence + duration;
    s.lastAudioDuration = duration;
    s.lastAudioTime = time;
    q.AppendAudio(reinterpret_cast<const uint8_t*>(data), int64_t(channels) * samples * 2, time);
    PumpEvents();
    return 1;
}

int32_t checkStop() {
    PumpEvents();
    const ConversionRun& run = ActiveRun();
    if (run.stopRequested.load())
        return 1;
    const PlayerPlace place = CurrentPlace();
    if (place.title != run.range.startTitle.load() || place.domain != run.range.startDomain.load()) {
        // The frames queued before the title ended are the title's last ones: they are
        // encoded first, and the frame queue reports the end once it is empty.
        if (TheFrameQueues().videoCount.load() > 0)
            return 0;
        WriteLog(kvc::LogInfo, "Detect title changed or domain changed, stop ripper process\n");
        return 1;
    }
    if (PastStopTime(run.range)) {
        // As at the title's end, the frames queued before the end are encoded first.
        if (TheFrameQueues().videoCount.load() > 0)
            return 0;
        WriteLog(kvc::LogInfo, "Detect convert time bigger then stop time, stop ripper process\n");
        return 1;
    }
    return 0;
}

} // namespace kvc::engine

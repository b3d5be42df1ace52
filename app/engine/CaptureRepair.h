#pragma once
// The playback library's two delivery callbacks and the encoder's stop test. During a run the
// callbacks admit frames and PCM into the frame queues, give the video a continuous time line
// across the disc's time-stamp discontinuities (matching each video jump to the audio jump
// seen first), hold the player back when the encoder lags, and decide whether the player
// presents each frame. Times are 64-bit counts of 100 ns ticks.
// Named apart from the playback library's CaptureCallbacks.h, whose callback types these fit.
#include <atomic>
#include <cstdint>

namespace kvc::engine {

// Video-side fields are written only by OnVideoFrame, audio-side ones only by OnAudioBlock;
// they are atomics because log lines of one side read the other's and ResetQueues clears both.
struct CaptureState {
    std::atomic<int64_t> lastVideoTime{0};
    std::atomic<int64_t> lastVideoDuration{0};
    std::atomic<int64_t> videocalpts{0};   // repaired time of the last queued frame
    std::atomic<int64_t> calVAInterval{0}; // sum of the audio gaps applied to the video
    std::atomic<int64_t> lastAudioTime{0};
    std::atomic<int64_t> lastAudioDuration{0};
    std::atomic<int64_t> audiocalpts{0}; // first block's stamp plus all later durations
    std::atomic<int32_t> throttleBand{0};
    std::atomic<int32_t> throttleExtraMs{5};
};

CaptureState& TheCaptureState();
// The jump generation of the last frame the video callback saw, recording or not. A starter
// that jumps records from the next generation on (RunRange::firstGeneration).
uint64_t LastDeliveredGeneration();
// Called by ResetQueues.
void ResetCaptureState();

// Result 1 = the library presents the frame, 0 = it does not.
int32_t OnVideoFrame(int32_t width, int32_t height, int64_t reference, int64_t start, int64_t end,
                     const uint8_t* pixels);
// Result 1 normally; with no run active -1 while a fast forward runs, else 0.
int32_t OnAudioBlock(int32_t channels, int32_t rate, int32_t samples, int64_t time, const int16_t* data);
// The encoder's stop test: 1 = stop, 0 = go on. When the player has left the run's title, the
// frames still queued are encoded before it says stop.
int32_t checkStop();

// True when the player's title or domain is no longer the run's, or the playback position has
// reached the run's stop time (also true when no player core exists).
bool RunLeftItsRange();

// The throttle leaves the player alone while the encoder is at most this many frames behind.
constexpr int32_t kThrottleIdlePairs = 3;

// One step of the throttle that holds the player back while the queues fill: t is the number
// of frames the encoder is behind; band and extraMs are the throttle's state, updated in
// place. Returns the longest the player is held, in milliseconds.
int32_t ThrottleStep(int32_t t, int32_t& band, int32_t& extraMs);

// How far the pictures after a jump move back when the sound lost audioGap there and the
// pictures videoGap, frame being the length of a picture: the sound's gap, made a whole number
// of frames short of the pictures' own gap. The encoder shows each picture from the first
// output frame it covers, so a shift by part of a frame would show every later picture up to a
// frame late; on the frame grid the two streams differ by half a frame at most.
int64_t VideoShiftOnTheFrameGrid(int64_t videoGap, int64_t audioGap, int64_t frame);

// Video frames at least this far apart (plus their duration) count as a discontinuity.
constexpr int64_t kVideoJumpTicks = 10000;
constexpr int64_t kAudioJumpTicks = 320000;
// A video frame more than this past the oldest audio jump without a video jump of its own.
constexpr int64_t kJumpMatchWindowTicks = 10000000;
// With the preview off, frames are still presented for the first five seconds of a run.
constexpr int64_t kPreviewTicks = 50000000;

} // namespace kvc::engine

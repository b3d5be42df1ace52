#pragma once
// The two callbacks through which the graph hands every decoded picture and audio block to
// the application, before presenting it. Both run on the graph's decoding threads.
#include <cstdint>
#include <functional>

namespace kvc::playback {

// Called for every decoded picture, in presentation order.
// width, height: picture size in pixels.
// reference: clock time at which stream time 0 falls, so reference + start is the picture's
//   due time on the graph's clock (100-ns units). It changes only when the graph re-bases its
//   time line (run, resume from pause, a flushing jump, or after falling far behind the clock).
// start, end: stream times of the picture on one continuous time line (100-ns units); start
//   rises by the frame duration from picture to picture within a program, and jumps forward
//   where the disc itself has a gap (stills, missing material, flushing jumps).
// pixels: width * height * 3 / 2 bytes of planar 4:2:0 (Y, then U, then V, no padding), with
//   subtitles and menu highlights already composited. Valid only during the call.
// Answer: 1 = present the picture when it is due; 0 = wait until it is due, then drop it.
using VideoFrameCallback = std::function<int32_t(int32_t width, int32_t height, int64_t reference,
                                                 int64_t start, int64_t end, const uint8_t* pixels)>;

// Called for every decoded audio block after conversion to 48 kHz stereo 16-bit.
// channels: 2; rate: 48000; samples: sample frames per channel in the block;
// time: stream time of the block's first sample (100-ns units, same time line as video);
// data: channels * samples interleaved 16-bit samples, valid only during the call.
// Answer:
//   0 = play: the block is written to the audio sink when it is due;
//   1 = captured: not played, but still paced (the audio thread waits for its due time), so
//       audio stays in step with video while recording;
//  -1 = discard: not played and not waited for (fast forward: nothing to hear).
// Any other answer counts as 0.
using AudioBlockCallback = std::function<int32_t(int32_t channels, int32_t rate, int32_t samples,
                                                 int64_t time, const int16_t* data)>;

// Inside either callback: the jump generation of the picture or block being delivered. It rises
// with every flushing jump (a time or title search, a menu, a stop), so a caller that notes the
// generation before it asks for a jump can tell what was decoded after it. 0 outside a callback.
uint64_t DeliveringGeneration();

// Inside the video callback: the title time of the picture being delivered (100-ns units), as
// the disc's navigation data place it; -1 when it is not known (menus, or outside a callback).
int64_t DeliveringTitleTime();

// Inside the video callback: the title the picture being delivered was read in (1-based), 0 when
// it was read outside the title domain (a menu). The decoder hands pictures out while the reader
// reads further on, so this, not the player's current place, says whose they are.
// -1 when it is not known (outside a callback, or in the audio callback).
int32_t DeliveringTitle();

} // namespace kvc::playback

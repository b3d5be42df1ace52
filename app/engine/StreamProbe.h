#pragma once
// The stream probe: the first callback the encoder makes in a run. It puts the player's clock
// into record mode, waits until both queues hold data, picks the common starting point of
// video and audio (the encoder's time zero), discards what was captured before it and
// describes the stream to the encoder.
#include "EncoderApi.h"

#include <cstdint>

namespace kvc::engine {

// Returns num_frames, or -1 on failure (then the active run's stop request is raised).
int32_t fetchMediaInfo(encoder::MediaInfo& info);

// The description handed over when no data arrives at all.
void FillFallbackMediaInfo(encoder::MediaInfo& info);

} // namespace kvc::engine

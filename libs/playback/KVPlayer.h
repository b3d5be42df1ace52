#pragma once
// The playback library's entry points: open a DVD (disc device or mount point, VIDEO_TS folder
// or the folder holding it, ISO image), start and stop frame delivery, close. One graph is open
// at a time in the process.
#include "CaptureCallbacks.h"
#include "GraphInterfaces.h"

#include <functional>
#include <memory>
#include <string>

namespace kvc::playback {

// Opens the disc at path (UTF-8) and fills the ten interface slots in order. Returns non-zero
// when opened (every slot then holds a reference owned by the caller), zero when the path holds
// no playable DVD-Video (the reason is logged); an open graph is closed first.
int KVOpenMedia(const std::string& path, std::shared_ptr<IMediaControl>* mediaControl,
                std::shared_ptr<IMediaEvents>* mediaEvents, std::shared_ptr<IVideoWindow>* videoWindow,
                std::shared_ptr<IDvdControl>* dvdControl, std::shared_ptr<IDvdInfo>* dvdInfo,
                std::shared_ptr<IGraphStats>* graphStats, std::shared_ptr<IMediaFilter>* mediaFilter,
                std::shared_ptr<IBasicVideo>* basicVideo, std::shared_ptr<IBasicAudio>* basicAudio,
                std::shared_ptr<IMixerBitmap>* mixerBitmap);

// Why the last KVOpenMedia failed, in words for the user, when it is something they can act on
// (a CSS-encrypted disc with nothing to decrypt it); empty after a success or another failure.
std::string KVOpenFailureText();

// Stops and tears the open graph down; every thread of it has ended when this returns.
// Callers release the ten interfaces first; interfaces still held afterwards answer kWrongState.
void KVCloseMedia();

// Starts handing every decoded picture and audio block to the two callbacks (either may be
// empty). workBuffers: the caller's two 1 MiB work buffers; the library does not need them and
// leaves them untouched. Returns 1 when a graph is open, 0 otherwise.
int KVPlayMedia(VideoFrameCallback videoCallback, AudioBlockCallback audioCallback, void* workBuffers);

// Ends delivery: no callback runs after this returns.
void KVStopMedia();

// Where the library writes its log lines (level 0 information, 1 error); lines end with "\n".
// An empty function sends them nowhere.
void SetPlaybackLogger(std::function<void(int level, const char* line)> logger);

namespace testing {
// Test seam: while set, PlayTitle and PlayChapterInTitle answer kOperationInhibited as a disc
// with the title jump prohibited would.
void SetPlayTitleInhibited(bool inhibited);
} // namespace testing

} // namespace kvc::playback

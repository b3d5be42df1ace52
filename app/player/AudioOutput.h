#pragma once
// Where the core sends the disc's sound: the default audio device through Qt Multimedia, or a
// null sink that discards it when there is no device (the graph's clock paces either way).
#include "MediaSinks.h"

#include <memory>

namespace kvc::player {

// A Qt audio sink on the default output device, or the library's null sink when there is no
// device, no Qt application, or null audio was asked for.
std::shared_ptr<kvc::playback::IAudioSink> CreateAudioOutput();

// Forces the null sink (tests, the command line).
void SetNullAudio(bool on);

} // namespace kvc::player

#pragma once
// The disc-structure library's entry points. They work on one process-wide disc: a source stays
// open from DVD_DECODER_ConnectDVD until DVD_DECODER_DisconnectDVD, and a title's questions are
// answered for the title the last successful DVD_DECODER_PLayMovie made current. Each call is
// serialised with the others. Texts are UTF-8; a returned text stays valid until the next call.
#include "DiscStructure.h"

#include <cstdint>
#include <memory>

extern "C" {
// Non-zero when the source (device, mount point, VIDEO_TS folder, its parent, ISO image) opened.
int DVD_DECODER_ConnectDVD(const char* path);
void DVD_DECODER_DisconnectDVD();
void DVD_DECODER_GetTitleNumber2(int* titleCount);
// 1 when the title (1-based) is usable and became current.
int DVD_DECODER_PLayMovie(int titleNumber);
// Length in seconds of the title with this 0-based index.
void DVD_DECODER_GetTitleInfo(int titleIndex, double* seconds);
void DVD_DECODER_GetChapterNumber(int titleNumber, int* chapters);
// Chapter starts of the title (1-based) in seconds of title time: the first capacity of them go
// to starts. Returns how many the title has (0 when they cannot be read).
int DVD_DECODER_GetChapterStarts(int titleNumber, double* starts, int capacity);
// 0 = 4:3, 3 = 16:9.
uint8_t DVD_DECODER_GetAspect();
// Coded picture size of the current title; 0x0 when unknown.
void DVD_DECODER_GetPictureSize(int* width, int* height);
void DVD_DECODER_GetAngles(int* currentAngle, int* angleCount);
void DVD_DECODER_GetAudioTracks(int* audioTracks);
void DVD_DECODER_GetSubtitles(int* subtitles);
// -1 when audio stream 0..7 does not exist.
int8_t DVD_DECODER_GetAudioStreams(int stream);
const char* DVD_DECODER_GetAudioStream(int stream);
// -1 when subtitle stream 0..31 does not exist.
int8_t DVD_DECODER_GetStreams(int stream);
const char* DVD_DECODER_GetStream(int stream);
// The disc's volume identifier (empty for a plain folder of files).
const char* DVD_DECODER_GetVolumeLabel();
}

namespace kvc::discinfo {

// Where the process-wide disc sends its log lines; an empty function drops them.
void SetDecoderLogFunction(DiscLogFunction log);

// A DiscStructure that asks the process-wide disc through the entry points above.
std::unique_ptr<DiscStructure> CreateDecoderApiDisc();

} // namespace kvc::discinfo

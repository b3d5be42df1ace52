#pragma once
// The finishing library: turns the encoder's temporary files into the final ones (3GP/3G2 with
// AMR-NB sound, audio formats from an MP3, SWF) and makes the PSP thumbnail. Each call runs to
// the end on the calling thread; the progress callback is called as the work advances (percent
// 0..100) and a result of 1 from it cancels the call. A cancelled or failed call leaves no
// destination file behind.
#include <functional>

namespace kvc::finishing {

// percent, owner -> 1 = cancel, 0 = go on.
using ProgressCallback = int (*)(float percent, void* owner);

// Results of every call.
enum Result { Done = 0, Failed = 1, Cancelled = 2 };

// The final 3GP or 3G2 (by extension "3gp"/"3g2") from the encoder's temporary file: the video
// is copied, the sound becomes AMR-NB at the mode the audio bitrate names ("12.2", "7.95"...).
int Recreate3gp(const char* source, const char* destination, const char* extension, const char* videoCodec,
                const char* videoBitrateK, const char* audioCodec, const char* audioBitrate,
                ProgressCallback progress, void* owner);

// An audio file of the profile's format ("au", "amr", "m4a", "wav") from the temporary MP3,
// encoded with the profile's audio codec, rate ("128k"), sample rate and channel count ("2").
int ConvertAudioFile(const char* source, const char* destination, const char* format, const char* audioCodec,
                     const char* audioBitrateK, const char* sampleRate, const char* channels,
                     ProgressCallback progress, void* owner);

// The final SWF from the encoder's temporary SWF; streams a SWF cannot carry are refused, MP3
// sound is copied, other sound is encoded to MP3 at the audio rate.
int RemuxSWFFile(const char* source, const char* destination, const char* videoBitrateK,
                 const char* audioBitrateK, ProgressCallback progress, void* owner);

// A 160x120 JPEG picture of the video a few seconds in, as PSP players show beside a movie.
int CaptureTHM(const char* file, const char* thumbnail);

// Where the library's log lines go (none by default). Not thread-safe against running calls.
void SetFinishingLog(std::function<void(const char* line)> log);

} // namespace kvc::finishing

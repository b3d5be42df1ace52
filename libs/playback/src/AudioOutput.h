#pragma once
// The audio sink and its volume; the sink is opened on the first block played.
#include "MediaSinks.h"
#include "PlaybackTypes.h"

#include <memory>
#include <mutex>

namespace kvc::playback::detail {

class AudioOutput {
public:
    AudioOutput();

    Result SetSink(std::shared_ptr<IAudioSink> sink);
    Result PutVolume(int32_t hundredthsDb);
    Result GetVolume(int32_t& hundredthsDb);
    // Plays one block, opening the sink at rate and channels first when it is not open.
    void Write(const int16_t* samples, int32_t frames, int32_t rate, int32_t channels);
    // Drops what the sink has buffered (a jump, a stop).
    void Flush();

private:
    std::mutex m_mutex;
    std::shared_ptr<IAudioSink> m_sink; // guarded by m_mutex
    int32_t m_volume = 0;               // guarded by m_mutex
    bool m_sinkOpen = false;            // guarded by m_mutex
};

} // namespace kvc::playback::detail

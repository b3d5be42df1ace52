/*
 * Wraps one audio sink behind a mutex. A null sink stands in until SetSink is called, and the
 * stored volume is applied again whenever a sink is set or opened. Write opens the sink lazily
 * with the format of the first block.
 */
#include "AudioOutput.h"

namespace kvc::playback::detail {

AudioOutput::AudioOutput() : m_sink(std::make_shared<NullAudioSink>()) {}

Result AudioOutput::SetSink(std::shared_ptr<IAudioSink> sink) {
    std::lock_guard lock(m_mutex);
    // The old sink is closed before it is replaced, so the next Write opens the new one at that
    // block's format.
    if (m_sinkOpen) {
        m_sink->Close();
        m_sinkOpen = false;
    }
    m_sink = sink ? std::move(sink) : std::make_shared<NullAudioSink>();
    m_sink->SetVolume(m_volume);
    return kOk;
}

Result AudioOutput::PutVolume(int32_t hundredthsDb) {
    // The volume is in hundredths of a decibel, from -10000 up to 0; other values are refused
    // before the lock is taken.
    if (hundredthsDb < -10000 || hundredthsDb > 0) {
        return kInvalidArg;
    }
    std::lock_guard lock(m_mutex);
    m_volume = hundredthsDb;
    m_sink->SetVolume(hundredthsDb);
    return kOk;
}

Result AudioOutput::GetVolume(int32_t& hundredthsDb) {
    std::lock_guard lock(m_mutex);
    hundredthsDb = m_volume;
    return kOk;
}

void AudioOutput::Write(const int16_t* samples, int32_t frames, int32_t rate, int32_t channels) {
    std::lock_guard lock(m_mutex);
    if (!m_sinkOpen) {
        m_sink->Open(rate, channels);
        m_sink->SetVolume(m_volume);
        m_sinkOpen = true;
    }
    m_sink->Write(samples, frames);
}

void AudioOutput::Flush() {
    std::lock_guard lock(m_mutex);
    if (m_sinkOpen) {
        m_sink->Flush();
    }
}

} // namespace kvc::playback::detail

/*
 * Runs the audio half of playback on two threads. The decoder loop pops audio packets and cuts
 * them into frames with a parser, except for LPCM. It decodes and resamples each frame to 48 kHz
 * stereo 16-bit, places it on a time line through AudioBlockTimes, and delivers it to the callback
 * and the present ring. The presenter loop waits on the presentation clock and writes each due
 * block to AudioOutput. Each stage compares the item's generation with m_run.gen, so work from
 * before a jump is dropped.
 */
#include "AudioPipeline.h"

#include "PlaybackLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cstdlib>

namespace kvc::playback::detail {

namespace {
// Audio is handed to the callback as it is decoded, so the slots set how far it runs ahead of
// the pictures; a few blocks keep both close when a recording starts.
constexpr int kAudioSlots = 4;
constexpr size_t kAudioPresentRing = 64; // the ring's first size; it grows if it must
} // namespace

AudioPipeline::AudioPipeline(RunState& run, PacketQueues& packets, PresentationClock& clock,
                             EventQueue& events, AudioOutput& output, GraphCounters& counters)
    : PipelineStage(run, kAudioPresentRing), m_packets(packets), m_clock(clock), m_events(events),
      m_output(output), m_counters(counters) {}

// CloseDecoder frees only what is still allocated, so it may run here after Join has already run
// it.
AudioPipeline::~AudioPipeline() {
    CloseDecoder();
}

void AudioPipeline::Start() {
    StartThreads(
        kAudioSlots, [this] { DecodeLoop(); }, [this] { PresentLoop(); });
}

void AudioPipeline::Join() {
    JoinThreads();
    // Runs only after both threads have ended, because the decoder objects belong to the decoder
    // thread.
    CloseDecoder();
}

// ---------------------------------------------------------------------------------- decoder

bool AudioPipeline::OpenDecoder(AudioCodec codec) {
    // A codec not listed returns false with m_codec left at None, so the next packet of that codec
    // tries to open a decoder again.
    AVCodecID id = AV_CODEC_ID_NONE;
    switch (codec) {
    case AudioCodec::Ac3:
        id = AV_CODEC_ID_AC3;
        break;
    case AudioCodec::Dts:
        id = AV_CODEC_ID_DTS;
        break;
    case AudioCodec::Lpcm:
        id = AV_CODEC_ID_PCM_DVD;
        break;
    case AudioCodec::Mpeg:
        id = AV_CODEC_ID_MP2;
        break;
    default:
        return false;
    }
    const AVCodec* decoder = avcodec_find_decoder(id);
    m_ctx = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    // On failure the context is freed (a null context is allowed there) and a format-not-supported
    // warning is posted; m_codec stays None.
    if (m_ctx == nullptr || avcodec_open2(m_ctx, decoder, nullptr) < 0) {
        Log(1, "Audio decoder %d is not available.\n", static_cast<int>(id));
        avcodec_free_context(&m_ctx);
        m_events.Post(NavEvent{NavEventCode::kWarning, kDvdWarningFormatNotSupported, 0});
        return false;
    }
    // LPCM packets are fed whole to the decoder; the other codecs go through a parser that cuts
    // the byte stream into codec frames.
    if (codec != AudioCodec::Lpcm) {
        m_parser = av_parser_init(id);
    }
    // CloseDecoder frees the packet and the frame, so after each close they are allocated again
    // here.
    if (m_pkt == nullptr) {
        m_pkt = av_packet_alloc();
    }
    if (m_frame == nullptr) {
        m_frame = av_frame_alloc();
    }
    m_codec = codec;
    return m_pkt != nullptr && m_frame != nullptr;
}

void AudioPipeline::CloseDecoder() {
    avcodec_free_context(&m_ctx);
    if (m_parser != nullptr) {
        av_parser_close(m_parser);
        m_parser = nullptr;
    }
    av_packet_free(&m_pkt);
    av_frame_free(&m_frame);
    swr_free(&m_swr);
    // The cached resampler parameters are reset so they match no incoming frame.
    m_swrRate = m_swrChannels = 0;
    m_swrFormat = -1;
    m_swrLayout = 0;
    m_codec = AudioCodec::None;
}

void AudioPipeline::DecodeLoop() {
    NameThread("kvc-audio-dec");
    // Starting from generation 0 and codec None, the first current packet normally opens a fresh
    // decoder.
    m_gen = 0;
    // A null from PopAudio ends the loop; every popped item is released, whatever its generation.
    while (PacketItem* item = m_packets.PopAudio()) {
        // Packets from an older generation are released without being decoded.
        if (item->gen == m_run.gen) {
            if (item->gen != m_gen || item->codec != m_codec) {
                // A jump or another stream: start the decoder afresh.
                CloseDecoder();
                m_gen = item->gen;
                m_times.Reset();
                OpenDecoder(item->codec);
            }
            // m_ctx is null when OpenDecoder failed; such packets are only released.
            if (m_ctx != nullptr) {
                DecodeData(*item);
            }
        }
        m_packets.Release(item);
    }
}

void AudioPipeline::DecodeData(const PacketItem& item) {
    const uint8_t* data = item.data.data();
    int size = static_cast<int>(item.size);
    const int64_t pts = item.pts == kNoPts ? AV_NOPTS_VALUE : item.pts;
    // Without a parser, the whole packet is one decoder packet carrying the item's stamp. A send
    // error is counted, and frames already buffered are still drained.
    if (m_parser == nullptr) {
        m_pkt->data = const_cast<uint8_t*>(data);
        m_pkt->size = size;
        m_pkt->pts = pts;
        if (avcodec_send_packet(m_ctx, m_pkt) < 0) {
            m_counters.decodeErrors++;
        }
        ReceiveFrames(item.gen);
        return;
    }
    // Only the first slice of the packet carries the item's stamp. Later slices pass
    // AV_NOPTS_VALUE, and each output frame takes the stamp the parser attaches to it.
    int64_t nextPts = pts;
    while (size > 0) {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used =
            av_parser_parse2(m_parser, m_ctx, &out, &outSize, data, size, nextPts, AV_NOPTS_VALUE, 0);
        // A parse error drops the rest of this packet.
        if (used < 0) {
            m_counters.decodeErrors++;
            return;
        }
        data += used;
        size -= used;
        nextPts = AV_NOPTS_VALUE;
        // An outSize of 0 means the parser needs more bytes; the frame is completed by a later
        // slice or a later packet.
        if (outSize > 0) {
            m_pkt->data = out;
            m_pkt->size = outSize;
            m_pkt->pts = m_parser->pts;
            if (avcodec_send_packet(m_ctx, m_pkt) < 0) {
                m_counters.decodeErrors++;
            }
            ReceiveFrames(item.gen);
        }
    }
}

void AudioPipeline::ReceiveFrames(uint64_t gen) {
    // Drains every frame the decoder has ready. Each frame is unreferenced on every path, so
    // m_frame can be reused on the next pass.
    while (avcodec_receive_frame(m_ctx, m_frame) == 0) {
        AVFrame* f = m_frame;
        const int channels = f->ch_layout.nb_channels;
        // A layout not given as a native mask is recorded as 0 and replaced by the default layout
        // for its channel count.
        const uint64_t layout = f->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? f->ch_layout.u.mask : 0;
        // Frames with no channels, no rate or no samples are dropped.
        if (channels <= 0 || f->sample_rate <= 0 || f->nb_samples <= 0) {
            av_frame_unref(f);
            continue;
        }
        // The resampler is rebuilt whenever the rate, channel count, sample format or layout
        // changes; for example, a stream going from 6 channels to 2 gets a new one.
        if (m_swr == nullptr || m_swrRate != f->sample_rate || m_swrChannels != channels ||
            m_swrFormat != f->format || m_swrLayout != layout) {
            swr_free(&m_swr);
            AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
            AVChannelLayout inLayout{};
            if (layout != 0) {
                av_channel_layout_from_mask(&inLayout, layout);
            } else {
                av_channel_layout_default(&inLayout, channels);
            }
            if (swr_alloc_set_opts2(&m_swr, &outLayout, AV_SAMPLE_FMT_S16, kAudioOutRate, &inLayout,
                                    static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0 ||
                swr_init(m_swr) < 0) {
                swr_free(&m_swr);
                av_channel_layout_uninit(&inLayout);
                m_counters.decodeErrors++;
                av_frame_unref(f);
                continue;
            }
            av_channel_layout_uninit(&inLayout);
            m_swrRate = f->sample_rate;
            m_swrChannels = channels;
            m_swrFormat = f->format;
            m_swrLayout = layout;
        }
        // swr_get_out_samples bounds what one convert can produce, including samples still held
        // from earlier input; m_out only ever grows.
        const int maxOut = swr_get_out_samples(m_swr, f->nb_samples);
        if (maxOut <= 0) {
            av_frame_unref(f);
            continue;
        }
        if (m_out.size() < size_t(maxOut) * kAudioOutChannels) {
            m_out.resize(size_t(maxOut) * kAudioOutChannels);
        }
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(m_out.data())};
        const int n = swr_convert(m_swr, outPlanes, maxOut, const_cast<const uint8_t**>(f->extended_data),
                                  f->nb_samples);
        // The stamp is read before the unref clears the frame, and it is converted to 100-ns
        // units.
        const int64_t stamp = f->pts == AV_NOPTS_VALUE ? kNoPts : To100ns(f->pts);
        av_frame_unref(f);
        if (n <= 0) {
            continue;
        }
        // The duration is in 100-ns units: 1536 frames at 48000 Hz give 1536*10000000/48000 =
        // 320000.
        const int64_t time = m_times.Place(stamp, int64_t(n) * 10000000 / kAudioOutRate);
        // Blocks decoded before the first stamp after a Reset have no time and are dropped.
        if (time == kNoPts) {
            continue;
        }
        Deliver(m_out.data(), n, time, gen);
    }
}

void AudioPipeline::Deliver(const int16_t* samples, int frames, int64_t time, uint64_t gen) {
    if (gen != m_run.gen) {
        return; // decoded before a jump
    }
    int32_t answer = 0;
    {
        // The callback runs under m_callbackMutex; when no callback is set, answer stays 0 and the
        // block is still queued to be played.
        std::lock_guard lock(m_callbackMutex);
        if (m_callback) {
            const DeliveringScope delivering(gen);
            answer = m_callback(kAudioOutChannels, kAudioOutRate, frames, time, samples);
            m_counters.audioDelivered++;
        }
    }
    if (answer == -1) {
        return; // not to be heard and not to be waited for
    }
    // The first block delivered after a rebase request sets the presentation clock to this block's
    // time.
    if (m_clock.TakeRebase()) {
        m_clock.RebaseTo(time);
    }
    // A null slot means the block is not queued and will not be played.
    AudioSlot* slot = m_present.Acquire(gen);
    if (slot == nullptr) {
        return;
    }
    // The samples are copied because the next convert overwrites m_out.
    slot->samples.assign(samples, samples + size_t(frames) * kAudioOutChannels);
    slot->frames = frames;
    slot->time = time;
    slot->answer = answer;
    slot->gen = gen;
    m_present.PushIfCurrent(slot, gen);
}

// -------------------------------------------------------------------------------- presenter

void AudioPipeline::PresentLoop() {
    NameThread("kvc-audio-out");
    while (AudioSlot* slot = m_present.Next()) {
        const uint64_t gen = slot->gen;
        // A block is written only while its generation is current and the clock wait reports it
        // due. An answer of 1 still waits its turn but is not heard.
        if (gen == m_run.gen && m_clock.WaitUntilDue(slot->time, m_wake, gen, false) && slot->answer != 1) {
            m_output.Write(slot->samples.data(), slot->frames, kAudioOutRate, kAudioOutChannels);
            m_counters.audioPlayed++;
        }
        // Every slot goes back to the ring, whether it was played or not.
        m_present.Release(slot);
    }
}

} // namespace kvc::playback::detail

/*
 * Runs one audio output path: Open fixes the output rate, sample format, layout and frame size and
 * builds the resampler and FIFO; Push resamples input into the FIFO and encodes every whole frame
 * it holds; Finish flushes the resampler, encodes the remainder and drains the encoder. Time
 * stamps are output sample counts kept in nextPts_. Calls go Open, DescribeStream, any number of
 * Push, then Finish. The AMR path bypasses the FFmpeg codec context, so codec_ stays empty there.
 */
#include "AudioStage.h"

#include <cstdlib>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace kvc::encoder {

// The frame and packet are allocated once and reused for every encode; a failed allocation is only
// reported by Open.
AudioStage::AudioStage() : frame_(av_frame_alloc()), packet_(av_packet_alloc()) {}

// outLayout_ is a plain struct whose channel map must be released by hand.
AudioStage::~AudioStage() {
    av_channel_layout_uninit(&outLayout_);
}

namespace {
// A null list means the encoder accepts any rate, so the wanted one is kept. The list ends at 0,
// and ties keep the earlier entry: {44100, 48000, 32000} with 22050 wanted gives 32000.
int NearestRate(const int* rates, int wanted) {
    if (!rates)
        return wanted;
    int best = rates[0];
    for (const int* r = rates; *r; ++r)
        if (std::abs(*r - wanted) < std::abs(best - wanted))
            best = *r;
    return best;
}
} // namespace

bool AudioStage::Open(const AudioTarget& target, int inRate, const AVChannelLayout& inLayout,
                      AVSampleFormat inFormat, std::string& error) {
    inRate_ = inRate;
    bitRate_ = target.bitRate;
    // Released before it is rebuilt so a second Open does not leak the previous layout.
    av_channel_layout_uninit(&outLayout_);
    if (target.encoderName == "amr_nb") {
        amr_ = std::make_unique<AmrNbEncoder>();
        static const int kModeRates[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
        // A valid amrMode picks that mode's exact rate, which AmrNbEncoder::Open maps back to the
        // same mode; otherwise bitRate chooses the highest mode not above it.
        int64_t rate =
            target.amrMode >= 0 && target.amrMode < 8 ? kModeRates[target.amrMode] : target.bitRate;
        if (!amr_->Open(rate)) {
            error = "the AMR-NB encoder could not be created";
            return false;
        }
        // Reports the chosen mode's rate rather than the requested one.
        bitRate_ = amr_->ModeBitRate();
        outRate_ = AmrNbEncoder::kSampleRate;
        outFormat_ = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&outLayout_, 1);
        frameSamples_ = AmrNbEncoder::kFrameSamples;
        padLastFrame_ = true;
    } else {
        const AVCodec* codec = avcodec_find_encoder_by_name(target.encoderName.c_str());
        if (!codec) {
            error = "no audio encoder named \"" + target.encoderName + "\"";
            return false;
        }
        codec_.reset(avcodec_alloc_context3(codec));
        if (!codec_) {
            error = "out of memory";
            return false;
        }
        outRate_ = NearestRate(codec->supported_samplerates, target.sampleRate);
        // The encoder's first format is the default; the preferred name replaces it only when the
        // encoder lists it.
        outFormat_ = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        AVSampleFormat preferred = av_get_sample_fmt(target.sampleFormat.c_str());
        for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == preferred)
                outFormat_ = preferred;
        int channels = target.channels;
        if (codec->ch_layouts) {
            // Use the wanted count when the encoder offers it, else the first layout it offers.
            bool offered = false;
            // The layout list ends at an entry with zero channels. Example: 6 wanted, encoder
            // offers only 1 and 2 channels, so the count becomes the first offered, 1.
            for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l)
                offered = offered || l->nb_channels == channels;
            if (!offered)
                channels = codec->ch_layouts[0].nb_channels;
        }
        av_channel_layout_default(&outLayout_, channels);
        codec_->sample_rate = outRate_;
        codec_->sample_fmt = outFormat_;
        av_channel_layout_copy(&codec_->ch_layout, &outLayout_);
        codec_->bit_rate = target.bitRate;
        // Quality mode scales vbrQuality by FF_QP2LAMBDA into global_quality; bit_rate is still
        // set alongside it.
        if (target.vbrQuality >= 0) {
            codec_->flags |= AV_CODEC_FLAG_QSCALE;
            codec_->global_quality = FF_QP2LAMBDA * target.vbrQuality;
        }
        // A 1/outRate time base makes pts count samples, matching nextPts_.
        codec_->time_base = AVRational{1, outRate_};
        if (target.globalHeader)
            codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int rc = avcodec_open2(codec_.get(), codec, nullptr);
        if (rc < 0) {
            error = "audio encoder " + target.encoderName + " refused the settings (" +
                    std::to_string(outRate_) + " Hz, " + std::to_string(channels) + " channels, " +
                    std::to_string(target.bitRate) + " bit/s): " + ff::ErrorText(rc);
            return false;
        }
        bool variable = codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
        // A fixed frame size is used as given; an encoder with no fixed size or a variable one is
        // fed chunks of 1152 samples.
        frameSamples_ = (codec_->frame_size > 0 && !variable) ? codec_->frame_size : 1152;
        // Padding is needed only when the encoder demands whole frames and does not accept a short
        // last one.
        padLastFrame_ =
            codec_->frame_size > 0 && !variable && !(codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
        // The rate the encoder settled on is preferred over the requested one when it reports one.
        if (codec_->bit_rate > 0)
            bitRate_ = codec_->bit_rate;
    }

    SwrContext* swr = nullptr;
    AVChannelLayout in{};
    av_channel_layout_copy(&in, &inLayout);
    int rc = swr_alloc_set_opts2(&swr, &outLayout_, outFormat_, outRate_, &in, inFormat, inRate, 0, nullptr);
    av_channel_layout_uninit(&in);
    swr_.reset(swr);
    // rc holds whichever of allocation or initialisation failed, so the error text names that
    // failure.
    if (rc < 0 || (rc = swr_init(swr_.get())) < 0) {
        error = "the resampler could not be set up: " + ff::ErrorText(rc);
        return false;
    }
    // Room for four frames to start with; av_audio_fifo_write grows the buffer when more is
    // written.
    fifo_.reset(av_audio_fifo_alloc(outFormat_, outLayout_.nb_channels, frameSamples_ * 4));
    // Also catches a frame or packet allocation that failed in the constructor.
    if (!fifo_ || !frame_ || !packet_) {
        error = "out of memory";
        return false;
    }
    return true;
}

// The AMR path fills the codec parameters by hand because it has no codec context; the other path
// copies from the context, so Open must have succeeded first.
bool AudioStage::DescribeStream(AVStream* stream, std::string& error) const {
    stream->time_base = AVRational{1, outRate_};
    if (amr_) {
        AVCodecParameters* par = stream->codecpar;
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = AV_CODEC_ID_AMR_NB;
        par->sample_rate = outRate_;
        par->format = AV_SAMPLE_FMT_S16;
        av_channel_layout_uninit(&par->ch_layout);
        av_channel_layout_default(&par->ch_layout, 1);
        par->bit_rate = bitRate_;
        par->frame_size = AmrNbEncoder::kFrameSamples;
        return true;
    }
    int rc = avcodec_parameters_from_context(stream->codecpar, codec_.get());
    if (rc < 0) {
        error = "audio stream parameters: " + ff::ErrorText(rc);
        return false;
    }
    return true;
}

bool AudioStage::Push(const uint8_t* const* data, int samples, const PacketSink& sink, std::string& error) {
    // The estimate covers the new input plus what the resampler already buffers; 16 extra samples
    // give slack. A negative estimate falls back to eight times the input.
    int room = static_cast<int>(swr_get_out_samples(swr_.get(), samples));
    if (room < 0)
        room = samples * 8;
    uint8_t** out = nullptr;
    int lines = 0;
    if (av_samples_alloc_array_and_samples(&out, &lines, outLayout_.nb_channels, room + 16, outFormat_, 0) <
        0) {
        error = "out of memory";
        return false;
    }
    // Fewer samples than the room may come out; what the resampler keeps waits for the next Push
    // or Finish.
    int got = swr_convert(swr_.get(), out, room + 16, const_cast<const uint8_t**>(data), samples);
    bool ok = got >= 0;
    if (!ok)
        error = "resampling failed: " + ff::ErrorText(got);
    else if (got > 0 && av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(out), got) < got) {
        error = "out of memory";
        ok = false;
    }
    // The temporary planes are freed on every path before anything is encoded.
    av_freep(&out[0]);
    av_freep(&out);
    // Not final, so a partial frame stays in the FIFO until more input or Finish.
    return ok && EncodeFifo(false, sink, error);
}

// Example with frames of 1024 and 2500 samples buffered, final: frames of 1024, 1024, then 452;
// with padLastFrame_ the last becomes 1024 with 572 silent samples, otherwise it stays 452.
bool AudioStage::EncodeFifo(bool final, const PacketSink& sink, std::string& error) {
    while (av_audio_fifo_size(fifo_.get()) >= frameSamples_ ||
           (final && av_audio_fifo_size(fifo_.get()) > 0)) {
        int available = av_audio_fifo_size(fifo_.get());
        int take = std::min(available, frameSamples_);
        int size = (take < frameSamples_ && padLastFrame_) ? frameSamples_ : take;
        av_frame_unref(frame_.get());
        frame_->nb_samples = size;
        frame_->format = outFormat_;
        frame_->sample_rate = outRate_;
        av_channel_layout_copy(&frame_->ch_layout, &outLayout_);
        if (av_frame_get_buffer(frame_.get(), 0) < 0) {
            error = "out of memory";
            return false;
        }
        // Silence fills the tail first; the FIFO read then fills only the first take samples.
        if (size > take)
            av_samples_set_silence(frame_->extended_data, take, size - take, outLayout_.nb_channels,
                                   outFormat_);
        if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->extended_data), take) < take) {
            error = "audio buffer read failed";
            return false;
        }
        // pts advances by the padded size, so padding counts in SamplesEncoded.
        frame_->pts = nextPts_;
        nextPts_ += size;
        if (amr_) {
            // Padding on the AMR path ensures data[0] always holds a full 160 mono 16-bit samples.
            std::vector<uint8_t> bytes = amr_->EncodeFrame(reinterpret_cast<const int16_t*>(frame_->data[0]));
            if (bytes.empty()) {
                error = "the AMR-NB encoder failed";
                return false;
            }
            av_packet_unref(packet_.get());
            if (av_new_packet(packet_.get(), static_cast<int>(bytes.size())) < 0) {
                error = "out of memory";
                return false;
            }
            std::copy(bytes.begin(), bytes.end(), packet_->data);
            packet_->pts = packet_->dts = frame_->pts;
            packet_->duration = size;
            if (!sink(packet_.get())) {
                error = "writing an audio packet failed";
                return false;
            }
        } else if (!SendFrame(frame_.get(), sink, error)) {
            return false;
        }
    }
    return true;
}

// A null frame puts the encoder into draining; packets are then received until EAGAIN (more input
// needed) or EOF (fully drained), and each is released after the sink sees it.
bool AudioStage::SendFrame(AVFrame* frame, const PacketSink& sink, std::string& error) {
    int rc = avcodec_send_frame(codec_.get(), frame);
    if (rc < 0) {
        error = "audio encoding failed: " + ff::ErrorText(rc);
        return false;
    }
    for (;;) {
        rc = avcodec_receive_packet(codec_.get(), packet_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0) {
            error = "audio encoding failed: " + ff::ErrorText(rc);
            return false;
        }
        bool written = sink(packet_.get());
        av_packet_unref(packet_.get());
        if (!written) {
            error = "writing an audio packet failed";
            return false;
        }
    }
}

// The order matters: the resampler is flushed into the FIFO, the FIFO is emptied into the encoder,
// and only then is the encoder drained.
bool AudioStage::Finish(const PacketSink& sink, std::string& error) {
    // Push out what the resampler still holds.
    if (swr_) {
        int room = static_cast<int>(swr_get_out_samples(swr_.get(), 0));
        if (room > 0) {
            // Null input with zero samples makes swr_convert return the samples it still buffers.
            if (!Push(nullptr, 0, sink, error))
                return false;
        }
    }
    if (!EncodeFifo(true, sink, error))
        return false;
    // AMR frames come out whole from each call, so there is no encoder to drain.
    if (amr_)
        return true;
    return SendFrame(nullptr, sink, error);
}

} // namespace kvc::encoder

#pragma once
// One audio output path: resamples whatever PCM it is given to the target rate, channel count
// and sample format, cuts it into the encoder's frame size and encodes it, through an FFmpeg
// encoder or, for "amr_nb", through libopencore-amrnb. Used by the encoder and the finishing
// library alike.
#include "AmrNbEncoder.h"
#include "FfmpegHandles.h"

#include <functional>
#include <memory>
#include <string>

namespace kvc::encoder {

struct AudioTarget {
    std::string encoderName; // FFmpeg encoder name, or "amr_nb" for libopencore-amrnb
    int sampleRate = 44100;
    int channels = 2;
    int64_t bitRate = 128000;  // bits per second; ignored by PCM encoders
    bool globalHeader = false; // the container wants codec headers out of band
    std::string sampleFormat;  // preferred sample format name; empty = the encoder's first
    int vbrQuality = -1;       // 0..9: variable-rate quality instead of a constant rate
    int amrMode = -1;          // 0..7: AMR-NB mode (overrides bitRate for amr_nb)
};

// Receives each encoded packet with time stamps in 1/sampleRate units; false = stop (write error).
using PacketSink = std::function<bool(AVPacket* packet)>;

class AudioStage {
public:
    AudioStage();
    ~AudioStage();
    AudioStage(const AudioStage&) = delete;
    AudioStage& operator=(const AudioStage&) = delete;

    // Opens the encoder and the resampler for input of the given layout. On failure returns
    // false with the reason in error.
    bool Open(const AudioTarget& target, int inRate, const AVChannelLayout& inLayout, AVSampleFormat inFormat,
              std::string& error);
    // Describes the encoded stream (codec parameters and time base) on an output stream.
    bool DescribeStream(AVStream* stream, std::string& error) const;
    // Feeds input samples (planes as the input format needs; interleaved formats use data[0]).
    bool Push(const uint8_t* const* data, int samples, const PacketSink& sink, std::string& error);
    // Encodes what is left (the last frame padded with silence where the codec needs whole
    // frames) and drains the encoder.
    bool Finish(const PacketSink& sink, std::string& error);

    int SampleRate() const { return outRate_; }
    // Samples of silence the encoder puts before the first input sample (codec priming).
    int EncoderDelay() const { return codec_ ? codec_->initial_padding : 0; }
    int64_t SamplesEncoded() const { return nextPts_; }

private:
    bool EncodeFifo(bool final, const PacketSink& sink, std::string& error);
    bool SendFrame(AVFrame* frame, const PacketSink& sink, std::string& error);

    ff::CodecContext codec_;
    ff::Swr swr_;
    ff::AudioFifo fifo_;
    ff::Frame frame_;
    ff::Packet packet_;
    std::unique_ptr<AmrNbEncoder> amr_;
    AVSampleFormat outFormat_ = AV_SAMPLE_FMT_S16;
    AVChannelLayout outLayout_{};
    int outRate_ = 0;
    int inRate_ = 0;
    int frameSamples_ = 1024;
    bool padLastFrame_ = true;
    int64_t bitRate_ = 0;
    int64_t nextPts_ = 0;
};

} // namespace kvc::encoder

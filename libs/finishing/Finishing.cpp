/*
 * Rewrites a finished media file into another container. For 3gp/3g2 and swf it copies the video
 * stream when its codec is allowed and copies or re-encodes the audio; for audio conversions it
 * re-encodes the audio only. Each public entry builds its choices and an audio target planned by
 * the encoder's rules, then runs a Rewrap. Rewrap opens the source, sets up output streams, copies
 * or decodes packets while reporting progress, flushes the audio stage, writes a .part file and
 * renames it. Log lines go through one process-wide callback guarded by a mutex.
 */
#include "Finishing.h"

#include "FinishingLog.h"

#include "AudioStage.h"
#include "EncodePlan.h"
#include "EncoderVocabulary.h"
#include "FfmpegHandles.h"
#include "LogLine.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

namespace kvc::finishing {
namespace {

std::mutex g_logLock; // guards g_log
// Empty until SetFinishingLog sets it; Log drops its lines until then.
std::function<void(const char*)> g_log;

} // namespace

// The lock is held while formatting and while the callback runs, so lines from different threads
// never interleave; the callback must not itself call Log or SetFinishingLog.
void detail::Log(const char* format, ...) {
    std::lock_guard<std::mutex> lock(g_logLock);
    if (!g_log)
        return;
    va_list args;
    va_start(args, format);
    const std::string line = encoder::FormatLogLine(format, args);
    va_end(args);
    g_log(line.c_str());
}

namespace {
using detail::Log;
namespace ff = encoder::ff;

// Null arguments read as empty text.
std::string Text(const char* s) {
    return s ? s : "";
}

// What to do with the source's audio.
struct AudioChoice {
    bool copyIfCodec = false; // copy when the source codec already is `copyCodec`
    AVCodecID copyCodec = AV_CODEC_ID_NONE;
    encoder::AudioTarget target; // otherwise encode to this
};

// What to do with the source's video.
struct VideoChoice {
    bool keep = false;              // copy the video stream
    std::vector<AVCodecID> allowed; // empty = any codec
};

// Reports progress at most once per whole percent and turns a 1 from the callback into a cancel.
class Progress {
public:
    Progress(ProgressCallback cb, void* owner) : cb_(cb), owner_(owner) {}
    bool Report(double percent) {
        percent = std::clamp(percent, 0.0, 100.0);
        // After reporting 12.0, a report of 12.7 is swallowed and 13.0 goes out. A report of 100
        // goes out even right after 99.5, but a second 100 does not. The starting -1 lets the
        // first 0 through.
        if (!cb_ || (percent < last_ + 1.0 && percent < 100.0) || percent == last_)
            return true;
        last_ = percent;
        // Any callback value other than 1 means go on.
        return cb_(static_cast<float>(percent), owner_) != 1;
    }

private:
    ProgressCallback cb_;
    void* owner_;
    double last_ = -1.0;
};

// Copies or re-encodes streams of `source` into `destination` written with `muxer`. The result
// is written under a temporary name and renamed at the end; nothing is left on failure.
class Rewrap {
public:
    Rewrap(std::string source, std::string destination, std::string muxer, VideoChoice video,
           AudioChoice audio, Progress progress)
        : source_(std::move(source)), destination_(std::move(destination)), muxer_(std::move(muxer)),
          video_(std::move(video)), audio_(std::move(audio)), progress_(progress), packet_(av_packet_alloc()),
          frame_(av_frame_alloc()) {}

    int Run() {
        int result = Work();
        out_.reset();
        // temp_ is set only just before the output file is opened, so a failure before that has
        // nothing to remove.
        if (result != Done && !temp_.empty())
            std::remove(temp_.c_str());
        return result;
    }

private:
    int Fail(const std::string& why) {
        Log("Finishing: %s -> %s failed: %s\n", source_.c_str(), destination_.c_str(), why.c_str());
        return Failed;
    }

    // Returns Done, Failed or Cancelled, and leaves cleanup after an early return to Run.
    int Work() {
        AVFormatContext* raw = nullptr;
        int rc = avformat_open_input(&raw, source_.c_str(), nullptr, nullptr);
        if (rc < 0)
            return Fail("cannot open the source: " + ff::ErrorText(rc));
        in_.reset(raw);
        if ((rc = avformat_find_stream_info(in_.get(), nullptr)) < 0)
            return Fail("cannot read the source: " + ff::ErrorText(rc));
        raw = nullptr;
        // The writer is chosen by its name alone; no file name takes part in the choice.
        if (avformat_alloc_output_context2(&raw, nullptr, muxer_.c_str(), nullptr) < 0 || !raw)
            return Fail("no container writer named " + muxer_);
        out_.reset(raw);

        // A negative index means the source has no such stream; a missing stream is not an error
        // as long as some stream gets written.
        int vi = av_find_best_stream(in_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        int ai = av_find_best_stream(in_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        // Video is only ever copied; with keep false, as for audio conversions, the video stream
        // is left out.
        if (video_.keep && vi >= 0 && !SetUpVideo(in_->streams[vi]))
            return Failed;
        if (ai >= 0 && !SetUpAudio(in_->streams[ai]))
            return Failed;
        if (!videoOut_ && !audioOut_)
            return Fail("the source has no stream to write");
        av_dict_copy(&out_->metadata, in_->metadata, 0);

        // Writing under .part keeps any earlier file at destination_ in place until the new one is
        // complete.
        temp_ = destination_ + ".part";
        if ((rc = avio_open(&out_->pb, temp_.c_str(), AVIO_FLAG_WRITE)) < 0)
            return Fail("cannot create " + temp_ + ": " + ff::ErrorText(rc));
        if ((rc = avformat_write_header(out_.get(), nullptr)) < 0)
            return Fail("the container " + muxer_ + " refused the streams: " + ff::ErrorText(rc));

        // The source's length in seconds, or 0 when unknown; progress is then reported only at 0
        // and at 100.
        const double total = in_->duration > 0 ? in_->duration / double(AV_TIME_BASE) : 0.0;
        if (!progress_.Report(0))
            return Cancelled;
        while ((rc = av_read_frame(in_.get(), packet_.get())) >= 0) {
            AVStream* s = in_->streams[packet_->stream_index];
            // The time stamp is read here, before the packet is unreferenced, because progress is
            // worked out after that.
            int64_t ts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
            bool ok = true;
            // Packets of any other stream are dropped.
            if (videoIn_ && s == videoIn_)
                ok = CopyPacket(packet_.get(), videoIn_, videoOut_);
            else if (audioIn_ && s == audioIn_)
                ok = decoder_ ? DecodeAudio(packet_.get()) : CopyPacket(packet_.get(), audioIn_, audioOut_);
            av_packet_unref(packet_.get());
            if (!ok)
                return Failed;
            if (total > 0 && ts != AV_NOPTS_VALUE) {
                // This is the position from the source's start. A 45 s time stamp with a 1.5 s
                // start and a 90 s length gives 43.5 / 90, which reports 48.3 percent.
                double at =
                    ts * av_q2d(s->time_base) - std::max<int64_t>(0, in_->start_time) / double(AV_TIME_BASE);
                if (!progress_.Report(100.0 * at / total))
                    return Cancelled;
            }
        }
        // A complete read ends with AVERROR_EOF; any other negative code is a read failure.
        if (rc != AVERROR_EOF)
            return Fail("reading the source failed: " + ff::ErrorText(rc));
        // A null packet drains the decoder, and then the stage gets the same writer for whatever
        // it still holds.
        if (decoder_) {
            if (!DecodeAudio(nullptr))
                return Failed;
            std::string error;
            if (!stage_.Finish([&](AVPacket* p) { return WriteEncoded(p); }, error))
                return Fail(error);
        }
        if ((rc = av_write_trailer(out_.get())) < 0)
            return Fail("finishing the file failed: " + ff::ErrorText(rc));
        // Closing before the rename makes a failed close, such as one on a full disk, fail the run
        // while the .part file can still be removed.
        if ((rc = avio_closep(&out_->pb)) < 0)
            return Fail("closing the file failed: " + ff::ErrorText(rc));
        out_.reset();
        // rename need not replace an existing file, so any old destination is removed first; the
        // result is ignored because the file may not exist.
        std::remove(destination_.c_str());
        if (std::rename(temp_.c_str(), destination_.c_str()) != 0)
            return Fail("cannot rename " + temp_);
        // The final report's answer is ignored, since the file is already in place.
        progress_.Report(100.0);
        return Done;
    }

    // An empty allowed list takes any codec; otherwise a codec outside it fails the whole run
    // rather than just dropping the video.
    bool SetUpVideo(AVStream* in) {
        if (!video_.allowed.empty() && std::find(video_.allowed.begin(), video_.allowed.end(),
                                                 in->codecpar->codec_id) == video_.allowed.end()) {
            Fail(std::string("the video codec ") + avcodec_get_name(in->codecpar->codec_id) +
                 " cannot go into " + muxer_);
            return false;
        }
        videoIn_ = in;
        videoOut_ = avformat_new_stream(out_.get(), nullptr);
        if (!videoOut_ || avcodec_parameters_copy(videoOut_->codecpar, in->codecpar) < 0) {
            Fail("out of memory");
            return false;
        }
        // A cleared tag lets the muxer choose its own tag for the codec, since the source
        // container's tag may not be valid in the new one.
        videoOut_->codecpar->codec_tag = 0;
        videoOut_->time_base = in->time_base;
        videoOut_->avg_frame_rate = in->avg_frame_rate;
        videoOut_->r_frame_rate = in->r_frame_rate;
        // The container and the bitstream must agree; the bitstream is what is copied.
        videoOut_->sample_aspect_ratio = in->codecpar->sample_aspect_ratio;
        return true;
    }

    // Copies the stream when its codec is the one to copy; otherwise it opens a decoder and the
    // audio stage, whose packets go to audioOut_.
    bool SetUpAudio(AVStream* in) {
        audioIn_ = in;
        audioOut_ = avformat_new_stream(out_.get(), nullptr);
        if (!audioOut_) {
            Fail("out of memory");
            return false;
        }
        if (audio_.copyIfCodec && in->codecpar->codec_id == audio_.copyCodec) {
            if (avcodec_parameters_copy(audioOut_->codecpar, in->codecpar) < 0) {
                Fail("out of memory");
                return false;
            }
            audioOut_->codecpar->codec_tag = 0;
            audioOut_->time_base = in->time_base;
            return true;
        }
        const AVCodec* codec = avcodec_find_decoder(in->codecpar->codec_id);
        if (!codec) {
            Fail(std::string("no decoder for ") + avcodec_get_name(in->codecpar->codec_id));
            return false;
        }
        decoder_.reset(avcodec_alloc_context3(codec));
        if (!decoder_ || avcodec_parameters_to_context(decoder_.get(), in->codecpar) < 0) {
            Fail("out of memory");
            return false;
        }
        decoder_->pkt_timebase = in->time_base;
        int rc = avcodec_open2(decoder_.get(), codec, nullptr);
        if (rc < 0) {
            Fail("the audio decoder refused the source: " + ff::ErrorText(rc));
            return false;
        }
        // A container that keeps codec headers in its stream header needs the encoder to put them
        // there instead of into the packets.
        audio_.target.globalHeader = out_->oformat->flags & AVFMT_GLOBALHEADER;
        std::string error;
        if (!stage_.Open(audio_.target, decoder_->sample_rate, decoder_->ch_layout, decoder_->sample_fmt,
                         error) ||
            !stage_.DescribeStream(audioOut_, error)) {
            Fail(error);
            return false;
        }
        // Remembered so that a later change of sample format is refused, since the opened stage
        // was not set up for it.
        inFormat_ = decoder_->sample_fmt;
        return true;
    }

    bool CopyPacket(AVPacket* p, AVStream* in, AVStream* out) {
        // Copied packets keep their timing and are only converted to the output stream's time
        // base, which avformat_write_header may have changed.
        av_packet_rescale_ts(p, in->time_base, out->time_base);
        p->stream_index = out->index;
        // The byte position points into the source file and means nothing in the output.
        p->pos = -1;
        return Write(p);
    }

    bool WriteEncoded(AVPacket* p) {
        // Encoded packets are stamped in samples at the stage's rate, hence the time base of one
        // over that rate.
        av_packet_rescale_ts(p, AVRational{1, stage_.SampleRate()}, audioOut_->time_base);
        p->stream_index = audioOut_->index;
        return Write(p);
    }

    // Writes a packet whose stream and time stamps are already the output's.
    bool Write(AVPacket* p) {
        // Interleaving holds packets back so that the two streams are written in time order.
        int rc = av_interleaved_write_frame(out_.get(), p);
        if (rc < 0) {
            Fail("writing failed: " + ff::ErrorText(rc));
            return false;
        }
        return true;
    }

    bool DecodeAudio(AVPacket* p) {
        int rc = avcodec_send_packet(decoder_.get(), p);
        // EOF is accepted because it is what the decoder answers once it has already been drained.
        if (rc < 0 && rc != AVERROR_EOF) {
            // A damaged packet costs its samples, not the whole file.
            Log("Finishing: skipped an undecodable audio packet: %s\n", ff::ErrorText(rc).c_str());
            return true;
        }
        for (;;) {
            rc = avcodec_receive_frame(decoder_.get(), frame_.get());
            // EAGAIN means the decoder needs the next packet; EOF means it is fully drained after
            // a null packet.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0) {
                Fail("audio decoding failed: " + ff::ErrorText(rc));
                return false;
            }
            if (frame_->format != inFormat_) {
                Fail("the source changes its sample format");
                return false;
            }
            std::string error;
            bool ok = stage_.Push(
                const_cast<const uint8_t* const*>(frame_->extended_data), frame_->nb_samples,
                [&](AVPacket* pk) { return WriteEncoded(pk); }, error);
            // The frame is unreferenced before the result is checked, so frame_ holds no data
            // whichever way the push went.
            av_frame_unref(frame_.get());
            if (!ok) {
                Fail(error);
                return false;
            }
        }
    }

    std::string source_, destination_, muxer_, temp_;
    VideoChoice video_;
    AudioChoice audio_;
    Progress progress_;
    ff::InputContext in_;
    ff::OutputContext out_;
    ff::Packet packet_;
    ff::Frame frame_;
    AVStream* videoIn_ = nullptr;
    AVStream* videoOut_ = nullptr;
    AVStream* audioIn_ = nullptr;
    AVStream* audioOut_ = nullptr;
    ff::CodecContext decoder_;
    AVSampleFormat inFormat_ = AV_SAMPLE_FMT_NONE;
    encoder::AudioStage stage_;
};

// The fallback applies only when the text does not start with a number: "44100" gives 44100 and
// "2ch" gives 2, while "" or "stereo" give the fallback.
int ParseInt(const std::string& text, int fallback) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    return end == text.c_str() ? fallback : static_cast<int>(v);
}

// Fills an audio target from a vocabulary codec value and the profile's texts.
bool AudioTargetFor(const std::string& codecValue, const std::string& bitrate, int sampleRate, int channels,
                    encoder::AudioTarget& target, std::string& error) {
    const encoder::AudioCodecEntry* codec = encoder::FindAudioCodec(codecValue);
    if (!codec) {
        error = "unknown audio codec \"" + codecValue + "\"";
        return false;
    }
    // The plan is for an mp3-format encode of this codec, so that BuildEncodePlan applies its
    // audio rules; the source is taken as 48 kHz stereo rather than read from the file.
    encoder::EncodeParams p;
    p.format = "mp3";
    p.audioCodec = codecValue;
    p.audioBitrate = bitrate;
    p.sampleRate = std::to_string(sampleRate);
    p.channels = std::to_string(channels);
    p.volumeGain = 0;
    encoder::MediaInfo info;
    info.audio_samples_per_second = 48000;
    info.nchannels = 2;
    // The encoder's planning rules apply unchanged (allowed rates, channel limits, AMR modes);
    // an audio-only format without finishing step plans the given codec as it is.
    encoder::EncodePlan plan;
    std::string planError;
    // A "k" suffix is accepted by the rate parser; an AMR mode text like "12.2k" is trimmed.
    if (!bitrate.empty() && (bitrate.back() == 'k' || bitrate.back() == 'K'))
        p.audioBitrate = bitrate.substr(0, bitrate.size() - 1);
    if (!encoder::BuildEncodePlan(p, info, plan, planError)) {
        error = planError;
        return false;
    }
    target.encoderName = codec->viaOpencoreAmrNb ? "amr_nb" : std::string(codec->ffmpegName);
    target.sampleRate = plan.audio.sampleRate;
    target.channels = plan.audio.channels;
    target.bitRate = plan.audio.bitRate;
    target.sampleFormat = std::string(codec->sampleFormat);
    target.vbrQuality = plan.audio.lameQuality;
    target.amrMode = plan.audio.amrMode;
    return true;
}

} // namespace

// An empty function stops logging; because this takes Log's lock, a line already being written
// finishes with the old callback.
void SetFinishingLog(std::function<void(const char* line)> log) {
    std::lock_guard<std::mutex> lock(g_logLock);
    g_log = std::move(log);
}

int Recreate3gp(const char* source, const char* destination, const char* extension, const char* videoCodec,
                const char* videoBitrateK, const char* audioCodec, const char* audioBitrate,
                ProgressCallback progress, void* owner) {
    std::string ext = Text(extension);
    // Any extension other than "3g2", including none, gives 3gp.
    std::string muxer = ext == "3g2" ? "3g2" : "3gp";
    Log("Finishing: recreate %s from %s (video %s %s, audio %s %s)\n", Text(destination).c_str(),
        Text(source).c_str(), Text(videoCodec).c_str(), Text(videoBitrateK).c_str(), Text(audioCodec).c_str(),
        Text(audioBitrate).c_str());
    VideoChoice video;
    video.keep = true;
    video.allowed = {AV_CODEC_ID_H263, AV_CODEC_ID_MPEG4, AV_CODEC_ID_H264};
    AudioChoice audio;
    // AMR-NB audio is copied as it is; any other audio is re-encoded as AMR-NB planned from 8 kHz
    // mono.
    audio.copyIfCodec = true;
    audio.copyCodec = AV_CODEC_ID_AMR_NB;
    std::string error;
    if (!AudioTargetFor("amr_nb", Text(audioBitrate), 8000, 1, audio.target, error)) {
        Log("Finishing: %s\n", error.c_str());
        return Failed;
    }
    return Rewrap(Text(source), Text(destination), muxer, video, audio, Progress(progress, owner)).Run();
}

int ConvertAudioFile(const char* source, const char* destination, const char* format, const char* audioCodec,
                     const char* audioBitrateK, const char* sampleRate, const char* channels,
                     ProgressCallback progress, void* owner) {
    Log("Finishing: convert %s to %s (%s, %s %s %s Hz %s ch)\n", Text(source).c_str(),
        Text(destination).c_str(), Text(format).c_str(), Text(audioCodec).c_str(),
        Text(audioBitrateK).c_str(), Text(sampleRate).c_str(), Text(channels).c_str());
    const encoder::FormatEntry* entry = encoder::FindFormat(Text(format));
    if (!entry) {
        Log("Finishing: unknown format \"%s\"\n", Text(format).c_str());
        return Failed;
    }
    AudioChoice audio;
    std::string error;
    // A rate that cannot be read gives 44100 and channels give 2. Only the first character of
    // channels is read, so "2 (stereo)" gives 2 and "10" gives 1.
    if (!AudioTargetFor(Text(audioCodec), Text(audioBitrateK), ParseInt(Text(sampleRate), 44100),
                        ParseInt(Text(channels).substr(0, 1), 2), audio.target, error)) {
        Log("Finishing: %s\n", error.c_str());
        return Failed;
    }
    // VideoChoice{} leaves keep false, so the output has audio only.
    return Rewrap(Text(source), Text(destination), std::string(entry->muxer), VideoChoice{}, audio,
                  Progress(progress, owner))
        .Run();
}

int RemuxSWFFile(const char* source, const char* destination, const char* videoBitrateK,
                 const char* audioBitrateK, ProgressCallback progress, void* owner) {
    Log("Finishing: remux %s to %s (video %s, audio %s)\n", Text(source).c_str(), Text(destination).c_str(),
        Text(videoBitrateK).c_str(), Text(audioBitrateK).c_str());
    VideoChoice video;
    video.keep = true;
    // Only FLV1 and MJPEG video are copied into swf; any other video codec fails the run.
    video.allowed = {AV_CODEC_ID_FLV1, AV_CODEC_ID_MJPEG};
    AudioChoice audio;
    audio.copyIfCodec = true;
    // MP3 audio is copied; any other audio is re-encoded to MP3 planned from 22050 Hz stereo.
    audio.copyCodec = AV_CODEC_ID_MP3;
    std::string error;
    if (!AudioTargetFor("mp3", Text(audioBitrateK), 22050, 2, audio.target, error)) {
        Log("Finishing: %s\n", error.c_str());
        return Failed;
    }
    return Rewrap(Text(source), Text(destination), "swf", video, audio, Progress(progress, owner)).Run();
}

} // namespace kvc::finishing

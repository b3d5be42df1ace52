/*
 * Opens a file with libavformat, reads the header facts of the best video and audio streams, then
 * reads every packet once, summing sizes and tracking the earliest start and latest end of each
 * stream. When decoding, each packet goes to its stream's decoder, and every picture or sample
 * block it returns is drained at once. Pictures yield a centre luma mean and flash onsets; audio
 * yields beep onsets from an amplitude envelope. Both onset lists share one origin so MeanAvOffset
 * can pair them. ProbeChapters reads only the chapter table.
 */
#include "OutputProbe.h"

#include "FfmpegHandles.h"

#include <cmath>
#include <limits>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace kvc::testing {
namespace {

namespace ff = encoder::ff;

// A missing timestamp counts as zero seconds rather than failing; for example ts 90000 in a
// 1/90000 time base gives 1.0.
double Seconds(int64_t ts, AVRational tb) {
    return ts == AV_NOPTS_VALUE ? 0 : ts * av_q2d(tb);
}

// Returns null when there is no decoder, the parameters cannot be copied, or opening fails;
// ProbeFile then skips decoding that stream.
ff::CodecContext OpenDecoder(AVStream* s) {
    const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
    if (!codec)
        return nullptr;
    ff::CodecContext c(avcodec_alloc_context3(codec));
    if (!c || avcodec_parameters_to_context(c.get(), s->codecpar) < 0)
        return nullptr;
    c->pkt_timebase = s->time_base;
    if (avcodec_open2(c.get(), codec, nullptr) < 0)
        return nullptr;
    return c;
}

} // namespace

// If opening or reading stream info fails, r comes back with opened false and every other field at
// its default.
ProbeResult ProbeFile(const std::string& path, bool decode) {
    ProbeResult r;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return r;
    ff::InputContext in(raw);
    if (avformat_find_stream_info(in.get(), nullptr) < 0)
        return r;
    r.opened = true;
    r.container = in->iformat->name;
    int vi = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int ai = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVStream* vs = vi >= 0 ? in->streams[vi] : nullptr;
    AVStream* as = ai >= 0 ? in->streams[ai] : nullptr;
    ff::CodecContext vdec, adec;
    if (vs) {
        r.hasVideo = true;
        r.videoCodec = avcodec_get_name(vs->codecpar->codec_id);
        r.width = vs->codecpar->width;
        r.height = vs->codecpar->height;
        // avg_frame_rate is used unless its numerator is zero, then r_frame_rate; a zero
        // denominator leaves the rate 0.
        AVRational fr = vs->avg_frame_rate.num ? vs->avg_frame_rate : vs->r_frame_rate;
        r.frameRate = fr.den ? av_q2d(fr) : 0;
        if (decode)
            vdec = OpenDecoder(vs);
    }
    if (as) {
        r.hasAudio = true;
        r.audioCodec = avcodec_get_name(as->codecpar->codec_id);
        r.sampleRate = as->codecpar->sample_rate;
        r.channels = as->codecpar->ch_layout.nb_channels;
        if (decode)
            adec = OpenDecoder(as);
    }

    // One origin for both streams, so that a shift the muxer applied to all of them cancels out.
    const double fileStart = in->start_time == AV_NOPTS_VALUE ? 0.0 : in->start_time / double(AV_TIME_BASE);
    // vFirst starts at the largest double so the first packet sets it; a stream with no packets
    // keeps end not above first, and its seconds and kbps stay 0.
    double vFirst = std::numeric_limits<double>::max(), vEnd = 0, aFirst = vFirst, aEnd = 0;
    int64_t vBytes = 0, aBytes = 0;
    ff::Packet pkt(av_packet_alloc());
    ff::Frame frame(av_frame_alloc());
    // Only a dark-to-bright change counts as an onset, so a run of bright pictures gives one
    // flash.
    bool wasFlash = false;
    // Audio envelope state: beep onsets are the first loud sample after a quiet stretch.
    double quietSince = -1;
    bool inBeep = false;

    auto takeVideo = [&]() {
        while (avcodec_receive_frame(vdec.get(), frame.get()) >= 0) {
            int64_t ts = frame->best_effort_timestamp;
            double t = Seconds(ts, vs->time_base) - fileStart;
            int64_t sum = 0;
            int n = 0;
            // The middle of the picture: borders of a letterboxed frame stay black.
            for (int y = frame->height * 3 / 8; y < frame->height * 5 / 8; y += 2)
                for (int x = frame->width * 3 / 8; x < frame->width * 5 / 8; x += 2, ++n)
                    sum += frame->data[0][y * frame->linesize[0] + x];
            // Every other pixel of the middle quarter each way of plane 0; for 720x480, rows
            // 180..299 and columns 270..449 give n = 60 * 90 = 5400. A picture too small for any
            // sample gets mean 0.
            int mean = n ? static_cast<int>(sum / n) : 0;
            // Full-range JPEG pictures put white at 255 and black at 0; 200 suits both.
            bool flash = mean > 200;
            if (flash && !wasFlash)
                r.flashOnsets.push_back(t);
            wasFlash = flash;
            // Only the first 400 pictures are kept.
            if (r.lumaSamples.size() < 400)
                r.lumaSamples.push_back(mean);
            av_frame_unref(frame.get());
        }
    };
    auto takeAudio = [&]() {
        while (avcodec_receive_frame(adec.get(), frame.get()) >= 0) {
            int64_t ts = frame->best_effort_timestamp;
            double t0 = Seconds(ts, as->time_base) - fileStart;
            int ch = frame->ch_layout.nb_channels;
            // Only the first channel is read: plane 0 for planar formats, every ch-th value for
            // packed ones. Any other sample format leaves v at 0, which counts as quiet.
            for (int i = 0; i < frame->nb_samples; ++i) {
                double v = 0;
                switch (frame->format) {
                case AV_SAMPLE_FMT_FLTP:
                    v = reinterpret_cast<float*>(frame->extended_data[0])[i];
                    break;
                case AV_SAMPLE_FMT_FLT:
                    v = reinterpret_cast<float*>(frame->data[0])[i * ch];
                    break;
                case AV_SAMPLE_FMT_S16P:
                    v = reinterpret_cast<int16_t*>(frame->extended_data[0])[i] / 32768.0;
                    break;
                case AV_SAMPLE_FMT_S16:
                    v = reinterpret_cast<int16_t*>(frame->data[0])[i * ch] / 32768.0;
                    break;
                case AV_SAMPLE_FMT_S32P:
                    v = reinterpret_cast<int32_t*>(frame->extended_data[0])[i] / 2147483648.0;
                    break;
                case AV_SAMPLE_FMT_S32:
                    v = reinterpret_cast<int32_t*>(frame->data[0])[i * ch] / 2147483648.0;
                    break;
                default:
                    break;
                }
                double t = t0 + double(i) / frame->sample_rate;
                // Above 0.2 is loud; an onset needs quiet that began over 0.3 s earlier and no
                // beep in progress. Below 0.05 starts the quiet clock, and 0.05 s of quiet ends a
                // beep. Example: quiet from 1.0 s, loud at 1.5 s gives an onset at 1.5. Sound loud
                // before any quiet is never an onset.
                if (std::fabs(v) > 0.2) {
                    if (!inBeep && quietSince >= 0 && t - quietSince > 0.3)
                        r.beepOnsets.push_back(t);
                    inBeep = true;
                    quietSince = -1;
                } else if (std::fabs(v) < 0.05) {
                    if (quietSince < 0)
                        quietSince = t;
                    if (t - quietSince > 0.05)
                        inBeep = false;
                }
            }
            av_frame_unref(frame.get());
        }
    };

    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        if (vs && pkt->stream_index == vi) {
            // These times are not shifted by fileStart; only their span is used, where the shift
            // cancels. A missing duration becomes one frame, 0.04 s at 25 fps.
            double t = Seconds(pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts, vs->time_base);
            double d = Seconds(pkt->duration, vs->time_base);
            if (d <= 0 && r.frameRate > 0)
                d = 1.0 / r.frameRate;
            vFirst = std::min(vFirst, t);
            vEnd = std::max(vEnd, t + d);
            vBytes += pkt->size;
            ++r.videoFrames;
            if (vdec && avcodec_send_packet(vdec.get(), pkt.get()) >= 0)
                takeVideo();
        } else if (as && pkt->stream_index == ai) {
            double t = Seconds(pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts, as->time_base);
            aFirst = std::min(aFirst, t);
            aEnd = std::max(aEnd, t + Seconds(pkt->duration, as->time_base));
            aBytes += pkt->size;
            if (adec && avcodec_send_packet(adec.get(), pkt.get()) >= 0)
                takeAudio();
        }
        av_packet_unref(pkt.get());
    }
    // A null packet flushes the decoder so the pictures it still holds are drained.
    if (vdec && avcodec_send_packet(vdec.get(), nullptr) >= 0)
        takeVideo();
    if (adec && avcodec_send_packet(adec.get(), nullptr) >= 0)
        takeAudio();
    if (r.hasVideo && vEnd > vFirst) {
        r.videoSeconds = vEnd - vFirst;
        // Payload bits over the span: 5,000,000 bytes over 10 s gives 4000 kbps.
        r.videoKbps = vBytes * 8.0 / r.videoSeconds / 1000.0;
    }
    if (r.hasAudio && aEnd > aFirst) {
        r.audioSeconds = aEnd - aFirst;
        r.audioKbps = aBytes * 8.0 / r.audioSeconds / 1000.0;
    }
    return r;
}

std::vector<ProbedChapter> ProbeChapters(const std::string& path, bool* opened) {
    std::vector<ProbedChapter> chapters;
    AVFormatContext* raw = nullptr;
    // opened is set whether or not the open succeeded; chapter times are not shifted by the file's
    // start time.
    const bool open = avformat_open_input(&raw, path.c_str(), nullptr, nullptr) == 0;
    if (opened)
        *opened = open;
    if (!open)
        return chapters;
    ff::InputContext in(raw);
    for (unsigned i = 0; i < in->nb_chapters; ++i) {
        const AVChapter* c = in->chapters[i];
        const AVDictionaryEntry* title = av_dict_get(c->metadata, "title", nullptr, 0);
        chapters.push_back(
            {Seconds(c->start, c->time_base), Seconds(c->end, c->time_base), title ? title->value : ""});
    }
    return chapters;
}

// Every flash is paired with every beep within 0.4 s, so one flash can count more than once; a
// positive result means flashes come after beeps.
double MeanAvOffset(const ProbeResult& r) {
    double sum = 0;
    int n = 0;
    for (double f : r.flashOnsets)
        for (double b : r.beepOnsets)
            if (std::fabs(f - b) < 0.4) {
                sum += f - b;
                ++n;
            }
    return n ? sum / n : std::nan("");
}

} // namespace kvc::testing

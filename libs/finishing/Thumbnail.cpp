/*
 * Makes the thumbnail: opens the file with FFmpeg, takes its best video stream and decodes one
 * picture near five seconds in (half the length of a shorter file). It scales that picture into a
 * black 160x120 YUVJ420P frame, keeping its shape, encodes the frame with the MJPEG encoder and
 * writes the packet to a ".part" file that is then renamed onto the thumbnail. GrabFrame does the
 * seeking and decoding. CaptureTHM holds every FFmpeg object in an ff wrapper, so each early
 * return releases them, and each failure is logged and answered with Failed.
 */
#include "Finishing.h"

#include "FfmpegHandles.h"
#include "FinishingLog.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace kvc::finishing {
namespace {

using detail::Log;
namespace ff = encoder::ff;

constexpr int kThumbWidth = 160;
constexpr int kThumbHeight = 120;
// PSP players show the picture a few seconds in, past any fade from black.
constexpr double kThumbSeconds = 5.0;

// Decodes the first picture at or after `at` seconds (the last one when the file is shorter).
ff::Frame GrabFrame(AVFormatContext* in, int streamIndex, AVCodecContext* dec, double at) {
    AVStream* s = in->streams[streamIndex];
    // Seconds become stream ticks: 5 s at a 1/90000 time base is 450000, shifted by the start time
    // so it compares with best_effort_timestamp.
    int64_t target = static_cast<int64_t>(at / av_q2d(s->time_base));
    if (s->start_time != AV_NOPTS_VALUE)
        target += s->start_time;
    // A backward seek lands at or before the target, so the pictures before it are decoded and
    // passed over below. The flush drops pictures the decoder still held from before the seek.
    av_seek_frame(in, streamIndex, target, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(dec);
    ff::Packet pkt(av_packet_alloc());
    ff::Frame frame(av_frame_alloc());
    ff::Frame last;
    bool draining = false;
    for (;;) {
        if (!draining) {
            int rc = av_read_frame(in, pkt.get());
            if (rc < 0) {
                // At the end of the file a null packet starts draining: the decoder hands out the
                // pictures it still holds, and no more packets are read.
                draining = true;
                avcodec_send_packet(dec, nullptr);
            } else {
                if (pkt->stream_index == streamIndex)
                    avcodec_send_packet(dec, pkt.get());
                av_packet_unref(pkt.get());
            }
        }
        for (;;) {
            int rc = avcodec_receive_frame(dec, frame.get());
            if (rc == AVERROR_EOF)
                return last;
            // Any other error, such as the decoder asking for more input, goes back to reading the
            // next packet.
            if (rc < 0)
                break;
            // Each picture is kept as a clone, so a file that ends before the target still yields
            // its last picture.
            last.reset(av_frame_clone(frame.get()));
            av_frame_unref(frame.get());
            if (last && last->best_effort_timestamp != AV_NOPTS_VALUE &&
                last->best_effort_timestamp >= target)
                return last;
        }
        // Draining with nothing decoded means the stream gave no picture at all.
        if (draining && !last)
            return nullptr;
    }
}

} // namespace

int CaptureTHM(const char* file, const char* thumbnail) {
    std::string source = file ? file : "", destination = thumbnail ? thumbnail : "";
    Log("Finishing: thumbnail %s of %s\n", destination.c_str(), source.c_str());
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, source.c_str(), nullptr, nullptr) < 0) {
        Log("Finishing: cannot open %s\n", source.c_str());
        return Failed;
    }
    ff::InputContext in(raw);
    if (avformat_find_stream_info(in.get(), nullptr) < 0) {
        Log("Finishing: cannot read %s\n", source.c_str());
        return Failed;
    }
    const AVCodec* codec = nullptr;
    int vi = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (vi < 0 || !codec) {
        Log("Finishing: %s has no video to take a thumbnail from\n", source.c_str());
        return Failed;
    }
    ff::CodecContext dec(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), in->streams[vi]->codecpar) < 0 ||
        avcodec_open2(dec.get(), codec, nullptr) < 0) {
        Log("Finishing: cannot decode the video of %s\n", source.c_str());
        return Failed;
    }
    // The duration is in AV_TIME_BASE units; when it is unknown, at stays 0 and the first picture
    // is used.
    double duration = in->duration > 0 ? in->duration / double(AV_TIME_BASE) : 0.0;
    // A 6 s file is taken at 3 s, a 60 s file at 5 s.
    double at = duration > 0 ? std::min(kThumbSeconds, duration / 2) : 0.0;
    ff::Frame picture = GrabFrame(in.get(), vi, dec.get(), at);
    if (!picture) {
        Log("Finishing: no picture decoded from %s\n", source.c_str());
        return Failed;
    }

    // Fit the picture into 160x120 keeping its shape; the rest stays black.
    double sar = picture->sample_aspect_ratio.num > 0 ? av_q2d(picture->sample_aspect_ratio) : 1.0;
    // For a 1920x1080 picture with square pixels the shape is 1.78, wider than 4:3. The height
    // becomes 160/1.78 = 90, so the picture fills a 160x90 band.
    double shape = picture->width * sar / picture->height;
    int w = kThumbWidth, h = kThumbHeight;
    // Wider pictures keep the full width, narrower ones the full height. Sizes are rounded down to
    // even and kept at 2 or more, because the 4:2:0 chroma planes are half size.
    if (shape > double(kThumbWidth) / kThumbHeight)
        h = std::max(2, static_cast<int>(kThumbWidth / shape) & ~1);
    else
        w = std::max(2, static_cast<int>(kThumbHeight * shape) & ~1);
    ff::Frame thumb(av_frame_alloc());
    thumb->format = AV_PIX_FMT_YUVJ420P;
    thumb->width = kThumbWidth;
    thumb->height = kThumbHeight;
    if (av_frame_get_buffer(thumb.get(), 0) < 0) {
        Log("Finishing: out of memory\n");
        return Failed;
    }
    // Luma 0 with chroma 128 is black in full-range YUV.
    for (int y = 0; y < kThumbHeight; ++y)
        std::fill_n(thumb->data[0] + y * thumb->linesize[0], kThumbWidth, 0);
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < kThumbHeight / 2; ++y)
            std::fill_n(thumb->data[p] + y * thumb->linesize[p], kThumbWidth / 2, 128);
    ff::Sws sws(sws_getContext(picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                               w, h, AV_PIX_FMT_YUVJ420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!sws) {
        Log("Finishing: the scaler could not be set up\n");
        return Failed;
    }
    // Even offsets keep the halved chroma offsets in line with luma; the 90-high band gets oy = 15
    // & ~1 = 14.
    int ox = ((kThumbWidth - w) / 2) & ~1, oy = ((kThumbHeight - h) / 2) & ~1;
    uint8_t* dst[3] = {thumb->data[0] + oy * thumb->linesize[0] + ox,
                       thumb->data[1] + (oy / 2) * thumb->linesize[1] + ox / 2,
                       thumb->data[2] + (oy / 2) * thumb->linesize[2] + ox / 2};
    sws_scale(sws.get(), picture->data, picture->linesize, 0, picture->height, dst, thumb->linesize);

    const AVCodec* jpeg = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    ff::CodecContext enc(jpeg ? avcodec_alloc_context3(jpeg) : nullptr);
    if (!enc) {
        Log("Finishing: no JPEG encoder\n");
        return Failed;
    }
    enc->width = kThumbWidth;
    enc->height = kThumbHeight;
    enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
    // Opening the encoder needs a time base; for a single picture its value does not matter.
    enc->time_base = AVRational{1, 25};
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    // A fixed quantiser of 3, carried on the frame as well, since MJPEG reads the quality from
    // each frame.
    enc->global_quality = FF_QP2LAMBDA * 3;
    thumb->quality = enc->global_quality;
    thumb->pts = 0;
    ff::Packet pkt(av_packet_alloc());
    // The null frame flushes the encoder so that the one packet can be received.
    if (avcodec_open2(enc.get(), jpeg, nullptr) < 0 || avcodec_send_frame(enc.get(), thumb.get()) < 0 ||
        avcodec_send_frame(enc.get(), nullptr) < 0 || avcodec_receive_packet(enc.get(), pkt.get()) < 0) {
        Log("Finishing: the JPEG encoder failed\n");
        return Failed;
    }
    // Writing to a side file and renaming it leaves no half-written thumbnail behind on failure.
    std::string temp = destination + ".part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    bool ok =
        f && std::fwrite(pkt->data, 1, static_cast<size_t>(pkt->size), f) == static_cast<size_t>(pkt->size);
    // The fclose result counts because buffered bytes are only flushed there.
    if (f)
        ok = (std::fclose(f) == 0) && ok;
    if (ok) {
        // The old thumbnail is removed first, because std::rename may refuse to replace an
        // existing file.
        std::remove(destination.c_str());
        ok = std::rename(temp.c_str(), destination.c_str()) == 0;
    }
    if (!ok) {
        std::remove(temp.c_str());
        Log("Finishing: cannot write %s\n", destination.c_str());
        return Failed;
    }
    return Done;
}

} // namespace kvc::finishing

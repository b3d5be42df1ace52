// One whole encode on the calling thread: stream description, frames and samples are pulled
// through the engine's callbacks; the output is written under a temporary name and only renamed
// to the wanted name once the container has been closed cleanly.
#include "AudioStage.h"
#include "EncodePlan.h"
#include "EncodeStage.h"
#include "EncoderApi.h"
#include "FfmpegHandles.h"
#include "FieldFilter.h"
#include "FilmCadence.h"
#include "LogLine.h"
#include "ScalerPath.h"
#include "SliceArea.h"
#include "WidthScaler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace kvc::encoder {
namespace {

// A picture of a DVD has 480 or 576 rows: more slices than this only add hand-over work.
constexpr int kMaxScalerThreads = 4;
// The line alignment the filters' and the scaler's SIMD code likes.
constexpr int kSourceAlign = 64;
// Source pictures waiting for the picture worker.
constexpr size_t kWaitingPictures = 3;
// Pictures Auto holds at the start of a run while it looks for film: three seconds, enough whole
// five-picture cadences to tell film from video, little to hold.
constexpr size_t kHeldPictures = 90;

std::mutex g_paramsLock; // guards g_params and g_haveParams
EncodeParams g_params;
bool g_haveParams = false;

class EncodeRun {
public:
    explicit EncodeRun(const EncodeParams& params) : p_(params), packet_(av_packet_alloc()) {}
    int Run();

private:
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Fail(const std::string& why);
    // A filter's own failure; an empty reason means a picture step failed and has told already.
    bool FilterFailed(const std::string& why) { return why.empty() ? false : Fail(why); }
    bool OpenVideo();
    bool OpenScaler(AVPixelFormat pix);
    bool OpenAudio();
    bool OpenOutput();
    bool AddChapters(const std::vector<ChapterMark>& marks);
    int64_t WrittenMs() const; // the length of what was written so far
    bool ConvertPicture(const uint8_t* const planes[3], const int strides[3], AVFrame* f);
    bool EncodeVideo(AVFrame* frame);
    // Deinterlacing and inverse telecine as the run asks; Auto first looks at the first pictures:
    // whether they are mostly interlaced, and film when the output rate allows 23.976.
    bool ChooseFieldChain(bool& stopped);
    bool HoldFirstPictures(FieldSurvey& survey, bool& stopped);
    bool ShowPicture(const AVFrame& picture, int64_t startMicros, int64_t endMicros);
    bool PlacePicture(const uint8_t* const planes[3], const int strides[3], int64_t endMicros);
    // A picture out of the field filter, through the film cadence when the run has one.
    bool TakeFiltered(const AVFrame& frame, int64_t startMicros, int64_t endMicros);
    // A picture of a variable-rate output, written at its own time.
    bool PlaceTimedPicture(const AVFrame& frame, int64_t startMicros, int64_t endMicros);
    bool WritePacket(AVPacket* packet, AVStream* stream, AVRational from);
    bool WriteAudio(AVPacket* packet);
    bool PullAudioUntil(int64_t endMicros, bool& stopped);
    bool EncodeAudioChunk(std::vector<uint8_t>& samples);
    bool Finish();
    // The picture work (field filter and scaling) runs on a worker thread, and the encoding on
    // the encode stage's, so that both overlap the pulling of frames and sound and the sound's
    // encoding on the calling thread.
    bool StartVideoWorker();
    // A source picture, its lines laid out as the filters and the scaler like them; nullptr when
    // out of memory. The pool serves the few pictures in flight during the run. The pictures
    // held at the start are many: pooled, they would stay taken until the run ends, so they come
    // from an area of their own in large pages, which goes when the last of them does.
    enum class SourceMemory { Pool, HeldArea };
    ff::Frame NewSourcePicture(SourceMemory from);
    // Hands picture over to the worker; waits while enough are waiting already.
    void QueueVideo(ff::Frame picture, int64_t startMicros, int64_t endMicros);
    void QueueEndOfPictures();
    bool StopVideoWorker();
    void VideoWorker();
    void FlushDeferredLog();

    EncodeParams p_;
    std::atomic<bool> failureTold_{false}; // the picture worker fails on its own thread
    MediaInfo info_{};
    EncodePlan plan_;
    std::string tempPath_;
    ff::OutputContext out_;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    ff::CodecContext video_;
    ff::Sws sws_;
    // A picture that changes only in width is filtered row by row, without sws_.
    std::unique_ptr<WidthScaler> lumaWidth_, chromaWidth_;
    ff::Frame picture_; // an output frame with its black borders: the encode stage's frames copy it
    ff::Packet packet_;
    AudioStage audio_;
    std::vector<uint8_t> audioBuffer_;
    int64_t audioPulled_ = 0;                    // source sample frames taken
    int64_t audioSkip_ = 0;                      // source sample frames still to drop for the codec's priming
    int64_t audioDelay_ = 0;                     // the codec's priming in output samples
    int64_t framesWritten_ = 0;                  // output video frames; the picture worker's while it runs
    std::unique_ptr<PictureFilter> fieldFilter_; // none = the pictures are encoded as they come
    std::unique_ptr<FilmCadence> cadence_;       // film told from video as the run goes: variable rate
    int64_t lastPts_ = -1;                       // of a variable-rate output, in the encoder's time base
    int64_t writtenEnd_ = 0;                     // where its last picture ends
    std::map<int64_t, int64_t> durations_;       // each picture's duration by its time, for its packet
    std::mutex durationsLock_;                   // the picture worker adds, the encoder's thread takes
    // Pictures and sound taken while Auto looks for film, before the output is open.
    struct HeldPicture {
        ff::Frame picture;
        int64_t start;
        int64_t end;
    };
    std::vector<HeldPicture> heldPictures_;
    std::shared_ptr<SliceArea> heldArea_; // while pictures are being held
    std::vector<std::vector<uint8_t>> heldAudio_;
    bool holdAudio_ = false;
    bool fileOpen_ = false;

    std::thread::id callingThread_ = std::this_thread::get_id();
    std::mutex muxLock_;                   // guards writes to out_ while the worker runs
    std::mutex logLock_;                   // guards deferredLog_
    std::vector<std::string> deferredLog_; // lines of the worker, logged on the calling thread
    struct VideoJob {
        ff::Frame picture;
        int64_t start; // microseconds
        int64_t end;
        bool endOfPictures; // no picture: the filter gives what it still holds
    };
    // The source pictures: the engine writes each into one of these, and the field filter takes
    // it by reference, so a picture is not copied between the engine's queue and the scaler.
    struct PoolFree {
        void operator()(AVBufferPool* p) const { av_buffer_pool_uninit(&p); }
    };
    std::unique_ptr<AVBufferPool, PoolFree> sourcePool_;
    std::mutex jobLock_; // guards jobs_, noMoreJobs_
    std::condition_variable jobChanged_;
    std::deque<VideoJob> jobs_;
    bool noMoreJobs_ = false;
    std::atomic<bool> videoFailed_{false};
    std::thread worker_;
    EncodeStage encodeStage_; // the video encoder, fed by the picture worker
};

void EncodeRun::Log(const char* format, ...) {
    if (!p_.logLine)
        return;
    va_list args;
    va_start(args, format);
    std::string line = FormatLogLine(format, args);
    va_end(args);
    // The engine's callbacks are called on the calling thread only.
    if (std::this_thread::get_id() != callingThread_) {
        std::lock_guard<std::mutex> lock(logLock_);
        deferredLog_.push_back(std::move(line));
        return;
    }
    p_.logLine(line.c_str());
}

void EncodeRun::FlushDeferredLog() {
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(logLock_);
        lines.swap(deferredLog_);
    }
    if (p_.logLine)
        for (const std::string& l : lines)
            p_.logLine(l.c_str());
}

bool EncodeRun::StartVideoWorker() {
    // Three output frames: one being drawn, one with the encoder, one waiting between them.
    if (!encodeStage_.Start(*picture_, 3, [this](AVFrame* f) { return EncodeVideo(f); }))
        return Fail("out of memory");
    worker_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "kvc-enc-video");
        VideoWorker();
    });
    return true;
}

ff::Frame EncodeRun::NewSourcePicture(SourceMemory from) {
    const int w = info_.width, h = info_.height;
    ff::Frame picture(av_frame_alloc());
    if (!picture)
        return nullptr;
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = w;
    picture->height = h;
    const int bytes = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, w, h, kSourceAlign);
    if (bytes <= 0)
        return nullptr;
    if (from == SourceMemory::HeldArea) {
        if (!heldArea_ && !(heldArea_ = SliceArea::Make(size_t(bytes), kHeldPictures)))
            return nullptr;
        picture->buf[0] = heldArea_->Take();
    } else {
        if (!sourcePool_)
            sourcePool_.reset(av_buffer_pool_init(bytes, nullptr));
        if (!sourcePool_)
            return nullptr;
        picture->buf[0] = av_buffer_pool_get(sourcePool_.get());
    }
    if (!picture->buf[0] || av_image_fill_arrays(picture->data, picture->linesize, picture->buf[0]->data,
                                                 AV_PIX_FMT_YUV420P, w, h, kSourceAlign) < 0)
        return nullptr;
    return picture;
}

PictureDest DestOf(AVFrame& picture) {
    PictureDest dest;
    for (int plane = 0; plane < 3; ++plane) {
        dest.planes[plane] = picture.data[plane];
        dest.strides[plane] = picture.linesize[plane];
    }
    dest.width = picture.width;
    dest.height = picture.height;
    return dest;
}

void EncodeRun::QueueEndOfPictures() {
    std::lock_guard<std::mutex> lock(jobLock_);
    jobs_.push_back(VideoJob{nullptr, 0, 0, true});
    jobChanged_.notify_all();
}

void EncodeRun::QueueVideo(ff::Frame picture, int64_t startMicros, int64_t endMicros) {
    std::unique_lock<std::mutex> lock(jobLock_);
    jobs_.push_back(VideoJob{std::move(picture), startMicros, endMicros, false});
    jobChanged_.notify_all();
    // A few pictures ahead keep the worker busy; more would only take memory.
    jobChanged_.wait(lock, [this] { return jobs_.size() < kWaitingPictures || videoFailed_; });
}

void EncodeRun::VideoWorker() {
    for (;;) {
        VideoJob job;
        {
            std::unique_lock<std::mutex> lock(jobLock_);
            jobChanged_.wait(lock, [this] { return !jobs_.empty() || noMoreJobs_; });
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        bool ok = !videoFailed_;
        if (ok && job.endOfPictures) {
            std::string error;
            auto take = [this](const AVFrame& f, int64_t start, int64_t end) {
                return TakeFiltered(f, start, end);
            };
            auto place = [this](const AVFrame& f, int64_t start, int64_t end) {
                return PlaceTimedPicture(f, start, end);
            };
            ok = !fieldFilter_ ||
                 (fieldFilter_->Close(error) && fieldFilter_->Drain(take, error) &&
                  (!cadence_ || cadence_->Finish(place))) ||
                 FilterFailed(error);
        } else if (ok) {
            ok = ShowPicture(*job.picture, job.start, job.end);
        }
        // Back to the pool, unless the field filter still holds it.
        job.picture.reset();
        std::lock_guard<std::mutex> lock(jobLock_);
        if (!ok)
            videoFailed_ = true;
        jobChanged_.notify_all();
    }
}

bool EncodeRun::StopVideoWorker() {
    if (worker_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(jobLock_);
            noMoreJobs_ = true;
        }
        jobChanged_.notify_all();
        worker_.join();
    }
    // The worker has handed over its last picture: the encoder takes the rest before it drains.
    if (!encodeStage_.Stop())
        videoFailed_ = true;
    FlushDeferredLog();
    return !videoFailed_;
}

bool EncodeRun::Fail(const std::string& why) {
    Log("Encoder: failed: %s\n", why.c_str());
    if (p_.failed && !failureTold_.exchange(true))
        p_.failed(why.c_str());
    return false;
}

bool EncodeRun::OpenVideo() {
    const VideoPlan& v = plan_.video;
    const AVCodec* codec = avcodec_find_encoder_by_name(std::string(v.codec->ffmpegName).c_str());
    if (!codec)
        return Fail("no video encoder named " + std::string(v.codec->ffmpegName));
    video_.reset(avcodec_alloc_context3(codec));
    if (!video_)
        return Fail("out of memory");
    AVPixelFormat pix = av_get_pix_fmt(std::string(v.codec->pixelFormat).c_str());
    if (pix == AV_PIX_FMT_NONE)
        pix = AV_PIX_FMT_YUV420P;
    AVCodecContext* c = video_.get();
    c->width = v.frameWidth;
    c->height = v.frameHeight;
    c->pix_fmt = pix;
    c->framerate = v.frameRate;
    // A variable rate mixes film steps (1001/24000 s) and video steps (1001/30000 s): 1/120000
    // holds both.
    c->time_base = cadence_ ? AVRational{1, 120000} : av_inv_q(v.frameRate);
    c->sample_aspect_ratio = AVRational{1, 1};
    c->bit_rate = v.bitRate;
    c->thread_count = v.threads;
    std::string_view name = v.codec->ffmpegName;
    if (name == "mpeg1video" || name == "mpeg2video") {
        c->gop_size = 15;
        c->max_b_frames = 2;
    } else if (name != "libx264") {
        c->gop_size = std::max(1, static_cast<int>(std::lround(av_q2d(v.frameRate) * 2)));
    }
    // Rate-controlled native encoders need a buffer to aim at; twice the rate is ample.
    if (name != "libx264" && name != "mjpeg" && v.constantQuality < 0) {
        c->rc_buffer_size = static_cast<int>(std::min<int64_t>(v.bitRate * 2, INT32_MAX));
        c->rc_max_rate = v.bitRate * 3 / 2;
    }
    // FFmpeg's default tolerance is a fixed 4 Mbit/s, which lets low rates drift far off;
    // one second's worth keeps the one-pass rate control near the target.
    if (v.bitRate > 0)
        c->bit_rate_tolerance = static_cast<int>(std::min<int64_t>(v.bitRate, INT32_MAX));
    if (name == "mjpeg") {
        // MJPEG has no rate control of its own: aim with a fixed quantiser scale from the
        // bits per pixel the rate leaves.
        double bpp = double(v.bitRate) / (double(v.frameWidth) * v.frameHeight * av_q2d(v.frameRate));
        int q = std::clamp(static_cast<int>(std::lround(0.6 / std::max(bpp, 0.01))), 2, 31);
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * q;
    }
    if (out_->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!v.speedOption.empty() && !v.speed.empty()) {
        const int rc = av_opt_set(c->priv_data, v.speedOption.c_str(), v.speed.c_str(), 0);
        if (rc < 0)
            return Fail(std::string(name) + " " + v.speedOption + " " + v.speed +
                        " refused: " + ff::ErrorText(rc));
    }
    if (v.constantQuality >= 0) {
        const std::string quality = std::to_string(v.constantQuality);
        const int rc = av_opt_set(c->priv_data, v.qualityOption.c_str(), quality.c_str(), 0);
        if (rc < 0)
            return Fail(std::string(name) + " " + v.qualityOption + " " + quality +
                        " refused: " + ff::ErrorText(rc));
    }
    // Options of the vocabulary: private options first, so that "profile" and "level" reach
    // the encoder's own settings rather than the generic integer fields of the same name.
    std::string_view opts = v.codec->options;
    while (!opts.empty()) {
        size_t end = opts.find(':');
        std::string_view pair = opts.substr(0, end);
        opts = end == std::string_view::npos ? std::string_view() : opts.substr(end + 1);
        size_t eq = pair.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string key(pair.substr(0, eq)), value(pair.substr(eq + 1));
        int rc =
            c->priv_data ? av_opt_set(c->priv_data, key.c_str(), value.c_str(), 0) : AVERROR_OPTION_NOT_FOUND;
        if (rc == AVERROR_OPTION_NOT_FOUND)
            rc = av_opt_set(c, key.c_str(), value.c_str(), 0);
        if (rc < 0)
            return Fail("video option " + key + "=" + value + " refused: " + ff::ErrorText(rc));
    }
    int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0)
        return Fail("video encoder " + std::string(name) + " refused " + std::to_string(c->width) + "x" +
                    std::to_string(c->height) + ": " + ff::ErrorText(rc));

    picture_.reset(av_frame_alloc());
    if (!picture_)
        return Fail("out of memory");
    picture_->format = pix;
    picture_->width = c->width;
    picture_->height = c->height;
    if (av_frame_get_buffer(picture_.get(), 0) < 0)
        return Fail("out of memory");
    // Black borders, painted once: later frames only overwrite the picture area.
    bool full = pix == AV_PIX_FMT_YUVJ420P;
    for (int y = 0; y < c->height; ++y)
        std::fill_n(picture_->data[0] + y * picture_->linesize[0], c->width, full ? 0 : 16);
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < c->height / 2; ++y)
            std::fill_n(picture_->data[plane] + y * picture_->linesize[plane], c->width / 2, 128);

    const bool evenSizes = v.crop.w % 2 == 0 && v.crop.h % 2 == 0 && v.picture.w % 2 == 0;
    if (pix == AV_PIX_FMT_YUV420P && v.crop.h == v.picture.h && v.crop.w != v.picture.w && evenSizes) {
        auto luma = std::make_unique<WidthScaler>(v.crop.w, v.picture.w);
        auto chroma = std::make_unique<WidthScaler>(v.crop.w / 2, v.picture.w / 2);
        if (luma->Usable() && chroma->Usable()) {
            lumaWidth_ = std::move(luma);
            chromaWidth_ = std::move(chroma);
            Log("Encoder: pictures scaled in width only, %d to %d columns\n", v.crop.w, v.picture.w);
        }
    }
    if (!lumaWidth_ && !OpenScaler(pix))
        return false;

    videoStream_ = avformat_new_stream(out_.get(), nullptr);
    if (!videoStream_)
        return Fail("out of memory");
    rc = avcodec_parameters_from_context(videoStream_->codecpar, c);
    if (rc < 0)
        return Fail("video stream parameters: " + ff::ErrorText(rc));
    videoStream_->time_base = c->time_base;
    // At a variable rate the container reckons the average from the pictures' times.
    if (!cadence_) {
        videoStream_->avg_frame_rate = v.frameRate;
        videoStream_->r_frame_rate = v.frameRate;
    }
    videoStream_->sample_aspect_ratio = c->sample_aspect_ratio;
    if (v.codec->codecTag.size() == 4) {
        std::string_view t = v.codec->codecTag;
        videoStream_->codecpar->codec_tag = MKTAG(t[0], t[1], t[2], t[3]);
    }
    return true;
}

bool EncodeRun::OpenScaler(AVPixelFormat pix) {
    const VideoPlan& v = plan_.video;
    if (const ScalerPath path = ChooseScalerPath(); path.measured)
        Log("Encoder: scaler %s gathers (%.3f ms a picture with them, %.3f ms without)\n",
            path.withoutGathers ? "without" : "with", path.gatherMs, path.withoutGathersMs);
    // The scaler splits each picture into slices over the cores: the picture worker holds the
    // encoder up when it scales alone, and the slices give the same pixels as one piece.
    sws_.reset(sws_alloc_context());
    if (!sws_)
        return Fail("out of memory");
    const std::pair<const char*, int64_t> scalerOptions[] = {
        {"srcw", v.crop.w},
        {"srch", v.crop.h},
        {"src_format", AV_PIX_FMT_YUV420P},
        {"dstw", v.picture.w},
        {"dsth", v.picture.h},
        {"dst_format", pix},
        {"sws_flags", SWS_BICUBIC},
        {"threads", std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMaxScalerThreads)}};
    for (const auto& [key, value] : scalerOptions)
        if (av_opt_set_int(sws_.get(), key, value, 0) < 0)
            return Fail(std::string("the scaler refused ") + key);
    if (sws_init_context(sws_.get(), nullptr, nullptr) < 0)
        return Fail("the scaler could not be set up");
    return true;
}

bool EncodeRun::OpenAudio() {
    const AudioPlan& a = plan_.audio;
    AudioTarget target;
    target.encoderName = a.codec->viaOpencoreAmrNb ? "amr_nb" : std::string(a.codec->ffmpegName);
    target.sampleRate = a.sampleRate;
    target.channels = a.channels;
    target.bitRate = a.bitRate;
    target.globalHeader = out_->oformat->flags & AVFMT_GLOBALHEADER;
    target.sampleFormat = std::string(a.codec->sampleFormat);
    target.vbrQuality = a.lameQuality;
    target.amrMode = a.amrMode;
    AVChannelLayout in{};
    av_channel_layout_default(&in, info_.nchannels);
    std::string error;
    bool ok = audio_.Open(target, info_.audio_samples_per_second, in, AV_SAMPLE_FMT_S16, error);
    av_channel_layout_uninit(&in);
    if (!ok)
        return Fail(error);
    audioStream_ = avformat_new_stream(out_.get(), nullptr);
    if (!audioStream_)
        return Fail("out of memory");
    if (!audio_.DescribeStream(audioStream_, error))
        return Fail(error);
    // Not every container can say that the first decoded samples are the codec's priming, and
    // players that ignore it would hear the sound late. Dropping as much source audio as the
    // priming lasts and starting the stream at zero keeps picture and sound together everywhere.
    audioDelay_ = audio_.EncoderDelay();
    audioSkip_ = av_rescale(audioDelay_, info_.audio_samples_per_second, audio_.SampleRate());
    return true;
}

// The containers whose players show chapter marks. Both Matroska and the MP4 family write
// chapters they first meet at the trailer, once the file's end is known, so they are given there;
// given with the header, the MP4 chapter track would keep times from before the end was known.
// Every other container (3GP, PSP, AVI, ASF...) gets none: some would write them as markers or
// atoms their devices do not expect.
bool KeepsChapters(const std::string& muxer) {
    return muxer == "mp4" || muxer == "ipod" || muxer == "mov" || muxer == "matroska";
}

// The marks of a file that ends at endMs: those that start before it, the last ending with it.
std::vector<ChapterMark> FitChaptersToEnd(std::vector<ChapterMark> marks, int64_t endMs) {
    while (marks.size() > 1 && marks.back().startMs >= endMs)
        marks.pop_back();
    if (!marks.empty())
        marks.back().endMs = std::max(endMs, marks.back().startMs);
    return marks;
}

bool EncodeRun::AddChapters(const std::vector<ChapterMark>& marks) {
    if (marks.empty())
        return true;
    AVFormatContext* ctx = out_.get();
    ctx->chapters = static_cast<AVChapter**>(av_calloc(marks.size(), sizeof(AVChapter*)));
    if (!ctx->chapters)
        return Fail("out of memory");
    for (const ChapterMark& mark : marks) {
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!chapter)
            return Fail("out of memory");
        ctx->chapters[ctx->nb_chapters++] = chapter;
        chapter->id = ctx->nb_chapters;
        chapter->time_base = AVRational{1, 1000};
        chapter->start = mark.startMs;
        chapter->end = mark.endMs;
        av_dict_set(&chapter->metadata, "title", mark.title.c_str(), 0);
    }
    return true;
}

int64_t EncodeRun::WrittenMs() const {
    if (plan_.video.enabled && cadence_)
        return av_rescale_q(writtenEnd_, video_->time_base, AVRational{1, 1000});
    if (plan_.video.enabled)
        return av_rescale_q(framesWritten_, av_inv_q(plan_.video.frameRate), AVRational{1, 1000});
    return audio_.SampleRate() > 0 ? av_rescale(audio_.SamplesEncoded(), 1000, audio_.SampleRate()) : 0;
}

bool EncodeRun::OpenOutput() {
    AVFormatContext* ctx = nullptr;
    int rc = avformat_alloc_output_context2(&ctx, nullptr, plan_.muxer.c_str(), nullptr);
    if (rc < 0 || !ctx)
        return Fail("no container writer named " + plan_.muxer);
    out_.reset(ctx);
    if (plan_.video.enabled && !OpenVideo())
        return false;
    if (plan_.audio.enabled && !OpenAudio())
        return false;
    auto tag = [&](const char* key, const std::string& value) {
        if (!value.empty())
            av_dict_set(&out_->metadata, key, value.c_str(), 0);
    };
    tag("title", p_.tagTitle);
    tag("artist", p_.tagAuthor);
    tag("album", p_.tagAlbum);
    tag("genre", p_.tagGenre);
    tag("date", p_.tagYear);
    tag("track", p_.tagTrack);
    tag("comment", p_.tagComment);
    tag("encoder", "KV Cindermark");

    tempPath_ = p_.outputFile + ".part";
    std::remove(tempPath_.c_str());
    rc = avio_open(&out_->pb, tempPath_.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0)
        return Fail("cannot create " + tempPath_ + ": " + ff::ErrorText(rc));
    fileOpen_ = true;
    rc = avformat_write_header(out_.get(), nullptr);
    if (rc < 0)
        return Fail("the container " + plan_.muxer + " refused the streams: " + ff::ErrorText(rc));
    return true;
}

bool EncodeRun::WritePacket(AVPacket* packet, AVStream* stream, AVRational from) {
    av_packet_rescale_ts(packet, from, stream->time_base);
    packet->stream_index = stream->index;
    std::lock_guard<std::mutex> lock(muxLock_);
    int rc = av_interleaved_write_frame(out_.get(), packet);
    if (rc < 0)
        return Fail("writing " + tempPath_ + " failed: " + ff::ErrorText(rc));
    return true;
}

bool EncodeRun::WriteAudio(AVPacket* packet) {
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts += audioDelay_;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts += audioDelay_;
    return WritePacket(packet, audioStream_, AVRational{1, audio_.SampleRate()});
}

bool EncodeRun::EncodeVideo(AVFrame* frame) {
    int rc = avcodec_send_frame(video_.get(), frame);
    if (rc < 0)
        return Fail("video encoding failed: " + ff::ErrorText(rc));
    for (;;) {
        rc = avcodec_receive_packet(video_.get(), packet_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return Fail("video encoding failed: " + ff::ErrorText(rc));
        // At a variable rate each picture's own duration; the last one's sets the file's end.
        {
            std::lock_guard lock(durationsLock_);
            if (auto d = durations_.find(packet_->pts); d != durations_.end()) {
                packet_->duration = d->second;
                durations_.erase(d);
            }
        }
        bool ok = WritePacket(packet_.get(), videoStream_, video_->time_base);
        av_packet_unref(packet_.get());
        if (!ok)
            return false;
    }
}

bool EncodeRun::ShowPicture(const AVFrame& picture, int64_t startMicros, int64_t endMicros) {
    if (fieldFilter_) {
        std::string error;
        return (fieldFilter_->Push(picture, startMicros, error) &&
                fieldFilter_->Drain([this](const AVFrame& f, int64_t start,
                                           int64_t end) { return TakeFiltered(f, start, end); },
                                    error)) ||
               FilterFailed(error);
    }
    return PlacePicture(picture.data, picture.linesize, endMicros);
}

bool EncodeRun::PlacePicture(const uint8_t* const planes[3], const int strides[3], int64_t endMicros) {
    // Frame-rate conversion by time: output frame n shows the picture that covers n / rate, so
    // pictures are repeated or dropped as the two rates differ.
    const AVRational outRate = plan_.video.frameRate;
    const int64_t first = framesWritten_;
    while (av_rescale_q(framesWritten_, av_inv_q(outRate), AVRational{1, 1000000}) < endMicros)
        ++framesWritten_;
    if (framesWritten_ == first)
        return true;
    AVFrame* frame = encodeStage_.NextFrame();
    if (!frame || !ConvertPicture(planes, strides, frame))
        return false;
    encodeStage_.Submit(first, framesWritten_);
    return true;
}

bool EncodeRun::TakeFiltered(const AVFrame& frame, int64_t startMicros, int64_t endMicros) {
    if (!cadence_)
        return PlacePicture(frame.data, frame.linesize, endMicros);
    return cadence_->Push(frame, startMicros, endMicros,
                          [this](const AVFrame& f, int64_t start, int64_t end) {
                              return PlaceTimedPicture(f, start, end);
                          }) ||
           (!failureTold_ && Fail("out of memory"));
}

bool EncodeRun::PlaceTimedPicture(const AVFrame& frame, int64_t startMicros, int64_t endMicros) {
    const AVRational micros{1, 1000000};
    // The first picture opens the file, as it does at a constant rate.
    int64_t pts = lastPts_ < 0 ? 0 : av_rescale_q(startMicros, micros, video_->time_base);
    pts = std::max(pts, lastPts_ + 1);
    const int64_t end = std::max(av_rescale_q(endMicros, micros, video_->time_base), pts + 1);
    AVFrame* target = encodeStage_.NextFrame();
    if (!target || !ConvertPicture(frame.data, frame.linesize, target))
        return false;
    {
        std::lock_guard lock(durationsLock_);
        durations_[pts] = end - pts;
    }
    lastPts_ = pts;
    writtenEnd_ = end;
    ++framesWritten_;
    encodeStage_.Submit(pts, pts + 1);
    return true;
}

bool EncodeRun::ConvertPicture(const uint8_t* const planes[3], const int strides[3], AVFrame* f) {
    const VideoPlan& v = plan_.video;
    const uint8_t* src[3] = {planes[0] + v.crop.y * strides[0] + v.crop.x,
                             planes[1] + (v.crop.y / 2) * strides[1] + v.crop.x / 2,
                             planes[2] + (v.crop.y / 2) * strides[2] + v.crop.x / 2};
    uint8_t* dst[3] = {f->data[0] + v.picture.y * f->linesize[0] + v.picture.x,
                       f->data[1] + (v.picture.y / 2) * f->linesize[1] + v.picture.x / 2,
                       f->data[2] + (v.picture.y / 2) * f->linesize[2] + v.picture.x / 2};
    if (lumaWidth_) {
        lumaWidth_->Scale(src[0], strides[0], dst[0], f->linesize[0], v.picture.h);
        for (int plane = 1; plane < 3; ++plane)
            chromaWidth_->Scale(src[plane], strides[plane], dst[plane], f->linesize[plane], v.picture.h / 2);
        return true;
    }
    // The sliced scaler takes frames by reference. These two borrow the pixels: the source's
    // through a buffer that frees nothing, the picture area through a reference to the frame.
    ff::Frame from(av_frame_alloc()), to(av_frame_alloc());
    if (!from || !to)
        return Fail("out of memory");
    from->buf[0] = av_buffer_create(
        const_cast<uint8_t*>(src[0]), 1, [](void*, uint8_t*) {}, nullptr, 0);
    to->buf[0] = av_buffer_ref(f->buf[0]);
    if (!from->buf[0] || !to->buf[0])
        return Fail("out of memory");
    from->format = AV_PIX_FMT_YUV420P;
    from->width = v.crop.w;
    from->height = v.crop.h;
    to->format = f->format;
    to->width = v.picture.w;
    to->height = v.picture.h;
    for (int plane = 0; plane < 3; ++plane) {
        from->data[plane] = const_cast<uint8_t*>(src[plane]);
        from->linesize[plane] = strides[plane];
        to->data[plane] = dst[plane];
        to->linesize[plane] = f->linesize[plane];
    }
    const int rc = sws_scale_frame(sws_.get(), to.get(), from.get());
    return rc >= 0 || Fail("scaling failed: " + ff::ErrorText(rc));
}

bool EncodeRun::PullAudioUntil(int64_t endMicros, bool& stopped) {
    const int rate = info_.audio_samples_per_second;
    const int channels = info_.nchannels;
    int64_t want = av_rescale(endMicros, rate, 1000000);
    while (audioPulled_ < want) {
        int64_t chunk = std::min<int64_t>(want - audioPulled_, rate / 10);
        audioBuffer_.resize(static_cast<size_t>(chunk) * channels * 2);
        AudioRequest request;
        request.sampleFrames = chunk;
        if (p_.getAudioSamples(nullptr, audioBuffer_.data(), request) != 0) {
            Log("Encoder: audio source ended\n");
            stopped = true;
            return true;
        }
        audioPulled_ += chunk;
        if (holdAudio_)
            heldAudio_.push_back(audioBuffer_);
        else if (!EncodeAudioChunk(audioBuffer_))
            return false;
    }
    return true;
}

bool EncodeRun::EncodeAudioChunk(std::vector<uint8_t>& samples) {
    if (!plan_.audio.enabled)
        return true;
    const int channels = info_.nchannels;
    const double gain = plan_.audio.gain;
    int64_t chunk = static_cast<int64_t>(samples.size()) / (channels * 2);
    size_t first = 0;
    if (audioSkip_ > 0) {
        int64_t drop = std::min(audioSkip_, chunk);
        audioSkip_ -= drop;
        chunk -= drop;
        first = static_cast<size_t>(drop) * channels * 2;
        if (chunk == 0)
            return true;
    }
    if (gain != 1.0) {
        auto* s = reinterpret_cast<int16_t*>(samples.data());
        for (size_t i = first / 2, n = samples.size() / 2; i < n; ++i)
            s[i] = static_cast<int16_t>(std::clamp(std::lrint(s[i] * gain), -32768L, 32767L));
    }
    const uint8_t* planes[1] = {samples.data() + first};
    std::string error;
    bool ok = audio_.Push(
        planes, static_cast<int>(chunk), [&](AVPacket* pk) { return WriteAudio(pk); }, error);
    return ok || Fail(error);
}

bool EncodeRun::HoldFirstPictures(FieldSurvey& survey, bool& stopped) {
    const double sourceFps = av_q2d(plan_.video.sourceRate);
    holdAudio_ = true;
    std::string error;
    while (heldPictures_.size() < kHeldPictures && !stopped && p_.checkStop() == 0) {
        HeldPicture held{NewSourcePicture(SourceMemory::HeldArea), 0, 0};
        if (!held.picture)
            return Fail("out of memory");
        VideoFrameInfo vi;
        if (p_.getVideoFrame(vi, DestOf(*held.picture)) != 0) {
            stopped = true;
            break;
        }
        held.start = std::max<int64_t>(vi.time, 0);
        held.end = held.start + (vi.duration > 0 ? vi.duration : static_cast<int64_t>(1e6 / sourceFps));
        if (!survey.Push(*held.picture, held.start, error))
            return Fail(error);
        if (!PullAudioUntil(held.end, stopped))
            return false;
        heldPictures_.push_back(std::move(held));
    }
    holdAudio_ = false;
    // The held pictures keep the area alive from here on; it goes with the last of them.
    heldArea_.reset();
    return survey.Finish(error) || Fail(error);
}

bool EncodeRun::ChooseFieldChain(bool& stopped) {
    VideoPlan& v = plan_.video;
    if (v.deinterlace == Deinterlace::Off)
        return true;
    FieldChain chain = v.deinterlace == Deinterlace::Always ? FieldChain::Every : FieldChain::CombedOnly;
    std::string error;
    if (v.deinterlace == Deinterlace::Auto) {
        FieldSurvey survey;
        if (!survey.Open(info_.width, info_.height, v.sourceRate, true, error))
            return Fail(error);
        if (!HoldFirstPictures(survey, stopped))
            return false;
        Log("Encoder: of the first %d pictures %d look interlaced, %d progressive, %d repeat a field\n",
            survey.Pictures(), survey.InterlacedPictures(), survey.ProgressivePictures(),
            survey.RepeatedFields());
        if (v.filmSections && (survey.IsFilm() || survey.MostlyInterlaced())) {
            // Film or interlaced video at the start; either may give way to the other later.
            chain = FieldChain::FilmOrVideo;
            cadence_ = std::make_unique<FilmCadence>(survey.IsFilm());
        } else if (v.filmRateAllowed && survey.IsFilm()) {
            chain = FieldChain::InverseTelecine;
            v.frameRate = kFilmRate;
        } else if (survey.MostlyInterlaced()) {
            // The check needs a few interlaced pictures in a row before it calls one interlaced, so
            // the first pictures of an interlaced title, and those after each still or flash,
            // would keep their combing: video shot in fields is deinterlaced throughout.
            chain = FieldChain::Every;
        }
    }
    // The probe leaves the field order unsaid; the interlace check finds each picture's own.
    const bool topFieldFirst = info_.interlaced_frame == 0 || info_.top_field_first != 0;
    fieldFilter_ = std::make_unique<PictureFilter>();
    if (!fieldFilter_->Open(FieldChainGraph(chain), info_.width, info_.height, v.sourceRate, topFieldFirst,
                            true, error))
        return Fail(error);
    Log("Encoder: pictures checked for interlacing, then through %s, %d/%d fps\n",
        FieldChainGraph(chain).c_str(), v.frameRate.num, v.frameRate.den);
    return true;
}

bool EncodeRun::Finish() {
    if (video_ && !EncodeVideo(nullptr))
        return false;
    if (plan_.audio.enabled) {
        std::string error;
        bool ok = audio_.Finish([&](AVPacket* pk) { return WriteAudio(pk); }, error);
        if (!ok)
            return Fail(error);
    }
    if (KeepsChapters(plan_.muxer) && !AddChapters(FitChaptersToEnd(p_.chapters, WrittenMs())))
        return false;
    int rc = av_write_trailer(out_.get());
    if (rc < 0)
        return Fail("finishing " + tempPath_ + " failed: " + ff::ErrorText(rc));
    rc = avio_closep(&out_->pb);
    fileOpen_ = false;
    if (rc < 0)
        return Fail("closing " + tempPath_ + " failed: " + ff::ErrorText(rc));
    out_.reset();
    std::remove(p_.outputFile.c_str());
    if (std::rename(tempPath_.c_str(), p_.outputFile.c_str()) != 0)
        return Fail("cannot rename " + tempPath_ + " to " + p_.outputFile);
    return true;
}

int EncodeRun::Run() {
    if (!p_.fetchMediaInfo || !p_.getVideoFrame || !p_.getAudioSamples || !p_.checkStop) {
        Fail("a callback is missing");
        return 1;
    }
    // A constant quality ("CRF 23") is logged as it is, a rate with its unit.
    const std::string videoRate = p_.videoBitrate + (ConstantQualityOf(p_.videoBitrate) ? "" : "k");
    Log("Encoder: begin %s, format %s, video %s %s, audio %s %sk %s Hz %s ch\n", p_.outputFile.c_str(),
        p_.format.c_str(), p_.videoCodec.c_str(), videoRate.c_str(), p_.audioCodec.c_str(),
        p_.audioBitrate.c_str(), p_.sampleRate.c_str(), p_.channels.c_str());
    if (p_.fetchMediaInfo(info_) < 0) {
        Fail("no stream description");
        return 1;
    }
    std::string error;
    if (!BuildEncodePlan(p_, info_, plan_, error)) {
        Fail(error);
        return 1;
    }
    for (const std::string& note : plan_.notes)
        Log("Encoder: %s\n", note.c_str());
    bool stopped = false;
    if (plan_.video.enabled && !ChooseFieldChain(stopped))
        return 1;
    if (plan_.video.enabled)
        Log("Encoder: source %dx%d, crop %d:%d:%d:%d, picture %dx%d at %d,%d in frame %dx%d, %d/%d fps\n",
            info_.width, info_.height, plan_.video.crop.w, plan_.video.crop.h, plan_.video.crop.x,
            plan_.video.crop.y, plan_.video.picture.w, plan_.video.picture.h, plan_.video.picture.x,
            plan_.video.picture.y, plan_.video.frameWidth, plan_.video.frameHeight, plan_.video.frameRate.num,
            plan_.video.frameRate.den);

    bool ok = OpenOutput();
    if (ok) {
        // Without video the pictures are still taken, into one place, and let go.
        std::vector<uint8_t> dropped;
        if (plan_.video.enabled)
            ok = StartVideoWorker();
        else
            dropped.resize(size_t(std::max(info_.width, 0)) * std::max(info_.height, 0) * 3 / 2);
        const double sourceFps =
            info_.rated > 0 && info_.raten > 0 ? double(info_.raten) / info_.rated : 29.97;
        for (std::vector<uint8_t>& samples : heldAudio_)
            if (ok)
                ok = EncodeAudioChunk(samples);
        heldAudio_.clear();
        for (HeldPicture& held : heldPictures_) {
            if (!ok)
                break;
            QueueVideo(std::move(held.picture), held.start, held.end);
        }
        heldPictures_.clear();
        while (ok && !stopped) {
            if (p_.checkStop() != 0) {
                Log("Encoder: stop requested\n");
                break;
            }
            if (videoFailed_) {
                ok = false;
                break;
            }
            VideoFrameInfo vi;
            ff::Frame picture;
            if (plan_.video.enabled && !(picture = NewSourcePicture(SourceMemory::Pool))) {
                ok = Fail("out of memory");
                break;
            }
            const PictureDest dest =
                picture ? DestOf(*picture) : PackedPicture(dropped.data(), info_.width, info_.height);
            if (p_.getVideoFrame(vi, dest) != 0) {
                Log("Encoder: video source ended\n");
                break;
            }
            int64_t duration = vi.duration > 0 ? vi.duration : static_cast<int64_t>(1e6 / sourceFps);
            const int64_t start = std::max<int64_t>(vi.time, 0);
            const int64_t end = start + duration;
            if (plan_.video.enabled)
                QueueVideo(std::move(picture), start, end);
            if (ok)
                ok = PullAudioUntil(end, stopped);
        }
        // Every queued picture is encoded before the encoders are drained.
        if (plan_.video.enabled)
            QueueEndOfPictures();
        if (!StopVideoWorker())
            ok = false;
        if (ok && framesWritten_ == 0 && audio_.SamplesEncoded() == 0 && audioPulled_ == 0)
            ok = Fail("nothing was received to encode");
        if (ok)
            ok = Finish();
    }
    if (!ok) {
        StopVideoWorker();
        out_.reset();
        if (!tempPath_.empty())
            std::remove(tempPath_.c_str());
        return 1;
    }
    if (cadence_)
        Log("Encoder: %d fives of pictures kept as film, %d as video\n", cadence_->FilmGroups(),
            cadence_->VideoGroups());
    Log("Encoder: end %s, %lld video frames, %lld audio samples\n", p_.outputFile.c_str(),
        static_cast<long long>(framesWritten_), static_cast<long long>(audio_.SamplesEncoded()));
    return 0;
}

} // namespace

void QuietEncoderLibraries() {
    setenv("SVT_LOG", "1", 0);
}

int Video_to_X_init(const EncodeParams* params) {
    std::lock_guard<std::mutex> lock(g_paramsLock);
    if (!params) {
        g_haveParams = false;
        return 0;
    }
    g_params = *params;
    g_haveParams = true;
    return 0;
}

int Video_to_X_do_Convert() {
    EncodeParams params;
    {
        std::lock_guard<std::mutex> lock(g_paramsLock);
        if (!g_haveParams)
            return 1;
        params = g_params;
    }
    EncodeRun run(params);
    return run.Run();
}

} // namespace kvc::encoder

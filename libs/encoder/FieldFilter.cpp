/*
 * Builds and runs a libavfilter graph over microsecond-stamped YUV 4:2:0 pictures.
 * PictureFilter::Open links a buffer source, the caller's graph text with a format step appended,
 * and a buffer sink. Push clones each picture, stamps it and, when the interlace check is on,
 * routes it through InterlaceCheck before Add feeds the source. Close flushes the check and ends
 * the stream, and Drain pulls ready pictures with microsecond start and end times; Drain may be
 * called between Pushes and after Close. FieldSurvey runs idet through a PictureFilter without the
 * check and tallies idet's per-picture metadata after every Push and at Finish.
 */
#include "FieldFilter.h"

#include "FfmpegHandles.h"
#include "InterlaceCheck.h"

#include <cstring>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/dict.h>
}

namespace kvc::encoder {

std::string FieldChainGraph(FieldChain chain) {
    // Each chain follows the interlace check, which sets each picture's interlaced flag and field
    // order from what it sees, so a source flagged wrongly, or one whose field order flips, is
    // still deinterlaced the right way.
    switch (chain) {
    case FieldChain::CombedOnly:
        return "bwdif=mode=send_frame:parity=auto:deint=interlaced";
    case FieldChain::Every:
        return "bwdif=mode=send_frame:parity=auto:deint=all";
    case FieldChain::InverseTelecine:
        // fieldmatch flags the pictures it cannot rebuild from matching fields (video sections,
        // edits that break the cadence); bwdif deinterlaces only those. decimate drops the
        // picture most like its neighbour in each five; its scene-change guard is off, since a
        // cut or a flash inside a five made it keep a repeat and drop a film frame instead.
        return "fieldmatch=order=auto:combmatch=full,bwdif=mode=send_frame:parity=auto:deint=interlaced,"
               "decimate=scthresh=100";
    case FieldChain::FilmOrVideo:
        return "fieldmatch=order=auto:combmatch=full,bwdif=mode=send_frame:parity=auto:deint=interlaced";
    }
    // A value outside the enum gives empty graph text.
    return {};
}

void PictureFilter::GraphFree::operator()(AVFilterGraph* g) const {
    avfilter_graph_free(&g);
}

PictureFilter::PictureFilter() = default;

PictureFilter::~PictureFilter() {
    av_frame_free(&out_);
}

bool PictureFilter::Open(const std::string& graph, int width, int height, AVRational rate, bool topFieldFirst,
                         bool checkInterlacing, std::string& error) {
    if (checkInterlacing)
        check_ = std::make_unique<InterlaceCheck>();
    width_ = width;
    height_ = height;
    topFieldFirst_ = topFieldFirst;
    graph_.reset(avfilter_graph_alloc());
    // out_ is allocated once and reused if Open runs again; the destructor frees it.
    out_ = out_ ? out_ : av_frame_alloc();
    if (!graph_ || !out_) {
        error = "out of memory";
        return false;
    }
    // The filters run on the encoder's picture thread, which already overlaps the rest.
    graph_->nb_threads = 1;
    // The 1/1000000 time base matches the microsecond pts that Push writes; the pixel format is
    // passed as its numeric enum value.
    const std::string args = "video_size=" + std::to_string(width) + "x" + std::to_string(height) +
                             ":pix_fmt=" + std::to_string(AV_PIX_FMT_YUV420P) +
                             ":time_base=1/1000000:pixel_aspect=1/1:frame_rate=" + std::to_string(rate.num) +
                             "/" + std::to_string(rate.den);
    int rc = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args.c_str(),
                                          nullptr, graph_.get());
    if (rc >= 0)
        rc = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                          graph_.get());
    if (rc < 0) {
        error = "the picture filter could not be set up: " + ff::ErrorText(rc);
        return false;
    }
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (!outputs || !inputs) {
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
        error = "out of memory";
        return false;
    }
    // The names tie the graph text's open ends to the source and the sink: the source's output
    // feeds the text's first input, and its last output feeds the sink.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    // With the format step appended, the sink gives YUV 4:2:0 whatever the chain does.
    const std::string text = graph + ",format=yuv420p";
    rc = avfilter_graph_parse_ptr(graph_.get(), text.c_str(), &inputs, &outputs, nullptr);
    // The parse leaves any unlinked ends in these lists, so they are freed whether it succeeded or
    // not.
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    if (rc >= 0)
        rc = avfilter_graph_config(graph_.get(), nullptr);
    if (rc < 0) {
        error = "the picture filter \"" + graph + "\" was refused: " + ff::ErrorText(rc);
        return false;
    }
    // After decimate drops one picture in five, 30000/1001 comes out as 24000/1001. A sink that
    // reports no usable rate falls back to the input rate.
    outputRate_ = av_buffersink_get_frame_rate(sink_);
    if (outputRate_.num <= 0 || outputRate_.den <= 0)
        outputRate_ = rate;
    return true;
}

bool PictureFilter::Push(const AVFrame& picture, int64_t micros, std::string& error) {
    // The buffer source was set up for one size and format, so any other picture is refused here
    // rather than inside the graph.
    if (picture.width != width_ || picture.height != height_ || picture.format != AV_PIX_FMT_YUV420P) {
        error = "the picture filter was given a picture of another size";
        return false;
    }
    // The clone shares the caller's buffers by reference; the stamps below change only the clone.
    ff::Frame frame(av_frame_clone(&picture));
    if (!frame) {
        error = "out of memory";
        return false;
    }
    frame->pts = micros;
    frame->sample_aspect_ratio = AVRational{1, 1};
    // Left to the interlace check (ours or idet in the graph): a picture it cannot decide stays
    // progressive.
    frame->interlaced_frame = 0;
    frame->top_field_first = topFieldFirst_ ? 1 : 0;
    if (!check_)
        return Add(*frame, error);
    // The check hands a picture on only after the one after it arrives, so Add runs one Push late.
    // If Add fails it sets error; an empty error means the check's own clone failed.
    if (check_->Push(std::move(frame), [&](AVFrame& checked) { return Add(checked, error); }))
        return true;
    if (error.empty())
        error = "out of memory";
    return false;
}

bool PictureFilter::Add(AVFrame& picture, std::string& error) {
    // KEEP_REF makes the source take its own reference, so the ff::Frame in Push, or the check's
    // copy, can still be freed afterwards.
    const int rc = av_buffersrc_add_frame_flags(source_, &picture, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (rc < 0) {
        error = "the picture filter refused a picture: " + ff::ErrorText(rc);
        return false;
    }
    return true;
}

bool PictureFilter::Close(std::string& error) {
    if (check_ && !check_->Finish([&](AVFrame& checked) { return Add(checked, error); })) {
        if (error.empty())
            error = "out of memory";
        return false;
    }
    // A null frame marks the end of the stream; the sink returns EOF once the held pictures are
    // drained.
    const int rc = av_buffersrc_add_frame(source_, nullptr);
    if (rc < 0) {
        error = "the picture filter could not be finished: " + ff::ErrorText(rc);
        return false;
    }
    return true;
}

bool PictureFilter::Drain(const std::function<bool(const AVFrame&, int64_t, int64_t)>& use,
                          std::string& error) {
    const AVRational timeBase = av_buffersink_get_time_base(sink_);
    // One output picture's length, for example 24000/1001 gives 1001000000/24000 = 41708.33,
    // rounded to 41708 microseconds.
    const int64_t frameMicros = av_rescale_q(1, av_inv_q(outputRate_), AVRational{1, 1000000});
    for (;;) {
        const int rc = av_buffersink_get_frame(sink_, out_);
        // EAGAIN (more input needed) and EOF (after Close) both end a drain successfully, so Push
        // can carry on.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0) {
            error = "the picture filter failed: " + ff::ErrorText(rc);
            return false;
        }
        // The sink stamps in its own time base; this turns the stamp back into microseconds.
        const int64_t start = av_rescale_q(out_->pts, timeBase, AVRational{1, 1000000});
        const bool ok = use(*out_, start, start + frameMicros);
        // The frame is unreferenced before the result is checked, so out_ is empty for the next
        // call even when use fails.
        av_frame_unref(out_);
        if (!ok)
            return false;
    }
}

AVRational PictureFilter::OutputRate() const {
    return outputRate_;
}

bool FieldSurvey::Open(int width, int height, AVRational rate, bool topFieldFirst, std::string& error) {
    return filter_.Open("idet", width, height, rate, topFieldFirst, false, error);
}

bool FieldSurvey::Push(const AVFrame& picture, int64_t micros, std::string& error) {
    // Counting after each Push keeps idet's output from piling up in the sink.
    return filter_.Push(picture, micros, error) && Count(error);
}

bool FieldSurvey::Finish(std::string& error) {
    return filter_.Close(error) && Count(error);
}

bool FieldSurvey::Count(std::string& error) {
    auto is = [](const AVFrame& frame, const char* key, const char* value) {
        const AVDictionaryEntry* e = av_dict_get(frame.metadata, key, nullptr, 0);
        return e && std::strcmp(e->value, value) == 0;
    };
    return filter_.Drain(
        [&](const AVFrame& frame, int64_t, int64_t) {
            ++pictures_;
            // idet writes these keys on each picture. A picture idet leaves undetermined counts
            // only towards pictures_.
            constexpr const char* kRepeated = "lavfi.idet.repeated.current_frame";
            constexpr const char* kKind = "lavfi.idet.multiple.current_frame";
            if (is(frame, kRepeated, "top") || is(frame, kRepeated, "bottom"))
                ++repeated_;
            if (is(frame, kKind, "tff") || is(frame, kKind, "bff"))
                ++interlaced_;
            else if (is(frame, kKind, "progressive"))
                ++progressive_;
            return true;
        },
        error);
}

} // namespace kvc::encoder

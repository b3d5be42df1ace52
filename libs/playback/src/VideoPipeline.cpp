/*
 * Decodes MPEG-2 video packets from the reader's queue into planar 4:2:0 pictures on one thread
 * and presents them on another. The decoder thread pops items from PacketQueues and resets its
 * decoders whenever the run generation changes. It parses and decodes video, decodes the DVD
 * subpictures due at each picture's time, composites them, calls the capture callback and pushes
 * the slot into the presentation ring inherited from PipelineStage. The presenter thread takes
 * slots, waits on the presentation clock until each is due, draws it into VideoOutput, records the
 * title time and posts one time event per title second. Drain items pass through both threads as
 * marker slots, and pictures of a stale generation are released without being drawn.
 */
#include "VideoPipeline.h"

#include "PlaybackLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>

namespace kvc::playback::detail {

namespace {
// Pictures decoded ahead of presentation. A recording clock moves on as pictures are delivered,
// so with only a few slots the decoder often waits for a picture whose due time the clock has
// not quite reached; a few more keep it decoding while the presenter catches up.
constexpr int kVideoSlots = 6;
constexpr size_t kVideoPresentRing = 8; // the ring's first size; it grows if it must
} // namespace

// Only stores the shared objects; the presentation ring starts with kVideoPresentRing entries, and
// no codec exists until the decoder thread opens one.
VideoPipeline::VideoPipeline(RunState& run, PacketQueues& packets, NavigatorState& state,
                             PresentationClock& clock, EventQueue& events, VideoOutput& output,
                             GraphCounters& counters)
    : PipelineStage(run, kVideoPresentRing), m_packets(packets), m_state(state), m_clock(clock),
      m_events(events), m_output(output), m_counters(counters) {}

VideoPipeline::~VideoPipeline() {
    // Each free call in CloseDecoder accepts null and nulls its pointer, so running it again after
    // Join finds nothing left and does nothing.
    CloseDecoder();
}

void VideoPipeline::Start() {
    // The slot count and both loops go to StartThreads; DecodeLoop names its thread kvc-video-dec
    // and PresentLoop names its thread kvc-video-out.
    StartThreads(
        kVideoSlots, [this] { DecodeLoop(); }, [this] { PresentLoop(); });
}

void VideoPipeline::Join() {
    JoinThreads();
    // Closing comes after the join because the codec contexts belong to the decoder thread while
    // it runs.
    CloseDecoder();
}

// ---------------------------------------------------------------------------------- decoder

bool VideoPipeline::OpenDecoder() {
    // Every allocation is attempted before any check; if one fails, the others stay allocated
    // until CloseDecoder frees them.
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    m_ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    m_parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
    m_pkt = av_packet_alloc();
    m_frame = av_frame_alloc();
    m_spkt = av_packet_alloc();
    if (m_ctx == nullptr || m_parser == nullptr || m_pkt == nullptr || m_frame == nullptr ||
        m_spkt == nullptr) {
        // On false, DecodeLoop still consumes items, passes events on and answers drains, but
        // decodes nothing.
        Log(1, "MPEG video decoder is not available.\n");
        return false;
    }
    // thread_count must be set before avcodec_open2; with 1 the codec runs no decoding threads of
    // its own.
    m_ctx->thread_count = 1;
    if (avcodec_open2(m_ctx, codec, nullptr) < 0) {
        Log(1, "MPEG video decoder cannot be opened.\n");
        return false;
    }
    return true;
}

void VideoPipeline::CloseDecoder() {
    avcodec_free_context(&m_ctx);
    avcodec_free_context(&m_sctx);
    if (m_parser != nullptr) {
        av_parser_close(m_parser);
        m_parser = nullptr;
    }
    av_packet_free(&m_pkt);
    av_packet_free(&m_spkt);
    av_frame_free(&m_frame);
    // Cleared so that a later subpicture builds its decoder and palette anew.
    m_sctxHasClut = false;
}

// Runs on the first current item of a new generation. It drops pictures buffered in both decoders
// and recreates the parser so no half-parsed bytes carry over. It also forgets subpictures, timing
// continuity, the title time map and the clean still, all of which belonged to the previous place.
void VideoPipeline::ResetDecoder() {
    if (m_ctx != nullptr) {
        avcodec_flush_buffers(m_ctx);
    }
    if (m_parser != nullptr) {
        av_parser_close(m_parser);
        m_parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
    }
    if (m_sctx != nullptr) {
        avcodec_flush_buffers(m_sctx);
    }
    for (SubpictureImage& s : m_subpictures) {
        s.valid = false;
    }
    m_spuPts = kNoPts;
    // With no last times, DeliverFrame cannot place an unstamped picture until a stamped one
    // arrives.
    m_lastVideoStart = m_lastVideoEnd = kNoPts;
    m_titleTimes.Clear();
    m_cleanValid = false;
}

void VideoPipeline::DecodeLoop() {
    NameThread("kvc-video-dec");
    const bool ready = OpenDecoder();
    // A fresh decoder needs no reset, so a run generation of 0 resets nothing, while any other
    // generation resets once on its first item.
    m_decoderGen = 0;
    // An event is passed on while the queue is still held: a flush either finds it queued and
    // passes it on itself, or comes after it. Checked later, a flush in between would drop it
    // although the navigator did report it.
    auto passEventOn = [this](const PacketItem& item) {
        if (item.kind == PacketItem::Event && item.gen == m_run.gen) {
            m_events.Post(item.event);
        }
    };
    // A null item ends the loop; every popped item, whatever its kind, goes back through Release
    // at the bottom.
    while (PacketItem* item = m_packets.PopVideo(passEventOn)) {
        const uint64_t gen = item->gen;
        if (item->kind == PacketItem::Event) {
            // passed on above
        } else if (gen == m_run.gen && ready) {
            // The first current item after a jump resets the decoders, so nothing decoded at the
            // old place leaks into the new one.
            if (gen != m_decoderGen) {
                ResetDecoder();
                m_decoderGen = gen;
            }
            switch (item->kind) {
            case PacketItem::Video:
                if (item->pts != kNoPts) {
                    // Maps this stream time to its title and title offset so DeliverFrame can
                    // stamp pictures with a title time; packets without a pts add nothing.
                    m_titleTimes.Note(item->pts, item->titleOffset, item->title);
                }
                DecodeData(*item);
                break;
            case PacketItem::Drain: {
                // A still, a wait or a change of place: everything held back in the decoder
                // must be shown now.
                uint8_t* out = nullptr;
                int outSize = 0;
                // Parsing an empty buffer makes the parser hand out the picture it was still
                // assembling.
                av_parser_parse2(m_parser, m_ctx, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE,
                                 0);
                if (outSize > 0) {
                    m_pkt->data = out;
                    m_pkt->size = outSize;
                    m_pkt->pts = m_parser->pts;
                    m_pkt->dts = m_parser->dts;
                    avcodec_send_packet(m_ctx, m_pkt);
                    ReceiveFrames(true, gen);
                }
                // A null packet puts the decoder into draining mode, so ReceiveFrames gets back
                // every reordered picture it still held; draining=true makes each of them a clean
                // still.
                avcodec_send_packet(m_ctx, nullptr);
                ReceiveFrames(true, gen);
                // After draining, the decoder accepts no packets until flushed, and the parser is
                // recreated too, so decoding can go on after the drain.
                avcodec_flush_buffers(m_ctx);
                av_parser_close(m_parser);
                m_parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
                // The marker slot follows the drained pictures through the ring, so the presenter
                // reports the drain only after they have passed; when Acquire returns null, no
                // marker is pushed.
                if (VideoSlot* marker = AcquireSlot(gen)) {
                    marker->drainId = item->drainId;
                    marker->gen = gen;
                    m_present.Push(marker);
                }
                break;
            }
            case PacketItem::Refresh:
                // Redraws the kept still picture with the current highlight; see
                // RefreshStillPicture for when it does nothing.
                RefreshStillPicture(gen);
                break;
            default:
                break;
            }
        } else if (item->kind == PacketItem::Drain) {
            // A stale drain still has to be answered, or the reader would wait on it.
            m_packets.NoteDrained(item->drainId);
        }
        m_packets.Release(item);
    }
}

// The parser may cut one packet into several coded pictures or keep bytes for later. The packet's
// pts goes in with the first chunk only and is then cleared, so it attaches to the picture that
// starts in this packet. A negative parse result abandons the rest of the packet with one error
// counted; a failed send is counted, but frames are still collected.
void VideoPipeline::DecodeData(const PacketItem& item) {
    const uint8_t* data = item.data.data();
    int size = static_cast<int>(item.size);
    int64_t pts = item.pts == kNoPts ? AV_NOPTS_VALUE : item.pts;
    while (size > 0) {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used =
            av_parser_parse2(m_parser, m_ctx, &out, &outSize, data, size, pts, AV_NOPTS_VALUE, 0);
        if (used < 0) {
            m_counters.decodeErrors++;
            return;
        }
        data += used;
        size -= used;
        pts = AV_NOPTS_VALUE;
        if (outSize > 0) {
            m_pkt->data = out;
            m_pkt->size = outSize;
            m_pkt->pts = m_parser->pts;
            m_pkt->dts = m_parser->dts;
            if (avcodec_send_packet(m_ctx, m_pkt) < 0) {
                m_counters.decodeErrors++;
            }
            ReceiveFrames(false, item.gen);
        }
    }
}

// Collects every picture the decoder has ready; receive returns non-zero (EAGAIN, end of stream or
// an error) once none remain, and each frame is unreferenced so m_frame can be reused.
void VideoPipeline::ReceiveFrames(bool draining, uint64_t gen) {
    while (avcodec_receive_frame(m_ctx, m_frame) == 0) {
        DeliverFrame(m_frame, draining, gen);
        av_frame_unref(m_frame);
    }
}

// Slots are reused, so a former marker's drainId is cleared; otherwise the presenter would treat a
// picture slot as a drain.
VideoSlot* VideoPipeline::AcquireSlot(uint64_t gen) {
    VideoSlot* slot = m_present.Acquire(gen);
    if (slot != nullptr) {
        slot->drainId = 0;
    }
    return slot;
}

void VideoPipeline::DeliverFrame(AVFrame* frame, bool draining, uint64_t gen) {
    // Only planar 4:2:0 is copied; any other format is counted as an error and dropped.
    if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) {
        m_counters.decodeErrors++;
        return;
    }
    const int w = frame->width, h = frame->height;
    // Odd sizes are refused because the chroma planes are copied as exactly w/2 by h/2.
    if (w <= 0 || h <= 0 || (w & 1) || (h & 1)) {
        m_counters.decodeErrors++;
        return;
    }
    m_counters.decoded++;
    // Duration in 90 kHz ticks: 3600 at 25 fps, 3003 otherwise, unless the stream gives a frame
    // rate; for example, a rate of 25/1 gives 90000 * 1 / 25 = 3600.
    int64_t duration = m_state.fps == 25 ? 3600 : 3003;
    if (m_ctx->framerate.num > 0 && m_ctx->framerate.den > 0) {
        duration = int64_t(90000) * m_ctx->framerate.den / m_ctx->framerate.num;
    }
    // repeat_pict counts extra half-frames, so a value of 1 turns 3003 into 3003 + 1501 = 4504.
    duration += duration * frame->repeat_pict / 2;
    int64_t start = frame->best_effort_timestamp == AV_NOPTS_VALUE ? kNoPts : frame->best_effort_timestamp;
    // A stamp that does not move past the previous one is treated as missing, so starts only
    // increase: with last start 9000 and last end 12003, a picture stamped 9000 starts at 12003.
    if (start == kNoPts || (m_lastVideoStart != kNoPts && start <= m_lastVideoStart)) {
        // No usable stamp: the picture follows the one before it.
        start = m_lastVideoEnd != kNoPts ? m_lastVideoEnd : start;
    }
    if (start == kNoPts) {
        return; // nothing to place it by yet
    }
    // The timing moves on before a slot is sought, so even a picture dropped for want of a slot
    // keeps the next unstamped one in sequence.
    m_lastVideoStart = start;
    m_lastVideoEnd = start + duration;

    VideoSlot* slot = AcquireSlot(gen);
    if (slot == nullptr) {
        return;
    }
    // Planes are packed tightly as Y (w*h bytes), then U and V (w*h/4 bytes each): 720x480 gives
    // 345600 + 86400 + 86400 = 518400 bytes. Rows are copied one by one because linesize can
    // exceed the width.
    const size_t lumaSize = size_t(w) * h;
    slot->pixels.resize(lumaSize * 3 / 2);
    uint8_t* dst = slot->pixels.data();
    for (int y = 0; y < h; ++y) {
        memcpy(dst + size_t(y) * w, frame->data[0] + size_t(y) * frame->linesize[0], w);
    }
    uint8_t* du = dst + lumaSize;
    uint8_t* dv = du + lumaSize / 4;
    for (int y = 0; y < h / 2; ++y) {
        memcpy(du + size_t(y) * (w / 2), frame->data[1] + size_t(y) * frame->linesize[1], w / 2);
        memcpy(dv + size_t(y) * (w / 2), frame->data[2] + size_t(y) * frame->linesize[2], w / 2);
    }
    // Display aspect is w*sar.num / (h*sar.den), or 4:3 without a ratio, and anything above 1.55
    // counts as 16:9; for example, 720x480 with SAR 32:27 gives 23040 / 12960 = 1.78.
    AVRational sar =
        frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : m_ctx->sample_aspect_ratio;
    double dar = sar.num > 0 && sar.den > 0 ? double(w) * sar.num / (double(h) * sar.den) : 4.0 / 3.0;
    slot->width = w;
    slot->height = h;
    slot->aspectX = dar > 1.55 ? 16 : 4;
    slot->aspectY = dar > 1.55 ? 9 : 3;
    // Slot times are in 100-ns units, while the pipeline's own bookkeeping stays at 90 kHz.
    slot->start = To100ns(start);
    slot->end = To100ns(start + duration);
    slot->titleTime90k = m_titleTimes.TitleTimeOf(start);
    slot->title = m_titleTimes.TitleOf(start);
    bool menu;
    {
        std::lock_guard st(m_state.mutex);
        menu = m_state.menuDomain;
    }
    // Drained pictures and all menu pictures are copied before any overlay is drawn;
    // RefreshStillPicture starts from this copy.
    if (draining || menu) {
        // Keep the bare picture: a still menu is drawn again when its highlight moves.
        m_cleanPicture.assign(slot->pixels.begin(), slot->pixels.end());
        m_cleanWidth = w;
        m_cleanHeight = h;
        m_cleanAspectX = slot->aspectX;
        m_cleanAspectY = slot->aspectY;
        m_cleanStart = start;
        m_cleanEnd = start + duration;
        m_cleanTitle = slot->titleTime90k;
        m_cleanTitleNumber = slot->title;
        m_cleanValid = true;
    }
    // Subpicture packets handed over for this time and generation are decoded first, so an image
    // that starts at this picture is already drawn on it.
    TakeSubpictures(start, gen);
    ComposeOverlays(dst, w, h, start);
    m_output.NoteVideoSize(w, h);
    DeliverComposed(slot, gen);
}

// Acts only while the navigator is in a still, a clean copy exists and the highlight version
// differs from the last one composited. ComposeOverlays records that version, so repeated
// refreshes for the same highlight draw nothing. The redrawn picture keeps its original times and
// title.
void VideoPipeline::RefreshStillPicture(uint64_t gen) {
    bool still;
    uint64_t version;
    {
        std::lock_guard st(m_state.mutex);
        still = m_state.inStill;
        version = m_state.highlightVersion;
    }
    if (!still || !m_cleanValid || version == m_seenHighlightVersion) {
        return;
    }
    VideoSlot* slot = AcquireSlot(gen);
    if (slot == nullptr) {
        return;
    }
    slot->pixels.assign(m_cleanPicture.begin(), m_cleanPicture.end());
    slot->width = m_cleanWidth;
    slot->height = m_cleanHeight;
    slot->aspectX = m_cleanAspectX;
    slot->aspectY = m_cleanAspectY;
    slot->start = To100ns(m_cleanStart);
    slot->end = To100ns(m_cleanEnd);
    slot->titleTime90k = m_cleanTitle;
    slot->title = m_cleanTitleNumber;
    ComposeOverlays(slot->pixels.data(), m_cleanWidth, m_cleanHeight, m_cleanStart);
    DeliverComposed(slot, gen);
}

// A pending rebase makes this picture's start the clock's reference. The capture callback then
// sees the picture under m_callbackMutex, and its return is kept as slot->answer for the
// presenter. Without a callback, the answer stays 1.
void VideoPipeline::DeliverComposed(VideoSlot* slot, uint64_t gen) {
    if (gen != m_run.gen) {
        // Decoded before a jump: the place it shows is left, so it goes nowhere.
        m_present.Release(slot);
        return;
    }
    if (m_clock.TakeRebase()) {
        m_clock.RebaseTo(slot->start);
    }
    const int64_t reference = m_clock.Reference();
    int32_t answer = 1;
    {
        std::lock_guard lock(m_callbackMutex);
        if (m_callback) {
            // The scope holds the generation, the title time in 100-ns units (-1 when unknown) and
            // the title for as long as the callback runs.
            const DeliveringScope delivering(gen, slot->titleTime90k >= 0 ? To100ns(slot->titleTime90k) : -1,
                                             slot->title);
            answer =
                m_callback(slot->width, slot->height, reference, slot->start, slot->end, slot->pixels.data());
            m_counters.delivered++;
        }
    }
    slot->answer = answer;
    slot->gen = gen;
    m_present.PushIfCurrent(slot, gen);
}

void VideoPipeline::TakeSubpictures(int64_t time90k, uint64_t gen) {
    m_packets.TakeSubpictures(time90k, gen, [this](const PacketItem& item) { DecodeSubpicture(item); });
}

// Picks the image on screen at time90k: among valid images not yet ended, the one with the latest
// start at or before that time. With images starting at 100 and 200, both still running, time 250
// shows the one from 200 and invalidates the one from 100.
void VideoPipeline::ComposeOverlays(uint8_t* pixels, int width, int height, int64_t time90k) {
    HighlightArea highlight;
    bool menu, subtitlesOn;
    {
        std::lock_guard st(m_state.mutex);
        highlight = m_state.highlight;
        menu = m_state.menuDomain;
        subtitlesOn = m_state.subtitlesOn;
        // Reading the version here marks that highlight as drawn, which RefreshStillPicture
        // compares against.
        m_seenHighlightVersion = m_state.highlightVersion;
    }
    // The newest image whose display time has come is the one on screen.
    SubpictureImage* shown = nullptr;
    for (SubpictureImage& s : m_subpictures) {
        if (!s.valid) {
            continue;
        }
        if (s.end <= time90k) {
            continue;
        }
        if (s.start <= time90k && (shown == nullptr || s.start > shown->start)) {
            shown = &s;
        }
    }
    if (shown == nullptr) {
        return;
    }
    // Older images are over once a newer one shows.
    for (SubpictureImage& s : m_subpictures) {
        if (s.valid && &s != shown && s.start < shown->start) {
            s.valid = false;
        }
    }
    // Drawn in menus, with subtitles on, or when the image is forced; the highlight is passed only
    // while it is on.
    if (menu || subtitlesOn || shown->forced) {
        CompositeSubpicture(pixels, width, height, *shown, highlight.on ? &highlight : nullptr);
    }
}

void VideoPipeline::DecodeSubpicture(const PacketItem& item) {
    uint32_t clut[16];
    {
        std::lock_guard st(m_state.mutex);
        memcpy(clut, m_state.clut, sizeof clut);
    }
    if (m_sctx == nullptr || !m_sctxHasClut || memcmp(clut, m_sctxClut, sizeof clut) != 0) {
        // The decoder takes the disc's palette at opening; a new palette needs a new decoder.
        avcodec_free_context(&m_sctx);
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
        m_sctx = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (m_sctx == nullptr) {
            return;
        }
        // Sixteen six-digit hex values joined by commas take 16 * 6 + 15 = 111 characters, plus
        // the terminator, within 128.
        char palette[16 * 8] = {};
        size_t pos = 0;
        for (int i = 0; i < 16; ++i) {
            pos += snprintf(palette + pos, sizeof palette - pos, i ? ",%06x" : "%06x", ClutToRgb(clut[i]));
        }
        av_opt_set(m_sctx, "palette", palette, AV_OPT_SEARCH_CHILDREN);
        if (avcodec_open2(m_sctx, codec, nullptr) < 0) {
            avcodec_free_context(&m_sctx);
            return;
        }
        // The palette is remembered only after a successful open, so a failed open is tried again
        // on the next packet.
        memcpy(m_sctxClut, clut, sizeof clut);
        m_sctxHasClut = true;
    }
    // Only a stamped packet sets the base; the base stays across unstamped packets until an image
    // comes out.
    if (item.pts != kNoPts) {
        m_spuPts = item.pts;
    }
    m_spkt->data = const_cast<uint8_t*>(item.data.data());
    m_spkt->size = static_cast<int>(item.size);
    m_spkt->pts = item.pts == kNoPts ? AV_NOPTS_VALUE : item.pts;
    AVSubtitle sub{};
    int got = 0;
    if (avcodec_decode_subtitle2(m_sctx, &sub, &got, m_spkt) < 0) {
        m_counters.decodeErrors++;
        return;
    }
    // got stays zero when no complete subtitle came out of this packet.
    if (!got) {
        return;
    }
    // The base is the last subpicture stamp, else the last picture's end, else 0; display times in
    // milliseconds are multiplied by 90, so a start_display_time of 500 lies 45000 ticks after the
    // base.
    const int64_t base = m_spuPts == kNoPts ? (m_lastVideoEnd == kNoPts ? 0 : m_lastVideoEnd) : m_spuPts;
    if (sub.num_rects == 0 || sub.rects[0]->type != SUBTITLE_BITMAP) {
        // An empty picture ends what shows.
        for (SubpictureImage& s : m_subpictures) {
            // Images still showing at the base are cut off at the empty subpicture's start.
            if (s.valid && s.end > base) {
                s.end = base + int64_t(sub.start_display_time) * 90;
            }
        }
        avsubtitle_free(&sub);
        return;
    }
    // Reuse a free entry, else one that has ended, else the oldest.
    SubpictureImage* target = nullptr;
    for (SubpictureImage& s : m_subpictures) {
        // An entry counts as ended when its end is at or before the last picture's start.
        if (!s.valid || (m_lastVideoStart != kNoPts && s.end <= m_lastVideoStart)) {
            target = &s;
            break;
        }
        if (target == nullptr || s.start < target->start) {
            target = &s;
        }
    }
    // Only the first rectangle is kept.
    const AVSubtitleRect* rect = sub.rects[0];
    target->x = rect->x;
    target->y = rect->y;
    target->width = rect->w;
    target->height = rect->h;
    target->codes.resize(size_t(rect->w) * rect->h);
    for (int y = 0; y < rect->h; ++y) {
        memcpy(target->codes.data() + size_t(y) * rect->w, rect->data[0] + size_t(y) * rect->linesize[0],
               rect->w);
    }
    // The rectangle's palette is 32-bit ARGB; up to four entries are converted, and the rest are
    // zeroed.
    const uint32_t* argb = reinterpret_cast<const uint32_t*>(rect->data[1]);
    for (int i = 0; i < 4; ++i) {
        target->palette[i] = i < rect->nb_colors ? ArgbToYuva(argb[i]) : Yuva{};
    }
    target->start = base + int64_t(sub.start_display_time) * 90;
    // An end of 0 or UINT32_MAX gives no end, so the image lasts until a newer image or an empty
    // subpicture ends it.
    target->end = (sub.end_display_time == 0 || sub.end_display_time == UINT32_MAX)
                      ? INT64_MAX
                      : base + int64_t(sub.end_display_time) * 90;
    target->forced = (rect->flags & AV_SUBTITLE_FLAG_FORCED) != 0;
    target->valid = true;
    // Cleared so that the next subpicture without its own stamp falls back to the last picture's
    // end.
    m_spuPts = kNoPts;
    avsubtitle_free(&sub);
}

// -------------------------------------------------------------------------------- presenter

void VideoPipeline::PresentLoop() {
    NameThread("kvc-video-out");
    // A null slot ends the loop.
    while (VideoSlot* slot = m_present.Next()) {
        const uint64_t gen = slot->gen;
        // A drain marker is answered here, after the pictures pushed before it have come through
        // this loop.
        if (slot->drainId != 0) {
            m_packets.NoteDrained(slot->drainId);
        } else if (gen == m_run.gen && m_clock.WaitUntilDue(slot->start, m_wake, gen, true)) {
            // A zero answer from the capture callback suppresses drawing, but the title time below
            // is still recorded.
            if (slot->answer != 0) {
                m_output.Present(VideoPicture{slot->width, slot->height, slot->aspectX, slot->aspectY,
                                              slot->start, slot->end, slot->pixels.data()});
                m_counters.NotePresented();
            }
            // A picture overtaken by a jump while it was shown no longer says where playback is.
            if (slot->titleTime90k >= 0 && gen == m_run.gen) {
                uint32_t fps;
                Domain domain;
                {
                    std::lock_guard st(m_state.mutex);
                    m_state.presentedTitle90k = slot->titleTime90k;
                    fps = m_state.fps;
                    domain = m_state.domain;
                }
                // Whole title seconds decide when an event goes out, one per new second: 5409000
                // ticks is 60 s plus 9000, giving 00:01:00 and frames 9000 * 30 / 90000 = 3 at 30
                // fps.
                const uint32_t second = static_cast<uint32_t>(slot->titleTime90k / 90000);
                if (domain == kDomainTitle && m_state.timeEvents && second != m_lastEventSecond &&
                    gen == m_run.gen) {
                    // Starting at UINT32_MAX, the first title second seen always differs and is
                    // reported.
                    m_lastEventSecond = second;
                    HmsfTimecode tc;
                    tc.hours = static_cast<uint8_t>(second / 3600);
                    tc.minutes = static_cast<uint8_t>(second / 60 % 60);
                    tc.seconds = static_cast<uint8_t>(second % 60);
                    tc.frames = static_cast<uint8_t>(slot->titleTime90k % 90000 * fps / 90000);
                    // A rate of 25 is reported as 25 fps; any other rate is labelled 30 fps
                    // drop-frame.
                    m_events.Post(NavEvent{NavEventCode::kCurrentHmsfTime, tc.Pack(),
                                           fps == 25 ? kTimecode25fps : kTimecode30fps | kTimecodeDropFrame});
                }
            }
        }
        // Every slot, marker or picture, shown or not, returns to the ring.
        m_present.Release(slot);
    }
}

} // namespace kvc::playback::detail

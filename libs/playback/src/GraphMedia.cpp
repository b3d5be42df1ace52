// Decoding, compositing, timed presentation and delivery to the capture callbacks and sinks.
#include "Graph.h"

#include "PlaybackLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kvc::playback {
namespace {
// Generation of the picture or audio block whose callback the calling thread is running; it is
// zero whenever the thread is outside a DeliveringScope.
thread_local uint64_t t_deliveringGeneration = 0;

// Marks the calling thread as delivering a picture or block of one generation.
struct DeliveringScope {
    // Sets the thread's delivering generation on entry and resets it to zero on exit, whatever
    // value it held before the scope began.
    explicit DeliveringScope(uint64_t gen) { t_deliveringGeneration = gen; }
    ~DeliveringScope() { t_deliveringGeneration = 0; }
    // Copying is deleted, so only one object resets the variable when its scope ends.
    DeliveringScope(const DeliveringScope&) = delete;
    DeliveringScope& operator=(const DeliveringScope&) = delete;
};
} // namespace

// Lets code called from the video or audio callback learn, on the same thread, which generation it
// is being handed; it returns zero when no delivery is running on this thread.
uint64_t DeliveringGeneration() {
    return t_deliveringGeneration;
}
} // namespace kvc::playback

namespace kvc::playback::detail {

namespace {

// All decoded audio is resampled to interleaved signed 16-bit stereo at 48 kHz before it reaches
// the callback and the sink.
constexpr int kOutRate = 48000;
constexpr int kOutChannels = 2;
// Both limits are in the reference clock's 100 ns units.
constexpr int64_t kSlipLimit = 10000000; // frames more than a second late re-base the time line
constexpr int64_t kPreroll = 400000;     // 40 ms between a re-base and the first due time

// A 90 kHz tick is 1000/9 units of 100 ns. Multiplying before dividing keeps the fraction, so
// 90000 ticks (one second) becomes 10,000,000 and 3003 ticks becomes 333,666.
inline int64_t To100ns(int64_t t90k) {
    return t90k * 1000 / 9;
}

void NameThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

} // namespace

// --------------------------------------------------------------------------------- time line

int64_t Graph::ClockNow() {
    // The shared pointer is copied under the lock, so SetSyncSource can swap clocks while GetTime
    // runs on the old one without holding m_timeMutex.
    std::shared_ptr<ReferenceClock> clock;
    {
        std::lock_guard lock(m_timeMutex);
        clock = m_clock;
    }
    return clock->GetTime();
}

// Maps a stream time to the clock time it is due at. The distance from the anchor is scaled by the
// rate: with anchor stream 0, anchor clock 1000 and rate 2, stream time 20,000,000 is due at clock
// 10,001,000.
int64_t Graph::DueTime(int64_t streamTime) {
    std::lock_guard lock(m_timeMutex);
    return m_anchorClock + static_cast<int64_t>((streamTime - m_anchorStream) / m_rate);
}

// Clock minus stream offset at the anchor, handed to the video callback as its reference; it
// ignores the rate.
int64_t Graph::Reference() {
    std::lock_guard lock(m_timeMutex);
    return m_anchorClock - m_anchorStream;
}

// Makes streamTime due kPreroll after the current clock reading, so the first item after a rebase
// gets 40 ms of lead. While paused, the pause point is set to that same current reading.
void Graph::RebaseTo(int64_t streamTime) {
    std::lock_guard lock(m_timeMutex);
    m_anchorClock = m_clock->GetTime() + kPreroll;
    m_anchorStream = streamTime;
    if (m_paused) {
        m_pauseClock = m_anchorClock - kPreroll;
    }
}

// Blocks until the clock reaches the due time of streamTime, and returns false once the graph
// quits or the generation changes. Each pass recomputes the due time, because a pause, a rebase, a
// rate change or a new clock can move it. The clock is asked to signal the event at the due time.
// The 100 ms cap on the wait makes sure quit and generation changes are seen even if that signal
// never comes.
bool Graph::WaitUntilDue(int64_t streamTime, ClockEvent& event, uint64_t gen, bool slip) {
    for (;;) {
        if (m_quit || m_gen != gen) {
            return false;
        }
        std::shared_ptr<ReferenceClock> clock;
        int64_t due = 0;
        {
            std::unique_lock lock(m_timeMutex);
            // While paused the thread polls every 50 ms, so it also notices quit or a jump during
            // a long pause.
            while (m_paused && !m_quit && m_gen == gen) {
                m_pauseCv.wait_for(lock, std::chrono::milliseconds(50));
            }
            if (m_quit || m_gen != gen) {
                return false;
            }
            clock = m_clock;
            due = m_anchorClock + static_cast<int64_t>((streamTime - m_anchorStream) / m_rate);
        }
        const int64_t now = clock->GetTime();
        if (now >= due) {
            // Example: a picture due at 5 s with the clock at 7 s moves the anchor forward by 2 s.
            // That picture is then exactly due, and the next one, 40 ms later in stream time, is
            // due 40 ms from now. Audio passes slip as false, so late blocks are written at once
            // without moving the time line.
            if (slip && now - due > kSlipLimit) {
                // Far behind the clock (a slow start, a clock that jumped): pick up from now
                // instead of rushing through everything that is late.
                std::lock_guard lock(m_timeMutex);
                m_anchorClock += now - due;
            }
            return true;
        }
        ReferenceClock::Cookie cookie = 0;
        // AdviseTime and Unadvise are paired on every pass, so no request for a past due time
        // stays registered with the clock.
        clock->AdviseTime(due, 0, &event, &cookie);
        event.Wait(100);
        clock->Unadvise(cookie);
    }
}

// A null clock is replaced by a RealTimeClock. Both render threads are woken afterwards, so any
// wait in progress recomputes its due time against the new clock.
Result Graph::SetSyncSource(std::shared_ptr<ReferenceClock> clock) {
    if (!clock) {
        clock = std::make_shared<RealTimeClock>();
    }
    {
        std::lock_guard lock(m_timeMutex);
        // Keep the position: the stream time due now on the old clock is due now on the new one.
        const int64_t oldNow = m_clock->GetTime();
        const int64_t position = m_anchorStream + static_cast<int64_t>((oldNow - m_anchorClock) * m_rate);
        m_clock = std::move(clock);
        m_anchorClock = m_clock->GetTime();
        m_anchorStream = position;
        // The pause point follows the new clock, because a reading taken from the old clock no
        // longer compares with it.
        if (m_paused) {
            m_pauseClock = m_anchorClock;
        }
    }
    m_videoWake.Set();
    m_audioWake.Set();
    return kOk;
}

// Always returns kOk; the pointer is read under the same lock that SetSyncSource writes it with.
Result Graph::GetSyncSource(std::shared_ptr<ReferenceClock>& clock) {
    std::lock_guard lock(m_timeMutex);
    clock = m_clock;
    return kOk;
}

// ------------------------------------------------------------------------------ title time

void Graph::NoteTitleOffset(int64_t stream90k, int64_t offset) {
    // Records where the offset between stream time and title time changes. A packet that repeats
    // the newest offset adds nothing, so only real changes take room.
    if (m_titleSegmentCount > 0 && m_titleSegments[m_titleSegmentCount - 1].offset == offset) {
        return;
    }
    // At most 8 changes are kept. When all 8 are in use, the oldest is dropped by shifting entries
    // 1 to 7 down to 0 to 6, and the new one goes into entry 7.
    if (m_titleSegmentCount == 8) {
        std::move(m_titleSegments + 1, m_titleSegments + 8, m_titleSegments);
        m_titleSegmentCount = 7;
    }
    m_titleSegments[m_titleSegmentCount++] = TitleSegment{stream90k, offset};
}

// Searches from the newest change back for the first one that starts at or before the time. Times
// before every recorded change fall back to the oldest one. Example: changes {1000, -500} and
// {5000, +200} give 2500 for stream time 3000, 6200 for 6000, and 0 for 500, because the result is
// clamped at zero. The result is -1 only when nothing has been recorded since the last reset.
int64_t Graph::TitleTimeOf(int64_t stream90k) const {
    for (int i = m_titleSegmentCount - 1; i >= 0; --i) {
        if (m_titleSegments[i].start <= stream90k || i == 0) {
            return std::max<int64_t>(stream90k + m_titleSegments[i].offset, 0);
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------- video decoder

bool Graph::OpenVideoDecoder() {
    // A failure part way through returns false and leaves whatever was allocated for
    // CloseVideoDecoder to free. The subpicture decoder is not created here; DecodeSubpicture
    // opens it once a palette is known.
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    m_vctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    m_vparser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
    m_vpkt = av_packet_alloc();
    m_vframe = av_frame_alloc();
    m_spkt = av_packet_alloc();
    if (m_vctx == nullptr || m_vparser == nullptr || m_vpkt == nullptr || m_vframe == nullptr ||
        m_spkt == nullptr) {
        Log(1, "MPEG video decoder is not available.\n");
        return false;
    }
    // Decoding is kept on the calling thread only.
    m_vctx->thread_count = 1;
    if (avcodec_open2(m_vctx, codec, nullptr) < 0) {
        Log(1, "MPEG video decoder cannot be opened.\n");
        return false;
    }
    return true;
}

// Each FFmpeg free call takes the member's address and sets it to null, so this works after a
// partial open and does nothing when called a second time.
void Graph::CloseVideoDecoder() {
    avcodec_free_context(&m_vctx);
    avcodec_free_context(&m_sctx);
    if (m_vparser != nullptr) {
        av_parser_close(m_vparser);
        m_vparser = nullptr;
    }
    av_packet_free(&m_vpkt);
    av_packet_free(&m_spkt);
    av_frame_free(&m_vframe);
    m_sctxHasClut = false;
}

// Runs on the first item of a new generation. It drops partly parsed and buffered pictures, all
// subpicture images, the previous picture's times, the title offset history and the saved still
// picture. Without this, stamps from before a jump would be compared with stamps after it.
void Graph::ResetVideoDecoder() {
    if (m_vctx != nullptr) {
        avcodec_flush_buffers(m_vctx);
    }
    if (m_vparser != nullptr) {
        av_parser_close(m_vparser);
        m_vparser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
    }
    if (m_sctx != nullptr) {
        avcodec_flush_buffers(m_sctx);
    }
    for (SubpictureImage& s : m_subpictures) {
        s.valid = false;
    }
    m_spuPts = kNoPts;
    m_lastVideoStart = m_lastVideoEnd = kNoPts;
    m_titleSegmentCount = 0;
    m_cleanValid = false;
}

// Body of the video decoding thread. Items are taken in queue order. Stale items, and every item
// when the decoder could not be opened, are released without decoding; drains among them are still
// answered. m_videoGen starts at zero, so the first real item triggers a reset.
void Graph::VideoDecodeLoop() {
    NameThread("kvc-video-dec");
    const bool ready = OpenVideoDecoder();
    m_videoGen = 0;
    for (;;) {
        PacketItem* item = nullptr;
        {
            std::unique_lock lock(m_queueMutex);
            m_queueCv.wait(lock, [this] { return m_quit || !m_videoQueue.empty(); });
            if (m_quit) {
                break;
            }
            item = m_videoQueue.front();
            m_videoQueue.pop_front();
            // An event is passed on while the queue is still held: a flush either finds it
            // queued and passes it on itself, or comes after it. Checked later, a flush in
            // between would drop it although the navigator did report it.
            if (item->kind == PacketItem::Event && item->gen == m_gen) {
                PostEventNow(item->event);
            }
        }
        // Wakes threads waiting on m_queueCv, such as the reader waiting for room or
        // TakeSubpictures waiting on the read position.
        m_queueCv.notify_all();
        const uint64_t gen = item->gen;
        if (item->kind == PacketItem::Event) {
            // passed on above
        } else if (gen == m_gen && ready) {
            if (gen != m_videoGen) {
                ResetVideoDecoder();
                m_videoGen = gen;
            }
            switch (item->kind) {
            case PacketItem::Video:
                // Only packets with a stamp can place an offset change; the others keep the last
                // one recorded.
                if (item->pts != kNoPts) {
                    NoteTitleOffset(item->pts, item->titleOffset);
                }
                DecodeVideoData(*item);
                break;
            case PacketItem::Drain: {
                // A still or a wait: everything held back in the decoder must be shown now.
                uint8_t* out = nullptr;
                int outSize = 0;
                av_parser_parse2(m_vparser, m_vctx, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE,
                                 AV_NOPTS_VALUE, 0);
                if (outSize > 0) {
                    m_vpkt->data = out;
                    m_vpkt->size = outSize;
                    m_vpkt->pts = m_vparser->pts;
                    m_vpkt->dts = m_vparser->dts;
                    avcodec_send_packet(m_vctx, m_vpkt);
                    ReceiveVideoFrames(true, gen);
                }
                avcodec_send_packet(m_vctx, nullptr);
                ReceiveVideoFrames(true, gen);
                avcodec_flush_buffers(m_vctx);
                av_parser_close(m_vparser);
                m_vparser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
                // The marker carries only the drain id. The render loop takes slots in order, so
                // it answers the drain only after every picture queued before the marker has been
                // handled.
                if (VideoSlot* marker = AcquireVideoSlot(gen)) {
                    marker->drainId = item->drainId;
                    marker->gen = gen;
                    {
                        std::lock_guard lock(m_presentMutex);
                        m_videoPresent.push_back(marker);
                    }
                    m_presentCv.notify_all();
                }
                break;
            }
            case PacketItem::Refresh:
                RefreshStillPicture(gen);
                break;
            default:
                break;
            }
        } else if (item->kind == PacketItem::Drain) {
            // A stale drain still has to be answered, or the reader would wait on it.
            std::lock_guard lock(m_queueMutex);
            // Taking the maximum keeps m_drainedId from moving back when answers arrive out of
            // order.
            m_drainedId = std::max(m_drainedId, item->drainId);
            m_readerCv.notify_all();
        }
        // Packets go back to a pool the reader also uses, so they are released under the queue
        // mutex.
        std::lock_guard lock(m_queueMutex);
        ReleasePacket(item);
    }
}

// Feeds one packet through the parser. The stamp is given only with the first chunk, so the parser
// attaches it to the picture that begins in this packet and not to later ones. A parser error
// drops the rest of the packet.
void Graph::DecodeVideoData(const PacketItem& item) {
    const uint8_t* data = item.data.data();
    int size = static_cast<int>(item.size);
    int64_t pts = item.pts == kNoPts ? AV_NOPTS_VALUE : item.pts;
    while (size > 0) {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used =
            av_parser_parse2(m_vparser, m_vctx, &out, &outSize, data, size, pts, AV_NOPTS_VALUE, 0);
        if (used < 0) {
            m_statDecodeErrors++;
            return;
        }
        data += used;
        size -= used;
        pts = AV_NOPTS_VALUE;
        if (outSize > 0) {
            m_vpkt->data = out;
            m_vpkt->size = outSize;
            m_vpkt->pts = m_vparser->pts;
            m_vpkt->dts = m_vparser->dts;
            if (avcodec_send_packet(m_vctx, m_vpkt) < 0) {
                m_statDecodeErrors++;
            }
            ReceiveVideoFrames(false, item.gen);
        }
    }
}

void Graph::ReceiveVideoFrames(bool draining, uint64_t gen) {
    // Pulls every frame the decoder has ready. Each frame is released right after delivery, since
    // DeliverVideoFrame copies its pixels.
    while (avcodec_receive_frame(m_vctx, m_vframe) == 0) {
        DeliverVideoFrame(m_vframe, draining, gen);
        av_frame_unref(m_vframe);
    }
}

// Blocks until a slot is free, which keeps decoding at most one pool ahead of presentation.
// Returns null on quit or a jump. drainId is cleared so that a reused marker slot is not taken for
// a drain again.
VideoSlot* Graph::AcquireVideoSlot(uint64_t gen) {
    std::unique_lock lock(m_presentMutex);
    m_presentCv.wait(lock, [&] { return m_quit || m_gen != gen || !m_freeVideoSlots.empty(); });
    if (m_quit || m_gen != gen) {
        return nullptr;
    }
    VideoSlot* slot = m_freeVideoSlots.back();
    m_freeVideoSlots.pop_back();
    slot->drainId = 0;
    return slot;
}

// Same back-pressure as AcquireVideoSlot; DeliverAudio sets every field it uses, so none are
// cleared here.
AudioSlot* Graph::AcquireAudioSlot(uint64_t gen) {
    std::unique_lock lock(m_presentMutex);
    m_presentCv.wait(lock, [&] { return m_quit || m_gen != gen || !m_freeAudioSlots.empty(); });
    if (m_quit || m_gen != gen) {
        return nullptr;
    }
    AudioSlot* slot = m_freeAudioSlots.back();
    m_freeAudioSlots.pop_back();
    return slot;
}

void Graph::DeliverVideoFrame(AVFrame* frame, bool draining, uint64_t gen) {
    // Only planar 4:2:0 pictures with even sizes are taken, because the chroma planes are copied
    // at exactly half the width and height.
    if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) {
        m_statDecodeErrors++;
        return;
    }
    const int w = frame->width, h = frame->height;
    if (w <= 0 || h <= 0 || (w & 1) || (h & 1)) {
        m_statDecodeErrors++;
        return;
    }
    m_statDecoded++;
    // Duration in 90 kHz ticks: 3600 for 25 fps or 3003 for 29.97 fps when the stream gives no
    // rate. Each repeated field adds half a frame, so 3003 with repeat_pict 1 becomes 4504.
    int64_t duration = m_fps == 25 ? 3600 : 3003;
    if (m_vctx->framerate.num > 0 && m_vctx->framerate.den > 0) {
        duration = int64_t(90000) * m_vctx->framerate.den / m_vctx->framerate.num;
    }
    duration += duration * frame->repeat_pict / 2;
    int64_t start = frame->best_effort_timestamp == AV_NOPTS_VALUE ? kNoPts : frame->best_effort_timestamp;
    // A picture stamped at or before the previous one is placed at the previous one's end. After a
    // picture at 9000 lasting 3003, a second picture stamped 9000 starts at 12003.
    if (start == kNoPts || (m_lastVideoStart != kNoPts && start <= m_lastVideoStart)) {
        // No usable stamp: the picture follows the one before it.
        start = m_lastVideoEnd != kNoPts ? m_lastVideoEnd : start;
    }
    // Returning before a slot is taken means a picture with no time costs no pool entry.
    if (start == kNoPts) {
        return; // nothing to place it by yet
    }
    m_lastVideoStart = start;
    m_lastVideoEnd = start + duration;

    VideoSlot* slot = AcquireVideoSlot(gen);
    if (slot == nullptr) {
        return;
    }
    // The planes are packed with no row padding: all luma rows, then U, then V. At 720x576 that is
    // 414,720 luma bytes and 622,080 in total.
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
    AVRational sar =
        frame->sample_aspect_ratio.num > 0 ? frame->sample_aspect_ratio : m_vctx->sample_aspect_ratio;
    // The display ratio comes from the sample aspect ratio, or is 4:3 when none is given. The 1.55
    // cut lies between 4:3 (1.333) and 16:9 (1.778); for example, 720x576 with a sample ratio of
    // 64/45 gives 1.778, which is 16:9.
    double dar = sar.num > 0 && sar.den > 0 ? double(w) * sar.num / (double(h) * sar.den) : 4.0 / 3.0;
    slot->width = w;
    slot->height = h;
    slot->aspectX = dar > 1.55 ? 16 : 4;
    slot->aspectY = dar > 1.55 ? 9 : 3;
    slot->start = To100ns(start);
    slot->end = To100ns(start + duration);
    // A value of -1 here makes the render loop skip the title time update and the timecode event.
    slot->titleTime90k = TitleTimeOf(start);
    bool menu;
    {
        std::lock_guard st(m_stateMutex);
        menu = m_menuDomain;
    }
    // The picture is saved before any overlay is drawn, so RefreshStillPicture can redraw a moved
    // highlight onto an unmarked copy.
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
        m_cleanValid = true;
    }
    // Subpictures are decoded before compositing, so an image that starts with this picture is
    // already there to be drawn.
    TakeSubpictures(start, gen);
    ComposeOverlays(dst, w, h, start);
    {
        std::lock_guard lock(m_outputMutex);
        m_videoWidth = w;
        m_videoHeight = h;
    }
    DeliverComposed(slot, gen);
}

// Redraws the saved still picture only while a still is shown and the highlight version has
// changed since it was last composited. ComposeOverlays records the version it drew, so repeated
// refreshes with no change do nothing.
void Graph::RefreshStillPicture(uint64_t gen) {
    bool still;
    uint64_t version;
    {
        std::lock_guard st(m_stateMutex);
        still = m_inStill;
        version = m_highlightVersion;
    }
    if (!still || !m_cleanValid || version == m_seenHighlightVersion) {
        return;
    }
    VideoSlot* slot = AcquireVideoSlot(gen);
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
    ComposeOverlays(slot->pixels.data(), m_cleanWidth, m_cleanHeight, m_cleanStart);
    DeliverComposed(slot, gen);
}

void Graph::DeliverComposed(VideoSlot* slot, uint64_t gen) {
    // Also reached by pictures decoded before a jump; the slot goes back to the pool and waiting
    // acquirers are woken.
    if (gen != m_gen) {
        // Decoded before a jump: the place it shows is left, so it goes nowhere.
        std::lock_guard lock(m_presentMutex);
        m_freeVideoSlots.push_back(slot);
        m_presentCv.notify_all();
        return;
    }
    // Whichever of the video or audio deliveries reaches this first takes the pending rebase, so
    // its start becomes due 40 ms from now.
    if (m_rebasePending.exchange(false)) {
        RebaseTo(slot->start);
    }
    const int64_t reference = Reference();
    // With no callback the answer stays 1 and the picture is presented. A zero answer makes the
    // render loop still wait for the picture and track its time, but skip PresentPicture.
    int32_t answer = 1;
    {
        std::lock_guard lock(m_videoCbMutex);
        if (m_videoCb) {
            const DeliveringScope delivering(gen);
            answer =
                m_videoCb(slot->width, slot->height, reference, slot->start, slot->end, slot->pixels.data());
            m_statDelivered++;
        }
    }
    slot->answer = answer;
    slot->gen = gen;
    {
        // The generation is checked again under the present mutex, because a jump can happen while
        // the callback runs, and a stale slot must not reach the present queue.
        std::lock_guard lock(m_presentMutex);
        if (m_gen != gen || m_quit) {
            m_freeVideoSlots.push_back(slot);
            return;
        }
        m_videoPresent.push_back(slot);
    }
    m_presentCv.notify_all();
}

void Graph::TakeSubpictures(int64_t time90k, uint64_t gen) {
    // The wait is capped at 200 ms, so a reader that never reports progress delays a picture by
    // that much at most.
    std::unique_lock lock(m_queueMutex);
    // Subpicture packets sit in the stream after the pictures they belong to; make sure the
    // reader has read far enough past this picture before compositing it. The wait ends early
    // when the reader cannot go on (a full queue, a still, the end, an error) or jumps.
    m_queueCv.wait_for(lock, std::chrono::milliseconds(200), [&] {
        return m_quit || m_gen != gen || m_readerHalted ||
               m_readPosition90k >= time90k + kSubpictureLead90k ||
               m_videoQueue.size() >= kVideoQueueSoftLimit;
    });
    // Packets from older generations are dropped, and packets of this picture's generation are
    // decoded outside the lock. A packet of a newer generation stops the loop and stays queued for
    // the pictures it belongs to. Every packet of this generation that is queued gets decoded,
    // even if it starts later, because images are chosen by time when composited.
    while (!m_spuQueue.empty()) {
        PacketItem* item = m_spuQueue.front();
        if (item->gen == m_gen && item->gen != gen) {
            break; // belongs to pictures after a jump that this picture predates
        }
        m_spuQueue.pop_front();
        if (item->gen == gen) {
            lock.unlock();
            DecodeSubpicture(*item);
            lock.lock();
        }
        ReleasePacket(item);
    }
}

void Graph::ComposeOverlays(uint8_t* pixels, int width, int height, int64_t time90k) {
    // State is copied under the lock, and the highlight version is marked as seen at the same
    // moment, so a later change is sure to trigger a refresh.
    HighlightArea highlight;
    bool menu, subtitlesOn;
    {
        std::lock_guard st(m_stateMutex);
        highlight = m_highlight;
        menu = m_menuDomain;
        subtitlesOn = m_subtitlesOn;
        m_seenHighlightVersion = m_highlightVersion;
    }
    // The newest image whose display time has come is the one on screen.
    SubpictureImage* shown = nullptr;
    // Example: image A starts at 100 and image B at 500, both with no end. At time 300 A shows; at
    // 600 B shows and A is invalidated.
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
    // Images are dropped by time even when they are not drawn. They are drawn only in menus, with
    // subtitles switched on, or when the image is forced.
    if (menu || subtitlesOn || shown->forced) {
        CompositeSubpicture(pixels, width, height, *shown, highlight.on ? &highlight : nullptr);
    }
}

// The palette is copied under the state lock and compared with the one the decoder was opened
// with. A decoder that fails to open is freed, so the next packet tries again.
void Graph::DecodeSubpicture(const PacketItem& item) {
    uint32_t clut[16];
    {
        std::lock_guard st(m_stateMutex);
        memcpy(clut, m_clut, sizeof clut);
    }
    if (m_sctx == nullptr || !m_sctxHasClut || memcmp(clut, m_sctxClut, sizeof clut) != 0) {
        // The decoder takes the disc's palette at opening; a new palette needs a new decoder.
        avcodec_free_context(&m_sctx);
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
        m_sctx = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (m_sctx == nullptr) {
            return;
        }
        // Sixteen six-digit hex values with fifteen commas need 111 bytes plus the terminator,
        // which fits in 128.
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
        memcpy(m_sctxClut, clut, sizeof clut);
        m_sctxHasClut = true;
    }
    // A subpicture can span several packets and only decodes when complete (got stays zero until
    // then). The first stamped packet's time is kept for it and cleared once it is used.
    if (item.pts != kNoPts) {
        m_spuPts = item.pts;
    }
    m_spkt->data = const_cast<uint8_t*>(item.data.data());
    m_spkt->size = static_cast<int>(item.size);
    m_spkt->pts = item.pts == kNoPts ? AV_NOPTS_VALUE : item.pts;
    AVSubtitle sub{};
    int got = 0;
    if (avcodec_decode_subtitle2(m_sctx, &sub, &got, m_spkt) < 0) {
        m_statDecodeErrors++;
        return;
    }
    if (!got) {
        return;
    }
    // Base time: the subpicture's stamp, else the end of the last picture, else zero. The display
    // times are in milliseconds, and multiplying by 90 converts them to 90 kHz ticks: base 900000
    // with a 500 ms start gives 945000.
    const int64_t base = m_spuPts == kNoPts ? (m_lastVideoEnd == kNoPts ? 0 : m_lastVideoEnd) : m_spuPts;
    if (sub.num_rects == 0 || sub.rects[0]->type != SUBTITLE_BITMAP) {
        // An empty picture ends what shows.
        for (SubpictureImage& s : m_subpictures) {
            // A subpicture with no bitmap ends, at its own start time, every image still showing
            // after the base.
            if (s.valid && s.end > base) {
                s.end = base + int64_t(sub.start_display_time) * 90;
            }
        }
        avsubtitle_free(&sub);
        return;
    }
    // Reuse a free entry, else one that has ended, else the oldest.
    SubpictureImage* target = nullptr;
    // The first free or already finished entry is taken at once. If there is none, the entry with
    // the earliest start is overwritten.
    for (SubpictureImage& s : m_subpictures) {
        if (!s.valid || (m_lastVideoStart != kNoPts && s.end <= m_lastVideoStart)) {
            target = &s;
            break;
        }
        if (target == nullptr || s.start < target->start) {
            target = &s;
        }
    }
    const AVSubtitleRect* rect = sub.rects[0];
    target->x = rect->x;
    target->y = rect->y;
    target->width = rect->w;
    target->height = rect->h;
    // Colour codes are copied row by row into a tightly packed buffer of width times height.
    target->codes.resize(size_t(rect->w) * rect->h);
    for (int y = 0; y < rect->h; ++y) {
        memcpy(target->codes.data() + size_t(y) * rect->w, rect->data[0] + size_t(y) * rect->linesize[0],
               rect->w);
    }
    const uint32_t* argb = reinterpret_cast<const uint32_t*>(rect->data[1]);
    // Only the first four palette entries are converted; entries past nb_colors are zeroed.
    for (int i = 0; i < 4; ++i) {
        target->palette[i] = i < rect->nb_colors ? ArgbToYuva(argb[i]) : Yuva{};
    }
    target->start = base + int64_t(sub.start_display_time) * 90;
    // An end time of 0 or the all-ones value means the image has no end and stays until replaced
    // or cut off by an empty subpicture.
    target->end = (sub.end_display_time == 0 || sub.end_display_time == UINT32_MAX)
                      ? INT64_MAX
                      : base + int64_t(sub.end_display_time) * 90;
    target->forced = (rect->flags & AV_SUBTITLE_FLAG_FORCED) != 0;
    target->valid = true;
    m_spuPts = kNoPts;
    avsubtitle_free(&sub);
}

// ------------------------------------------------------------------------------- video out

void Graph::VideoRenderLoop() {
    // Body of the video output thread. Slots are taken in decode order; each one is either a drain
    // marker or a picture to time and present. Every slot goes back to the pool at the end of its
    // pass.
    NameThread("kvc-video-out");
    for (;;) {
        VideoSlot* slot = nullptr;
        {
            std::unique_lock lock(m_presentMutex);
            m_presentCv.wait(lock, [this] { return m_quit || !m_videoPresent.empty(); });
            if (m_quit) {
                return;
            }
            slot = m_videoPresent.front();
            m_videoPresent.pop_front();
        }
        const uint64_t gen = slot->gen;
        // Answering here rather than at decode time means the reader learns of the drain only
        // after every earlier picture has been shown or dropped.
        if (slot->drainId != 0) {
            {
                std::lock_guard lock(m_queueMutex);
                m_drainedId = std::max(m_drainedId, slot->drainId);
            }
            m_readerCv.notify_all();
        } else if (gen == m_gen && WaitUntilDue(slot->start, m_videoWake, gen, true)) {
            if (slot->answer != 0) {
                std::lock_guard lock(m_outputMutex);
                // The output rectangles fall back to the whole picture when no source or
                // destination rectangle has been set.
                VideoPicture picture{slot->width, slot->height, slot->aspectX,      slot->aspectY,
                                     slot->start, slot->end,    slot->pixels.data()};
                const Rect full{0, 0, slot->width, slot->height};
                m_videoSink->PresentPicture(picture, m_sourceSet ? m_source : full,
                                            m_destSet ? m_dest : full);
                m_statPresented++;
            }
            // A picture overtaken by a jump while it was shown no longer says where playback is.
            if (slot->titleTime90k >= 0 && gen == m_gen) {
                uint32_t fps;
                Domain domain;
                {
                    std::lock_guard st(m_stateMutex);
                    m_presentedTitle90k = slot->titleTime90k;
                    fps = m_fps;
                    domain = m_domain;
                }
                // Example at 25 fps: title time 5,412,000 ticks is second 60, shown as 0:01:00.
                // The remainder 12,000 ticks times 25 over 90000 gives frame 3.
                const uint32_t second = static_cast<uint32_t>(slot->titleTime90k / 90000);
                // An event is posted each time the whole second changes, including when it goes
                // back after a jump. The generation is checked again because the state could
                // change while the lock was held.
                if (domain == kDomainTitle && m_hmsfEvents && second != m_lastEventSecond && gen == m_gen) {
                    m_lastEventSecond = second;
                    HmsfTimecode tc;
                    tc.hours = static_cast<uint8_t>(second / 3600);
                    tc.minutes = static_cast<uint8_t>(second / 60 % 60);
                    tc.seconds = static_cast<uint8_t>(second % 60);
                    tc.frames = static_cast<uint8_t>(slot->titleTime90k % 90000 * fps / 90000);
                    PostEvent(NavEventCode::kCurrentHmsfTime, tc.Pack(),
                              fps == 25 ? kTimecode25fps : kTimecode30fps | kTimecodeDropFrame);
                }
            }
        }
        std::lock_guard lock(m_presentMutex);
        m_freeVideoSlots.push_back(slot);
        m_presentCv.notify_all();
    }
}

// ---------------------------------------------------------------------------- audio decoder

bool Graph::OpenAudioDecoder(AudioCodec codec) {
    // LPCM is fed to the decoder in whole packets, so only the other codecs get a parser. An
    // unknown codec returns false with no event; a decoder that cannot be opened posts a format
    // warning.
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
    m_actx = decoder ? avcodec_alloc_context3(decoder) : nullptr;
    if (m_actx == nullptr || avcodec_open2(m_actx, decoder, nullptr) < 0) {
        Log(1, "Audio decoder %d is not available.\n", static_cast<int>(id));
        avcodec_free_context(&m_actx);
        PostEvent(NavEventCode::kWarning, kDvdWarningFormatNotSupported);
        return false;
    }
    if (codec != AudioCodec::Lpcm) {
        m_aparser = av_parser_init(id);
    }
    // The packet and frame are allocated once and kept across codec changes.
    if (m_apkt == nullptr) {
        m_apkt = av_packet_alloc();
    }
    if (m_aframe == nullptr) {
        m_aframe = av_frame_alloc();
    }
    m_audioCodec = codec;
    return m_apkt != nullptr && m_aframe != nullptr;
}

// The resampler's remembered input format is reset along with it, so the next frame rebuilds it.
void Graph::CloseAudioDecoder() {
    avcodec_free_context(&m_actx);
    if (m_aparser != nullptr) {
        av_parser_close(m_aparser);
        m_aparser = nullptr;
    }
    av_packet_free(&m_apkt);
    av_frame_free(&m_aframe);
    swr_free(&m_swr);
    m_swrRate = m_swrChannels = 0;
    m_swrFormat = -1;
    m_swrLayout = 0;
    m_audioCodec = AudioCodec::None;
}

// Body of the audio decoding thread. Unlike video, the audio queue carries no events or drains.
// Stale packets are released without decoding.
void Graph::AudioDecodeLoop() {
    NameThread("kvc-audio-dec");
    m_audioGen = 0;
    for (;;) {
        PacketItem* item = nullptr;
        {
            std::unique_lock lock(m_queueMutex);
            m_queueCv.wait(lock, [this] { return m_quit || !m_audioQueue.empty(); });
            if (m_quit) {
                break;
            }
            item = m_audioQueue.front();
            m_audioQueue.pop_front();
        }
        m_queueCv.notify_all();
        if (item->gen == m_gen) {
            // Restarting also forgets the sample-counted time, so the first frame after a jump or
            // stream change takes its stamp directly.
            if (item->gen != m_audioGen || item->codec != m_audioCodec) {
                // A jump or another stream: start the decoder afresh.
                CloseAudioDecoder();
                m_audioGen = item->gen;
                m_nextAudioTime = kNoPts;
                m_prevAudioTime = kNoPts;
                OpenAudioDecoder(item->codec);
            }
            // If the decoder could not be opened, packets are released without decoding.
            if (m_actx != nullptr) {
                DecodeAudioData(*item);
            }
        }
        std::lock_guard lock(m_queueMutex);
        ReleasePacket(item);
    }
}

void Graph::DecodeAudioData(const PacketItem& item) {
    const uint8_t* data = item.data.data();
    int size = static_cast<int>(item.size);
    const int64_t pts = item.pts == kNoPts ? AV_NOPTS_VALUE : item.pts;
    // Without a parser the whole packet, with its stamp, goes to the decoder as one unit.
    if (m_aparser == nullptr) {
        m_apkt->data = const_cast<uint8_t*>(data);
        m_apkt->size = size;
        m_apkt->pts = pts;
        if (avcodec_send_packet(m_actx, m_apkt) < 0) {
            m_statDecodeErrors++;
        }
        ReceiveAudioFrames(item.gen);
        return;
    }
    // As for video, the stamp goes only with the first parser chunk.
    int64_t nextPts = pts;
    while (size > 0) {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used =
            av_parser_parse2(m_aparser, m_actx, &out, &outSize, data, size, nextPts, AV_NOPTS_VALUE, 0);
        if (used < 0) {
            m_statDecodeErrors++;
            return;
        }
        data += used;
        size -= used;
        nextPts = AV_NOPTS_VALUE;
        if (outSize > 0) {
            m_apkt->data = out;
            m_apkt->size = outSize;
            m_apkt->pts = m_aparser->pts;
            if (avcodec_send_packet(m_actx, m_apkt) < 0) {
                m_statDecodeErrors++;
            }
            ReceiveAudioFrames(item.gen);
        }
    }
}

void Graph::ReceiveAudioFrames(uint64_t gen) {
    while (avcodec_receive_frame(m_actx, m_aframe) == 0) {
        AVFrame* f = m_aframe;
        // The resampler is rebuilt whenever the rate, channel count, sample format or channel mask
        // changes. Streams with no native mask get the default layout for their channel count.
        const int channels = f->ch_layout.nb_channels;
        const uint64_t layout = f->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? f->ch_layout.u.mask : 0;
        // Frames with no channels, rate or samples are skipped before they could set up a
        // resampler.
        if (channels <= 0 || f->sample_rate <= 0 || f->nb_samples <= 0) {
            av_frame_unref(f);
            continue;
        }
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
            if (swr_alloc_set_opts2(&m_swr, &outLayout, AV_SAMPLE_FMT_S16, kOutRate, &inLayout,
                                    static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0 ||
                swr_init(m_swr) < 0) {
                swr_free(&m_swr);
                av_channel_layout_uninit(&inLayout);
                m_statDecodeErrors++;
                av_frame_unref(f);
                continue;
            }
            av_channel_layout_uninit(&inLayout);
            m_swrRate = f->sample_rate;
            m_swrChannels = channels;
            m_swrFormat = f->format;
            m_swrLayout = layout;
        }
        // This is an upper bound on the output count. The buffer only grows and is reused, and n,
        // the count actually converted, may be smaller because the resampler can hold samples
        // back.
        const int maxOut = swr_get_out_samples(m_swr, f->nb_samples);
        if (maxOut <= 0) {
            av_frame_unref(f);
            continue;
        }
        if (m_audioOut.size() < size_t(maxOut) * kOutChannels) {
            m_audioOut.resize(size_t(maxOut) * kOutChannels);
        }
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(m_audioOut.data())};
        const int n = swr_convert(m_swr, outPlanes, maxOut, const_cast<const uint8_t**>(f->extended_data),
                                  f->nb_samples);
        int64_t time = m_nextAudioTime;
        if (f->pts != AV_NOPTS_VALUE) {
            const int64_t stamped = To100ns(f->pts);
            // Follow the stamps only where they jump; between them count samples, which is exact.
            // The parser at times hands a frame the stamp of the frame before it (a packet that
            // starts on a frame boundary): a stamp inside the last block is no jump, and
            // following it would put two blocks on one time and lose one.
            const bool earlierBlocks =
                m_prevAudioTime != kNoPts && time != kNoPts && stamped >= m_prevAudioTime && stamped < time;
            // Example: a block stamped 0 delivers 1536 frames, so the next time is 1536 ×
            // 10,000,000 / 48000 = 320,000. If the next frame is stamped 0 again, it lies within
            // the previous block, so 320,000 is kept. A stamp more than 10 ms away from the
            // counted time is taken instead.
            if (time == kNoPts || (!earlierBlocks && std::llabs(stamped - time) > 100000)) {
                time = stamped;
            }
        }
        av_frame_unref(f);
        // Until a first stamp arrives there is no time to place samples by, so converted audio is
        // dropped.
        if (n <= 0 || time == kNoPts) {
            continue;
        }
        DeliverAudio(m_audioOut.data(), n, time, gen);
        m_prevAudioTime = time;
        m_nextAudioTime = time + int64_t(n) * 10000000 / kOutRate;
    }
}

// The callback's answer chooses the handling: -1 means the block is neither timed nor written, 1
// means it is waited for but not written, and any other value (zero when there is no callback)
// means it is written to the sink. The rebase happens after the answer, so blocks answered -1
// never set the time line.
void Graph::DeliverAudio(const int16_t* samples, int frames, int64_t time, uint64_t gen) {
    if (gen != m_gen) {
        return; // decoded before a jump
    }
    int32_t answer = 0;
    {
        std::lock_guard lock(m_audioCbMutex);
        if (m_audioCb) {
            const DeliveringScope delivering(gen);
            answer = m_audioCb(kOutChannels, kOutRate, frames, time, samples);
            m_statAudioDelivered++;
        }
    }
    if (answer == -1) {
        return; // not to be heard and not to be waited for
    }
    if (m_rebasePending.exchange(false)) {
        RebaseTo(time);
    }
    AudioSlot* slot = AcquireAudioSlot(gen);
    if (slot == nullptr) {
        return;
    }
    slot->samples.assign(samples, samples + size_t(frames) * kOutChannels);
    slot->frames = frames;
    slot->time = time;
    slot->answer = answer;
    slot->gen = gen;
    {
        std::lock_guard lock(m_presentMutex);
        if (m_gen != gen || m_quit) {
            m_freeAudioSlots.push_back(slot);
            return;
        }
        m_audioPresent.push_back(slot);
    }
    m_presentCv.notify_all();
}

// Body of the audio output thread. It waits without slip, so late blocks are written at once
// without moving the time line. The sink is opened on the first block written, at 48 kHz stereo
// and the current volume.
void Graph::AudioRenderLoop() {
    NameThread("kvc-audio-out");
    for (;;) {
        AudioSlot* slot = nullptr;
        {
            std::unique_lock lock(m_presentMutex);
            m_presentCv.wait(lock, [this] { return m_quit || !m_audioPresent.empty(); });
            if (m_quit) {
                return;
            }
            slot = m_audioPresent.front();
            m_audioPresent.pop_front();
        }
        const uint64_t gen = slot->gen;
        if (gen == m_gen && WaitUntilDue(slot->time, m_audioWake, gen, false) && slot->answer != 1) {
            std::lock_guard lock(m_outputMutex);
            if (!m_audioSinkOpen) {
                m_audioSink->Open(kOutRate, kOutChannels);
                m_audioSink->SetVolume(m_volume);
                m_audioSinkOpen = true;
            }
            m_audioSink->Write(slot->samples.data(), slot->frames);
            m_statAudioPlayed++;
        }
        // The slot goes back to the pool whether or not it was written, which wakes
        // AcquireAudioSlot.
        std::lock_guard lock(m_presentMutex);
        m_freeAudioSlots.push_back(slot);
        m_presentCv.notify_all();
    }
}

} // namespace kvc::playback::detail

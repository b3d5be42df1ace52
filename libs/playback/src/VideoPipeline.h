#pragma once
// The video stages: a decoder thread turns the reader's video packets into pictures, decodes
// the subpictures that go with them, composites subtitles and menu highlights, hands each
// picture to the capture callback and queues it; a presenter thread draws each picture into
// the video output when the presentation clock says it is due, reports the title time, and
// answers the reader's drains.
#include "CaptureCallbacks.h"
#include "EventQueue.h"
#include "NavigatorState.h"
#include "PacketQueues.h"
#include "PipelineStage.h"
#include "ReferenceClock.h"
#include "RunState.h"
#include "Subpicture.h"
#include "TimeLine.h"
#include "VideoOutput.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct AVCodecContext;
struct AVCodecParserContext;
struct AVPacket;
struct AVFrame;

namespace kvc::playback::detail {

struct VideoSlot {
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    uint32_t aspectX = 4, aspectY = 3;
    int64_t start = 0, end = 0; // 100-ns stream time
    int64_t titleTime90k = -1;
    int32_t title = -1; // the title the picture was read in, 0 for a menu's, -1 unknown
    int32_t answer = 1;
    uint64_t gen = 0;
    uint64_t drainId = 0; // non-zero: a marker telling the reader that a drain reached presentation
};

class VideoPipeline : public PipelineStage<VideoSlot, VideoFrameCallback> {
public:
    VideoPipeline(RunState& run, PacketQueues& packets, NavigatorState& state, PresentationClock& clock,
                  EventQueue& events, VideoOutput& output, GraphCounters& counters);
    ~VideoPipeline();

    // Starts the decoder and presenter threads.
    void Start();
    // Joins both threads, then drops what was queued and closes the decoders.
    void Join();

private:
    void DecodeLoop();
    void PresentLoop();
    bool OpenDecoder();
    void CloseDecoder();
    void ResetDecoder();
    void DecodeData(const PacketItem& item);
    void ReceiveFrames(bool draining, uint64_t gen);
    void DeliverFrame(AVFrame* frame, bool draining, uint64_t gen);
    void DeliverComposed(VideoSlot* slot, uint64_t gen);
    void RefreshStillPicture(uint64_t gen);
    void DecodeSubpicture(const PacketItem& item);
    void ComposeOverlays(uint8_t* pixels, int width, int height, int64_t time90k);
    void TakeSubpictures(int64_t time90k, uint64_t gen);
    // A free picture slot with no drain marked, as PresentationQueue::Acquire.
    VideoSlot* AcquireSlot(uint64_t gen);

    PacketQueues& m_packets;
    NavigatorState& m_state;
    PresentationClock& m_clock;
    EventQueue& m_events;
    VideoOutput& m_output;
    GraphCounters& m_counters;

    // Decoder state (decoder thread only, and Join once it has ended).
    AVCodecContext* m_ctx = nullptr;
    AVCodecParserContext* m_parser = nullptr;
    AVPacket* m_pkt = nullptr;
    AVFrame* m_frame = nullptr;
    AVCodecContext* m_sctx = nullptr; // subpicture decoder
    AVPacket* m_spkt = nullptr;
    uint32_t m_sctxClut[16] = {};
    bool m_sctxHasClut = false;
    uint64_t m_decoderGen = 0;
    TitleTimeMap m_titleTimes;
    int64_t m_lastVideoStart = kNoPts; // 90 kHz
    int64_t m_lastVideoEnd = kNoPts;
    std::vector<uint8_t> m_cleanPicture; // last picture before overlays, for still refreshes
    int32_t m_cleanWidth = 0, m_cleanHeight = 0;
    uint32_t m_cleanAspectX = 4, m_cleanAspectY = 3;
    int64_t m_cleanStart = 0, m_cleanEnd = 0, m_cleanTitle = -1;
    int32_t m_cleanTitleNumber = -1;
    bool m_cleanValid = false;
    SubpictureImage m_subpictures[8]; // decoded images waiting for or in their display time
    int64_t m_spuPts = kNoPts;
    uint64_t m_seenHighlightVersion = 0;

    // Presenter state (presenter thread only).
    uint32_t m_lastEventSecond = UINT32_MAX;
};

} // namespace kvc::playback::detail

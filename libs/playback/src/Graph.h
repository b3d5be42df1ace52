#pragma once
// The playback graph: one opened disc with its reader, decoder and renderer threads. It
// implements all ten interfaces handed out by KVOpenMedia.
#include "CaptureCallbacks.h"
#include "GraphInterfaces.h"
#include "PesDemux.h"
#include "Ring.h"
#include "Subpicture.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct dvdnav_s;
struct AVCodecContext;
struct AVCodecParserContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

namespace kvc::playback::detail {

enum class AudioCodec { None, Ac3, Dts, Lpcm, Mpeg };

// Zero bytes after every payload: libavcodec's parsers and decoders may read that far past it.
constexpr size_t kPacketPadding = 64;

// Video packets the reader queues before it waits: one to three seconds of DVD video.
constexpr size_t kVideoQueueSoftLimit = 600;
// How far the reader must be past a picture before its subpictures are known: 0.6 s.
constexpr int64_t kSubpictureLead90k = 54000;

// One unit of work for a decoder thread.
struct PacketItem {
    enum Kind { Video, Audio, Subpicture, Drain, Refresh, Event } kind = Video;
    uint64_t gen = 0;
    AudioCodec codec = AudioCodec::None;
    int64_t pts = kNoPts;    // stream time, 90 kHz
    int64_t titleOffset = 0; // title time = stream time + titleOffset (90 kHz)
    uint64_t drainId = 0;
    NavEvent event;            // Event: posted when the decoder reaches it, in step with the pictures
    std::vector<uint8_t> data; // size bytes of payload, then kPacketPadding zero bytes
    size_t size = 0;
};

struct VideoSlot {
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    uint32_t aspectX = 4, aspectY = 3;
    int64_t start = 0, end = 0; // 100-ns stream time
    int64_t titleTime90k = -1;
    int32_t answer = 1;
    uint64_t gen = 0;
    uint64_t drainId = 0; // non-zero: a marker telling the reader that a drain reached presentation
};

struct AudioSlot {
    std::vector<int16_t> samples;
    int32_t frames = 0;
    int64_t time = 0; // 100-ns stream time
    int32_t answer = 0;
    uint64_t gen = 0;
};

class Graph final : public IMediaControl,
                    public IMediaEvents,
                    public IVideoWindow,
                    public IDvdControl,
                    public IDvdInfo,
                    public IGraphStats,
                    public IMediaFilter,
                    public IBasicVideo,
                    public IBasicAudio,
                    public IMixerBitmap {
public:
    Graph();
    ~Graph() override;

    // Opens the disc; false (logged) when it holds no playable DVD-Video.
    bool Open(const std::string& path);
    // Stops every thread and closes the navigator. Idempotent.
    void Shutdown();
    void SetCallbacks(VideoFrameCallback video, AudioBlockCallback audio);
    void ClearCallbacks();

    // IMediaControl
    Result Run() override;
    Result Stop() override;
    // IMediaEvents
    Result GetEvent(NavEvent& event, int32_t timeoutMs) override;
    Result FreeEventParams(NavEvent& event) override;
    Result SetNotify(std::function<void()> hook) override;
    Result ClearEvents() override;
    // IVideoWindow
    Result SetVideoSink(std::shared_ptr<IVideoSink> sink) override;
    Result GetWindowStyle(int64_t& style) override;
    Result PutWindowStyle(int64_t style) override;
    Result PutOwner(void* owner) override;
    Result PutMessageDrain(void* drain) override;
    Result SetWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height) override;
    // IDvdControl
    Result PlayTitle(uint32_t title, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) override;
    Result PlayChapterInTitle(uint32_t title, uint32_t chapter, uint32_t flags,
                              std::shared_ptr<IDvdCmd>* cmd) override;
    Result PlayChapter(uint32_t chapter, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) override;
    Result PlayAtTime(const HmsfTimecode& time, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) override;
    Result PlayPrevChapter(uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) override;
    Result PlayNextChapter(uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) override;
    Result PlayForwards(double speed, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) override;
    Result ShowMenu(DvdMenuId menu, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) override;
    Result Resume(uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) override;
    Result SelectRelativeButton(RelativeButton direction) override;
    Result ActivateButton() override;
    Result ActivateAtPosition(Point where) override;
    Result SelectAtPosition(Point where) override;
    Result StillOff() override;
    Result Pause(bool paused) override;
    Result SelectAudioStream(uint32_t stream, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) override;
    Result SelectSubpictureStream(uint32_t stream, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) override;
    Result SetSubpictureState(bool on, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) override;
    Result AcceptParentalLevelChange(bool accept) override;
    Result SetOption(DvdOption option, bool on) override;
    // IDvdInfo
    Result GetCurrentDomain(Domain& domain) override;
    Result GetCurrentLocation(PlaybackLocation& location) override;
    Result GetTotalTitleTime(HmsfTimecode& total, uint32_t& timecodeFlags) override;
    Result GetCurrentButton(uint32_t& available, uint32_t& selected) override;
    Result GetCurrentAngle(uint32_t& available, uint32_t& current) override;
    Result GetCurrentAudio(uint32_t& available, uint32_t& current) override;
    Result GetCurrentSubpicture(uint32_t& available, uint32_t& current, bool& disabled) override;
    Result GetCurrentVideoAttributes(VideoAttributes& attributes) override;
    Result GetAudioAttributes(uint32_t stream, AudioAttributes& attributes) override;
    Result GetSubpictureAttributes(uint32_t stream, SubpictureAttributes& attributes) override;
    Result GetDvdVolumeInfo(VolumeInfo& info) override;
    Result GetNumberOfChapters(uint32_t title, uint32_t& chapters) override;
    // IGraphStats
    Result GetStats(GraphStats& stats) override;
    // IMediaFilter
    Result SetSyncSource(std::shared_ptr<ReferenceClock> clock) override;
    Result GetSyncSource(std::shared_ptr<ReferenceClock>& clock) override;
    // IBasicVideo
    Result SetDefaultSourcePosition() override;
    Result SetSourcePosition(int32_t left, int32_t top, int32_t width, int32_t height) override;
    Result SetDestinationPosition(int32_t left, int32_t top, int32_t width, int32_t height) override;
    Result GetSourcePosition(Rect& source) override;
    Result GetDestinationPosition(Rect& dest) override;
    Result GetVideoSize(int32_t& width, int32_t& height) override;
    // IBasicAudio
    Result SetAudioSink(std::shared_ptr<IAudioSink> sink) override;
    Result PutVolume(int32_t hundredthsDb) override;
    Result GetVolume(int32_t& hundredthsDb) override;
    // IMixerBitmap
    Result SetAlphaBitmap(const AlphaBitmap& bitmap) override;

private:
    // --- threads
    void StartThreads();
    void StopThreads();
    void ReaderLoop();
    void VideoDecodeLoop();
    void AudioDecodeLoop();
    void VideoRenderLoop();
    void AudioRenderLoop();

    // --- reader helpers (reader thread; m_navMutex held where noted)
    enum class ReadAction { Continue, Push, Still, Wait, Idle, Flush };
    ReadAction ReadNextLocked(std::vector<PacketItem*>& out, int& stillSeconds); // m_navMutex held
    void DemuxBlockLocked(const uint8_t* block, std::vector<PacketItem*>& out);  // m_navMutex held
    void OnNavPacketLocked();
    void OnCellChangeLocked();
    void UpdateButtonsLocked(bool forceRefresh);
    void UpdateStreamsLocked();
    void ReportReadFailureLocked(const char* what, bool fatal);
    bool PushPackets(std::vector<PacketItem*>& items, uint64_t gen);
    uint64_t PostDrain(uint64_t gen);
    bool WaitDrained(uint64_t drainId, uint64_t gen, uint64_t commandSeq);
    bool WaitClockOrCommand(int64_t dueClock, uint64_t gen, uint64_t commandSeq);
    bool WaitForCommand(uint64_t gen, uint64_t commandSeq, int64_t timeoutMs);

    // --- commands (caller threads)
    Result RunNavCommand(const char* name, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd, bool flush,
                         const std::function<Result()>& body);
    void FlushLocked(); // m_navMutex held
    void WakeReader();
    void SetReaderHalted();
    Result ButtonCommand(const std::function<int(void* pci)>& op);

    // --- events
    // From the reader, events travel with the pictures and are posted when the video decoder
    // reaches them; from elsewhere (and errors) they are posted at once.
    void PostEvent(NavEventCode code, int64_t p1 = 0, int64_t p2 = 0);
    void PostEventNow(const NavEvent& event);
    std::atomic<std::thread::id> m_readerId{};

    // --- time line
    int64_t ClockNow();
    int64_t DueTime(int64_t streamTime); // 100-ns
    int64_t Reference();
    void RebaseTo(int64_t streamTime);
    bool WaitUntilDue(int64_t streamTime, ClockEvent& event, uint64_t gen, bool slip);

    // --- decoding helpers
    bool OpenVideoDecoder();
    void CloseVideoDecoder();
    void ResetVideoDecoder();
    void DecodeVideoData(const PacketItem& item);
    void ReceiveVideoFrames(bool draining, uint64_t gen);
    void DeliverVideoFrame(AVFrame* frame, bool draining, uint64_t gen);
    void DeliverComposed(VideoSlot* slot, uint64_t gen);
    void RefreshStillPicture(uint64_t gen);
    void DecodeSubpicture(const PacketItem& item);
    void ComposeOverlays(uint8_t* pixels, int width, int height, int64_t time90k);
    void TakeSubpictures(int64_t time90k, uint64_t gen);
    VideoSlot* AcquireVideoSlot(uint64_t gen);
    bool OpenAudioDecoder(AudioCodec codec);
    void CloseAudioDecoder();
    void DecodeAudioData(const PacketItem& item);
    void ReceiveAudioFrames(uint64_t gen);
    void DeliverAudio(const int16_t* samples, int frames, int64_t time, uint64_t gen);

    // ----------------------------------------------------------------- state
    struct TitleLength {
        HmsfTimecode time;
        uint32_t flags = 0;
        bool valid = false;
    };
    void ReadTitleLengths(void* dvd, void* vmg);
    std::vector<TitleLength> m_titleLengths; // per title, read at open; constant afterwards
    std::string m_path;
    std::atomic<bool> m_open{false};
    bool m_noFirstPlay = false; // guarded by m_runMutex after Open: the disc has no first-play program

    // Navigator. Every dvdnav call happens under m_navMutex.
    std::mutex m_navMutex;
    dvdnav_s* m_nav = nullptr;
    std::atomic<uint64_t> m_gen{1};        // bumped by every flush; stale items are dropped
    std::atomic<uint64_t> m_commandSeq{0}; // bumped by every command; wakes a waiting reader
    bool m_resetOnStop = false;            // guarded by m_navMutex
    std::atomic<bool> m_hmsfEvents{true};
    bool m_notifyParental = false;  // guarded by m_navMutex
    bool m_started = false;         // guarded by m_navMutex: navigation began at least once
    bool m_navStopped = false;      // guarded by m_navMutex: the navigator reached its end
    int m_readErrors = 0;           // guarded by m_navMutex: consecutive read failures
    int m_idleEvents = 0;           // guarded by m_navMutex: events without data in a row
    uint64_t m_blocksSinceJump = 0; // guarded by m_navMutex: data blocks read since the last flush
    bool m_hopArmed = false;        // guarded by m_navMutex: a command asked the navigator to jump
    alignas(16) uint8_t m_block[kDvdBlockSize]; // reader thread only

    // Reader's time line (reader thread, m_navMutex held).
    int64_t m_tsOffset = 0;       // stream = pts + offset (90 kHz)
    int64_t m_titleOffset = 0;    // title = pts + offset (90 kHz)
    int64_t m_lastEndMapped = -1; // stream time where the last VOBU ended
    int64_t m_pendingGap = 0;     // still time to leave before the next VOBU
    bool m_timelineStarted = false;
    int m_vmAudioLogical = 0, m_vmAudioPhysical = -1; // the navigator's choice, from its stream events
    int m_vmSpuLogical = -1, m_vmSpuPhysical = -1;
    int m_audioPhysical = 0;       // physical stream taken from the disc
    int m_audioTargetPhysical = 0; // the stream whose packets are decoded, and its coding
    PesKind m_audioTargetKind = PesKind::Ac3;
    void UpdateAudioTargetLocked();
    int m_spuPhysical = -1;
    bool m_spuPhysicalFromDisc = true;

    // Navigator state mirrored for the info queries and events (m_stateMutex).
    mutable std::mutex m_stateMutex;
    Domain m_domain = kDomainStop;
    uint32_t m_title = 0, m_chapter = 0;
    uint32_t m_buttons = 0, m_selectedButton = 0;
    int m_audioLogical = 0, m_spuLogical = 0;
    int m_audioOverride = -1, m_spuOverride = -1;
    bool m_subtitlesOn = false;
    uint32_t m_uops = 0;
    uint32_t m_angles = 1, m_angle = 1;
    bool m_inStill = false;
    int64_t m_presentedTitle90k = -1;
    // Written by the reader, read by the video decoder without m_stateMutex.
    std::atomic<uint32_t> m_fps{30};
    uint32_t m_clut[16] = {};
    HighlightArea m_highlight; // the selected button's area and colours
    uint64_t m_highlightVersion = 0;
    bool m_menuDomain = false;

    // Packet queues between reader and decoders (m_queueMutex).
    std::mutex m_queueMutex;
    std::condition_variable m_queueCv;
    Ring<PacketItem*> m_videoQueue{1024}, m_audioQueue{1024};
    Ring<PacketItem*> m_spuQueue{64}; // decoded ahead of the pictures they cover
    int64_t m_readPosition90k = -1;   // stream time the reader has read up to
    bool m_readerHalted = false;      // the reader waits (still, end, error) and reads nothing more
    std::vector<std::unique_ptr<PacketItem>> m_packetStore;
    std::vector<PacketItem*> m_packetPool;
    uint64_t m_nextDrainId = 0;
    uint64_t m_drainedId = 0;          // last drain marker that reached presentation
    PacketItem* AcquirePacket();       // m_queueMutex held
    void ReleasePacket(PacketItem* p); // m_queueMutex held

    // Presentation queues between decoders and renderers (m_presentMutex).
    std::mutex m_presentMutex;
    std::condition_variable m_presentCv;
    std::vector<std::unique_ptr<VideoSlot>> m_videoSlots;
    std::vector<VideoSlot*> m_freeVideoSlots;
    Ring<VideoSlot*> m_videoPresent{8};
    std::vector<std::unique_ptr<AudioSlot>> m_audioSlots;
    std::vector<AudioSlot*> m_freeAudioSlots;
    Ring<AudioSlot*> m_audioPresent{64};

    // Threads.
    std::atomic<bool> m_quit{false};
    bool m_running = false; // guarded by m_runMutex
    std::mutex m_runMutex;
    std::thread m_reader, m_videoDecoder, m_audioDecoder, m_videoRenderer, m_audioRenderer;
    ClockEvent m_videoWake, m_audioWake; // set to cut a renderer's wait short
    std::condition_variable m_readerCv;  // with m_queueMutex: commands and drains wake the reader

    // Time line (m_timeMutex).
    std::mutex m_timeMutex;
    std::shared_ptr<ReferenceClock> m_clock;
    int64_t m_anchorClock = 0, m_anchorStream = 0;
    double m_rate = 1.0;
    bool m_paused = false;
    int64_t m_pauseClock = 0;
    std::condition_variable m_pauseCv;
    std::atomic<bool> m_rebasePending{true};

    // Outputs (m_outputMutex).
    std::mutex m_outputMutex;
    std::shared_ptr<IVideoSink> m_videoSink;
    std::shared_ptr<IAudioSink> m_audioSink;
    int64_t m_style = 0;
    void* m_owner = nullptr;
    void* m_drain = nullptr;
    Rect m_windowPos, m_source, m_dest;
    bool m_sourceSet = false, m_destSet = false;
    int32_t m_volume = 0;
    int32_t m_videoWidth = 0, m_videoHeight = 0;
    bool m_audioSinkOpen = false;

    // Capture callbacks, each under its own mutex so KVStopMedia can wait for a call in progress.
    std::mutex m_videoCbMutex, m_audioCbMutex;
    VideoFrameCallback m_videoCb;
    AudioBlockCallback m_audioCb;

    // Events (m_eventMutex).
    std::mutex m_eventMutex;
    std::condition_variable m_eventCv;
    Ring<NavEvent> m_events{256};
    bool m_notified = false;
    std::mutex m_hookMutex;
    std::function<void()> m_hook;
    uint32_t m_lastEventSecond = UINT32_MAX; // video renderer only

    // Statistics.
    std::atomic<uint64_t> m_statDecoded{0}, m_statDelivered{0}, m_statPresented{0};
    std::atomic<uint64_t> m_statAudioDelivered{0}, m_statAudioPlayed{0}, m_statDecodeErrors{0},
        m_statReadErrors{0};

    // Video decoder state (video decoder thread only).
    AVCodecContext* m_vctx = nullptr;
    AVCodecParserContext* m_vparser = nullptr;
    AVPacket* m_vpkt = nullptr;
    AVFrame* m_vframe = nullptr;
    AVCodecContext* m_sctx = nullptr; // subpicture decoder
    uint32_t m_sctxClut[16] = {};
    bool m_sctxHasClut = false;
    uint64_t m_videoGen = 0;
    struct TitleSegment {
        int64_t start = 0;  // stream time (90 kHz) from which the offset holds
        int64_t offset = 0; // title time = stream time + offset
    };
    TitleSegment m_titleSegments[8]; // recent mappings, newest last
    int m_titleSegmentCount = 0;
    int64_t TitleTimeOf(int64_t stream90k) const;
    void NoteTitleOffset(int64_t stream90k, int64_t offset);
    int64_t m_lastVideoStart = kNoPts; // 90 kHz
    int64_t m_lastVideoEnd = kNoPts;
    std::vector<uint8_t> m_cleanPicture; // last picture before overlays, for still refreshes
    int32_t m_cleanWidth = 0, m_cleanHeight = 0;
    uint32_t m_cleanAspectX = 4, m_cleanAspectY = 3;
    int64_t m_cleanStart = 0, m_cleanEnd = 0, m_cleanTitle = -1;
    bool m_cleanValid = false;
    SubpictureImage m_subpictures[8]; // decoded images waiting for or in their display time
    int64_t m_spuPts = kNoPts;
    AVPacket* m_spkt = nullptr;
    AudioSlot* AcquireAudioSlot(uint64_t gen);
    uint64_t m_seenHighlightVersion = 0;

    // Audio decoder state (audio decoder thread only).
    AVCodecContext* m_actx = nullptr;
    AVCodecParserContext* m_aparser = nullptr;
    AVPacket* m_apkt = nullptr;
    AVFrame* m_aframe = nullptr;
    SwrContext* m_swr = nullptr;
    int m_swrRate = 0, m_swrChannels = 0, m_swrFormat = -1;
    uint64_t m_swrLayout = 0;
    AudioCodec m_audioCodec = AudioCodec::None;
    uint64_t m_audioGen = 0;
    int64_t m_nextAudioTime = kNoPts; // 100-ns
    int64_t m_prevAudioTime = kNoPts; // 100-ns, the time given to the last delivered block
    std::vector<int16_t> m_audioOut;

    // Overlay (m_outputMutex).
    std::shared_ptr<const AlphaBitmap> m_overlay;
};

} // namespace kvc::playback::detail

namespace kvc::playback::detail {
// The test seam of KVPlayer.h: title jumps answer "operation inhibited" while set.
bool PlayTitleInhibitedForTests();
} // namespace kvc::playback::detail

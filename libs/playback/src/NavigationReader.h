#pragma once
// The navigation reader: owns the libdvdnav navigator. Its thread reads the disc block by
// block, splits each pack into the packet rings, follows the navigator's events (cells,
// streams, buttons, stills, waits) and mirrors them into the navigator state; the host's
// navigation commands and information queries run against the same navigator under its lock.
#include "EventQueue.h"
#include "GraphInterfaces.h"
#include "NavigatorState.h"
#include "PacketQueues.h"
#include "RunState.h"
#include "TimeLine.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct dvdnav_s;

namespace kvc::playback::detail {

// The test seam of KVPlayer.h: title jumps answer "operation inhibited" while set.
bool PlayTitleInhibitedForTests();

class NavigationReader {
public:
    // What the reader asks of the other stages.
    struct Hooks {
        std::function<void()> flushPresentation; // drop everything decoded for the old place
        std::function<void()> wakePresenters;    // the rate changed: look at the clock again
    };

    NavigationReader(RunState& run, PacketQueues& packets, NavigatorState& state, PresentationClock& clock,
                     EventQueue& events, GraphCounters& counters, Hooks hooks);
    ~NavigationReader();
    NavigationReader(const NavigationReader&) = delete;
    NavigationReader& operator=(const NavigationReader&) = delete;

    // Opens the disc; false (logged) when it holds no playable DVD-Video.
    bool Open(const std::string& path);
    // Why the last Open failed, in words for the user, when it is something they can act on (a
    // CSS-encrypted disc); empty otherwise.
    const std::string& OpenFailure() const { return m_openFailure; }
    // Closes the navigator (the threads have ended). Idempotent.
    void Close();
    bool IsOpen() const { return m_open; }
    // True when the disc has a first-play program (read at Open).
    bool HasFirstPlay() const { return m_hasFirstPlay; }

    // Navigation begins (or goes on) with the next start.
    void MarkStarted();
    // Starts the reader thread.
    void Start();
    // Joins the reader thread; the stop flag must be set and the rings woken.
    void Join();
    // After a stop: starts a new generation and, with the reset-on-stop option, goes back to
    // the disc's start.
    void AfterStop();

    // Navigation commands, as IDvdControl describes them.
    Result PlayTitle(uint32_t title, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd);
    Result PlayChapterInTitle(uint32_t title, uint32_t chapter, uint32_t flags,
                              std::shared_ptr<IDvdCmd>* cmd);
    Result PlayChapter(uint32_t chapter, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd);
    Result PlayAtTime(const HmsfTimecode& time, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd);
    Result PlayPrevChapter(uint32_t flags, std::shared_ptr<IDvdCmd>* cmd);
    Result PlayNextChapter(uint32_t flags, std::shared_ptr<IDvdCmd>* cmd);
    Result PlayForwards(double speed, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd);
    Result ShowMenu(DvdMenuId menu, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd);
    Result Resume(uint32_t flags, std::shared_ptr<IDvdCmd>* cmd);
    Result SelectRelativeButton(RelativeButton direction);
    Result ActivateButton();
    Result ActivateAtPosition(Point where);
    Result SelectAtPosition(Point where);
    Result StillOff();
    Result Pause(bool paused);
    Result SelectAudioStream(uint32_t stream, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd);
    Result SelectSubpictureStream(uint32_t stream, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd);
    Result SetSubpictureState(bool on, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd);
    // Options of the navigation, as IDvdControl describes them.
    Result SetOption(DvdOption option, bool on);

    // Information queries, as IDvdInfo describes them.
    Result GetCurrentDomain(Domain& domain);
    Result GetCurrentLocation(PlaybackLocation& location);
    Result GetTotalTitleTime(HmsfTimecode& total, uint32_t& timecodeFlags);
    Result GetCurrentButton(uint32_t& available, uint32_t& selected);
    Result GetCurrentAngle(uint32_t& available, uint32_t& current);
    Result GetCurrentAudio(uint32_t& available, uint32_t& current);
    Result GetCurrentSubpicture(uint32_t& available, uint32_t& current, bool& disabled);
    Result GetCurrentVideoAttributes(VideoAttributes& attributes);
    Result GetAudioAttributes(uint32_t stream, AudioAttributes& attributes);
    Result GetSubpictureAttributes(uint32_t stream, SubpictureAttributes& attributes);
    Result GetDvdVolumeInfo(VolumeInfo& info);
    Result GetNumberOfChapters(uint32_t title, uint32_t& chapters);
    Result GetChapterTimes(uint32_t title, std::vector<uint64_t>& starts, uint64_t& length);

    // Events from the reader thread travel with the pictures and are posted when the video
    // decoder reaches them; from elsewhere (and errors) they are posted at once.
    void PostEvent(NavEventCode code, int64_t p1 = 0, int64_t p2 = 0);

private:
    enum class ReadAction { Continue, Push, Still, Wait, Idle, Flush };
    void ReaderLoop();
    ReadAction ReadNextLocked(std::vector<PacketItem*>& out, int& stillSeconds);
    void DemuxBlockLocked(const uint8_t* block, std::vector<PacketItem*>& out);
    void OnNavPacketLocked();
    void OnCellChangeLocked();
    void UpdateButtonsLocked(bool forceRefresh);
    void UpdateStreamsLocked();
    void UpdateAudioTargetLocked();
    void ReportReadFailureLocked(const char* what, bool fatal);
    enum class SkipResult { Skipped, NothingReadable, NoPosition };
    SkipResult SkipUnreadableLocked();
    void EndSkipLocked();
    void FlushLocked();
    bool WaitClockOrCommand(int64_t dueClock, uint64_t gen, uint64_t commandSeq);
    Result RunNavCommand(const char* name, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd, bool flush,
                         const std::function<Result()>& body);
    Result ButtonCommand(const std::function<int(void* pci)>& op);

    struct TitleLength {
        HmsfTimecode time;
        uint32_t flags = 0;
        bool valid = false;
    };
    void ReadTitleLengths(void* dvd, void* vmg);

    RunState& m_run;
    PacketQueues& m_packets;
    NavigatorState& m_state;
    PresentationClock& m_clock;
    EventQueue& m_events;
    GraphCounters& m_counters;
    const Hooks m_hooks;

    std::vector<TitleLength> m_titleLengths; // per title, read at open; constant afterwards
    std::atomic<bool> m_open{false};
    bool m_hasFirstPlay = true; // read at open; constant afterwards
    std::string m_openFailure;  // written by Open only
    std::thread m_thread;
    std::atomic<std::thread::id> m_readerId{};

    // Every dvdnav call happens under m_navMutex.
    std::mutex m_navMutex;
    dvdnav_s* m_nav = nullptr;  // guarded by m_navMutex
    bool m_resetOnStop = false; // guarded by m_navMutex
    bool m_started = false;     // guarded by m_navMutex: navigation began at least once
    bool m_navStopped = false;  // guarded by m_navMutex: the navigator reached its end
    int m_readErrors = 0;       // guarded by m_navMutex: consecutive read failures
    int m_idleEvents = 0;       // guarded by m_navMutex: events without data in a row
    // An unreadable stretch being skipped: where it began and where the last skip landed, in
    // sectors of the program chain; guarded by m_navMutex.
    bool m_skipping = false;
    uint32_t m_damageStart = 0;
    uint32_t m_skipTarget = 0;
    int m_skipTries = 0;
    uint64_t m_blocksSinceJump = 0; // guarded by m_navMutex: data blocks read since the last flush
    bool m_hopArmed = false;        // guarded by m_navMutex: a command asked the navigator to jump
    int32_t m_readTitle = 0;        // guarded by m_navMutex: the title being read, 0 outside titles
    StreamTimeline m_timeline;      // guarded by m_navMutex
    // The navigator's stream choice from its stream events, and what is decoded; all guarded
    // by m_navMutex.
    int m_vmAudioLogical = 0, m_vmAudioPhysical = -1;
    int m_vmSpuLogical = -1, m_vmSpuPhysical = -1;
    int m_audioPhysical = 0;       // physical stream taken from the disc
    int m_audioTargetPhysical = 0; // the stream whose packets are decoded, and its coding
    PesKind m_audioTargetKind = PesKind::Ac3;
    int m_spuPhysical = -1;
    alignas(16) uint8_t m_block[kDvdBlockSize]; // reader thread only
};

} // namespace kvc::playback::detail

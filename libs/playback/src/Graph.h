/*
 * Declares the graph with its members built in declaration order. The run state, counters, events
 * and navigator state come first, then the queues and clock that take the run state, then the two
 * outputs. The pipelines follow, holding references to all of these, and the reader comes last.
 * Destruction runs in reverse, so the reader is destroyed before the pipelines and outputs it
 * reaches through its hooks. The mutex and the two flags after the reader coordinate starting and
 * stopping.
 */
#pragma once
// The playback graph: one opened disc. A thin front over its stages (navigation reader, video
// pipeline, audio pipeline, presentation clock, event queue) that implements the ten
// interfaces handed out by KVOpenMedia by delegation, and owns the stages' threads: every
// thread has ended, and nothing is delivered any more, once Stop or Shutdown returns.
#include "AudioOutput.h"
#include "AudioPipeline.h"
#include "CaptureCallbacks.h"
#include "EventQueue.h"
#include "GraphInterfaces.h"
#include "NavigationReader.h"
#include "NavigatorState.h"
#include "PacketQueues.h"
#include "RunState.h"
#include "TimeLine.h"
#include "VideoOutput.h"
#include "VideoPipeline.h"

#include <memory>
#include <mutex>
#include <string>

namespace kvc::playback::detail {

// One object serves all ten interfaces, so a pointer to any of its bases reaches the same Graph
// and the same stages.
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
    // Builds every stage without starting a thread; Open and then Run come next.
    Graph();
    // Calls Shutdown, so every thread has ended before the members are destroyed.
    ~Graph() override;

    // Opens the disc; false (logged) when it holds no playable DVD-Video.
    bool Open(const std::string& path);
    // Why the last Open failed, in words for the user; empty when the log alone tells.
    std::string OpenFailure() const { return m_reader.OpenFailure(); }
    // Stops every thread and closes the navigator. Idempotent.
    void Shutdown();
    // Sets both capture callbacks, each kept by its own pipeline.
    void SetCallbacks(VideoFrameCallback video, AudioBlockCallback audio);
    void ClearCallbacks();

    // IMediaControl
    Result Run() override;
    // Ends the run and empties the outputs and events but keeps the disc open, so Run can start
    // again.
    Result Stop() override;
    // IMediaEvents
    Result GetEvent(NavEvent& event, int32_t timeoutMs) override;
    // Only zeroes the event's two parameters.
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
    // The argument is not used.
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
    Result GetChapterTimes(uint32_t title, std::vector<uint64_t>& starts, uint64_t& length) override;
    // IGraphStats
    Result GetStats(GraphStats& stats) override;
    void SetPresentedListener(std::function<void()> listener) override;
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
    // Clears quit and starts the reader, video and audio threads in that order; its only caller,
    // Run, already holds m_runMutex.
    void StartThreads();
    // Takes m_runMutex itself, so it must not be called while that mutex is held.
    void StopThreads();

    // Shared by every stage: its quit flag stops the threads and its generation marks stale work.
    RunState m_run;
    GraphCounters m_counters;
    EventQueue m_events;
    NavigatorState m_state;
    // Takes m_run, so it must stay declared after m_run.
    PacketQueues m_packets{m_run};
    PresentationClock m_clock{m_run};
    VideoOutput m_videoOutput;
    AudioOutput m_audioOutput;
    // Built from references to the members above it; moving it higher would hand it objects not
    // yet constructed.
    VideoPipeline m_video{m_run, m_packets, m_state, m_clock, m_events, m_videoOutput, m_counters};
    AudioPipeline m_audio{m_run, m_packets, m_clock, m_events, m_audioOutput, m_counters};
    // Declared last, so it is constructed after, and destroyed before, everything its hooks touch.
    NavigationReader m_reader;

    // Serializes Run against StopThreads.
    std::mutex m_runMutex;
    bool m_running = false;     // guarded by m_runMutex
    bool m_noFirstPlay = false; // guarded by m_runMutex after Open: the disc has no first-play program
};

} // namespace kvc::playback::detail

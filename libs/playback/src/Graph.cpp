/*
 * Implements Graph by forwarding each interface call to the stage that owns it; the graph itself
 * only sequences starting and stopping. The reader is given two hooks: one flushes both pipelines
 * and the audio output, the other wakes both presenters. Run and StopThreads both hold m_runMutex,
 * so threads cannot be started while a stop is joining them. Stop then empties what the stopped
 * run left in the outputs and the event queue.
 */
#include "Graph.h"

namespace kvc::playback::detail {

// The hooks capture this and call members declared before m_reader, so those members are already
// built by the time the reader is constructed.
Graph::Graph()
    : m_reader(m_run, m_packets, m_state, m_clock, m_events, m_counters,
               NavigationReader::Hooks{[this] {
                                           // Flush hook: drops whatever the video pipeline, the
                                           // audio pipeline and the audio sink still hold.
                                           m_video.Flush();
                                           m_audio.Flush();
                                           m_audioOutput.Flush();
                                       },
                                       [this] {
                                           // Wake hook: lets a presenter that is waiting on the
                                           // clock look at its state again.
                                           m_video.WakePresenter();
                                           m_audio.WakePresenter();
                                       }}) {}

Graph::~Graph() {
    // Stops the threads and closes the reader before any member is destroyed.
    Shutdown();
}

bool Graph::Open(const std::string& path) {
    // A failed Open leaves m_noFirstPlay unchanged.
    if (!m_reader.Open(path)) {
        return false;
    }
    // This is recorded here and acted on by the next Run, which posts kNoFirstPlayPgc once.
    m_noFirstPlay = !m_reader.HasFirstPlay();
    return true;
}

void Graph::Shutdown() {
    // The threads are stopped before the reader is closed, so no stage thread runs while it
    // closes.
    StopThreads();
    m_reader.Close();
    // After this, a later Open starts with no host hook and no stale events.
    m_events.SetHook(nullptr);
    m_events.Clear();
}

// Each pipeline keeps its own callback. With a null audio callback, blocks are still played, just
// not handed to the host.
void Graph::SetCallbacks(VideoFrameCallback video, AudioBlockCallback audio) {
    m_video.SetCallback(std::move(video));
    m_audio.SetCallback(std::move(audio));
}

void Graph::ClearCallbacks() {
    SetCallbacks(nullptr, nullptr);
}

void Graph::StartThreads() {
    // quit is cleared before any thread starts, so no thread sees the previous run's stop.
    m_run.quit = false;
    // The packet queues are prepared before the reader thread starts producing into them.
    m_packets.Reserve();
    // The reader starts first, then the video and audio consumers.
    m_reader.Start();
    m_video.Start();
    m_audio.Start();
}

void Graph::StopThreads() {
    // Holding m_runMutex keeps Run from starting threads while these are being joined.
    std::lock_guard run(m_runMutex);
    m_run.quit = true;
    // Every stage is woken before any is joined: a thread may wait on another stage.
    m_packets.WakeAll();
    m_video.Wake();
    m_audio.Wake();
    m_clock.WakeAll();
    // The reader, which produces packets, is joined first, then the video and audio pipelines.
    m_reader.Join();
    m_video.Join();
    m_audio.Join();
    m_running = false;
    // Everything queued belongs to the stopped run.
    m_packets.Clear();
}

// ----------------------------------------------------------------------------- media control

Result Graph::Run() {
    // Run before a successful Open is refused; a second Run while already running does nothing and
    // returns kOk.
    if (!m_reader.IsOpen()) {
        return kWrongState;
    }
    std::lock_guard run(m_runMutex);
    if (m_running) {
        return kOk;
    }
    // The reader is marked started and a clock rebase is requested before the threads start, so
    // the first audio block delivered sets the clock.
    m_reader.MarkStarted();
    m_clock.RequestRebase();
    StartThreads();
    m_running = true;
    // The flag is cleared, so only the first Run after Open posts the event.
    if (m_noFirstPlay) {
        // The host decides what to play first (it plays title 1).
        m_noFirstPlay = false;
        m_events.Post(NavEvent{NavEventCode::kNoFirstPlayPgc, 0, 0});
    }
    return kOk;
}

Result Graph::Stop() {
    if (!m_reader.IsOpen()) {
        return kWrongState;
    }
    // Once every thread has ended, the outputs are emptied: buffered sound is flushed, the picture
    // cleared, the clock's pause cleared and pending events dropped. The disc stays open.
    StopThreads();
    m_reader.AfterStop();
    m_clock.ClearPause();
    m_audioOutput.Flush();
    m_videoOutput.Clear();
    m_events.Clear();
    return kOk;
}

// ------------------------------------------------------------------------------ media events

Result Graph::GetEvent(NavEvent& event, int32_t timeoutMs) {
    // Reads from the same queue the stages post to; emptying it lets the notify hook fire for the
    // next event.
    return m_events.Get(event, timeoutMs);
}

Result Graph::FreeEventParams(NavEvent& event) {
    // Events carry plain integers, so freeing them only zeroes the two parameters.
    event.param1 = event.param2 = 0;
    return kOk;
}

Result Graph::SetNotify(std::function<void()> hook) {
    // The hook runs on whichever thread posts the event, outside the queue mutex.
    m_events.SetHook(std::move(hook));
    return kOk;
}

Result Graph::ClearEvents() {
    m_events.Clear();
    return kOk;
}

// ------------------------------------------------------------------------------ video window

Result Graph::SetVideoSink(std::shared_ptr<IVideoSink> sink) {
    // Window and video sink calls go straight to VideoOutput, whether or not a disc is open.
    return m_videoOutput.SetSink(std::move(sink));
}

Result Graph::GetWindowStyle(int64_t& style) {
    return m_videoOutput.GetWindowStyle(style);
}

Result Graph::PutWindowStyle(int64_t style) {
    return m_videoOutput.PutWindowStyle(style);
}

Result Graph::PutOwner(void* owner) {
    return m_videoOutput.PutOwner(owner);
}

Result Graph::PutMessageDrain(void* drain) {
    return m_videoOutput.PutMessageDrain(drain);
}

Result Graph::SetWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height) {
    return m_videoOutput.SetWindowPosition(left, top, width, height);
}

// ------------------------------------------------------------------------------- DVD control

Result Graph::PlayTitle(uint32_t title, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) {
    // Every DVD control call is decided by the reader; the graph adds no state check of its own.
    return m_reader.PlayTitle(title, flags, cmd);
}

Result Graph::PlayChapterInTitle(uint32_t title, uint32_t chapter, uint32_t flags,
                                 std::shared_ptr<IDvdCmd>* cmd) {
    return m_reader.PlayChapterInTitle(title, chapter, flags, cmd);
}

Result Graph::PlayChapter(uint32_t chapter, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) {
    return m_reader.PlayChapter(chapter, flags, cmd);
}

Result Graph::PlayAtTime(const HmsfTimecode& time, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) {
    return m_reader.PlayAtTime(time, flags, cmd);
}

Result Graph::PlayPrevChapter(uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) {
    return m_reader.PlayPrevChapter(flags, cmd);
}

Result Graph::PlayNextChapter(uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) {
    return m_reader.PlayNextChapter(flags, cmd);
}

Result Graph::PlayForwards(double speed, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) {
    return m_reader.PlayForwards(speed, flags, cmd);
}

Result Graph::ShowMenu(DvdMenuId menu, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) {
    return m_reader.ShowMenu(menu, flags, cmd);
}

Result Graph::Resume(uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) {
    return m_reader.Resume(flags, cmd);
}

Result Graph::SelectRelativeButton(RelativeButton direction) {
    return m_reader.SelectRelativeButton(direction);
}

Result Graph::ActivateButton() {
    return m_reader.ActivateButton();
}

Result Graph::ActivateAtPosition(Point where) {
    return m_reader.ActivateAtPosition(where);
}

Result Graph::SelectAtPosition(Point where) {
    return m_reader.SelectAtPosition(where);
}

Result Graph::StillOff() {
    return m_reader.StillOff();
}

Result Graph::Pause(bool paused) {
    // Pause is passed to the reader as a request; Stop later clears the clock's pause.
    return m_reader.Pause(paused);
}

Result Graph::SelectAudioStream(uint32_t stream, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) {
    return m_reader.SelectAudioStream(stream, flags, cmd);
}

Result Graph::SelectSubpictureStream(uint32_t stream, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) {
    return m_reader.SelectSubpictureStream(stream, flags, cmd);
}

Result Graph::SetSubpictureState(bool on, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) {
    return m_reader.SetSubpictureState(on, flags, cmd);
}

Result Graph::AcceptParentalLevelChange(bool) {
    // Answers kFalse when a disc is open and kWrongState when none is; the accept flag is ignored.
    return m_reader.IsOpen() ? kFalse : kWrongState;
}

Result Graph::SetOption(DvdOption option, bool on) {
    return m_reader.SetOption(option, on);
}

// ---------------------------------------------------------------------------------- DVD info

Result Graph::GetCurrentDomain(Domain& domain) {
    // The info queries read the reader's state and do not touch the pipelines.
    return m_reader.GetCurrentDomain(domain);
}

Result Graph::GetCurrentLocation(PlaybackLocation& location) {
    return m_reader.GetCurrentLocation(location);
}

Result Graph::GetTotalTitleTime(HmsfTimecode& total, uint32_t& timecodeFlags) {
    return m_reader.GetTotalTitleTime(total, timecodeFlags);
}

Result Graph::GetCurrentButton(uint32_t& available, uint32_t& selected) {
    return m_reader.GetCurrentButton(available, selected);
}

Result Graph::GetCurrentAngle(uint32_t& available, uint32_t& current) {
    return m_reader.GetCurrentAngle(available, current);
}

Result Graph::GetCurrentAudio(uint32_t& available, uint32_t& current) {
    return m_reader.GetCurrentAudio(available, current);
}

Result Graph::GetCurrentSubpicture(uint32_t& available, uint32_t& current, bool& disabled) {
    return m_reader.GetCurrentSubpicture(available, current, disabled);
}

Result Graph::GetCurrentVideoAttributes(VideoAttributes& attributes) {
    return m_reader.GetCurrentVideoAttributes(attributes);
}

Result Graph::GetAudioAttributes(uint32_t stream, AudioAttributes& attributes) {
    return m_reader.GetAudioAttributes(stream, attributes);
}

Result Graph::GetSubpictureAttributes(uint32_t stream, SubpictureAttributes& attributes) {
    return m_reader.GetSubpictureAttributes(stream, attributes);
}

Result Graph::GetDvdVolumeInfo(VolumeInfo& info) {
    return m_reader.GetDvdVolumeInfo(info);
}

Result Graph::GetNumberOfChapters(uint32_t title, uint32_t& chapters) {
    return m_reader.GetNumberOfChapters(title, chapters);
}

Result Graph::GetChapterTimes(uint32_t title, std::vector<uint64_t>& starts, uint64_t& length) {
    return m_reader.GetChapterTimes(title, starts, length);
}

// ------------------------------------------------------------------------------- graph stats

void Graph::SetPresentedListener(std::function<void()> listener) {
    m_counters.SetPresentedListener(std::move(listener));
}

Result Graph::GetStats(GraphStats& stats) {
    // The counters are read one after another while the stage threads may still be counting, so
    // the figures need not all come from one instant.
    stats.videoFramesDecoded = m_counters.decoded;
    stats.videoFramesDelivered = m_counters.delivered;
    stats.videoFramesPresented = m_counters.presented;
    stats.audioBlocksDelivered = m_counters.audioDelivered;
    stats.audioBlocksPlayed = m_counters.audioPlayed;
    stats.decodeErrors = m_counters.decodeErrors;
    stats.readErrors = m_counters.readErrors;
    return kOk;
}

// ------------------------------------------------------------------------------ media filter

Result Graph::SetSyncSource(std::shared_ptr<ReferenceClock> clock) {
    // Both presenters are woken, so any presenter waiting on the clock looks at the new source.
    m_clock.SetSource(std::move(clock));
    m_video.WakePresenter();
    m_audio.WakePresenter();
    return kOk;
}

Result Graph::GetSyncSource(std::shared_ptr<ReferenceClock>& clock) {
    clock = m_clock.Source();
    return kOk;
}

// ------------------------------------------------------------------------------- basic video

Result Graph::SetDefaultSourcePosition() {
    return m_videoOutput.SetDefaultSourcePosition();
}

Result Graph::SetSourcePosition(int32_t left, int32_t top, int32_t width, int32_t height) {
    return m_videoOutput.SetSourcePosition(left, top, width, height);
}

Result Graph::SetDestinationPosition(int32_t left, int32_t top, int32_t width, int32_t height) {
    return m_videoOutput.SetDestinationPosition(left, top, width, height);
}

Result Graph::GetSourcePosition(Rect& source) {
    return m_videoOutput.GetSourcePosition(source);
}

Result Graph::GetDestinationPosition(Rect& dest) {
    return m_videoOutput.GetDestinationPosition(dest);
}

Result Graph::GetVideoSize(int32_t& width, int32_t& height) {
    return m_videoOutput.GetVideoSize(width, height);
}

// ------------------------------------------------------------------------------- basic audio

Result Graph::SetAudioSink(std::shared_ptr<IAudioSink> sink) {
    // The old sink is closed at once; the new one is opened by the next block played.
    return m_audioOutput.SetSink(std::move(sink));
}

Result Graph::PutVolume(int32_t hundredthsDb) {
    // AudioOutput checks the range and refuses values outside it.
    return m_audioOutput.PutVolume(hundredthsDb);
}

Result Graph::GetVolume(int32_t& hundredthsDb) {
    return m_audioOutput.GetVolume(hundredthsDb);
}

// ------------------------------------------------------------------------------ mixer bitmap

Result Graph::SetAlphaBitmap(const AlphaBitmap& bitmap) {
    // The overlay bitmap is handed to VideoOutput unchanged.
    return m_videoOutput.SetAlphaBitmap(bitmap);
}

} // namespace kvc::playback::detail

#pragma once
// The ten interfaces an opened graph hands back, in the order KVOpenMedia fills them: media
// control, media events, video window, DVD control, DVD info, graph statistics, media filter,
// basic video, basic audio and mixer bitmap. Each is a small interface of its own; one graph
// object implements them all (passing each call on to the stage that does the work) and lives
// while any of them is held.
#include "MediaSinks.h"
#include "NavEvents.h"
#include "PlaybackTypes.h"
#include "ReferenceClock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kvc::playback {

// Runs and stops the whole graph.
class IMediaControl {
public:
    virtual ~IMediaControl() = default;
    // Starts (or resumes) navigation, decoding and presentation; the navigator starts at the
    // disc's first-play program on the first run. kOk when running.
    virtual Result Run() = 0;
    // Stops every thread of the graph and discards queued data and events. With the
    // reset-on-stop option on, the next Run starts from the disc's beginning; otherwise it
    // goes on where the navigator stood.
    virtual Result Stop() = 0;
};

// The queue of navigator events.
class IMediaEvents {
public:
    virtual ~IMediaEvents() = default;
    // Takes the oldest event, waiting up to timeoutMs (0 = do not wait); kTimeout when none.
    virtual Result GetEvent(NavEvent& event, int32_t timeoutMs) = 0;
    // Releases what GetEvent handed out; pair it with every successful GetEvent.
    virtual Result FreeEventParams(NavEvent& event) = 0;
    // Sets the hook called (on a graph thread) once per batch of events: when an event lands
    // in a queue that was drained since the last call. An empty function removes it. The hook
    // only posts a message to its host: it runs under the graph's locks and must not call back
    // into the graph.
    virtual Result SetNotify(std::function<void()> hook) = 0;
    // Discards every queued event.
    virtual Result ClearEvents() = 0;
};

// The window the video is drawn in: forwarded to the video sink.
class IVideoWindow {
public:
    virtual ~IVideoWindow() = default;
    // Chooses the sink pictures are presented into (null: a null sink).
    virtual Result SetVideoSink(std::shared_ptr<IVideoSink> sink) = 0;
    // Reads the style flags last set (0 at first).
    virtual Result GetWindowStyle(int64_t& style) = 0;
    // Sets style flags; they are handed to the sink.
    virtual Result PutWindowStyle(int64_t style) = 0;
    // Sets the owner of the video window (an opaque host handle; null detaches).
    virtual Result PutOwner(void* owner) = 0;
    // Sets where the video window's input goes (an opaque host handle).
    virtual Result PutMessageDrain(void* drain) = 0;
    // Places the video window inside its owner.
    virtual Result SetWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
};

// A command queued with the navigator.
class IDvdCmd {
public:
    virtual ~IDvdCmd() = default;
    // Waits until the navigator has started the command; its result.
    virtual Result WaitForStart() = 0;
    // Waits until the navigator has carried the command out; its result.
    virtual Result WaitForEnd() = 0;
};

// Navigation. Each call returns kOperationInhibited when the disc or the navigator refuses it
// and kWrongState once the graph is closed. Commands are carried out on the navigator before
// the call returns, so every call answers with the navigator's result, with or without
// kCmdBlock; cmd (when asked for) is already complete.
class IDvdControl {
public:
    virtual ~IDvdControl() = default;
    // Plays a title from its start.
    virtual Result PlayTitle(uint32_t title, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd = nullptr) = 0;
    // Plays a chapter of a title.
    virtual Result PlayChapterInTitle(uint32_t title, uint32_t chapter, uint32_t flags,
                                      std::shared_ptr<IDvdCmd>* cmd = nullptr) = 0;
    // Plays a chapter of the current title.
    virtual Result PlayChapter(uint32_t chapter, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd = nullptr) = 0;
    // Plays the current title from a title time.
    virtual Result PlayAtTime(const HmsfTimecode& time, uint32_t flags,
                              std::shared_ptr<IDvdCmd>* cmd = nullptr) = 0;
    // Goes to the previous chapter.
    virtual Result PlayPrevChapter(uint32_t flags, std::shared_ptr<IDvdCmd>* cmd = nullptr) = 0;
    // Goes to the next chapter.
    virtual Result PlayNextChapter(uint32_t flags, std::shared_ptr<IDvdCmd>* cmd = nullptr) = 0;
    // Plays forwards at a rate (1.0 = normal speed; > 0).
    virtual Result PlayForwards(double speed, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd = nullptr) = 0;
    // Shows a disc menu.
    virtual Result ShowMenu(DvdMenuId menu, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd = nullptr) = 0;
    // Leaves a menu and goes back to where the title was.
    virtual Result Resume(uint32_t flags, std::shared_ptr<IDvdCmd>* cmd = nullptr) = 0;
    // Moves the menu selection to the neighbouring button.
    virtual Result SelectRelativeButton(RelativeButton direction) = 0;
    // Activates the selected menu button.
    virtual Result ActivateButton() = 0;
    // Activates the button at a position in picture pixels of the source (0..width-1, 0..height-1).
    virtual Result ActivateAtPosition(Point where) = 0;
    // Selects the button at a position in picture pixels of the source.
    virtual Result SelectAtPosition(Point where) = 0;
    // Ends a still picture now.
    virtual Result StillOff() = 0;
    // Pauses (true) or resumes (false) presentation; the clock keeps running.
    virtual Result Pause(bool paused) = 0;
    // Chooses the audio stream (0-based logical number).
    virtual Result SelectAudioStream(uint32_t stream, uint32_t flags,
                                     std::shared_ptr<IDvdCmd>* cmd = nullptr) = 0;
    // Chooses the subtitle stream (0-based logical number).
    virtual Result SelectSubpictureStream(uint32_t stream, uint32_t flags,
                                          std::shared_ptr<IDvdCmd>* cmd = nullptr) = 0;
    // Shows (true) or hides (false) subtitles.
    virtual Result SetSubpictureState(bool on, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd = nullptr) = 0;
    // Answers a pending parental level change request; kFalse when none is pending (the
    // navigator never asks for one today).
    virtual Result AcceptParentalLevelChange(bool accept) = 0;
    // Sets a navigator option.
    virtual Result SetOption(DvdOption option, bool on) = 0;
};

// Information about the disc and where playback stands. Reads fail with kFail (fields
// unchanged) when the navigator cannot tell.
class IDvdInfo {
public:
    virtual ~IDvdInfo() = default;
    // Current domain.
    virtual Result GetCurrentDomain(Domain& domain) = 0;
    // Current title, chapter and title time of the presented picture.
    virtual Result GetCurrentLocation(PlaybackLocation& location) = 0;
    // Length of the current title; timecodeFlags receives its frame rate flags.
    virtual Result GetTotalTitleTime(HmsfTimecode& total, uint32_t& timecodeFlags) = 0;
    // Buttons of the current menu and the selected one (1-based; 0 when none).
    virtual Result GetCurrentButton(uint32_t& available, uint32_t& selected) = 0;
    // Angles of the current title and the current angle (1-based).
    virtual Result GetCurrentAngle(uint32_t& available, uint32_t& current) = 0;
    // Audio streams of the current title and the current one (0-based).
    virtual Result GetCurrentAudio(uint32_t& available, uint32_t& current) = 0;
    // Subtitle streams of the current title, the current one (0-based) and whether they are off.
    virtual Result GetCurrentSubpicture(uint32_t& available, uint32_t& current, bool& disabled) = 0;
    // Source size and display aspect of the current title set's video.
    virtual Result GetCurrentVideoAttributes(VideoAttributes& attributes) = 0;
    // Attributes of an audio stream of the current title.
    virtual Result GetAudioAttributes(uint32_t stream, AudioAttributes& attributes) = 0;
    // Attributes of a subtitle stream of the current title.
    virtual Result GetSubpictureAttributes(uint32_t stream, SubpictureAttributes& attributes) = 0;
    // Volume facts and the disc's title count.
    virtual Result GetDvdVolumeInfo(VolumeInfo& info) = 0;
    // Chapters of a title (1-based).
    virtual Result GetNumberOfChapters(uint32_t title, uint32_t& chapters) = 0;
    // Where each chapter of a title (1-based) starts and how long the title lasts, in 90 kHz
    // ticks of title time; the first chapter starts at 0.
    virtual Result GetChapterTimes(uint32_t title, std::vector<uint64_t>& starts, uint64_t& length) = 0;
};

// Counters of the graph (the sixth interface KVOpenMedia fills). The player core only releases it.
class IGraphStats {
public:
    virtual ~IGraphStats() = default;
    // Copies the current counters.
    virtual Result GetStats(GraphStats& stats) = 0;
    // Calls listener on the presentation thread after each picture drawn into the video sink, so
    // a caller waiting for a picture to show wakes at once; an empty function removes it. The
    // listener must not call back into the graph.
    virtual void SetPresentedListener(std::function<void()> listener) = 0;
};

// The graph's clock.
class IMediaFilter {
public:
    virtual ~IMediaFilter() = default;
    // Presents against this clock from now on; null restores the default real-time clock.
    // The graph keeps a reference for as long as it uses the clock.
    virtual Result SetSyncSource(std::shared_ptr<ReferenceClock> clock) = 0;
    // The clock in use.
    virtual Result GetSyncSource(std::shared_ptr<ReferenceClock>& clock) = 0;
};

// The picture's geometry in the video window.
class IBasicVideo {
public:
    virtual ~IBasicVideo() = default;
    // Shows the whole picture (the source rectangle becomes the full picture).
    virtual Result SetDefaultSourcePosition() = 0;
    // Sets the part of the picture to show.
    virtual Result SetSourcePosition(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
    // Sets the area of the video window the picture is shown in.
    virtual Result SetDestinationPosition(int32_t left, int32_t top, int32_t width, int32_t height) = 0;
    // Reads the source rectangle (the whole picture when none was set).
    virtual Result GetSourcePosition(Rect& source) = 0;
    // Reads the destination rectangle.
    virtual Result GetDestinationPosition(Rect& dest) = 0;
    // Size of the last decoded picture (0 before the first).
    virtual Result GetVideoSize(int32_t& width, int32_t& height) = 0;
};

// Audio output.
class IBasicAudio {
public:
    virtual ~IBasicAudio() = default;
    // Chooses the audio sink (null: a null sink that discards audio; the clock still paces).
    virtual Result SetAudioSink(std::shared_ptr<IAudioSink> sink) = 0;
    // Volume in hundredths of a decibel, -10000 (silent) to 0 (full); kInvalidArg outside.
    virtual Result PutVolume(int32_t hundredthsDb) = 0;
    // Reads the volume.
    virtual Result GetVolume(int32_t& hundredthsDb) = 0;
};

// An overlay bitmap mixed over the video (the crop frame).
class IMixerBitmap {
public:
    virtual ~IMixerBitmap() = default;
    // Shows the bitmap over the video; a bitmap with zero alpha or an empty destination
    // removes the overlay. The bitmap is copied.
    virtual Result SetAlphaBitmap(const AlphaBitmap& bitmap) = 0;
};

} // namespace kvc::playback

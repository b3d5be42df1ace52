/*
 * Stands in for the playback library in player tests: one object implements all ten graph
 * interfaces, appends a string such as "PlayChapterInTitle:2:1" to calls for the methods that note
 * themselves, and answers from public fields a test sets beforehand. Install puts FakeOpen,
 * FakeClose, FakePlay and FakeStop in as the library's entry points. FakeOpen then hands the
 * object stored in Current() out through every interface pointer. Current, LastPath, OpenResult
 * and CloseCount are function-local statics, so they keep their values across tests in one process
 * until set again. The hooks onActivate and onPlayTitle let a test move the fake's state at the
 * moment the core presses a button or jumps.
 */
#pragma once
// A scripted playback graph: implements the ten interfaces, records the calls the core makes
// and answers as a test tells it. Installed in place of the library's entry points.
#include "GraphInterfaces.h"
#include "PlaybackLibrary.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace kvc::playertest {

using namespace kvc::playback;

// Converting a shared_ptr<FakeGraph> to any of these bases shares ownership, so the one object
// lives as long as the core holds any of its interfaces.
class FakeGraph : public IMediaControl,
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
    // What the core asked, in order ("Run", "Pause:1", "PlayChapterInTitle:2:1", ...).
    std::vector<std::string> calls;
    // Counts exact matches only, so "Pause" does not count "Pause:1"; a call never made gives 0.
    int Count(const std::string& call) const {
        int n = 0;
        for (const auto& c : calls) {
            n += c == call ? 1 : 0;
        }
        return n;
    }

    // Scripted answers and state.
    Result runResult = kOk;
    // Shared by PlayChapterInTitle, PlayChapter and PlayAtTime; a failing value also keeps
    // onPlayTitle from running.
    Result playTitleResult = kOk;
    Result activateResult = kOk;
    // A failing value makes SetAlphaBitmap keep nothing and forward nothing to the sink.
    Result mixerResult = kOk;
    Result stillOffResult = kOk;
    Domain domain = kDomainVideoManagerMenu;
    // GetCurrentButton reports these as its first and second outputs.
    uint32_t buttons = 2, selectedButton = 1;
    PlaybackLocation location{1, 1, {}, 0};
    // Reported by GetTotalTitleTime, always together with the 30 fps flag.
    HmsfTimecode titleLength{0, 2, 30, 0};
    // Read whole by GetCurrentVideoAttributes; GetVideoSize reads only sourceWidth and
    // sourceHeight from it.
    VideoAttributes video{720, 480, 4, 3, 30, false, false};
    GraphStats stats;
    // Stored by SetPresentedListener; nothing in this class ever calls it.
    std::function<void()> presentedListener;
    // Their sizes are the stream counts GetCurrentAudio and GetCurrentSubpicture report; an index
    // past the end makes the attribute getters fail.
    std::vector<AudioAttributes> audio;
    std::vector<SubpictureAttributes> subpictures;
    uint32_t titles = 3;
    // Handed out oldest first by GetEvent; Queue appends to the back.
    std::deque<NavEvent> events;
    // The core's wake-up hook from SetNotify; a test calls it after queuing events so the core
    // goes to fetch them.
    std::function<void()> notify;
    int64_t style = 0;
    // Last rectangle given to SetDestinationPosition, returned unchanged by
    // GetDestinationPosition.
    Rect dest;
    int32_t volume = 0;
    std::shared_ptr<ReferenceClock> clock;
    std::shared_ptr<IVideoSink> sink;
    std::shared_ptr<IAudioSink> audioSink;
    // Each bitmap SetAlphaBitmap accepted, in order of arrival.
    std::vector<AlphaBitmap> bitmaps;
    // Called when the core activates a button (a test moves the fake's domain and title).
    std::function<void()> onActivate;
    // Runs with the title number after a successful PlayChapterInTitle, before its result is
    // returned.
    std::function<void(uint32_t title)> onPlayTitle;

    // Missing parameters are zero, so Queue(kDomainChange, 3) stores code, 3 and 0.
    void Queue(NavEventCode code, int64_t p1 = 0, int64_t p2 = 0) { events.push_back({code, p1, p2}); }

    // IMediaControl
    Result Run() override { return Note("Run"), runResult; }
    // The comma operator records the call first and then returns the value after it; the other
    // one-line methods use the same form.
    Result Stop() override { return Note("Stop"), kOk; }
    // IMediaEvents
    Result GetEvent(NavEvent& event, int32_t) override {
        // With nothing queued the call returns kTimeout at once, whatever wait was asked for.
        if (events.empty()) {
            return kTimeout;
        }
        event = events.front();
        events.pop_front();
        // taken and freed let a test compare events fetched with events released.
        ++taken;
        return kOk;
    }
    // Only counts; the event itself is left as it is.
    Result FreeEventParams(NavEvent&) override { return ++freed, kOk; }
    Result SetNotify(std::function<void()> hook) override {
        // Notes whether a hook is being installed or removed before replacing it, so an empty hook
        // reads "SetNotify:off".
        Note(hook ? "SetNotify:on" : "SetNotify:off");
        notify = std::move(hook);
        return kOk;
    }
    Result ClearEvents() override {
        Note("ClearEvents");
        // Drops every queued event, including ones a test queued before this call.
        events.clear();
        return kOk;
    }
    int taken = 0, freed = 0;
    // IVideoWindow
    Result SetVideoSink(std::shared_ptr<IVideoSink> s) override { return sink = std::move(s), kOk; }
    Result GetWindowStyle(int64_t& s) override { return s = style, kOk; }
    Result PutWindowStyle(int64_t s) override { return style = s, kOk; }
    // Only whether an owner was given is noted, not its value.
    Result PutOwner(void* o) override { return Note(o ? "PutOwner:host" : "PutOwner:none"), kOk; }
    Result PutMessageDrain(void*) override { return kOk; }
    Result SetWindowPosition(int32_t l, int32_t t, int32_t w, int32_t h) override {
        // A window at 0,0 of 720 by 480 notes "SetWindowPosition:0:0:720:480".
        return Note("SetWindowPosition:" + Join(l, t, w, h)), kOk;
    }
    // IDvdControl
    Result PlayTitle(uint32_t title, uint32_t flags, std::shared_ptr<IDvdCmd>*) override {
        // Always succeeds and never runs onPlayTitle, unlike PlayChapterInTitle.
        return Note("PlayTitle:" + std::to_string(title) + ":" + std::to_string(flags)), kOk;
    }
    Result PlayChapterInTitle(uint32_t title, uint32_t chapter, uint32_t,
                              std::shared_ptr<IDvdCmd>*) override {
        Note("PlayChapterInTitle:" + std::to_string(title) + ":" + std::to_string(chapter));
        // The hook runs only for a successful jump, so a scripted refusal leaves the fake's state
        // unchanged.
        if (Succeeded(playTitleResult) && onPlayTitle) {
            onPlayTitle(title);
        }
        return playTitleResult;
    }
    Result PlayChapter(uint32_t chapter, uint32_t, std::shared_ptr<IDvdCmd>*) override {
        Note("PlayChapter:" + std::to_string(chapter));
        return playTitleResult;
    }
    Result PlayAtTime(const HmsfTimecode& t, uint32_t flags, std::shared_ptr<IDvdCmd>*) override {
        // Frames are left out of the note and the flags take their place: 1:02:03 with flags 1
        // notes "PlayAtTime:1:2:3:1".
        return Note("PlayAtTime:" + Join(t.hours, t.minutes, t.seconds, flags)), playTitleResult;
    }
    Result PlayPrevChapter(uint32_t, std::shared_ptr<IDvdCmd>*) override {
        return Note("PlayPrevChapter"), kOk;
    }
    Result PlayNextChapter(uint32_t, std::shared_ptr<IDvdCmd>*) override {
        return Note("PlayNextChapter"), kOk;
    }
    Result PlayForwards(double, uint32_t, std::shared_ptr<IDvdCmd>*) override {
        return Note("PlayForwards"), kOk;
    }
    Result ShowMenu(DvdMenuId menu, uint32_t, std::shared_ptr<IDvdCmd>*) override {
        return Note("ShowMenu:" + std::to_string(menu)), kOk;
    }
    Result Resume(uint32_t, std::shared_ptr<IDvdCmd>*) override { return Note("Resume"), kOk; }
    Result SelectRelativeButton(RelativeButton d) override {
        return Note("SelectRelativeButton:" + std::to_string(d)), kOk;
    }
    Result ActivateButton() override {
        // The hook runs before activateResult is returned, so any state it changes is visible to
        // the core's next queries even when the press is refused.
        Note("ActivateButton");
        if (onActivate) {
            onActivate();
        }
        return activateResult;
    }
    Result ActivateAtPosition(Point p) override { return Note("ActivateAtPosition:" + Join(p.x, p.y)), kOk; }
    Result SelectAtPosition(Point p) override { return Note("SelectAtPosition:" + Join(p.x, p.y)), kOk; }
    Result StillOff() override { return Note("StillOff"), stillOffResult; }
    Result Pause(bool paused) override { return Note(paused ? "Pause:1" : "Pause:0"), kOk; }
    // Stream choices succeed without a note.
    Result SelectAudioStream(uint32_t, uint32_t, std::shared_ptr<IDvdCmd>*) override { return kOk; }
    Result SelectSubpictureStream(uint32_t, uint32_t, std::shared_ptr<IDvdCmd>*) override { return kOk; }
    Result SetSubpictureState(bool on, uint32_t, std::shared_ptr<IDvdCmd>*) override {
        return Note(on ? "SetSubpictureState:1" : "SetSubpictureState:0"), kOk;
    }
    Result AcceptParentalLevelChange(bool accept) override {
        return Note(accept ? "AcceptParental:1" : "AcceptParental:0"), kOk;
    }
    Result SetOption(DvdOption option, bool on) override {
        // The option is noted as its numeric value and the flag as 1 or 0.
        return Note("SetOption:" + Join(option, on ? 1 : 0)), kOk;
    }
    // IDvdInfo
    Result GetCurrentDomain(Domain& d) override { return d = domain, kOk; }
    Result GetCurrentLocation(PlaybackLocation& l) override {
        // Noted, unlike GetCurrentDomain, so a test can count how often the core polls the
        // location.
        return Note("GetCurrentLocation"), l = location, kOk;
    }
    Result GetTotalTitleTime(HmsfTimecode& t, uint32_t& f) override {
        Note("GetTotalTitleTime");
        t = titleLength;
        f = kTimecode30fps;
        return kOk;
    }
    Result GetCurrentButton(uint32_t& a, uint32_t& s) override {
        a = buttons;
        s = selectedButton;
        return kOk;
    }
    Result GetCurrentAngle(uint32_t& a, uint32_t& c) override { return a = 1, c = 1, kOk; }
    Result GetCurrentAudio(uint32_t& a, uint32_t& c) override {
        // The stream count comes from audio; the current stream is always 0.
        return a = static_cast<uint32_t>(audio.size()), c = 0, kOk;
    }
    Result GetCurrentSubpicture(uint32_t& a, uint32_t& c, bool& d) override {
        // Same as audio, with the third output always true.
        return a = static_cast<uint32_t>(subpictures.size()), c = 0, d = true, kOk;
    }
    Result GetCurrentVideoAttributes(VideoAttributes& v) override {
        return Note("GetCurrentVideoAttributes"), v = video, kOk;
    }
    Result GetAudioAttributes(uint32_t stream, AudioAttributes& a) override {
        // An out-of-range stream fails; with an empty list every stream does.
        if (stream >= audio.size()) {
            return kFail;
        }
        a = audio[stream];
        return kOk;
    }
    Result GetSubpictureAttributes(uint32_t stream, SubpictureAttributes& s) override {
        if (stream >= subpictures.size()) {
            return kFail;
        }
        s = subpictures[stream];
        return kOk;
    }
    Result GetDvdVolumeInfo(VolumeInfo& v) override {
        // Sets only titles; the other fields of v keep whatever the caller put there.
        return Note("GetDvdVolumeInfo"), v.titles = titles, kOk;
    }
    // Three chapters for any title.
    Result GetNumberOfChapters(uint32_t, uint32_t& c) override { return c = 3, kOk; }
    // Leaves both outputs untouched.
    Result GetChapterTimes(uint32_t, std::vector<uint64_t>&, uint64_t&) override { return kNotImplemented; }
    // IGraphStats
    Result GetStats(GraphStats& s) override { return s = stats, kOk; }
    void SetPresentedListener(std::function<void()> listener) override {
        presentedListener = std::move(listener);
    }
    // IMediaFilter
    Result SetSyncSource(std::shared_ptr<ReferenceClock> c) override { return clock = std::move(c), kOk; }
    Result GetSyncSource(std::shared_ptr<ReferenceClock>& c) override { return c = clock, kOk; }
    // IBasicVideo
    Result SetDefaultSourcePosition() override { return kOk; }
    // Accepted and ignored; GetSourcePosition answers a fixed 720 by 480 whatever is set here.
    Result SetSourcePosition(int32_t, int32_t, int32_t, int32_t) override { return kOk; }
    Result SetDestinationPosition(int32_t l, int32_t t, int32_t w, int32_t h) override {
        dest = Rect{l, t, w, h};
        return kOk;
    }
    Result GetSourcePosition(Rect& r) override { return r = Rect{0, 0, 720, 480}, kOk; }
    Result GetDestinationPosition(Rect& r) override { return r = dest, kOk; }
    Result GetVideoSize(int32_t& w, int32_t& h) override {
        return w = static_cast<int32_t>(video.sourceWidth), h = static_cast<int32_t>(video.sourceHeight), kOk;
    }
    // IBasicAudio
    Result SetAudioSink(std::shared_ptr<IAudioSink> s) override { return audioSink = std::move(s), kOk; }
    // Notes the value and then stores it, so GetVolume returns the last volume put.
    Result PutVolume(int32_t v) override { return Note("PutVolume:" + std::to_string(v)), volume = v, kOk; }
    Result GetVolume(int32_t& v) override { return v = volume, kOk; }
    // IMixerBitmap
    Result SetAlphaBitmap(const AlphaBitmap& bitmap) override {
        // A refused bitmap is neither kept nor forwarded; an accepted one reaches the sink as its
        // own shared copy, and only if a sink was set.
        if (Succeeded(mixerResult)) {
            bitmaps.push_back(bitmap);
            if (sink) {
                sink->SetOverlay(std::make_shared<AlphaBitmap>(bitmap));
            }
        }
        return mixerResult;
    }

    // Entry points that hand this graph out.
    static std::shared_ptr<FakeGraph>& Current() {
        // Empty until a test stores a graph; while it is empty FakeOpen fails.
        static std::shared_ptr<FakeGraph> graph;
        return graph;
    }
    static std::string& LastPath() {
        static std::string path;
        return path;
    }
    static int& OpenResult() {
        // Any nonzero value lets FakeOpen succeed; 0 makes it fail, though the path is still
        // recorded.
        static int result = 1;
        return result;
    }
    static int& CloseCount() {
        static int count = 0;
        return count;
    }
    static void Install() {
        // Static, so the address handed to the override stays valid for the whole run.
        static const kvc::player::PlaybackEntryPoints entries{&FakeOpen, &FakeClose, &FakePlay, &FakeStop};
        kvc::player::testing::SetPlaybackEntryOverride(&entries);
    }
    static void Uninstall() { kvc::player::testing::SetPlaybackEntryOverride(nullptr); }

private:
    void Note(const std::string& call) { calls.push_back(call); }
    // Joins the values' decimal forms with colons; only the first goes in without a colon, because
    // s is still empty then, so Join(3, 4) gives "3:4".
    template <typename... T> static std::string Join(T... values) {
        std::string s;
        ((s += (s.empty() ? "" : ":") + std::to_string(values)), ...);
        return s;
    }

    static int FakeOpen(const std::string& path, std::shared_ptr<IMediaControl>* mc,
                        std::shared_ptr<IMediaEvents>* me, std::shared_ptr<IVideoWindow>* vw,
                        std::shared_ptr<IDvdControl>* dc, std::shared_ptr<IDvdInfo>* di,
                        std::shared_ptr<IGraphStats>* gs, std::shared_ptr<IMediaFilter>* mf,
                        std::shared_ptr<IBasicVideo>* bv, std::shared_ptr<IBasicAudio>* ba,
                        std::shared_ptr<IMixerBitmap>* mb) {
        // Recorded before any check, so the path is set even when the open fails.
        LastPath() = path;
        auto g = Current();
        // On failure the out-pointers are left untouched.
        if (!g || OpenResult() == 0) {
            return 0;
        }
        *mc = g;
        *me = g;
        *vw = g;
        *dc = g;
        *di = g;
        *gs = g;
        *mf = g;
        *bv = g;
        *ba = g;
        *mb = g;
        return 1;
    }
    // Counts closes only; the graph and its state stay as they were.
    static void FakeClose() { ++CloseCount(); }
    // Callbacks and context are ignored; no frames or audio are ever delivered.
    static int FakePlay(VideoFrameCallback, AudioBlockCallback, void*) { return 1; }
    static void FakeStop() {}
};

} // namespace kvc::playertest

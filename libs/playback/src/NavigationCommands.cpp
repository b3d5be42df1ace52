// The navigation reader's commands and information queries, run on the caller's thread under
// the navigator's lock.
#include "NavigationReader.h"

#include "PlaybackLog.h"

#include <dvdnav/dvdnav.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kvc::playback::detail {

namespace {

// Handle for a command that has already finished. RunNavCommand runs every command to completion
// before creating one, so both waits return the stored result at once.
class DoneCmd final : public IDvdCmd {
public:
    explicit DoneCmd(Result r) : m_result(r) {}
    Result WaitForStart() override { return m_result; }
    Result WaitForEnd() override { return m_result; }

private:
    const Result m_result;
};

// Any status other than OK becomes kOperationInhibited, so navigator errors and refusals look
// alike to callers.
Result FromStatus(dvdnav_status_t status) {
    return status == DVDNAV_STATUS_OK ? kOk : kOperationInhibited;
}

// Splits a 90 kHz tick count into fields; a negative count gives a default timecode. Example at 25
// fps: t90k = 335,745,000 gives 3730 seconds, which is 1 h 2 min 10 s, and the remainder 45,000
// gives 45000*25/90000 = 12 frames. Hours are capped at 255 so the value fits a uint8_t.
HmsfTimecode ToHmsf(int64_t t90k, uint32_t fps) {
    HmsfTimecode tc;
    if (t90k < 0) {
        return tc;
    }
    const int64_t seconds = t90k / 90000;
    tc.hours = static_cast<uint8_t>(std::min<int64_t>(seconds / 3600, 255));
    tc.minutes = static_cast<uint8_t>(seconds / 60 % 60);
    tc.seconds = static_cast<uint8_t>(seconds % 60);
    tc.frames = static_cast<uint8_t>(t90k % 90000 * fps / 90000);
    return tc;
}

// The ternary binds looser than the bitwise OR. A rate of 25 is reported as plain 25 fps, and
// every other rate as 30 fps with the drop-frame flag.
uint32_t TimecodeFlagsFor(uint32_t fps) {
    return fps == 25 ? kTimecode25fps : kTimecode30fps | kTimecodeDropFrame;
}

// The two letters are packed high byte first, so 0x656E gives "en". Anything that is not two
// lowercase ASCII letters gives an empty string.
void LanguageOf(uint16_t code, char out[3]) {
    out[0] = static_cast<char>(code >> 8);
    out[1] = static_cast<char>(code & 0xFF);
    out[2] = 0;
    if (out[0] < 'a' || out[0] > 'z' || out[1] < 'a' || out[1] > 'z') {
        out[0] = out[1] = 0;
    }
}

} // namespace

// Shared path for the navigation commands. The body runs with m_navMutex held and m_nav non-null.
// A successful body clears m_navStopped and sets m_started, and when flush is set it also disarms
// m_hopArmed and calls FlushLocked. Everything after the lock is released runs whether or not the
// body succeeded: waking the reader, logging, posting events and creating the handle.
Result NavigationReader::RunNavCommand(const char* name, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd,
                                       bool flush, const std::function<Result()>& body) {
    // m_open is checked before the lock is taken; m_nav is checked again under the lock because it
    // can be null while the reader is open.
    if (!m_open) {
        return kWrongState;
    }
    Result r;
    {
        std::lock_guard lock(m_navMutex);
        if (m_nav == nullptr) {
            return kWrongState;
        }
        r = body();
        // The error string reads m_nav, so it is fetched while the lock is still held.
        if (r == kOperationInhibited) {
            Log(0, "DVD command %s refused: %s\n", name, dvdnav_err_to_string(m_nav));
        }
        if (Succeeded(r)) {
            m_navStopped = false;
            m_started = true;
            if (flush) {
                m_hopArmed = false;
                FlushLocked();
            }
        }
    }
    // Called after the navigator lock is released and regardless of the result.
    m_packets.WakeReader();
    if (r != kOk) {
        Log(0, "DVD command %s answered 0x%08x\n", name, static_cast<unsigned>(r));
    }
    // Start and end are posted back to back because the command has already finished; only the end
    // event carries the result.
    if (flags & kCmdSendEvents) {
        PostEvent(NavEventCode::kCmdStart, 0);
        PostEvent(NavEventCode::kCmdEnd, 0, r);
    }
    if (cmd != nullptr) {
        *cmd = std::make_shared<DoneCmd>(r);
    }
    return r;
}

Result NavigationReader::PlayTitle(uint32_t title, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) {
    return RunNavCommand("PlayTitle", flags, cmd, true, [&]() -> Result {
        // A refusal here, from the test switch or from the disc's title_play restriction, returns
        // before the navigator is asked. RunNavCommand then skips the flush.
        if (PlayTitleInhibitedForTests() || dvdnav_get_restrictions(m_nav).title_play) {
            return kOperationInhibited;
        }
        return FromStatus(dvdnav_title_play(m_nav, static_cast<int32_t>(title)));
    });
}

Result NavigationReader::PlayChapterInTitle(uint32_t title, uint32_t chapter, uint32_t flags,
                                            std::shared_ptr<IDvdCmd>* cmd) {
    return RunNavCommand("PlayChapterInTitle", flags, cmd, true, [&]() -> Result {
        if (PlayTitleInhibitedForTests() || dvdnav_get_restrictions(m_nav).title_play) {
            return kOperationInhibited;
        }
        return FromStatus(
            dvdnav_part_play(m_nav, static_cast<int32_t>(title), static_cast<int32_t>(chapter)));
    });
}

Result NavigationReader::PlayChapter(uint32_t chapter, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) {
    return RunNavCommand("PlayChapter", flags, cmd, true, [&]() -> Result {
        // Uses the navigator's own current title. Outside a title domain, or with no positive
        // title number, the result is kInvalidDomain before any restriction is checked.
        int32_t title = 0, part = 0;
        if (!dvdnav_is_domain_vts(m_nav) ||
            dvdnav_current_title_info(m_nav, &title, &part) != DVDNAV_STATUS_OK || title <= 0) {
            return kInvalidDomain;
        }
        if (dvdnav_get_restrictions(m_nav).chapter_search_or_play) {
            return kOperationInhibited;
        }
        return FromStatus(dvdnav_part_play(m_nav, title, static_cast<int32_t>(chapter)));
    });
}

Result NavigationReader::PlayAtTime(const HmsfTimecode& time, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) {
    return RunNavCommand("PlayAtTime", flags, cmd, true, [&]() -> Result {
        if (!dvdnav_is_domain_vts(m_nav)) {
            return kInvalidDomain;
        }
        if (dvdnav_get_restrictions(m_nav).time_or_chapter_search) {
            return kOperationInhibited;
        }
        uint32_t fps;
        {
            std::lock_guard st(m_state.mutex);
            fps = m_state.fps;
        }
        // Multiplying before dividing keeps fractions of a second. Example: if TotalSeconds() is
        // 90 and frames is 12 at 25 fps, t90k = 8,100,000 + 12*90000/25 = 8,143,200.
        const uint64_t t90k = uint64_t(time.TotalSeconds()) * 90000 + uint64_t(time.frames) * 90000 / fps;
        // A navigator that reached the end of a title with nothing after it has stopped, and a
        // time search then succeeds yet plays nothing. A short title is read to its end before
        // a jump into it comes, so enter the title again first.
        if (m_navStopped) {
            uint32_t title;
            {
                std::lock_guard st(m_state.mutex);
                title = m_state.title;
            }
            // No recorded title, or a refused re-entry, gives kWrongState, and no time search is
            // tried.
            if (title == 0 || dvdnav_title_play(m_nav, static_cast<int32_t>(title)) != DVDNAV_STATUS_OK) {
                return kWrongState;
            }
        }
        if (dvdnav_time_search(m_nav, t90k) == DVDNAV_STATUS_OK) {
            return kOk;
        }
        bool still;
        {
            std::lock_guard st(m_state.mutex);
            still = m_state.inStill;
        }
        // During a still, a failed search is reported as inhibited rather than retried after a
        // still skip.
        if (still) {
            return kOperationInhibited;
        }
        // The navigator keeps the still flag of a menu left by a jump until it is skipped; we
        // are playing, so clear it and ask again.
        dvdnav_still_skip(m_nav);
        return FromStatus(dvdnav_time_search(m_nav, t90k));
    });
}

Result NavigationReader::PlayPrevChapter(uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) {
    return RunNavCommand("PlayPrevChapter", flags, cmd, true, [&]() -> Result {
        // Chapters exist only in a title: the navigator aborts the whole program on a chapter jump in
        // a menu. Its own state counts, not the last domain event: a menu jump just made has not
        // been read yet.
        if (dvdnav_is_domain_vts(m_nav) != 1 || dvdnav_get_restrictions(m_nav).prev_or_top_pg_search) {
            return kOperationInhibited;
        }
        return FromStatus(dvdnav_prev_pg_search(m_nav));
    });
}

Result NavigationReader::PlayNextChapter(uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) {
    return RunNavCommand("PlayNextChapter", flags, cmd, true, [&]() -> Result {
        // The comparison with 1 also treats an error return from the domain query as not being in
        // a title.
        if (dvdnav_is_domain_vts(m_nav) != 1 || dvdnav_get_restrictions(m_nav).next_pg_search) {
            return kOperationInhibited;
        }
        return FromStatus(dvdnav_next_pg_search(m_nav));
    });
}

Result NavigationReader::PlayForwards(double speed, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) {
    // Accepts speeds in (0, 64]; a NaN fails the first comparison and is rejected.
    if (!(speed > 0.0) || speed > 64.0) {
        return kInvalidArg;
    }
    bool changed = false;
    // flush is false, so a rate change leaves buffered data in place. SetRate reports whether the
    // rate actually changed. Presenters are woken and the event is posted only on a change, and
    // only after the navigator lock is released. Example: speed 2.0 posts 20000.
    const Result r = RunNavCommand("PlayForwards", flags, cmd, false, [&]() -> Result {
        // Normal speed is always allowed; only other speeds are checked against the forward_scan
        // restriction.
        if (speed != 1.0 && dvdnav_get_restrictions(m_nav).forward_scan) {
            return kOperationInhibited;
        }
        changed = m_clock.SetRate(speed);
        return kOk;
    });
    if (changed) {
        m_hooks.wakePresenters();
        PostEvent(NavEventCode::kPlaybackRateChange, static_cast<int64_t>(speed * 10000));
    }
    return r;
}

Result NavigationReader::ShowMenu(DvdMenuId menu, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) {
    return RunNavCommand("ShowMenu", flags, cmd, true, [&]() -> Result {
        // Each menu id is checked against its own user-operation bit; an id outside the listed six
        // returns kInvalidArg before the navigator is called.
        const user_ops_t uops = dvdnav_get_restrictions(m_nav);
        bool prohibited = false;
        switch (menu) {
        case kMenuTitle:
            prohibited = uops.title_menu_call;
            break;
        case kMenuRoot:
            prohibited = uops.root_menu_call;
            break;
        case kMenuSubpicture:
            prohibited = uops.subpic_menu_call;
            break;
        case kMenuAudio:
            prohibited = uops.audio_menu_call;
            break;
        case kMenuAngle:
            prohibited = uops.angle_menu_call;
            break;
        case kMenuChapter:
            prohibited = uops.chapter_menu_call;
            break;
        default:
            return kInvalidArg;
        }
        if (prohibited) {
            return kOperationInhibited;
        }
        // The navigator's menu ids use the same numbers.
        return FromStatus(dvdnav_menu_call(m_nav, static_cast<DVDMenuID_t>(menu)));
    });
}

Result NavigationReader::Resume(uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) {
    return RunNavCommand("Resume", flags, cmd, true, [&]() -> Result {
        // Resume is allowed only from a menu domain. It asks the navigator to leave the menu
        // through DVD_MENU_Escape.
        if (dvdnav_is_domain_vts(m_nav)) {
            return kInvalidDomain;
        }
        if (dvdnav_get_restrictions(m_nav).resume) {
            return kOperationInhibited;
        }
        return FromStatus(dvdnav_menu_call(m_nav, DVD_MENU_Escape));
    });
}

// Shared path for button operations: it posts no events, gives no handle and does not flush. The
// checks run in order: menu domain, highlight present, at least one button, then restriction. Only
// a successful op arms m_hopArmed and refreshes the button state under the same lock.
Result NavigationReader::ButtonCommand(const std::function<int(void* pci)>& op) {
    return RunNavCommand("Button", 0, nullptr, false, [&]() -> Result {
        // Right after an accepted jump the last menu's PCI is still current; using it outside a
        // menu domain trips an assertion inside libdvdnav.
        if (!dvdnav_is_domain_vmgm(m_nav) && !dvdnav_is_domain_vtsm(m_nav)) {
            return kNoButton;
        }
        pci_t* pci = dvdnav_get_current_nav_pci(m_nav);
        // A zero hli_ss or a zero button count means there is nothing to select; the count sits in
        // the low six bits of btn_ns.
        if (pci == nullptr || pci->hli.hl_gi.hli_ss == 0 || (pci->hli.hl_gi.btn_ns & 0x3F) == 0) {
            return kNoButton;
        }
        if (dvdnav_get_restrictions(m_nav).button_select_or_activate) {
            return kOperationInhibited;
        }
        // op returns the navigator status as an int, so it is cast back before it is mapped.
        const Result r = FromStatus(static_cast<dvdnav_status_t>(op(pci)));
        if (r == kOk) {
            m_hopArmed = true;
            UpdateButtonsLocked(true);
        }
        return r;
    });
}

Result NavigationReader::SelectRelativeButton(RelativeButton direction) {
    return ButtonCommand([&](void* p) {
        auto* pci = static_cast<pci_t*>(p);
        switch (direction) {
        case kButtonLeft:
            return dvdnav_left_button_select(m_nav, pci);
        case kButtonRight:
            return dvdnav_right_button_select(m_nav, pci);
        case kButtonUpper:
            return dvdnav_upper_button_select(m_nav, pci);
        case kButtonLower:
            return dvdnav_lower_button_select(m_nav, pci);
        }
        // A direction outside the four cases becomes an error status, which FromStatus reports as
        // kOperationInhibited.
        return DVDNAV_STATUS_ERR;
    });
}

Result NavigationReader::ActivateButton() {
    return ButtonCommand([&](void* p) { return dvdnav_button_activate(m_nav, static_cast<pci_t*>(p)); });
}

Result NavigationReader::ActivateAtPosition(Point where) {
    return ButtonCommand(
        [&](void* p) { return dvdnav_mouse_activate(m_nav, static_cast<pci_t*>(p), where.x, where.y); });
}

Result NavigationReader::SelectAtPosition(Point where) {
    return ButtonCommand(
        [&](void* p) { return dvdnav_mouse_select(m_nav, static_cast<pci_t*>(p), where.x, where.y); });
}

Result NavigationReader::StillOff() {
    return RunNavCommand("StillOff", 0, nullptr, false, [&]() -> Result {
        if (dvdnav_get_restrictions(m_nav).still_off) {
            return kOperationInhibited;
        }
        bool still;
        uint32_t buttons = 0;
        {
            std::lock_guard st(m_state.mutex);
            still = m_state.inStill;
            buttons = m_state.buttons;
        }
        // When there is no still to end, kFalse is returned. It is not kOk, so RunNavCommand's
        // success path may not run; that depends on Succeeded.
        if (!still) {
            return kFalse;
        }
        // A menu's still ends with one of its buttons. Skipping it would run the menu program
        // past its end, which on many discs stops the disc and leaves nothing to press.
        if (buttons > 0) {
            return kUnexpected;
        }
        dvdnav_still_skip(m_nav);
        return kOk;
    });
}

// Bypasses RunNavCommand, so there are no events, no flush and no reader wake. Only pausing is
// checked against pause_on; resuming is always allowed. The navigator lock is released before the
// clock changes.
Result NavigationReader::Pause(bool paused) {
    if (!m_open) {
        return kWrongState;
    }
    if (paused) {
        std::lock_guard lock(m_navMutex);
        if (m_nav != nullptr && dvdnav_get_restrictions(m_nav).pause_on) {
            return kOperationInhibited;
        }
    }
    m_clock.SetPaused(paused);
    return kOk;
}

Result NavigationReader::SelectAudioStream(uint32_t stream, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) {
    bool changed = false;
    const Result r = RunNavCommand("SelectAudioStream", flags, cmd, false, [&]() -> Result {
        // Logical streams run from 0 to 7, and each must map to a stream on the disc. changed is
        // computed before the fields are overwritten, and the override records the user's choice.
        if (stream > 7 || dvdnav_get_audio_logical_stream(m_nav, static_cast<uint8_t>(stream)) < 0) {
            return kInvalidArg;
        }
        if (dvdnav_get_restrictions(m_nav).audio_stream_change) {
            return kOperationInhibited;
        }
        {
            std::lock_guard st(m_state.mutex);
            changed = m_state.audioLogical != static_cast<int>(stream);
            m_state.audioOverride = static_cast<int>(stream);
            m_state.audioLogical = static_cast<int>(stream);
        }
        // Still runs under the navigator lock but after the state lock is released.
        UpdateAudioTargetLocked();
        return kOk;
    });
    if (changed) {
        PostEvent(NavEventCode::kAudioStreamChange, stream);
    }
    return r;
}

Result NavigationReader::SelectSubpictureStream(uint32_t stream, uint32_t flags,
                                                std::shared_ptr<IDvdCmd>* cmd) {
    bool changed = false, on = false;
    const Result r = RunNavCommand("SelectSubpictureStream", flags, cmd, false, [&]() -> Result {
        // Subpicture streams run from 0 to 31, with the same mapping check as audio.
        if (stream > 31 || dvdnav_get_spu_logical_stream(m_nav, static_cast<uint8_t>(stream)) < 0) {
            return kInvalidArg;
        }
        if (dvdnav_get_restrictions(m_nav).subpic_stream_change) {
            return kOperationInhibited;
        }
        // Taken inside m_navMutex. Every method here that holds both locks takes the navigator
        // lock first and the state lock second.
        std::lock_guard st(m_state.mutex);
        changed = m_state.spuLogical != static_cast<int>(stream);
        m_state.spuOverride = static_cast<int>(stream);
        m_state.spuLogical = static_cast<int>(stream);
        on = m_state.subtitlesOn;
        return kOk;
    });
    if (changed) {
        PostEvent(NavEventCode::kSubpictureStreamChange, stream, on ? 1 : 0);
    }
    return r;
}

Result NavigationReader::SetSubpictureState(bool on, uint32_t flags, std::shared_ptr<IDvdCmd>* cmd) {
    bool changed = false;
    int current = 0;
    const Result r = RunNavCommand("SetSubpictureState", flags, cmd, false, [&]() -> Result {
        if (dvdnav_get_restrictions(m_nav).subpic_stream_change) {
            return kOperationInhibited;
        }
        std::lock_guard st(m_state.mutex);
        changed = m_state.subtitlesOn != on;
        m_state.subtitlesOn = on;
        current = m_state.spuLogical;
        return kOk;
    });
    if (changed) {
        // Posts the current logical stream with the new on/off flag, so the event looks like the
        // one from a stream change.
        PostEvent(NavEventCode::kSubpictureStreamChange, current, on ? 1 : 0);
    }
    return r;
}

Result NavigationReader::SetOption(DvdOption option, bool on) {
    if (!m_open) {
        return kWrongState;
    }
    // The navigator lock also guards m_resetOnStop and the time-event flag here. An option outside
    // the switch falls through to kInvalidArg.
    std::lock_guard lock(m_navMutex);
    switch (option) {
    case kOptionResetOnStop:
        m_resetOnStop = on;
        return kOk;
    case kOptionNotifyParentalLevelChange:
        // Accepted either way: this library raises no parental-level events.
        return kOk;
    case kOptionHmsfTimeCodeEvents:
        m_state.timeEvents = on;
        return kOk;
    }
    return kInvalidArg;
}

// ---------------------------------------------------------------------------------- info

Result NavigationReader::GetCurrentDomain(Domain& domain) {
    if (!m_open) {
        return kWrongState;
    }
    // Answered from cached state under the state lock only; the navigator is not consulted.
    std::lock_guard st(m_state.mutex);
    domain = m_state.domain;
    return kOk;
}

Result NavigationReader::GetCurrentLocation(PlaybackLocation& location) {
    if (!m_open) {
        return kWrongState;
    }
    std::lock_guard st(m_state.mutex);
    // Title 0 means no title has been recorded, so there is no location. The presented time is
    // clamped at zero before conversion.
    if (m_state.title == 0) {
        return kFail;
    }
    location.title = m_state.title;
    location.chapter = m_state.chapter;
    location.time = ToHmsf(std::max<int64_t>(m_state.presentedTitle90k, 0), m_state.fps);
    location.timecodeFlags = TimecodeFlagsFor(m_state.fps);
    return kOk;
}

Result NavigationReader::GetTotalTitleTime(HmsfTimecode& total, uint32_t& timecodeFlags) {
    if (!m_open) {
        return kWrongState;
    }
    uint32_t title;
    {
        std::lock_guard st(m_state.mutex);
        title = m_state.title;
    }
    // Title numbers are 1-based and index m_titleLengths at title - 1. An out-of-range number or
    // an entry not marked valid gives kFail.
    if (title == 0 || title > m_titleLengths.size() || !m_titleLengths[title - 1].valid) {
        return kFail;
    }
    total = m_titleLengths[title - 1].time;
    timecodeFlags = m_titleLengths[title - 1].flags;
    return kOk;
}

Result NavigationReader::GetCurrentButton(uint32_t& available, uint32_t& selected) {
    if (!m_open) {
        return kWrongState;
    }
    std::lock_guard st(m_state.mutex);
    available = m_state.buttons;
    // selected is reported as 0 whenever no buttons are available, whatever was last stored.
    selected = m_state.buttons > 0 ? m_state.selectedButton : 0;
    return kOk;
}

Result NavigationReader::GetCurrentAngle(uint32_t& available, uint32_t& current) {
    if (!m_open) {
        return kWrongState;
    }
    std::lock_guard st(m_state.mutex);
    available = m_state.angles;
    current = m_state.angle;
    return kOk;
}

Result NavigationReader::GetCurrentAudio(uint32_t& available, uint32_t& current) {
    std::lock_guard lock(m_navMutex);
    if (m_nav == nullptr) {
        return kWrongState;
    }
    uint32_t count = 0;
    // available is the highest mapped index plus one, not a count: if only streams 0 and 2 map, it
    // is 3.
    for (uint8_t i = 0; i < 8; ++i) {
        if (dvdnav_get_audio_logical_stream(m_nav, i) >= 0) {
            count = i + 1u;
        }
    }
    std::lock_guard st(m_state.mutex);
    available = count;
    current = static_cast<uint32_t>(m_state.audioLogical);
    return kOk;
}

Result NavigationReader::GetCurrentSubpicture(uint32_t& available, uint32_t& current, bool& disabled) {
    std::lock_guard lock(m_navMutex);
    if (m_nav == nullptr) {
        return kWrongState;
    }
    uint32_t count = 0;
    for (uint8_t i = 0; i < 32; ++i) {
        if (dvdnav_get_spu_logical_stream(m_nav, i) >= 0) {
            count = i + 1u;
        }
    }
    std::lock_guard st(m_state.mutex);
    available = count;
    current = static_cast<uint32_t>(m_state.spuLogical);
    disabled = !m_state.subtitlesOn;
    return kOk;
}

Result NavigationReader::GetCurrentVideoAttributes(VideoAttributes& attributes) {
    std::lock_guard lock(m_navMutex);
    if (m_nav == nullptr) {
        return kWrongState;
    }
    uint32_t w = 0, h = 0;
    if (dvdnav_get_video_resolution(m_nav, &w, &h) != DVDNAV_STATUS_OK || w == 0 || h == 0) {
        return kFail;
    }
    attributes.sourceWidth = w;
    attributes.sourceHeight = h;
    // Any non-zero aspect code is reported as 16:9. The rate is inferred from the height: 576
    // lines gives 25 fps and any other height gives 30 fps. letterboxed is always false.
    const bool wide = dvdnav_get_video_aspect(m_nav) != 0;
    attributes.aspectX = wide ? 16 : 4;
    attributes.aspectY = wide ? 9 : 3;
    attributes.frameRate = h == 576 ? 25 : 30;
    attributes.letterboxed = false;
    return kOk;
}

Result NavigationReader::GetAudioAttributes(uint32_t stream, AudioAttributes& attributes) {
    std::lock_guard lock(m_navMutex);
    if (m_nav == nullptr) {
        return kWrongState;
    }
    if (stream > 7 || dvdnav_get_audio_logical_stream(m_nav, static_cast<uint8_t>(stream)) < 0) {
        return kInvalidArg;
    }
    audio_attr_t attr{};
    if (dvdnav_get_audio_attr(m_nav, static_cast<uint8_t>(stream), &attr) != DVDNAV_STATUS_OK) {
        return kFail;
    }
    LanguageOf(attr.lang_code, attributes.language);
    switch (attr.audio_format) {
    case 0:
        attributes.format = kAudioFormatAc3;
        break;
    case 2:
        attributes.format = kAudioFormatMpeg1;
        break;
    case 3:
        attributes.format = kAudioFormatMpeg2;
        break;
    case 4:
        attributes.format = kAudioFormatLpcm;
        break;
    case 6:
        attributes.format = kAudioFormatDts;
        break;
    case 7:
        attributes.format = kAudioFormatSdds;
        break;
    default:
        attributes.format = kAudioFormatOther;
        break;
    }
    // A sample_frequency of 1 is read as 96 kHz and anything else as 48 kHz. channels stores the
    // count minus one, so 5 becomes 6.
    attributes.frequency = attr.sample_frequency == 1 ? 96000 : 48000;
    attributes.channels = attr.channels + 1u;
    attributes.languageExtension = attr.code_extension;
    return kOk;
}

Result NavigationReader::GetSubpictureAttributes(uint32_t stream, SubpictureAttributes& attributes) {
    std::lock_guard lock(m_navMutex);
    if (m_nav == nullptr) {
        return kWrongState;
    }
    if (stream > 31 || dvdnav_get_spu_logical_stream(m_nav, static_cast<uint8_t>(stream)) < 0) {
        return kInvalidArg;
    }
    subp_attr_t attr{};
    if (dvdnav_get_spu_attr(m_nav, static_cast<uint8_t>(stream), &attr) != DVDNAV_STATUS_OK) {
        return kFail;
    }
    LanguageOf(attr.lang_code, attributes.language);
    attributes.languageExtension = attr.lang_extension;
    return kOk;
}

Result NavigationReader::GetDvdVolumeInfo(VolumeInfo& info) {
    std::lock_guard lock(m_navMutex);
    if (m_nav == nullptr) {
        return kWrongState;
    }
    int32_t titles = 0;
    if (dvdnav_get_number_of_titles(m_nav, &titles) != DVDNAV_STATUS_OK) {
        return kFail;
    }
    info.titles = static_cast<uint32_t>(titles);
    return kOk;
}

Result NavigationReader::GetNumberOfChapters(uint32_t title, uint32_t& chapters) {
    std::lock_guard lock(m_navMutex);
    if (m_nav == nullptr) {
        return kWrongState;
    }
    int32_t parts = 0;
    // A failed query or a title with no parts is treated as a bad title number.
    if (dvdnav_get_number_of_parts(m_nav, static_cast<int32_t>(title), &parts) != DVDNAV_STATUS_OK ||
        parts <= 0) {
        return kInvalidArg;
    }
    chapters = static_cast<uint32_t>(parts);
    return kOk;
}

Result NavigationReader::GetChapterTimes(uint32_t title, std::vector<uint64_t>& starts, uint64_t& length) {
    std::lock_guard lock(m_navMutex);
    if (m_nav == nullptr) {
        return kWrongState;
    }
    uint64_t* ends = nullptr;
    uint64_t duration = 0;
    // libdvdnav gives where each chapter ends; a chapter starts where the one before it ended.
    const uint32_t count =
        dvdnav_describe_title_chapters(m_nav, static_cast<int32_t>(title), &ends, &duration);
    // ends is freed on every path, including this failure. Example: ends {100, 250, 400} with
    // count 3 gives starts {0, 100, 250}; the last end is not stored, and length comes from
    // duration.
    if (count == 0 || ends == nullptr) {
        free(ends);
        return kInvalidArg;
    }
    starts.assign(1, 0);
    for (uint32_t i = 0; i + 1 < count; ++i) {
        starts.push_back(ends[i]);
    }
    free(ends);
    length = duration;
    return kOk;
}
} // namespace kvc::playback::detail

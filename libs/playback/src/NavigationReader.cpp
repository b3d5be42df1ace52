/*
 * Opens a DVD-Video source and runs the reader thread that drives the libdvdnav navigator: Open
 * probes the disc with libdvdread (VIDEO_TS, IFOs, CSS scrambling, title lengths) before starting
 * the navigator, and ReaderLoop repeatedly calls ReadNextLocked under m_navMutex. Data blocks are
 * split into audio, video and subpicture packets for the packet rings. Navigator events update the
 * shared NavigatorState and become NavEvents that travel in order with those packets. Stills,
 * waits and unreadable stretches are handled by draining the rings, waiting on the presentation
 * clock or a command, or skipping forward. Each packet is tagged with the run generation taken
 * under the lock, so AfterStop and flushes can separate old data from new.
 */
#include "NavigationReader.h"

#include "PlaybackLog.h"

#include "CssScrambling.h"

#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

namespace kvc::playback::detail {

namespace {

constexpr int kMaxReadErrors = 8;     // consecutive failures before the disc counts as unreadable
constexpr int kMaxIdleEvents = 20000; // navigator events without data before we give up
// Skips past an unreadable stretch start small (a damaged navigation pack loses one VOBU) and
// double up to about half a second of picture, so little readable picture is lost after it.
constexpr uint32_t kFirstSkipSectors = 16;
// With kFirstSkipSectors at 16, four doublings reach this cap: steps run 16, 32, 64, 128, then
// stay at 128.
constexpr uint32_t kMaxSkipSectors = 128;

// Forwards libdvdread messages above debug level to the player log; a message longer than 511
// characters is cut by vsnprintf.
void DvdreadLog(void*, dvd_logger_level_t level, const char* format, va_list args) {
    if (level == DVD_LOGGER_LEVEL_DEBUG) {
        return;
    }
    char text[512];
    vsnprintf(text, sizeof text, format, args);
    // Their complaints are often harmless (a folder has no device name); our own lines say
    // when something really failed.
    Log(0, "libdvdread: %s\n", text);
}

// Same as DvdreadLog, for libdvdnav's messages.
void DvdnavLog(void*, dvdnav_logger_level_t level, const char* format, va_list args) {
    if (level == DVDNAV_LOGGER_LEVEL_DEBUG) {
        return;
    }
    char text[512];
    vsnprintf(text, sizeof text, format, args);
    Log(0, "libdvdnav: %s\n", text);
}

// Passed to DVDOpen2 and dvdnav_open2 so both libraries log through Log instead of their own
// output.
const dvd_logger_cb kDvdreadLogger = {DvdreadLog};
const dvdnav_logger_cb kDvdnavLogger = {DvdnavLog};

// Accepts either a disc root that holds a VIDEO_TS folder or the VIDEO_TS folder itself, which
// holds VIDEO_TS.IFO; names are compared in upper case, so "video_ts" also matches.
bool HasVideoTs(const std::filesystem::path& dir) {
    std::error_code ec;
    // With an error code, an unreadable directory yields an empty range, so the result is false
    // rather than an exception.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::string name = entry.path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::toupper(c); });
        if (name == "VIDEO_TS" && entry.is_directory(ec)) {
            return true;
        }
        if (name == "VIDEO_TS.IFO" && entry.is_regular_file(ec)) {
            return true; // the VIDEO_TS folder itself
        }
    }
    return false;
}

// Maps the navigator's domain tests to a Domain; a navigator that is in none of the title,
// title-set-menu or manager-menu domains is reported as first play.
Domain CurrentDomainLocked(dvdnav_t* nav) {
    if (dvdnav_is_domain_vts(nav)) {
        return kDomainTitle;
    }
    if (dvdnav_is_domain_vtsm(nav)) {
        return kDomainVideoTitleSetMenu;
    }
    if (dvdnav_is_domain_vmgm(nav)) {
        return kDomainVideoManagerMenu;
    }
    return kDomainFirstPlay;
}

} // namespace

NavigationReader::NavigationReader(RunState& run, PacketQueues& packets, NavigatorState& state,
                                   PresentationClock& clock, EventQueue& events, GraphCounters& counters,
                                   Hooks hooks)
    : m_run(run), m_packets(packets), m_state(state), m_clock(clock), m_events(events), m_counters(counters),
      m_hooks(std::move(hooks)) {}

// The navigator must not outlive its owner; Close is idempotent, so an earlier explicit Close does
// no harm.
NavigationReader::~NavigationReader() {
    Close();
}

void NavigationReader::Close() {
    // Takes the navigator lock so no dvdnav call can run on the handle while it is being closed.
    std::lock_guard lock(m_navMutex);
    if (m_nav != nullptr) {
        dvdnav_close(m_nav);
        m_nav = nullptr;
    }
    m_open = false;
}

// Records that navigation has begun, which AfterStop checks before it resets the disc.
void NavigationReader::MarkStarted() {
    std::lock_guard lock(m_navMutex);
    m_started = true;
}

void NavigationReader::Start() {
    m_thread = std::thread([this] { ReaderLoop(); });
}

// Clearing the reader id afterwards means no later caller is taken for the reader thread by
// PostEvent, so its events are posted at once.
void NavigationReader::Join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_readerId = std::thread::id();
}

void NavigationReader::AfterStop() {
    std::lock_guard lock(m_navMutex);
    // A new generation makes packets and waits tagged with the old one stale, so the reader and
    // the consumers can discard them.
    m_run.gen++;
    if (m_resetOnStop && m_started) {
        // Back to the disc's start: the next Run plays the first-play program again.
        dvdnav_reset(m_nav);
        m_started = false;
        m_navStopped = false;
        m_readTitle = 0;
        std::lock_guard st(m_state.mutex);
        m_state.domain = kDomainStop;
        m_state.title = m_state.chapter = 0;
        m_state.buttons = m_state.selectedButton = 0;
        m_state.audioOverride = m_state.spuOverride = -1;
        m_state.inStill = false;
        m_state.presentedTitle90k = -1;
    }
}

// Fills m_titleLengths with one entry per title in the manager's title table, in table order, so
// index t is title t+1; entries whose chain cannot be found stay invalid rather than being
// dropped.
void NavigationReader::ReadTitleLengths(void* dvdHandle, void* vmgHandle) {
    auto* dvd = static_cast<dvd_reader_t*>(dvdHandle);
    auto* vmg = static_cast<ifo_handle_t*>(vmgHandle);
    m_titleLengths.clear();
    if (vmg->tt_srpt == nullptr) {
        return;
    }
    // The length a title's program chain states on the disc, in its own frame rate.
    std::vector<ifo_handle_t*> sets;
    for (int t = 0; t < vmg->tt_srpt->nr_of_srpts; ++t) {
        const title_info_t& info = vmg->tt_srpt->title[t];
        TitleLength length;
        // Each title set IFO is opened once and cached by its number, because many titles usually
        // share a set; all are closed at the end.
        if (info.title_set_nr >= sets.size()) {
            sets.resize(info.title_set_nr + 1, nullptr);
        }
        ifo_handle_t*& vts = sets[info.title_set_nr];
        if (vts == nullptr) {
            vts = ifoOpen(dvd, info.title_set_nr);
        }
        // Follows the title's first part to its program chain number, checking each index against
        // the table sizes before using it.
        if (vts != nullptr && vts->vts_ptt_srpt != nullptr && vts->vts_pgcit != nullptr &&
            info.vts_ttn >= 1 && info.vts_ttn <= vts->vts_ptt_srpt->nr_of_srpts &&
            vts->vts_ptt_srpt->title[info.vts_ttn - 1].nr_of_ptts > 0) {
            const int pgcn = vts->vts_ptt_srpt->title[info.vts_ttn - 1].ptt[0].pgcn;
            if (pgcn >= 1 && pgcn <= vts->vts_pgcit->nr_of_pgci_srp &&
                vts->vts_pgcit->pgci_srp[pgcn - 1].pgc) {
                const dvd_time_t& time = vts->vts_pgcit->pgci_srp[pgcn - 1].pgc->playback_time;
                // The time fields are BCD: 0x59 becomes 5*10+9 = 59.
                auto bcd = [](uint8_t v) { return uint8_t((v >> 4) * 10 + (v & 0xF)); };
                // The top two bits of frame_u hold the frame rate and the low six bits the BCD
                // frame count; for example 0x64 gives rate code 1 and frame 0x24, which is 24.
                length.time = HmsfTimecode{bcd(time.hour), bcd(time.minute), bcd(time.second),
                                           bcd(time.frame_u & 0x3F)};
                // The conditional binds looser than |, so rate code 1 gives 25 fps and any other
                // code gives 30 fps with drop frame.
                length.flags =
                    (time.frame_u >> 6) == 1 ? kTimecode25fps : kTimecode30fps | kTimecodeDropFrame;
                length.valid = true;
            }
        }
        m_titleLengths.push_back(length);
    }
    for (ifo_handle_t* vts : sets) {
        if (vts != nullptr) {
            ifoClose(vts);
        }
    }
}

// Returns true only after every check has passed and the navigator is open with at least one
// title; every failure path logs, and only the CSS case leaves a user-facing reason in
// m_openFailure.
bool NavigationReader::Open(const std::string& path) {
    m_openFailure.clear();
    struct stat st {};
    // A missing path is rejected before any library touches it.
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        Log(1, "DVD source \"%s\" does not exist.\n", path.c_str());
        return false;
    }
    // A plain file, such as an image, is passed on to libdvdread as is; only folders must show a
    // VIDEO_TS layout.
    if (S_ISDIR(st.st_mode) && !HasVideoTs(path)) {
        Log(1, "DVD source \"%s\" holds no VIDEO_TS folder: not a DVD-Video.\n", path.c_str());
        return false;
    }
    // Probe with libdvdread first: it tells a readable, unencrypted DVD-Video apart from the rest.
    dvd_reader_t* dvd = DVDOpen2(nullptr, &kDvdreadLogger, path.c_str());
    if (dvd == nullptr) {
        Log(1, "DVD source \"%s\" cannot be opened as a DVD-Video.\n", path.c_str());
        return false;
    }
    // IFO 0 is VIDEO_TS.IFO, the video manager; without its main table there is no disc structure
    // to navigate.
    ifo_handle_t* vmg = ifoOpen(dvd, 0);
    if (vmg == nullptr || vmg->vmgi_mat == nullptr) {
        Log(1, "DVD source \"%s\": VIDEO_TS.IFO is missing or unreadable: not a DVD-Video.\n", path.c_str());
        if (vmg) {
            ifoClose(vmg);
        }
        DVDClose(dvd);
        return false;
    }
    const int titleSets = vmg->vmgi_mat->vmg_nr_of_title_sets;
    // Both the first-play flag and the title lengths are read here, while the libdvdread handle is
    // open; they are not changed afterwards.
    m_hasFirstPlay = vmg->first_play_pgc != nullptr;
    ReadTitleLengths(dvd, vmg);
    ifoClose(vmg);
    // Each title set IFO is opened only to log the unreadable ones; a bad title set does not fail
    // the open.
    for (int vts = 1; vts <= titleSets; ++vts) {
        ifo_handle_t* ifo = ifoOpen(dvd, vts);
        if (ifo == nullptr) {
            Log(1, "DVD source \"%s\": title set %d has an unreadable IFO.\n", path.c_str(), vts);
            continue;
        }
        ifoClose(ifo);
    }
    // Scrambled title packs mean CSS encryption that nothing here decrypts: the pictures would
    // be garbage or black.
    const discinfo::ScramblingCheck scrambling = discinfo::CheckScrambling(dvd);
    // The probe handle is closed before the navigator opens its own reader on the same path.
    DVDClose(dvd);
    if (scrambling.scrambled) {
        Log(1, "DVD source \"%s\" is CSS-encrypted and %s; cannot play this disc.\n", path.c_str(),
            scrambling.descramblerLoaded ? "libdvdcss could not decrypt it"
                                         : "no CSS library (libdvdcss) is available to decrypt it");
        m_openFailure = discinfo::ScrambledDiscText(scrambling);
        return false;
    }
    // dvdnav_open2 may leave a value in m_nav even on failure, so it is reset to keep Close from
    // closing a half-open navigator.
    if (dvdnav_open2(&m_nav, nullptr, &kDvdnavLogger, path.c_str()) != DVDNAV_STATUS_OK || m_nav == nullptr) {
        Log(1, "DVD source \"%s\": the navigator cannot start on it.\n", path.c_str());
        m_nav = nullptr;
        return false;
    }
    // Read-ahead and program-chain positioning are switched on before any block is read; the
    // latter makes positions and lengths refer to the whole program chain, which the skip logic
    // depends on.
    dvdnav_set_readahead_flag(m_nav, 1);
    dvdnav_set_PGC_positioning_flag(m_nav, 1);
    // A writable array because the language-select calls take a non-const char pointer.
    char lang[] = "en";
    dvdnav_menu_language_select(m_nav, lang);
    dvdnav_audio_language_select(m_nav, lang);
    dvdnav_spu_language_select(m_nav, lang);
    int32_t titles = 0;
    if (dvdnav_get_number_of_titles(m_nav, &titles) != DVDNAV_STATUS_OK || titles <= 0) {
        Log(1, "DVD source \"%s\" has no titles.\n", path.c_str());
        dvdnav_close(m_nav);
        m_nav = nullptr;
        return false;
    }
    uint32_t w = 0, h = 0;
    // A 576-line picture means PAL at 25 fps; otherwise fps keeps whatever NavigatorState already
    // holds until a title-set change sets it.
    if (dvdnav_get_video_resolution(m_nav, &w, &h) == DVDNAV_STATUS_OK && h == 576) {
        m_state.fps = 25;
    }
    m_open = true;
    Log(0, "DVD source \"%s\" opened: %d titles.\n", path.c_str(), titles);
    return true;
}

// On the reader thread, events other than errors and warnings are queued as markers so they reach
// the host in step with the pictures around them; from any other thread they go straight to the
// event queue.
void NavigationReader::PostEvent(NavEventCode code, int64_t p1, int64_t p2) {
    const NavEvent event{code, p1, p2};
    if (std::this_thread::get_id() == m_readerId.load() && code != NavEventCode::kError &&
        code != NavEventCode::kWarning) {
        // The drain marker goes in before the event marker, so the held-back pictures of the old
        // place are shown before the change is reported.
        if (code == NavEventCode::kDomainChange || code == NavEventCode::kTitleChange) {
            // The parser and the decoder each hold the last picture back until more data comes;
            // those are the old place's pictures, so they must be out before the place moves on.
            m_packets.PushMarker(PacketItem::Drain);
        }
        m_packets.PushMarker(PacketItem::Event, event);
        return;
    }
    m_events.Post(event);
}

// Returns true when the clock reaches dueClock and false as soon as a command for this generation
// arrives; the command wait uses a short timeout, so the clock is checked again between waits.
bool NavigationReader::WaitClockOrCommand(int64_t dueClock, uint64_t gen, uint64_t commandSeq) {
    for (;;) {
        if (m_clock.Now() >= dueClock) {
            return true;
        }
        if (m_packets.WaitForCommand(gen, commandSeq, 5)) {
            return false;
        }
    }
}

void NavigationReader::ReaderLoop() {
    // The reader id is stored first, so PostEvent calls from ReadNextLocked know they are on the
    // reader thread.
    NameThread("kvc-dvd-reader");
    m_readerId = std::this_thread::get_id();
    std::vector<PacketItem*> items;
    items.reserve(8);
    while (!m_run.quit) {
        int stillSeconds = 0;
        // The command sequence is taken before reading, so a command that arrives while the block
        // is read still ends the waits below.
        uint64_t gen = 0, seq = m_packets.CommandSeq();
        ReadAction action;
        {
            std::lock_guard lock(m_navMutex);
            // gen is read under the same lock as the read, so the packets are tagged with the
            // generation that was current when they were read.
            gen = m_run.gen;
            action = ReadNextLocked(items, stillSeconds);
        }
        switch (action) {
        case ReadAction::Continue:
            break;
        case ReadAction::Push:
            m_packets.Push(items, gen);
            break;
        // FlushLocked has already emptied the rings; nothing read before the jump may be pushed.
        case ReadAction::Flush:
            break;
        case ReadAction::Idle:
            // The navigator reached its end or failed: wait for a command to move it again.
            m_packets.SetReaderHalted();
            m_packets.WaitForCommand(gen, seq, -1);
            break;
        case ReadAction::Wait: {
            m_packets.SetReaderHalted();
            // A navigator wait means the queued data must be fully played before the navigator
            // goes on; wait_skip runs only if the drain completed and no stop or flush changed the
            // generation meanwhile.
            const uint64_t drain = m_packets.PostDrain(gen);
            if (drain != 0 && m_packets.WaitDrained(drain, gen, seq)) {
                std::lock_guard lock(m_navMutex);
                if (m_run.gen == gen) {
                    dvdnav_wait_skip(m_nav);
                }
            }
            break;
        }
        case ReadAction::Still: {
            m_packets.SetReaderHalted();
            // Only the first pass of a still reports it and drains the rings; later passes, after
            // a command read on, go straight to waiting out the still.
            bool first = false;
            {
                std::lock_guard st(m_state.mutex);
                first = !m_state.inStill;
                m_state.inStill = true;
            }
            if (first) {
                uint32_t buttons = 0;
                {
                    std::lock_guard st(m_state.mutex);
                    buttons = m_state.buttons;
                }
                // p1 tells whether the still has buttons and p2 carries the still length in
                // seconds.
                PostEvent(NavEventCode::kStillOn, buttons > 0 ? 1 : 0, stillSeconds);
                const uint64_t drain = m_packets.PostDrain(gen);
                if (drain == 0 || !m_packets.WaitDrained(drain, gen, seq)) {
                    break; // a command arrived: read on and see what it changed
                }
            }
            // A length of 0xFF is an endless still, held until a command arrives.
            if (stillSeconds == 0xFF) {
                m_packets.WaitForCommand(gen, seq, -1);
                // Time spent in an endless still is no part of the stream: pick up from "now".
                m_clock.RequestRebase();
                break;
            }
            // A timed still ends when the clock reaches StillEnd; the gap is added in 90 kHz
            // ticks, so a 5 s still adds 450000 to the timeline.
            if (WaitClockOrCommand(m_clock.StillEnd(stillSeconds), gen, seq)) {
                std::lock_guard lock(m_navMutex);
                if (m_run.gen == gen) {
                    dvdnav_still_skip(m_nav);
                    m_timeline.AddGap(int64_t(stillSeconds) * 90000);
                }
            }
            break;
        }
        }
    }
    // Packets still held in the local vector when the loop quits are returned to the pool.
    for (PacketItem* p : items) {
        m_packets.Release(p);
    }
}

// Reads one block or event from the navigator and turns it into the action ReaderLoop must take;
// stillSeconds is set only for Still. Requires m_navMutex to be held.
NavigationReader::ReadAction NavigationReader::ReadNextLocked(std::vector<PacketItem*>& out,
                                                              int& stillSeconds) {
    // A stopped or closed navigator is not read again until FlushLocked or AfterStop clears the
    // flag.
    if (m_nav == nullptr || m_navStopped) {
        return ReadAction::Idle;
    }
    int event = DVDNAV_NOP;
    int len = 0;
    if (dvdnav_get_next_block(m_nav, m_block, &event, &len) != DVDNAV_STATUS_OK) {
        // The message is copied before the skip attempt, which issues other dvdnav calls.
        const std::string what = dvdnav_err_to_string(m_nav);
        switch (SkipUnreadableLocked()) {
        case SkipResult::Skipped:
            return ReadAction::Continue;
        case SkipResult::NothingReadable:
            ReportReadFailureLocked(what.c_str(), true);
            return ReadAction::Idle;
        // Without a position no skip is possible, so the failure is counted as an ordinary
        // consecutive read failure instead.
        case SkipResult::NoPosition:
            break;
        }
        ReportReadFailureLocked(what.c_str(), false);
        return m_navStopped ? ReadAction::Idle : ReadAction::Continue;
    }
    // Any successful read ends a run of read failures.
    m_readErrors = 0;
    // Only non-data events count, and any data block resets the count, so this trips only after
    // more than 20000 events in a row without a block, such as a navigator program that loops.
    if (event != DVDNAV_BLOCK_OK && ++m_idleEvents > kMaxIdleEvents) {
        m_idleEvents = 0;
        ReportReadFailureLocked("the navigator loops without reaching any picture", true);
        return ReadAction::Idle;
    }
    switch (event) {
    case DVDNAV_BLOCK_OK: {
        m_idleEvents = 0;
        m_blocksSinceJump++;
        bool leftStill = false;
        {
            std::lock_guard st(m_state.mutex);
            leftStill = m_state.inStill;
            m_state.inStill = false;
        }
        // The first data block after a still ends it for the host.
        if (leftStill) {
            PostEvent(NavEventCode::kStillOff);
        }
        DemuxBlockLocked(m_block, out);
        // A block with no wanted packet, such as another audio stream's pack, yields Continue so
        // nothing empty is pushed.
        return out.empty() ? ReadAction::Continue : ReadAction::Push;
    }
    case DVDNAV_NOP:
        return ReadAction::Continue;
    case DVDNAV_STILL_FRAME: {
        auto* still = reinterpret_cast<dvdnav_still_event_t*>(m_block);
        stillSeconds = still->length;
        // A still before any picture of the new place is the old place's, which the navigator
        // keeps across a jump: nothing to show, so skip it.
        if (stillSeconds == 0 || m_blocksSinceJump == 0) {
            dvdnav_still_skip(m_nav);
            return ReadAction::Continue;
        }
        return ReadAction::Still;
    }
    case DVDNAV_WAIT:
        // As with stills, a wait before any block of the new place has nothing queued to drain.
        if (m_blocksSinceJump == 0) {
            dvdnav_wait_skip(m_nav);
            return ReadAction::Continue;
        }
        return ReadAction::Wait;
    case DVDNAV_SPU_STREAM_CHANGE: {
        const auto* change = reinterpret_cast<const dvdnav_spu_stream_change_event_t*>(m_block);
        m_vmSpuLogical = change->logical;
        m_vmSpuPhysical = change->physical_wide;
        UpdateStreamsLocked();
        return ReadAction::Continue;
    }
    case DVDNAV_AUDIO_STREAM_CHANGE: {
        const auto* change = reinterpret_cast<const dvdnav_audio_stream_change_event_t*>(m_block);
        m_vmAudioLogical = change->logical;
        m_vmAudioPhysical = change->physical;
        // Logical numbers 0 to 7 are valid; a value outside that range, or a logical stream with
        // no physical stream, is replaced by the lowest mapped logical stream, or 0 if none is
        // mapped.
        if (m_vmAudioLogical < 0 || m_vmAudioLogical > 7 ||
            dvdnav_get_audio_logical_stream(m_nav, static_cast<uint8_t>(m_vmAudioLogical)) < 0) {
            // The register says "none chosen" (15): the navigator plays the first stream there is.
            m_vmAudioLogical = 0;
            for (uint8_t i = 0; i < 8; ++i) {
                if (dvdnav_get_audio_logical_stream(m_nav, i) >= 0) {
                    m_vmAudioLogical = i;
                    break;
                }
            }
        }
        UpdateStreamsLocked();
        return ReadAction::Continue;
    }
    case DVDNAV_VTS_CHANGE: {
        uint32_t w = 0, h = 0;
        // The frame rate follows the new title set's picture height: 576 lines gives 25, any other
        // height 30.
        if (dvdnav_get_video_resolution(m_nav, &w, &h) == DVDNAV_STATUS_OK) {
            std::lock_guard st(m_state.mutex);
            m_state.fps = h == 576 ? 25 : 30;
        }
        {
            std::lock_guard st(m_state.mutex);
            // A new title set has its own streams: the choices made for the old one lapse.
            m_state.audioOverride = m_state.spuOverride = -1;
        }
        UpdateAudioTargetLocked();
        return ReadAction::Continue;
    }
    case DVDNAV_CELL_CHANGE:
        OnCellChangeLocked();
        return ReadAction::Continue;
    case DVDNAV_NAV_PACKET:
        // A navigation packet read after a skip is the first readable VOBU, so the skip ends here
        // and is logged.
        if (m_skipping) {
            EndSkipLocked();
        }
        OnNavPacketLocked();
        return ReadAction::Continue;
    case DVDNAV_HIGHLIGHT:
        UpdateButtonsLocked(true);
        return ReadAction::Continue;
    case DVDNAV_SPU_CLUT_CHANGE: {
        std::lock_guard st(m_state.mutex);
        // The palette also colours the highlight, so the highlight version is raised to make its
        // users fetch it again.
        memcpy(m_state.clut, m_block, sizeof m_state.clut);
        m_state.highlightVersion++;
        return ReadAction::Continue;
    }
    case DVDNAV_HOP_CHANNEL:
        // A jump the user asked for: what is queued belongs to the old place.
        if (m_hopArmed) {
            m_hopArmed = false;
            FlushLocked();
            return ReadAction::Flush;
        }
        return ReadAction::Continue;
    case DVDNAV_STOP: {
        m_navStopped = true;
        m_readTitle = 0;
        {
            std::lock_guard st(m_state.mutex);
            m_state.domain = kDomainStop;
            m_state.menuDomain = false;
        }
        // Both events are queued on the reader thread in order behind the data already read.
        PostEvent(NavEventCode::kDomainChange, kDomainStop);
        PostEvent(NavEventCode::kPlaybackStopped, 1);
        return ReadAction::Idle;
    }
    default:
        return ReadAction::Continue;
    }
}

// Counts every failure, warns once per run of failures, and stops the navigator on a fatal failure
// or at the eighth consecutive one; the stop and the error are posted immediately because errors
// bypass the queue.
void NavigationReader::ReportReadFailureLocked(const char* what, bool fatal) {
    m_counters.readErrors++;
    Log(1, "DVD read failure: %s\n", what ? what : "unknown");
    if (m_readErrors++ == 0) {
        // A failure message containing "opening" is reported as an open warning and any other as a
        // read warning.
        const bool open = what != nullptr && strstr(what, "opening") != nullptr;
        PostEvent(NavEventCode::kWarning, open ? kDvdWarningOpen : kDvdWarningRead);
    }
    if (m_readErrors >= kMaxReadErrors || fatal) {
        // Nothing readable comes any more: report it and stop reading until a command.
        m_navStopped = true;
        m_readErrors = 0;
        PostEvent(NavEventCode::kError, kDvdErrorUnexpected);
    }
}

// A damaged stretch (a scratch, zeroed sectors) makes the navigator fail on the same navigation
// pack again and again. Like a player, jump forward past it to the next readable VOBU, in steps
// that grow, and play on. The first failure of a stretch warns, as any read failure does.
NavigationReader::SkipResult NavigationReader::SkipUnreadableLocked() {
    // position and length are in sectors of the current program chain because PGC positioning is
    // on.
    uint32_t position = 0;
    uint32_t length = 0;
    if (dvdnav_get_position(m_nav, &position, &length) != DVDNAV_STATUS_OK) {
        return SkipResult::NoPosition;
    }
    // The first failure of a stretch records where the damage starts; later failures in the same
    // stretch only lengthen the jump.
    if (!m_skipping) {
        m_skipping = true;
        m_damageStart = position;
        m_skipTarget = position;
        m_skipTries = 0;
        Log(1, "DVD read failure at sector %u of %u: %s; skipping forward\n", position, length,
            dvdnav_err_to_string(m_nav));
        PostEvent(NavEventCode::kWarning, kDvdWarningRead);
    }
    m_counters.readErrors++;
    // For example, damage at sector 1000 gives targets 1016, 1048, 1112, 1240, then 1368 and on in
    // steps of 128.
    const uint32_t step = std::min(kFirstSkipSectors << std::min(m_skipTries, 10), kMaxSkipSectors);
    m_skipTries++;
    // Taking the larger of the last target and the current position keeps each jump ahead of the
    // previous one, even if the navigator has fallen back.
    m_skipTarget = std::max(m_skipTarget, position) + step;
    if (m_skipTarget < length && dvdnav_sector_search(m_nav, m_skipTarget, SEEK_SET) == DVDNAV_STATUS_OK) {
        return SkipResult::Skipped;
    }
    // The skip would reach past the chain's end or the search failed, so the stretch ends here.
    m_skipping = false;
    // Damage that began at the chain's first sector means no VOBU of the chain was read before it.
    if (m_damageStart == 0) {
        // Not one VOBU of the chain can be read: going on would only find the next unreadable one.
        Log(1, "No part of the program chain can be read (%u sectors)\n", length);
        return SkipResult::NothingReadable;
    }
    // The damage runs to the end of the program chain: go on with what follows it, as the end
    // of the chain would have.
    Log(1, "Skipped %u unreadable sectors from sector %u to the end of the program chain\n",
        length - std::min(length, m_damageStart), m_damageStart);
    // Moving to the next program is treated as the end of the chain; if even that fails the source
    // counts as unreadable.
    return dvdnav_next_pg_search(m_nav) == DVDNAV_STATUS_OK ? SkipResult::Skipped
                                                            : SkipResult::NothingReadable;
}

// Logs how far the skip went; if the position cannot be read or lies before the damage start, the
// last skip target is used so the count cannot wrap below zero.
void NavigationReader::EndSkipLocked() {
    m_skipping = false;
    uint32_t position = 0;
    uint32_t length = 0;
    if (dvdnav_get_position(m_nav, &position, &length) != DVDNAV_STATUS_OK || position < m_damageStart) {
        position = m_skipTarget;
    }
    const uint32_t skipped = position - m_damageStart;
    // Sizes are shown in KB at kDvdBlockSize bytes per sector, and the title time is converted
    // from 90 kHz ticks to seconds.
    Log(1, "Skipped %u unreadable sectors (%u KB) from sector %u; playing on at %.1f s of the title\n",
        skipped, skipped * static_cast<uint32_t>(kDvdBlockSize / 1024), m_damageStart,
        static_cast<double>(dvdnav_get_current_time(m_nav)) / 90000.0);
}

// Picks the physical audio stream and coding that DemuxBlockLocked keeps, from the user override
// or else the navigator's logical stream; a negative logical number is looked up as 0.
void NavigationReader::UpdateAudioTargetLocked() {
    int logical;
    {
        std::lock_guard st(m_state.mutex);
        logical = m_state.audioOverride >= 0 ? m_state.audioOverride : m_state.audioLogical;
    }
    // Physical numbers are shared between codings (AC-3 0x80 and MPEG 0xC0 may both be stream
    // 0), so the logical stream's coding picks which of them is meant.
    const int physical = dvdnav_get_audio_logical_stream(m_nav, static_cast<uint8_t>(std::max(logical, 0)));
    // If the logical stream has no physical stream, the last physical number the navigator
    // reported is used.
    m_audioTargetPhysical = physical >= 0 ? physical : m_audioPhysical;
    audio_attr_t attr{};
    // The coding defaults to AC-3; the attribute's format codes 2 and 3 select MPEG audio, 4 LPCM
    // and 6 DTS.
    m_audioTargetKind = PesKind::Ac3;
    if (dvdnav_get_audio_attr(m_nav, static_cast<uint8_t>(std::max(logical, 0)), &attr) == DVDNAV_STATUS_OK) {
        switch (attr.audio_format) {
        case 2:
        case 3:
            m_audioTargetKind = PesKind::MpegAudio;
            break;
        case 4:
            m_audioTargetKind = PesKind::Lpcm;
            break;
        case 6:
            m_audioTargetKind = PesKind::Dts;
            break;
        default:
            break;
        }
    }
}

// Splits one disc block into PES payloads and keeps every video payload, the payload of the chosen
// subpicture stream and that of the chosen audio stream and coding, appending each as a PacketItem
// to out.
void NavigationReader::DemuxBlockLocked(const uint8_t* block, std::vector<PacketItem*>& out) {
    int spuPhysical;
    {
        std::lock_guard st(m_state.mutex);
        // A user subpicture choice is a logical number, so it is mapped to a physical stream here;
        // a negative result keeps no subpicture packets.
        spuPhysical = m_state.spuOverride >= 0 ? dvdnav_get_spu_logical_stream(m_nav, m_state.spuOverride)
                                               : m_spuPhysical;
    }
    const int audioPhysical = m_audioTargetPhysical;
    const PesKind audioKind = m_audioTargetKind;
    ForEachPes(block, kDvdBlockSize, [&](const PesPayload& pes) {
        PacketItem::Kind kind;
        AudioCodec codec = AudioCodec::None;
        switch (pes.kind) {
        case PesKind::Video:
            kind = PacketItem::Video;
            break;
        case PesKind::Subpicture:
            // Subpicture stream numbers are compared on their low five bits, audio ones on their
            // low three.
            if (spuPhysical < 0 || pes.stream != (spuPhysical & 0x1F)) {
                return;
            }
            kind = PacketItem::Subpicture;
            break;
        default:
            if (pes.kind != audioKind || pes.stream != (audioPhysical & 7)) {
                return;
            }
            kind = PacketItem::Audio;
            codec = pes.kind == PesKind::Ac3    ? AudioCodec::Ac3
                    : pes.kind == PesKind::Dts  ? AudioCodec::Dts
                    : pes.kind == PesKind::Lpcm ? AudioCodec::Lpcm
                                                : AudioCodec::Mpeg;
            break;
        }
        PacketItem* p = m_packets.Acquire();
        p->kind = kind;
        p->codec = codec;
        // Each packet carries the current generation and the title being read, so consumers can
        // drop packets from before a stop or flush and tell which title they belong to.
        p->gen = m_run.gen;
        // Disc timestamps restart per VOBU and across jumps; the timeline turns them into times on
        // one running stream.
        p->pts = m_timeline.ToStream(pes.pts);
        p->titleOffset = m_timeline.TitleOffset();
        p->title = m_readTitle;
        p->data.assign(pes.data, pes.data + pes.size);
        // size keeps the real payload length while data grows by the padding.
        p->size = pes.size;
        p->data.resize(pes.size + kPacketPadding); // zeroed: the parsers read a little past the end
        out.push_back(p);
    });
}

// Handles each navigation packet: maps the VOBU's start and end onto the stream timeline,
// refreshes buttons and reports a change in the permitted user operations.
void NavigationReader::OnNavPacketLocked() {
    pci_t* pci = dvdnav_get_current_nav_pci(m_nav);
    if (pci == nullptr) {
        return;
    }
    const int64_t start = pci->pci_gi.vobu_s_ptm;
    const int64_t end = pci->pci_gi.vobu_e_ptm;
    // Map this VOBU onto the running time line.
    m_packets.SetReadPosition(m_timeline.MapVobu(start, end, dvdnav_get_current_time(m_nav)));
    UpdateButtonsLocked(false);
    user_ops_t uops = dvdnav_get_restrictions(m_nav);
    uint32_t bits = 0;
    // Copies at most four bytes of the restriction bit-field into a plain word so it can be
    // compared and posted as one number.
    memcpy(&bits, &uops, std::min(sizeof bits, sizeof uops));
    bool changed = false;
    {
        std::lock_guard st(m_state.mutex);
        changed = bits != m_state.uops;
        m_state.uops = bits;
    }
    if (changed) {
        PostEvent(NavEventCode::kValidUopsChange, bits);
    }
}

// Mirrors a new cell's domain, title, chapter and angles into the shared state, then queues an
// event for each value that changed.
void NavigationReader::OnCellChangeLocked() {
    const Domain domain = CurrentDomainLocked(m_nav);
    int32_t title = 0, part = 0;
    if (domain == kDomainTitle) {
        dvdnav_current_title_info(m_nav, &title, &part);
    }
    // m_readTitle tags the packets read from now on; outside titles it is 0.
    m_readTitle = domain == kDomainTitle ? title : 0;
    int32_t angle = 1, angles = 1;
    dvdnav_get_angle_info(m_nav, &angle, &angles);
    Domain oldDomain;
    uint32_t oldTitle, oldChapter, oldAngles;
    {
        std::lock_guard st(m_state.mutex);
        oldDomain = m_state.domain;
        oldTitle = m_state.title;
        oldChapter = m_state.chapter;
        oldAngles = m_state.angles;
        m_state.domain = domain;
        m_state.menuDomain = domain == kDomainVideoManagerMenu || domain == kDomainVideoTitleSetMenu;
        // Title and chapter are kept across menu visits; coming back to a title still reports
        // title and chapter because the old domain differs.
        if (domain == kDomainTitle) {
            m_state.title = title;
            m_state.chapter = part;
        }
        // Angle values are clamped to at least 1 in case the navigator reports none.
        m_state.angle = std::max(angle, 1);
        m_state.angles = std::max(angles, 1);
    }
    UpdateStreamsLocked();
    if (domain != oldDomain) {
        PostEvent(NavEventCode::kDomainChange, domain);
    }
    if (domain == kDomainTitle) {
        if (uint32_t(title) != oldTitle || oldDomain != kDomainTitle) {
            PostEvent(NavEventCode::kTitleChange, title);
        }
        if (uint32_t(part) != oldChapter || uint32_t(title) != oldTitle || oldDomain != kDomainTitle) {
            PostEvent(NavEventCode::kChapterStart, part);
        }
    }
    if (uint32_t(angles) != oldAngles) {
        PostEvent(NavEventCode::kAnglesAvailable, angles > 1 ? 1 : 0);
        PostEvent(NavEventCode::kAngleChange, angles, angle);
    }
}

// Resolves which audio and subpicture streams are shown and reports changes of the logical choice;
// must run after any stream event, cell change or override change.
void NavigationReader::UpdateStreamsLocked() {
    // The navigator's own choice (its stream registers) as its last stream events told it;
    // the user's choice overrides it until the title set changes.
    const bool menu = !dvdnav_is_domain_vts(m_nav);
    // The physical subpicture number from the last stream event wins; only when it is missing is
    // the logical number looked up.
    int spuPhysical = m_vmSpuPhysical >= 0 ? (m_vmSpuPhysical & 0x1F) : -1;
    if (spuPhysical < 0) {
        const int logical = m_vmSpuLogical >= 0 ? (m_vmSpuLogical & 0x1F) : 0;
        spuPhysical = dvdnav_get_spu_logical_stream(m_nav, static_cast<uint8_t>(logical));
    }
    if (menu && spuPhysical < 0) {
        spuPhysical = 0; // menus draw their buttons with the first subpicture stream
    }
    bool audioChanged = false, spuChanged = false;
    int audioReport = 0, spuReport = 0;
    bool spuOn = false;
    {
        std::lock_guard st(m_state.mutex);
        // A negative navigator physical number leaves the last known physical audio stream in
        // place.
        if (m_vmAudioPhysical >= 0) {
            m_audioPhysical = m_vmAudioPhysical;
        }
        m_spuPhysical = spuPhysical;
        const int newAudio =
            m_state.audioOverride >= 0 ? m_state.audioOverride : std::max(m_vmAudioLogical, 0);
        const int newSpu = m_state.spuOverride >= 0 ? m_state.spuOverride
                                                    : (m_vmSpuLogical >= 0 ? m_vmSpuLogical & 0x1F : 0);
        audioChanged = newAudio != m_state.audioLogical;
        spuChanged = newSpu != m_state.spuLogical;
        m_state.audioLogical = newAudio;
        m_state.spuLogical = newSpu;
        audioReport = newAudio;
        spuReport = newSpu;
        // The subtitle on-flag is read in the same locked section, so the change event carries a
        // consistent pair.
        spuOn = m_state.subtitlesOn;
    }
    UpdateAudioTargetLocked();
    if (audioChanged) {
        PostEvent(NavEventCode::kAudioStreamChange, audioReport);
    }
    if (spuChanged) {
        PostEvent(NavEventCode::kSubpictureStreamChange, spuReport, spuOn ? 1 : 0);
    }
}

// Reads the current navigation packet's button count, selected button and highlight rectangle and
// palette, stores changes in the shared state, and queues a refresh marker when the highlight
// changed or the caller forces one.
void NavigationReader::UpdateButtonsLocked(bool forceRefresh) {
    pci_t* pci = dvdnav_get_current_nav_pci(m_nav);
    uint32_t available = 0;
    int32_t selected = 0;
    HighlightArea area;
    const bool menu = !dvdnav_is_domain_vts(m_nav);
    // A zero highlight status means the packet has no button information, so the count stays 0.
    if (pci != nullptr && pci->hli.hl_gi.hli_ss != 0) {
        available = pci->hli.hl_gi.btn_ns & 0x3F;
        dvdnav_get_current_highlight(m_nav, &selected);
        dvdnav_highlight_area_t hl{};
        // Only a selected button inside 1..count gets an area; otherwise the highlight is off.
        if (selected > 0 && uint32_t(selected) <= available &&
            dvdnav_get_highlight_area(pci, selected, 0, &hl) == DVDNAV_STATUS_OK) {
            area.on = true;
            area.sx = hl.sx;
            area.sy = hl.sy;
            area.ex = hl.ex;
            area.ey = hl.ey;
            std::lock_guard st(m_state.mutex);
            HighlightPalette(hl.palette, m_state.clut, area.palette);
        }
    }
    // Within a title with no buttons, no selection is reported.
    if (!menu && available == 0) {
        selected = 0;
    }
    bool changed = false;
    {
        std::lock_guard st(m_state.mutex);
        changed = available != m_state.buttons || uint32_t(selected) != m_state.selectedButton;
        const bool areaChanged = area.on != m_state.highlight.on || area.sx != m_state.highlight.sx ||
                                 area.sy != m_state.highlight.sy || area.ex != m_state.highlight.ex ||
                                 area.ey != m_state.highlight.ey ||
                                 memcmp(area.palette, m_state.highlight.palette, sizeof area.palette) != 0;
        m_state.buttons = available;
        m_state.selectedButton = selected;
        if (areaChanged) {
            m_state.highlight = area;
            m_state.highlightVersion++;
        }
        // A changed area forces a refresh even when the caller did not ask for one.
        forceRefresh = forceRefresh || areaChanged;
    }
    if (changed) {
        PostEvent(NavEventCode::kButtonChange, available, selected);
    }
    if (forceRefresh) {
        // A still picture must be drawn again with the new highlight.
        m_packets.PushMarker(PacketItem::Refresh);
    }
}

// Resets the reader after a user jump: clears the jump, stop, error and skip state, empties the
// rings and presentation, ends any still and asks the clock to rebase so timing restarts at the
// new place.
void NavigationReader::FlushLocked() {
    m_blocksSinceJump = 0;
    m_navStopped = false;
    m_readErrors = 0;
    m_skipping = false;
    // Events queued in the rings as markers are posted straight to the event queue instead of
    // being lost with the packets.
    m_packets.Flush([this](const NavEvent& event) { m_events.Post(event); });
    m_hooks.flushPresentation();
    {
        std::lock_guard st(m_state.mutex);
        m_state.inStill = false;
    }
    m_clock.RequestRebase();
}

} // namespace kvc::playback::detail

// Graph lifecycle, the reader thread (navigator loop, demultiplexing, stills) and events.
#include "Graph.h"

#include "PlaybackLog.h"

#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace kvc::playback::detail {

namespace {

constexpr size_t kVideoQueueSoft = kVideoQueueSoftLimit;
constexpr size_t kAudioQueueSoft = 400;
constexpr int kAudioSlots = 4; // blocks decoded ahead of the clock
// Pictures decoded ahead of presentation. A recording clock moves on as pictures are delivered,
// so with only a few slots the decoder often waits for a picture whose due time the clock has
// not quite reached; a few more keep it decoding while the presenter catches up.
constexpr int kVideoSlots = 6;
constexpr size_t kQueueHard = 6000;          // never exceeded, even to avoid starving the other stream
constexpr int kMaxReadErrors = 8;            // consecutive failures before the disc counts as unreadable
constexpr int kMaxIdleEvents = 20000;        // navigator events without data before we give up
constexpr int64_t kTimelineStart90k = 90000; // stream time starts at one second: 0 means "no time" downstream

void NameThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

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

void DvdnavLog(void*, dvdnav_logger_level_t level, const char* format, va_list args) {
    if (level == DVDNAV_LOGGER_LEVEL_DEBUG) {
        return;
    }
    char text[512];
    vsnprintf(text, sizeof text, format, args);
    Log(0, "libdvdnav: %s\n", text);
}

const dvd_logger_cb kDvdreadLogger = {DvdreadLog};
const dvdnav_logger_cb kDvdnavLogger = {DvdnavLog};

bool HasVideoTs(const std::filesystem::path& dir) {
    std::error_code ec;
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

// Scrambled packs in the first blocks of a title set mean CSS encryption that nothing decrypts.
bool TitleSetScrambled(dvd_reader_t* dvd, int vts) {
    dvd_file_t* file = DVDOpenFile(dvd, vts, DVD_READ_TITLE_VOBS);
    if (file == nullptr) {
        return false;
    }
    unsigned char blocks[16 * kDvdBlockSize];
    const ssize_t n = DVDReadBlocks(file, 0, 16, blocks);
    DVDCloseFile(file);
    for (ssize_t i = 0; i < n; ++i) {
        bool scrambled = false;
        ForEachPes(blocks + i * kDvdBlockSize, kDvdBlockSize,
                   [&](const PesPayload& p) { scrambled |= p.scrambled; });
        if (scrambled) {
            return true;
        }
    }
    return false;
}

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

void Graph::ReadTitleLengths(void* dvdHandle, void* vmgHandle) {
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
        if (info.title_set_nr >= sets.size()) {
            sets.resize(info.title_set_nr + 1, nullptr);
        }
        ifo_handle_t*& vts = sets[info.title_set_nr];
        if (vts == nullptr) {
            vts = ifoOpen(dvd, info.title_set_nr);
        }
        if (vts != nullptr && vts->vts_ptt_srpt != nullptr && vts->vts_pgcit != nullptr &&
            info.vts_ttn >= 1 && info.vts_ttn <= vts->vts_ptt_srpt->nr_of_srpts &&
            vts->vts_ptt_srpt->title[info.vts_ttn - 1].nr_of_ptts > 0) {
            const int pgcn = vts->vts_ptt_srpt->title[info.vts_ttn - 1].ptt[0].pgcn;
            if (pgcn >= 1 && pgcn <= vts->vts_pgcit->nr_of_pgci_srp &&
                vts->vts_pgcit->pgci_srp[pgcn - 1].pgc) {
                const dvd_time_t& time = vts->vts_pgcit->pgci_srp[pgcn - 1].pgc->playback_time;
                auto bcd = [](uint8_t v) { return uint8_t((v >> 4) * 10 + (v & 0xF)); };
                length.time = HmsfTimecode{bcd(time.hour), bcd(time.minute), bcd(time.second),
                                           bcd(time.frame_u & 0x3F)};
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

Graph::Graph() {
    m_clock = std::make_shared<RealTimeClock>();
    m_videoSink = std::make_shared<NullVideoSink>();
    m_audioSink = std::make_shared<NullAudioSink>();
}

Graph::~Graph() {
    Shutdown();
}

bool Graph::Open(const std::string& path) {
    m_path = path;
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0) {
        Log(1, "DVD source \"%s\" does not exist.\n", path.c_str());
        return false;
    }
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
    m_noFirstPlay = vmg->first_play_pgc == nullptr;
    ReadTitleLengths(dvd, vmg);
    ifoClose(vmg);
    bool scrambled = false;
    for (int vts = 1; vts <= titleSets && !scrambled; ++vts) {
        ifo_handle_t* ifo = ifoOpen(dvd, vts);
        if (ifo == nullptr) {
            Log(1, "DVD source \"%s\": title set %d has an unreadable IFO.\n", path.c_str(), vts);
            continue;
        }
        ifoClose(ifo);
        scrambled = TitleSetScrambled(dvd, vts);
    }
    DVDClose(dvd);
    if (scrambled) {
        Log(1,
            "DVD source \"%s\" is CSS-encrypted and no CSS library (libdvdcss) is available to decrypt it; "
            "cannot play this disc.\n",
            path.c_str());
        return false;
    }
    if (dvdnav_open2(&m_nav, nullptr, &kDvdnavLogger, path.c_str()) != DVDNAV_STATUS_OK || m_nav == nullptr) {
        Log(1, "DVD source \"%s\": the navigator cannot start on it.\n", path.c_str());
        m_nav = nullptr;
        return false;
    }
    dvdnav_set_readahead_flag(m_nav, 1);
    dvdnav_set_PGC_positioning_flag(m_nav, 1);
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
    if (dvdnav_get_video_resolution(m_nav, &w, &h) == DVDNAV_STATUS_OK && h == 576) {
        m_fps = 25;
    }
    m_open = true;
    Log(0, "DVD source \"%s\" opened: %d titles.\n", path.c_str(), titles);
    return true;
}

void Graph::Shutdown() {
    StopThreads();
    std::lock_guard lock(m_navMutex);
    if (m_nav != nullptr) {
        dvdnav_close(m_nav);
        m_nav = nullptr;
    }
    m_open = false;
    {
        std::lock_guard cb(m_hookMutex);
        m_hook = nullptr;
    }
    ClearEvents();
}

void Graph::SetCallbacks(VideoFrameCallback video, AudioBlockCallback audio) {
    {
        std::lock_guard lock(m_videoCbMutex);
        m_videoCb = std::move(video);
    }
    std::lock_guard lock(m_audioCbMutex);
    m_audioCb = std::move(audio);
}

void Graph::ClearCallbacks() {
    SetCallbacks(nullptr, nullptr);
}

// ------------------------------------------------------------------------------------ threads

void Graph::StartThreads() {
    m_quit = false;
    {
        std::lock_guard lock(m_queueMutex);
        if (m_packetStore.empty()) {
            m_packetStore.reserve(kQueueHard);
            m_packetPool.reserve(kQueueHard);
            // Enough for full queues at the usual bit rates, made once so reading allocates nothing.
            for (size_t i = 0; i < kVideoQueueSoft + kAudioQueueSoft + 200; ++i) {
                m_packetStore.push_back(std::make_unique<PacketItem>());
                m_packetStore.back()->data.reserve(kDvdBlockSize + kPacketPadding);
                m_packetPool.push_back(m_packetStore.back().get());
            }
        }
    }
    {
        std::lock_guard lock(m_presentMutex);
        if (m_videoSlots.empty()) {
            for (int i = 0; i < kVideoSlots; ++i) {
                m_videoSlots.push_back(std::make_unique<VideoSlot>());
                m_freeVideoSlots.push_back(m_videoSlots.back().get());
            }
            // Audio is handed to the callback as it is decoded, so the audio slots set how far it
            // runs ahead of the pictures; a few blocks keep both close when a recording starts.
            for (int i = 0; i < kAudioSlots; ++i) {
                m_audioSlots.push_back(std::make_unique<AudioSlot>());
                m_freeAudioSlots.push_back(m_audioSlots.back().get());
            }
        }
    }
    m_reader = std::thread([this] { ReaderLoop(); });
    m_videoDecoder = std::thread([this] { VideoDecodeLoop(); });
    m_audioDecoder = std::thread([this] { AudioDecodeLoop(); });
    m_videoRenderer = std::thread([this] { VideoRenderLoop(); });
    m_audioRenderer = std::thread([this] { AudioRenderLoop(); });
}

void Graph::StopThreads() {
    std::lock_guard run(m_runMutex);
    m_quit = true;
    { std::lock_guard lock(m_queueMutex); }
    m_queueCv.notify_all();
    m_readerCv.notify_all();
    { std::lock_guard lock(m_presentMutex); }
    m_presentCv.notify_all();
    { std::lock_guard lock(m_timeMutex); }
    m_pauseCv.notify_all();
    m_videoWake.Set();
    m_audioWake.Set();
    for (std::thread* t : {&m_reader, &m_videoDecoder, &m_audioDecoder, &m_videoRenderer, &m_audioRenderer}) {
        if (t->joinable()) {
            t->join();
        }
    }
    m_videoWake.Reset();
    m_audioWake.Reset();
    m_readerId = std::thread::id();
    m_running = false;
    // Everything queued belongs to the stopped run.
    {
        std::lock_guard lock(m_queueMutex);
        m_videoQueue.ForEach([this](PacketItem* p) { ReleasePacket(p); });
        m_audioQueue.ForEach([this](PacketItem* p) { ReleasePacket(p); });
        m_spuQueue.ForEach([this](PacketItem* p) { ReleasePacket(p); });
        m_videoQueue.clear();
        m_audioQueue.clear();
        m_spuQueue.clear();
    }
    {
        std::lock_guard lock(m_presentMutex);
        m_videoPresent.ForEach([this](VideoSlot* s) { m_freeVideoSlots.push_back(s); });
        m_audioPresent.ForEach([this](AudioSlot* s) { m_freeAudioSlots.push_back(s); });
        m_videoPresent.clear();
        m_audioPresent.clear();
    }
    CloseVideoDecoder();
    CloseAudioDecoder();
}

PacketItem* Graph::AcquirePacket() {
    if (!m_packetPool.empty()) {
        PacketItem* p = m_packetPool.back();
        m_packetPool.pop_back();
        return p;
    }
    m_packetStore.push_back(std::make_unique<PacketItem>());
    m_packetStore.back()->data.reserve(kDvdBlockSize + kPacketPadding); // no payload of a pack is larger
    return m_packetStore.back().get();
}

void Graph::ReleasePacket(PacketItem* p) {
    p->data.clear();
    p->size = 0;
    m_packetPool.push_back(p);
}

// ---------------------------------------------------------------------------------- control

Result Graph::Run() {
    if (!m_open) {
        return kWrongState;
    }
    std::lock_guard run(m_runMutex);
    if (m_running) {
        return kOk;
    }
    {
        std::lock_guard lock(m_navMutex);
        m_started = true;
    }
    m_rebasePending = true;
    StartThreads();
    m_running = true;
    if (m_noFirstPlay) {
        // The host decides what to play first (it plays title 1).
        m_noFirstPlay = false;
        PostEventNow(NavEvent{NavEventCode::kNoFirstPlayPgc, 0, 0});
    }
    return kOk;
}

Result Graph::Stop() {
    if (!m_open) {
        return kWrongState;
    }
    StopThreads();
    {
        std::lock_guard lock(m_navMutex);
        m_gen++;
        if (m_resetOnStop && m_started) {
            // Back to the disc's start: the next Run plays the first-play program again.
            dvdnav_reset(m_nav);
            m_started = false;
            m_navStopped = false;
            std::lock_guard st(m_stateMutex);
            m_domain = kDomainStop;
            m_title = m_chapter = 0;
            m_buttons = m_selectedButton = 0;
            m_audioOverride = m_spuOverride = -1;
            m_inStill = false;
            m_presentedTitle90k = -1;
        }
    }
    {
        std::lock_guard lock(m_timeMutex);
        m_paused = false;
    }
    {
        std::lock_guard lock(m_outputMutex);
        if (m_audioSinkOpen) {
            m_audioSink->Flush();
        }
        m_videoSink->Clear();
    }
    ClearEvents();
    return kOk;
}

// ------------------------------------------------------------------------------------ events

void Graph::PostEvent(NavEventCode code, int64_t p1, int64_t p2) {
    const NavEvent event{code, p1, p2};
    if (std::this_thread::get_id() == m_readerId.load() && code != NavEventCode::kError &&
        code != NavEventCode::kWarning) {
        std::lock_guard lock(m_queueMutex);
        PacketItem* p = AcquirePacket();
        p->kind = PacketItem::Event;
        p->gen = m_gen;
        p->event = event;
        m_videoQueue.push_back(p);
        m_queueCv.notify_all();
        return;
    }
    PostEventNow(event);
}

void Graph::PostEventNow(const NavEvent& event) {
    bool notify = false;
    {
        std::lock_guard lock(m_eventMutex);
        m_events.push_back(event);
        if (!m_notified) {
            m_notified = true;
            notify = true;
        }
    }
    m_eventCv.notify_all();
    if (notify) {
        std::lock_guard hook(m_hookMutex);
        if (m_hook) {
            m_hook();
        }
    }
}

Result Graph::GetEvent(NavEvent& event, int32_t timeoutMs) {
    std::unique_lock lock(m_eventMutex);
    if (m_events.empty() && timeoutMs > 0) {
        m_eventCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_events.empty(); });
    }
    if (m_events.empty()) {
        m_notified = false;
        return kTimeout;
    }
    event = m_events.front();
    m_events.pop_front();
    if (m_events.empty()) {
        m_notified = false;
    }
    return kOk;
}

Result Graph::FreeEventParams(NavEvent& event) {
    event.param1 = event.param2 = 0;
    return kOk;
}

Result Graph::SetNotify(std::function<void()> hook) {
    std::lock_guard lock(m_hookMutex);
    m_hook = std::move(hook);
    return kOk;
}

Result Graph::ClearEvents() {
    std::lock_guard lock(m_eventMutex);
    m_events.clear();
    m_notified = false;
    return kOk;
}

// ------------------------------------------------------------------------------------ reader

void Graph::SetReaderHalted() {
    {
        std::lock_guard lock(m_queueMutex);
        m_readerHalted = true;
    }
    m_queueCv.notify_all();
}

void Graph::WakeReader() {
    m_commandSeq++;
    { std::lock_guard lock(m_queueMutex); }
    m_readerCv.notify_all();
    m_queueCv.notify_all();
}

bool Graph::WaitForCommand(uint64_t gen, uint64_t commandSeq, int64_t timeoutMs) {
    std::unique_lock lock(m_queueMutex);
    auto woken = [&] { return m_quit || m_gen != gen || m_commandSeq != commandSeq; };
    if (timeoutMs < 0) {
        m_readerCv.wait(lock, woken);
    } else {
        m_readerCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), woken);
    }
    return woken();
}

uint64_t Graph::PostDrain(uint64_t gen) {
    std::lock_guard lock(m_queueMutex);
    if (m_gen != gen) {
        return 0;
    }
    PacketItem* p = AcquirePacket();
    p->kind = PacketItem::Drain;
    p->gen = gen;
    p->drainId = ++m_nextDrainId;
    m_videoQueue.push_back(p);
    m_queueCv.notify_all();
    return p->drainId;
}

bool Graph::WaitDrained(uint64_t drainId, uint64_t gen, uint64_t commandSeq) {
    std::unique_lock lock(m_queueMutex);
    while (!m_quit && m_gen == gen && m_commandSeq == commandSeq && m_drainedId < drainId) {
        m_readerCv.wait_for(lock, std::chrono::milliseconds(50));
    }
    return m_drainedId >= drainId;
}

bool Graph::WaitClockOrCommand(int64_t dueClock, uint64_t gen, uint64_t commandSeq) {
    for (;;) {
        if (ClockNow() >= dueClock) {
            return true;
        }
        if (WaitForCommand(gen, commandSeq, 5)) {
            return false;
        }
    }
}

bool Graph::PushPackets(std::vector<PacketItem*>& items, uint64_t gen) {
    if (items.empty()) {
        return true;
    }
    std::unique_lock lock(m_queueMutex);
    size_t videoItems = 0, audioItems = 0;
    for (PacketItem* p : items) {
        if (p->kind != PacketItem::Subpicture) {
            (p->kind == PacketItem::Audio ? audioItems : videoItems)++;
        }
    }
    // Wait while a queue we add to is full. Audio may overfill while no video is queued: the
    // pictures are what a recording clock follows, so they must not starve behind audio.
    auto mustWait = [&] {
        if (m_videoQueue.size() + m_audioQueue.size() >= kQueueHard) {
            return true;
        }
        if (videoItems && m_videoQueue.size() >= kVideoQueueSoft) {
            return true;
        }
        return audioItems && m_audioQueue.size() >= kAudioQueueSoft && !m_videoQueue.empty();
    };
    while (!m_quit && m_gen == gen && mustWait()) {
        m_queueCv.wait(lock);
    }
    if (m_quit || m_gen != gen) {
        for (PacketItem* p : items) {
            ReleasePacket(p);
        }
        items.clear();
        return false;
    }
    for (PacketItem* p : items) {
        (p->kind == PacketItem::Audio        ? m_audioQueue
         : p->kind == PacketItem::Subpicture ? m_spuQueue
                                             : m_videoQueue)
            .push_back(p);
    }
    items.clear();
    lock.unlock();
    m_queueCv.notify_all();
    return true;
}

void Graph::ReaderLoop() {
    NameThread("kvc-dvd-reader");
    m_readerId = std::this_thread::get_id();
    std::vector<PacketItem*> items;
    items.reserve(8);
    while (!m_quit) {
        int stillSeconds = 0;
        uint64_t gen = 0, seq = m_commandSeq;
        ReadAction action;
        {
            std::lock_guard lock(m_navMutex);
            gen = m_gen;
            action = ReadNextLocked(items, stillSeconds);
        }
        switch (action) {
        case ReadAction::Continue:
            break;
        case ReadAction::Push:
            PushPackets(items, gen);
            break;
        case ReadAction::Flush:
            break;
        case ReadAction::Idle:
            // The navigator reached its end or failed: wait for a command to move it again.
            SetReaderHalted();
            WaitForCommand(gen, seq, -1);
            break;
        case ReadAction::Wait: {
            SetReaderHalted();
            const uint64_t drain = PostDrain(gen);
            if (drain != 0 && WaitDrained(drain, gen, seq)) {
                std::lock_guard lock(m_navMutex);
                if (m_gen == gen) {
                    dvdnav_wait_skip(m_nav);
                }
            }
            break;
        }
        case ReadAction::Still: {
            SetReaderHalted();
            bool first = false;
            {
                std::lock_guard st(m_stateMutex);
                first = !m_inStill;
                m_inStill = true;
            }
            if (first) {
                uint32_t buttons = 0;
                {
                    std::lock_guard st(m_stateMutex);
                    buttons = m_buttons;
                }
                PostEvent(NavEventCode::kStillOn, buttons > 0 ? 1 : 0, stillSeconds);
                const uint64_t drain = PostDrain(gen);
                if (drain == 0 || !WaitDrained(drain, gen, seq)) {
                    break; // a command arrived: read on and see what it changed
                }
            }
            if (stillSeconds == 0xFF) {
                WaitForCommand(gen, seq, -1);
                // Time spent in an endless still is no part of the stream: pick up from "now".
                m_rebasePending = true;
                break;
            }
            int64_t due = 0;
            {
                std::lock_guard lock(m_timeMutex);
                // The still lasts its seconds of clock time from the moment it showed.
                due = m_clock->GetTime() + int64_t(stillSeconds) * 10000000 / std::max(m_rate, 0.01);
            }
            if (WaitClockOrCommand(due, gen, seq)) {
                std::lock_guard lock(m_navMutex);
                if (m_gen == gen) {
                    dvdnav_still_skip(m_nav);
                    m_pendingGap += int64_t(stillSeconds) * 90000;
                }
            }
            break;
        }
        }
    }
    std::lock_guard lock(m_queueMutex);
    for (PacketItem* p : items) {
        ReleasePacket(p);
    }
}

Graph::ReadAction Graph::ReadNextLocked(std::vector<PacketItem*>& out, int& stillSeconds) {
    if (m_nav == nullptr || m_navStopped) {
        return ReadAction::Idle;
    }
    int event = DVDNAV_NOP;
    int len = 0;
    if (dvdnav_get_next_block(m_nav, m_block, &event, &len) != DVDNAV_STATUS_OK) {
        ReportReadFailureLocked(dvdnav_err_to_string(m_nav), false);
        return m_navStopped ? ReadAction::Idle : ReadAction::Continue;
    }
    m_readErrors = 0;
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
            std::lock_guard st(m_stateMutex);
            leftStill = m_inStill;
            m_inStill = false;
        }
        if (leftStill) {
            PostEvent(NavEventCode::kStillOff);
        }
        DemuxBlockLocked(m_block, out);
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
        if (dvdnav_get_video_resolution(m_nav, &w, &h) == DVDNAV_STATUS_OK) {
            std::lock_guard st(m_stateMutex);
            m_fps = h == 576 ? 25 : 30;
        }
        {
            std::lock_guard st(m_stateMutex);
            // A new title set has its own streams: the choices made for the old one lapse.
            m_audioOverride = m_spuOverride = -1;
        }
        UpdateAudioTargetLocked();
        return ReadAction::Continue;
    }
    case DVDNAV_CELL_CHANGE:
        OnCellChangeLocked();
        return ReadAction::Continue;
    case DVDNAV_NAV_PACKET:
        OnNavPacketLocked();
        return ReadAction::Continue;
    case DVDNAV_HIGHLIGHT:
        UpdateButtonsLocked(true);
        return ReadAction::Continue;
    case DVDNAV_SPU_CLUT_CHANGE: {
        std::lock_guard st(m_stateMutex);
        memcpy(m_clut, m_block, sizeof m_clut);
        m_highlightVersion++;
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
        {
            std::lock_guard st(m_stateMutex);
            m_domain = kDomainStop;
            m_menuDomain = false;
        }
        PostEvent(NavEventCode::kDomainChange, kDomainStop);
        PostEvent(NavEventCode::kPlaybackStopped, 1);
        return ReadAction::Idle;
    }
    default:
        return ReadAction::Continue;
    }
}

void Graph::ReportReadFailureLocked(const char* what, bool fatal) {
    m_statReadErrors++;
    Log(1, "DVD read failure: %s\n", what ? what : "unknown");
    if (m_readErrors++ == 0) {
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

void Graph::UpdateAudioTargetLocked() {
    int logical;
    {
        std::lock_guard st(m_stateMutex);
        logical = m_audioOverride >= 0 ? m_audioOverride : m_audioLogical;
    }
    // Physical numbers are shared between codings (AC-3 0x80 and MPEG 0xC0 may both be stream
    // 0), so the logical stream's coding picks which of them is meant.
    const int physical = dvdnav_get_audio_logical_stream(m_nav, static_cast<uint8_t>(std::max(logical, 0)));
    m_audioTargetPhysical = physical >= 0 ? physical : m_audioPhysical;
    audio_attr_t attr{};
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

void Graph::DemuxBlockLocked(const uint8_t* block, std::vector<PacketItem*>& out) {
    int spuPhysical;
    {
        std::lock_guard st(m_stateMutex);
        spuPhysical =
            m_spuOverride >= 0 ? dvdnav_get_spu_logical_stream(m_nav, m_spuOverride) : m_spuPhysical;
    }
    const int audioPhysical = m_audioTargetPhysical;
    const PesKind audioKind = m_audioTargetKind;
    std::lock_guard lock(m_queueMutex);
    ForEachPes(block, kDvdBlockSize, [&](const PesPayload& pes) {
        PacketItem::Kind kind;
        AudioCodec codec = AudioCodec::None;
        switch (pes.kind) {
        case PesKind::Video:
            kind = PacketItem::Video;
            break;
        case PesKind::Subpicture:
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
        PacketItem* p = AcquirePacket();
        p->kind = kind;
        p->codec = codec;
        p->gen = m_gen;
        p->pts = pes.pts == kNoPts ? kNoPts : pes.pts + m_tsOffset;
        p->titleOffset = m_titleOffset - m_tsOffset;
        p->data.assign(pes.data, pes.data + pes.size);
        p->size = pes.size;
        p->data.resize(pes.size + kPacketPadding); // zeroed: the parsers read a little past the end
        out.push_back(p);
    });
}

void Graph::OnNavPacketLocked() {
    pci_t* pci = dvdnav_get_current_nav_pci(m_nav);
    if (pci == nullptr) {
        return;
    }
    const int64_t start = pci->pci_gi.vobu_s_ptm;
    const int64_t end = pci->pci_gi.vobu_e_ptm;
    // Map this VOBU onto the running time line: continuous unless the disc itself leaves a gap.
    if (!m_timelineStarted) {
        m_tsOffset = kTimelineStart90k - start;
        m_timelineStarted = true;
    } else if (m_lastEndMapped >= 0 && start + m_tsOffset != m_lastEndMapped + m_pendingGap) {
        m_tsOffset = m_lastEndMapped + m_pendingGap - start;
    }
    m_pendingGap = 0;
    m_lastEndMapped = end + m_tsOffset;
    {
        std::lock_guard lock(m_queueMutex);
        m_readPosition90k = m_lastEndMapped;
        m_readerHalted = false;
    }
    m_queueCv.notify_all();
    const int64_t titleNow = dvdnav_get_current_time(m_nav);
    m_titleOffset = titleNow - start;
    UpdateButtonsLocked(false);
    user_ops_t uops = dvdnav_get_restrictions(m_nav);
    uint32_t bits = 0;
    memcpy(&bits, &uops, std::min(sizeof bits, sizeof uops));
    bool changed = false;
    {
        std::lock_guard st(m_stateMutex);
        changed = bits != m_uops;
        m_uops = bits;
    }
    if (changed) {
        PostEvent(NavEventCode::kValidUopsChange, bits);
    }
}

void Graph::OnCellChangeLocked() {
    const Domain domain = CurrentDomainLocked(m_nav);
    int32_t title = 0, part = 0;
    if (domain == kDomainTitle) {
        dvdnav_current_title_info(m_nav, &title, &part);
    }
    int32_t angle = 1, angles = 1;
    dvdnav_get_angle_info(m_nav, &angle, &angles);
    Domain oldDomain;
    uint32_t oldTitle, oldChapter, oldAngles;
    {
        std::lock_guard st(m_stateMutex);
        oldDomain = m_domain;
        oldTitle = m_title;
        oldChapter = m_chapter;
        oldAngles = m_angles;
        m_domain = domain;
        m_menuDomain = domain == kDomainVideoManagerMenu || domain == kDomainVideoTitleSetMenu;
        if (domain == kDomainTitle) {
            m_title = title;
            m_chapter = part;
        }
        m_angle = std::max(angle, 1);
        m_angles = std::max(angles, 1);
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

void Graph::UpdateStreamsLocked() {
    // The navigator's own choice (its stream registers) as its last stream events told it;
    // the user's choice overrides it until the title set changes.
    const bool menu = !dvdnav_is_domain_vts(m_nav);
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
        std::lock_guard st(m_stateMutex);
        if (m_vmAudioPhysical >= 0) {
            m_audioPhysical = m_vmAudioPhysical;
        }
        m_spuPhysical = spuPhysical;
        const int newAudio = m_audioOverride >= 0 ? m_audioOverride : std::max(m_vmAudioLogical, 0);
        const int newSpu =
            m_spuOverride >= 0 ? m_spuOverride : (m_vmSpuLogical >= 0 ? m_vmSpuLogical & 0x1F : 0);
        audioChanged = newAudio != m_audioLogical;
        spuChanged = newSpu != m_spuLogical;
        m_audioLogical = newAudio;
        m_spuLogical = newSpu;
        audioReport = newAudio;
        spuReport = newSpu;
        spuOn = m_subtitlesOn;
    }
    UpdateAudioTargetLocked();
    if (audioChanged) {
        PostEvent(NavEventCode::kAudioStreamChange, audioReport);
    }
    if (spuChanged) {
        PostEvent(NavEventCode::kSubpictureStreamChange, spuReport, spuOn ? 1 : 0);
    }
}

void Graph::UpdateButtonsLocked(bool forceRefresh) {
    pci_t* pci = dvdnav_get_current_nav_pci(m_nav);
    uint32_t available = 0;
    int32_t selected = 0;
    HighlightArea area;
    const bool menu = !dvdnav_is_domain_vts(m_nav);
    if (pci != nullptr && pci->hli.hl_gi.hli_ss != 0) {
        available = pci->hli.hl_gi.btn_ns & 0x3F;
        dvdnav_get_current_highlight(m_nav, &selected);
        dvdnav_highlight_area_t hl{};
        if (selected > 0 && uint32_t(selected) <= available &&
            dvdnav_get_highlight_area(pci, selected, 0, &hl) == DVDNAV_STATUS_OK) {
            area.on = true;
            area.sx = hl.sx;
            area.sy = hl.sy;
            area.ex = hl.ex;
            area.ey = hl.ey;
            std::lock_guard st(m_stateMutex);
            HighlightPalette(hl.palette, m_clut, area.palette);
        }
    }
    if (!menu && available == 0) {
        selected = 0;
    }
    bool changed = false;
    {
        std::lock_guard st(m_stateMutex);
        changed = available != m_buttons || uint32_t(selected) != m_selectedButton;
        const bool areaChanged = area.on != m_highlight.on || area.sx != m_highlight.sx ||
                                 area.sy != m_highlight.sy || area.ex != m_highlight.ex ||
                                 area.ey != m_highlight.ey ||
                                 memcmp(area.palette, m_highlight.palette, sizeof area.palette) != 0;
        m_buttons = available;
        m_selectedButton = selected;
        if (areaChanged) {
            m_highlight = area;
            m_highlightVersion++;
        }
        forceRefresh = forceRefresh || areaChanged;
    }
    if (changed) {
        PostEvent(NavEventCode::kButtonChange, available, selected);
    }
    if (forceRefresh) {
        // A still picture must be drawn again with the new highlight.
        std::lock_guard lock(m_queueMutex);
        PacketItem* p = AcquirePacket();
        p->kind = PacketItem::Refresh;
        p->gen = m_gen;
        m_videoQueue.push_back(p);
        m_queueCv.notify_all();
    }
}

void Graph::FlushLocked() {
    m_blocksSinceJump = 0;
    m_navStopped = false;
    m_readErrors = 0;
    {
        std::lock_guard lock(m_queueMutex);
        // Bumped with the queue held, so the video thread never sees an event of the old
        // generation after the queue below was emptied of them.
        m_gen++;
        m_videoQueue.ForEach([this](PacketItem* p) {
            // The pictures go, but what the navigator reported still happened.
            if (p->kind == PacketItem::Event) {
                PostEventNow(p->event);
            }
            ReleasePacket(p);
        });
        m_audioQueue.ForEach([this](PacketItem* p) { ReleasePacket(p); });
        m_spuQueue.ForEach([this](PacketItem* p) { ReleasePacket(p); });
        m_videoQueue.clear();
        m_audioQueue.clear();
        m_spuQueue.clear();
        m_readerHalted = false; // a jump sets the reader going again
    }
    m_queueCv.notify_all();
    m_readerCv.notify_all();
    {
        std::lock_guard lock(m_presentMutex);
        m_videoPresent.ForEach([this](VideoSlot* s) { m_freeVideoSlots.push_back(s); });
        m_audioPresent.ForEach([this](AudioSlot* s) { m_freeAudioSlots.push_back(s); });
        m_videoPresent.clear();
        m_audioPresent.clear();
    }
    m_presentCv.notify_all();
    m_videoWake.Set();
    m_audioWake.Set();
    {
        std::lock_guard st(m_stateMutex);
        m_inStill = false;
    }
    m_rebasePending = true;
    {
        std::lock_guard lock(m_outputMutex);
        if (m_audioSinkOpen) {
            m_audioSink->Flush();
        }
    }
}

} // namespace kvc::playback::detail

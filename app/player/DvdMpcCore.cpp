#include "DvdMpcCore.h"

#include "AudioOutput.h"
#include "FileNames.h"
#include "LogChannel.h"
#include "MessageBus.h"
#include "SharedFlags.h"
#include "Wait.h"

#include <QLocale>

#include <algorithm>
#include <cstring>

using namespace kvc::playback;

// Read by LiveClock. The destructor clears it only while it still points at the core being
// destroyed, so an entry for a newer core is left alone.
CDvdMpcCore* g_pDvdCore = nullptr;

// What the conversion engine reads of this core, installed while the core lives.
class CorePlayerLink : public kvc::engine::PlayerLink {
public:
    // Holds a reference, so the link must not outlive its core. The core's destructor removes it
    // from the engine if it is still installed there.
    explicit CorePlayerLink(CDvdMpcCore& core) : m_core(core) {}
    // Each field is loaded on its own with relaxed order, so a caller gets independent snapshots
    // rather than one consistent set of title facts.
    uint32_t CurrentTitle() const override { return m_core.m_ulCurTitle.load(std::memory_order_relaxed); }
    uint32_t CurrentDomain() const override { return m_core.m_ulCurDomain.load(std::memory_order_relaxed); }
    uint32_t SourceWidth() const override { return m_core.m_ulSourceWidth.load(std::memory_order_relaxed); }
    uint32_t SourceHeight() const override { return m_core.m_ulSourceHeight.load(std::memory_order_relaxed); }
    uint32_t AspectX() const override { return m_core.m_ulAspectX.load(std::memory_order_relaxed); }
    uint32_t AspectY() const override { return m_core.m_ulAspectY.load(std::memory_order_relaxed); }
    uint32_t CurrentTime() const override { return m_core.m_tcCurTime.load(); }
    bool FastForwarding() const override { return g_bFastForwarding.load() != 0; }
    uint64_t DeliveryGeneration() const override { return kvc::playback::DeliveringGeneration(); }
    int64_t DeliveryTitleTime() const override { return kvc::playback::DeliveringTitleTime(); }
    int32_t DeliveryTitle() const override { return kvc::playback::DeliveringTitle(); }
    // The clock exists only between a successful OpenMedia and CloseMedia. Outside that window the
    // getter reports VCM_NORMAL and the clock calls do nothing.
    int32_t GetClockMode() const override {
        auto clock = m_core.Clock();
        return clock ? clock->GetMode() : VCM_NORMAL;
    }
    void SetClockMode(int32_t mode) override {
        if (auto clock = m_core.Clock()) {
            clock->SetMode(mode);
        }
    }
    void SyncToFrame(int64_t base, int64_t stamp) override {
        if (auto clock = m_core.Clock()) {
            clock->SyncToFrame(base, stamp);
        }
    }
    void CaptureWaits(bool waiting) override {
        if (auto clock = m_core.Clock()) {
            clock->CaptureWaits(waiting);
        }
    }
    uint32_t TitleLength() const override { return m_core.m_tcTitleLength; }
    CropRect Crop() const override { return m_core.m_rcCrop; }
    // When no chapter starts are known, this returns false and leaves both outputs untouched.
    bool ChapterTimes(std::vector<double>& starts, double& lengthSeconds) const override {
        if (m_core.m_chapterStarts.empty())
            return false;
        starts = m_core.m_chapterStarts;
        lengthSeconds = m_core.m_titleSeconds;
        return true;
    }
    bool Paused() const override { return m_core.m_state == MLS_PAUSED; }
    void Play() override { m_core.Play(); }
    QObject* Owner() const override { return m_core.m_pOwner.data(); }

private:
    CDvdMpcCore& m_core;
};

// ------------------------------------------------------------------ geometry helpers ---

Rect FitPicture(uint32_t aspectX, uint32_t aspectY, int32_t width, int32_t height) {
    // Fits the largest rectangle with the given aspect inside width by height and centres it. For
    // example, host 800x600 with aspect 16:9 gives a = 1.778; 800/600 = 1.333 < a, so height = 450
    // and top = (600-450)/2 = 75.
    Rect r{0, 0, width, height};
    if (aspectX == 0 || aspectY == 0 || width <= 0 || height <= 0) {
        // No aspect known yet: fill the host rather than divide by zero.
        return r;
    }
    const double a = static_cast<double>(aspectX) / aspectY;
    if (static_cast<double>(width) / height < a) {
        r.height = static_cast<int32_t>(width / a);
        r.top = (height - r.height) / 2;
    } else {
        r.width = static_cast<int32_t>(height * a);
        r.left = (width - r.width) / 2;
    }
    return r;
}

kvc::AspectPair ComputeTrimmedAspect(int32_t overlayWidth, int32_t overlayHeight, uint32_t aspectX,
                                     uint32_t aspectY, const CropRect& crop) {
    kvc::AspectPair t{crop.width, crop.height};
    if (overlayWidth <= 0 || overlayHeight <= 0 || aspectX == 0 || aspectY == 0) {
        return t;
    }
    // Example: an overlay of 720x480 gives s = 1.5, and aspect 16:9 gives a = 1.778. Since s < a,
    // width = ((1.778-1.5)/1.5 + 1) * 720 = 853 and height stays at the crop's height.
    const float s = static_cast<float>(overlayWidth) / static_cast<float>(overlayHeight);
    const float a = static_cast<float>(aspectX) / static_cast<float>(aspectY);
    if (s > a) {
        t.width = crop.width;
        t.height = static_cast<int32_t>(((s - a) / s + 1.0f) * static_cast<float>(crop.height));
    } else {
        t.width = static_cast<int32_t>(((a - s) / s + 1.0f) * static_cast<float>(crop.width));
        t.height = crop.height;
    }
    return t;
}

// ------------------------------------------------------------------ construction ---

CDvdMpcCore::CDvdMpcCore(IDvdMpcCallback* callback, kvc::player::VideoHost* host, QObject* owner)
    : m_pCallback(callback ? callback : this), m_hVideoWnd(host ? host->NoticeTarget() : nullptr),
      m_pHost(host), m_pOwner(owner) {
    // The library is loaded once per core; OpenMedia, PlayMedia and StopMedia do nothing useful
    // unless it loaded.
    kvc::player::LoadPlaybackLibrary(m_library);
    m_link = std::make_unique<CorePlayerLink>(*this);
    // From here on the engine reads this core's state through the link.
    kvc::engine::SetPlayerLink(m_link.get());
}

CDvdMpcCore::~CDvdMpcCore() {
    // The host is unhooked first, so it stops routing input and notices to the core being
    // destroyed.
    if (kvc::player::VideoHost* host = Host()) {
        host->SetCore(nullptr);
    }
    // Undoes what FitVideoWindow set: the child style bit and the owner, for a window that
    // AttachVideoWindow attached.
    if (m_bWindowAttached && m_pVW) {
        int64_t style = 0;
        m_pVW->GetWindowStyle(style);
        m_pVW->PutWindowStyle(style & ~kVideoStyleChild);
        m_pVW->PutOwner(nullptr);
    }
    CloseMedia();
    // CloseMedia has already released the mixer interface, so this step only frees the overlay
    // memory.
    HideCropOverlay();
    kvc::player::UnloadPlaybackLibrary(m_library);
    m_pMC.reset();
    m_pIME.reset();
    m_pVW.reset();
    m_pDvdControl.reset();
    m_pDvdInfo.reset();
    m_pExtra.reset();
    m_pMF.reset();
    m_pBV.reset();
    m_pBA.reset();
    m_pMixerBitmap.reset();
    // The link is cleared only if it is still this core's, so a link installed by another core
    // stays in place.
    if (kvc::engine::CurrentPlayerLink() == m_link.get()) {
        kvc::engine::SetPlayerLink(nullptr);
    }
    if (g_pDvdCore == this) {
        g_pDvdCore = nullptr;
    }
}

QString CDvdMpcCore::DefaultPath() {
    // The first optical drive.
    return QStringLiteral("/dev/sr0");
}

kvc::engine::PlayerLink& CDvdMpcCore::Link() {
    return *m_link;
}

// Returns a copy of the shared pointer taken under the mutex. The caller therefore keeps the clock
// alive even if CloseMedia resets m_pClock meanwhile.
std::shared_ptr<CVirtualClock> CDvdMpcCore::Clock() const {
    std::lock_guard lock(m_clockMutex);
    return m_pClock;
}

std::shared_ptr<CVirtualClock> CDvdMpcCore::LiveClock() {
    CDvdMpcCore* core = g_pDvdCore;
    return core ? core->Clock() : nullptr;
}

bool CDvdMpcCore::InRecordMode() const {
    auto clock = Clock();
    // With no clock at all, the core counts as being in record mode.
    return !clock || clock->GetMode() == VCM_RECORD;
}

// ------------------------------------------------------------------ open and close ---

bool CDvdMpcCore::OpenMedia() {
    // Any failure below leaves the state at MLS_CLOSED and the interface pointers as the library
    // left them.
    m_state = MLS_CLOSED;
    m_szOpenFailure.clear();
    if (m_szPath.isEmpty()) {
        m_szPath = DefaultPath();
    }
    if (!m_library.Loaded()) {
        return false;
    }
    // On success the library fills in every graph interface pointer; a zero result means the open
    // failed.
    const int opened =
        m_library.openMedia(kvc::FileNameBytes(m_szPath.left(259)), &m_pMC, &m_pIME, &m_pVW, &m_pDvdControl,
                            &m_pDvdInfo, &m_pExtra, &m_pMF, &m_pBV, &m_pBA, &m_pMixerBitmap);
    if (opened == 0) {
        // The failure text is read only when the library provides a function for it; otherwise
        // OpenFailure stays empty.
        if (m_library.openFailureText) {
            m_szOpenFailure = QString::fromStdString(m_library.openFailureText());
        }
        return false;
    }
    // A fresh clock is made on each open and published under m_clockMutex before the graph is
    // given it as its sync source.
    auto clock = std::make_shared<CVirtualClock>();
    {
        std::lock_guard lock(m_clockMutex);
        m_pClock = clock;
    }
    if (m_pMF) {
        m_pMF->SetSyncSource(clock);
    }
    if (m_pExtra) {
        // Waits for the first picture to show look again as soon as one is drawn.
        m_pExtra->SetPresentedListener(&kvc::WakeWaiters);
    }
    if (m_pBA) {
        m_pBA->SetAudioSink(kvc::player::CreateAudioOutput());
    }
    // MLS_LOADED means the media is open but the graph has not been run; Play moves the state on
    // from here.
    m_state = MLS_LOADED;
    return true;
}

void CDvdMpcCore::CloseMedia() {
    m_pDvdControl.reset();
    m_pDvdInfo.reset();
    m_pMC.reset();
    {
        // The notification is cleared under m_lock, which Stop and DetachHost also take before
        // touching m_pIME.
        std::lock_guard lock(m_lock);
        if (m_pIME) {
            m_pIME->SetNotify({});
            m_pIME.reset();
        }
    }
    if (m_pVW) {
        m_pVW->PutOwner(nullptr);
        m_pVW.reset();
    }
    m_pExtra.reset();
    m_pMF.reset();
    m_pBV.reset();
    m_pBA.reset();
    m_pMixerBitmap.reset();
    {
        std::lock_guard lock(m_clockMutex);
        m_pClock.reset();
    }
    // The library's media is closed only after every interface taken from it has been dropped.
    if (m_library.Loaded()) {
        m_library.closeMedia();
    }
}

// Needs open media and a host. The host is linked to the core before the graph notification is
// set, and a failed SetNotify returns before any video sink is attached.
bool CDvdMpcCore::AttachVideoWindow() {
    kvc::player::VideoHost* host = Host();
    if (!host || !m_pIME || !m_pVW) {
        return false;
    }
    host->SetCore(this);
    // Graph events arrive on a graph thread; they reach the core as GraphNotify on the host.
    QObject* raw = host->NoticeTarget();
    if (!kvc::playback::Succeeded(
            m_pIME->SetNotify([raw] { kvc::PostAppMessage(raw, kvc::msg::GraphNotify); }))) {
        return false;
    }
    m_pVW->SetVideoSink(host->VideoSink());
    FitVideoWindow();
    m_pVW->PutMessageDrain(raw);
    // Tells the destructor that it must undo the window style and owner.
    m_bWindowAttached = 1;
    return true;
}

// Cuts every path from the graph to the host: the notification, the video sink, the message drain
// and the owner. It then forgets the host, so host-dependent calls such as FitVideoWindow return
// early.
void CDvdMpcCore::DetachHost() {
    std::lock_guard lock(m_lock);
    if (m_pIME) {
        m_pIME->SetNotify({});
    }
    if (m_pVW) {
        m_pVW->SetVideoSink(nullptr);
        m_pVW->PutMessageDrain(nullptr);
        m_pVW->PutOwner(nullptr);
    }
    m_hVideoWnd = nullptr;
    m_pHost = nullptr;
}

bool CDvdMpcCore::SetDvdOptions() {
    if (!m_pDvdControl) {
        return false;
    }
    // The options are applied in order and stop at the first failure; reset-on-stop is left off
    // here, and Stop turns it on only for its own stop.
    return Succeeded(m_pDvdControl->SetOption(kOptionResetOnStop, false)) &&
           Succeeded(m_pDvdControl->SetOption(kOptionNotifyParentalLevelChange, true)) &&
           Succeeded(m_pDvdControl->SetOption(kOptionHmsfTimeCodeEvents, true));
}

// Makes the video a borderless child of the host, then places the picture with FitPicture so the
// aspect is kept and bars fill the rest.
void CDvdMpcCore::FitVideoWindow() {
    kvc::player::VideoHost* host = Host();
    if (!host || !m_pVW || !m_pBV) {
        return;
    }
    int64_t style = 0;
    m_pVW->GetWindowStyle(style);
    style &= ~(kVideoStyleCaption | kVideoStyleSizingFrame);
    style |= kVideoStyleChild;
    m_pVW->PutWindowStyle(style);
    m_pVW->PutOwner(host->NoticeTarget());
    const int32_t w = host->HostSize().width();
    const int32_t h = host->HostSize().height();
    // A menu has no title facts: its own picture attributes give the aspect to keep.
    uint32_t aspectX = m_ulAspectX;
    uint32_t aspectY = m_ulAspectY;
    VideoAttributes video;
    // Title facts take precedence; the current video attributes are asked for only when either
    // part of the aspect is zero.
    if ((aspectX == 0 || aspectY == 0) && m_pDvdInfo &&
        Succeeded(m_pDvdInfo->GetCurrentVideoAttributes(video))) {
        aspectX = video.aspectX;
        aspectY = video.aspectY;
    }
    const Rect dest = FitPicture(aspectX, aspectY, w, h);
    m_pBV->SetDefaultSourcePosition();
    m_pBV->SetDestinationPosition(dest.left, dest.top, dest.width, dest.height);
    m_pVW->SetWindowPosition(0, 0, w, h);
}

int CDvdMpcCore::PlayMedia(VideoFrameCallback video, AudioBlockCallback audio, void* workBuffers) {
    if (!m_library.Loaded()) {
        return 0;
    }
    return m_library.playMedia(std::move(video), std::move(audio), workBuffers);
}

void CDvdMpcCore::StopMedia() {
    if (m_library.Loaded()) {
        m_library.stopMedia();
    }
}

// ------------------------------------------------------------------ motion ---

namespace {
// How long, in milliseconds, a jump accepted by PlayTitle counts as still in flight.
constexpr int64_t kJumpSettleMs = 1000;
}

void CDvdMpcCore::NoteJumpAccepted() {
    m_jumpAcceptedMs = CVirtualClock::SystemMilliseconds();
}

// Zero in m_jumpAcceptedMs means no jump has been accepted yet.
bool CDvdMpcCore::JumpInFlight() const {
    return m_jumpAcceptedMs != 0 && CVirtualClock::SystemMilliseconds() - m_jumpAcceptedMs < kJumpSettleMs;
}

// Brings the graph into a state that accepts a jump without setting m_state; callers set
// MLS_PLAYING only once the jump itself succeeds. A true result also guarantees that m_pDvdControl
// is non-null for the caller.
bool CDvdMpcCore::MotionStep() {
    if (!m_pDvdControl || !m_pMC) {
        return false;
    }
    switch (m_state.load()) {
    case MLS_LOADED:
        m_pMC->Run();
        m_pDvdControl->Pause(false);
        return true;
    case MLS_PLAYING:
        if (m_bStillOn && Succeeded(m_pDvdControl->StillOff())) {
            m_bStillOn = 0;
        }
        return true;
    case MLS_PAUSED:
        m_pDvdControl->Pause(false);
        return true;
    default:
        return false;
    }
}

Result CDvdMpcCore::Play() {
    // A pending host show is handled even when the call then fails for lack of interfaces.
    if (m_bShowPending) {
        if (kvc::player::VideoHost* host = Host()) {
            host->ShowHost();
        }
        m_bShowPending = 0;
    }
    if (!m_pDvdControl || !m_pMC) {
        return kFail;
    }
    switch (m_state.load()) {
    case MLS_LOADED: {
        // The state advances only if Run succeeds, and the result returned is Run's; a failure in
        // Pause or PlayForwards is not reported.
        const Result run = m_pMC->Run();
        m_pDvdControl->Pause(false);
        m_pDvdControl->PlayForwards(1.0, kCmdNone);
        if (Succeeded(run)) {
            m_state = MLS_PLAYING;
        }
        return run;
    }
    case MLS_PLAYING:
        if (m_bStillOn) {
            const Result r = m_pDvdControl->StillOff();
            if (Succeeded(r)) {
                m_bStillOn = 0;
            }
            return r;
        }
        return kOk;
    case MLS_PAUSED: {
        // In the paused case the result comes from releasing the pause, not from PlayForwards.
        m_pDvdControl->PlayForwards(1.0, kCmdNone);
        const Result r = m_pDvdControl->Pause(false);
        if (Succeeded(r)) {
            m_state = MLS_PLAYING;
        }
        return r;
    }
    default:
        return kFail;
    }
}

bool CDvdMpcCore::Pause() {
    if (m_state != MLS_PLAYING || !m_pDvdControl) {
        return false;
    }
    if (!Succeeded(m_pDvdControl->Pause(true))) {
        return false;
    }
    m_state = MLS_PAUSED;
    return true;
}

bool CDvdMpcCore::Stop() {
    // The event interface is dropped under m_lock even when the stop below is refused, so a
    // stopped core sends no further graph events.
    std::lock_guard lock(m_lock);
    if (m_pIME) {
        m_pIME->ClearEvents();
        m_pIME->SetNotify({});
        m_pIME.reset();
    }
    WriteLog(kvc::LogInfo, "Stop m_pIME:%d\n", m_pIME ? 1 : 0);
    if (m_state == MLS_CLOSED || !m_pMC || !m_pDvdControl) {
        return false;
    }
    // A paused graph is released before it is stopped.
    if (m_state == MLS_PAUSED) {
        m_pDvdControl->Pause(false);
    }
    // Reset-on-stop is enabled only around this stop, then restored to the off setting from
    // SetDvdOptions.
    m_pDvdControl->SetOption(kOptionResetOnStop, true);
    m_pMC->Stop();
    m_pDvdControl->SetOption(kOptionResetOnStop, false);
    m_state = MLS_LOADED;
    return true;
}

bool CDvdMpcCore::NextChapter() {
    if (!MotionStep() || !Succeeded(m_pDvdControl->PlayNextChapter(kCmdNone))) {
        return false;
    }
    m_state = MLS_PLAYING;
    return true;
}

bool CDvdMpcCore::PrevChapter() {
    if (!MotionStep() || !Succeeded(m_pDvdControl->PlayPrevChapter(kCmdNone))) {
        return false;
    }
    m_state = MLS_PLAYING;
    return true;
}

bool CDvdMpcCore::PlayTitle(uint32_t title) {
    if (!MotionStep()) {
        return false;
    }
    // Starts at chapter 1 of the title and blocks on the command; only this jump records its time
    // for JumpInFlight.
    const Result r = m_pDvdControl->PlayChapterInTitle(title, 1, kCmdBlock);
    if (Succeeded(r)) {
        NoteJumpAccepted();
        m_state = MLS_PLAYING;
        return true;
    }
    // Only the disc's refusal is reported through OnProhibited; any other error just returns
    // false.
    if (r == kOperationInhibited) {
        m_pCallback->OnProhibited();
    }
    return false;
}

bool CDvdMpcCore::PlayChapter(uint32_t chapter) {
    if (!MotionStep()) {
        return false;
    }
    const Result r = m_pDvdControl->PlayChapter(chapter, kCmdBlock);
    if (Succeeded(r)) {
        m_state = MLS_PLAYING;
        return true;
    }
    if (r == kOperationInhibited) {
        m_pCallback->OnProhibited();
    }
    return false;
}

bool CDvdMpcCore::PlayTime(uint32_t timecode, bool wait) {
    const HmsfTimecode tc = HmsfTimecode::Unpack(timecode);
    WriteLog(kvc::LogInfo, "CDvdMpcCore::PlayTime() hh:mm:ss %u:%u:%u\n", unsigned(tc.hours),
             unsigned(tc.minutes), unsigned(tc.seconds));
    // Passing wait makes the jump blocking; otherwise it flushes.
    if (MotionStep() && Succeeded(m_pDvdControl->PlayAtTime(tc, wait ? kCmdBlock : kCmdFlush))) {
        WriteLog(kvc::LogInfo, "CDvdMpcCore::PlayTime() successful\n");
        m_state = MLS_PLAYING;
        return true;
    }
    WriteLog(kvc::LogInfo, "CDvdMpcCore::PlayTime() fail\n");
    return false;
}

bool CDvdMpcCore::ShowMenu(int32_t menu) {
    if (m_state == MLS_CLOSED || !m_pDvdControl) {
        return false;
    }
    // Acts as a toggle: while a menu is shown, a second call resumes playback instead of opening
    // another menu.
    if (m_bInMenu) {
        if (!Succeeded(m_pDvdControl->Resume(kCmdFlush))) {
            return false;
        }
        m_bInMenu = 0;
        m_state = MLS_PLAYING;
        return true;
    }
    if (m_state != MLS_PLAYING && m_state != MLS_PAUSED) {
        return false;
    }
    std::shared_ptr<IDvdCmd> cmd;
    if (!Succeeded(m_pDvdControl->ShowMenu(static_cast<DvdMenuId>(menu), kCmdFlush, &cmd))) {
        return false;
    }
    if (cmd) {
        // Waits for the menu command to finish before the core records that it is in a menu.
        cmd->WaitForEnd();
    }
    m_bInMenu = 1;
    m_state = MLS_PLAYING;
    return true;
}

// ------------------------------------------------------------------ streams ---

void CDvdMpcCore::EnableSubpicture(bool on) {
    if (!m_pDvdControl) {
        return;
    }
    m_pDvdControl->SetSubpictureState(on, kCmdNone);
    RefreshSubpictureFields();
}

void CDvdMpcCore::RefreshAudioFields() {
    uint32_t available = 0, current = 0;
    // On failure the stored counts and current stream keep their old values.
    if (m_pDvdInfo && Succeeded(m_pDvdInfo->GetCurrentAudio(available, current))) {
        m_ulNumAudio = available;
        m_ulCurAudio = current;
    }
}

void CDvdMpcCore::RefreshSubpictureFields() {
    uint32_t available = 0, current = 0;
    bool disabled = false;
    if (m_pDvdInfo && Succeeded(m_pDvdInfo->GetCurrentSubpicture(available, current, disabled))) {
        m_ulNumSubpicture = available;
        m_ulCurSubpicture = current;
        m_bSubpictureDisabled = disabled ? 1 : 0;
    }
}

void CDvdMpcCore::SetVolume(int v) {
    // The volume is clamped to 0..100 and mapped linearly. For example, 100 gives 0, 50 gives
    // -5000 and 0 gives -10000.
    if (v < 0) {
        v = 0;
    } else if (v > 100) {
        v = 100;
    }
    if (m_pBA) {
        m_pBA->PutVolume((v - 100) * 100);
    }
    WriteLog(kvc::LogInfo, "set audio volume :%d\n", v);
}

bool CDvdMpcCore::ReadStreamLanguage(bool audio, uint32_t stream, QString& text) {
    // The three-byte buffer and strnlen bound the code's length even when the language field is
    // not terminated.
    char code[3] = {0, 0, 0};
    bool read = false;
    if (m_pDvdInfo) {
        if (audio) {
            AudioAttributes attributes;
            read = Succeeded(m_pDvdInfo->GetAudioAttributes(stream, attributes));
            std::copy(std::begin(attributes.language), std::end(attributes.language), code);
        } else {
            SubpictureAttributes attributes;
            read = Succeeded(m_pDvdInfo->GetSubpictureAttributes(stream, attributes));
            std::copy(std::begin(attributes.language), std::end(attributes.language), code);
        }
    }
    // A failed read yields " " and false. A readable but empty code yields empty text and true,
    // and so does a code that QLocale does not know.
    if (!read) {
        text = QStringLiteral(" ");
        return false;
    }
    text.clear();
    const QString iso = QString::fromLatin1(code, static_cast<int>(strnlen(code, sizeof code))).toLower();
    if (iso.isEmpty()) {
        return true;
    }
    const QLocale::Language language = QLocale::codeToLanguage(iso);
    if (language != QLocale::AnyLanguage && language != QLocale::C) {
        // The language name is capped at 100 characters.
        text = QLocale::languageToString(language).left(100);
    }
    return true;
}

bool CDvdMpcCore::GetAudioLanguage(uint32_t stream, QString& text) {
    return ReadStreamLanguage(true, stream, text);
}

bool CDvdMpcCore::GetSubpictureLanguage(uint32_t stream, QString& text) {
    return ReadStreamLanguage(false, stream, text);
}

// ------------------------------------------------------------------ host window input ---

bool CDvdMpcCore::MapToPicture(int32_t x, int32_t y, Point& where) const {
    if (!m_pBV) {
        return false;
    }
    Rect dest;
    int32_t vw = 0, vh = 0;
    if (!Succeeded(m_pBV->GetDestinationPosition(dest)) || dest.width <= 0 || dest.height <= 0) {
        return false;
    }
    if (!Succeeded(m_pBV->GetVideoSize(vw, vh)) || vw <= 0 || vh <= 0) {
        // When the renderer cannot report a size, the title's source size is used instead.
        vw = static_cast<int32_t>(m_ulSourceWidth.load());
        vh = static_cast<int32_t>(m_ulSourceHeight.load());
    }
    if (vw <= 0 || vh <= 0 || x < dest.left || y < dest.top || x >= dest.left + dest.width ||
        y >= dest.top + dest.height) {
        return false;
    }
    where.x = static_cast<int32_t>(int64_t(x - dest.left) * vw / dest.width);
    where.y = static_cast<int32_t>(int64_t(y - dest.top) * vh / dest.height);
    return true;
}

void CDvdMpcCore::OnHostResize(int32_t width, int32_t height) {
    if (m_pVW) {
        // Only the window is resized here; the picture's destination rectangle is recomputed only
        // by FitVideoWindow.
        m_pVW->SetWindowPosition(0, 0, width, height);
    }
}

void CDvdMpcCore::OnHostClose() {
    m_pCallback->OnVideoWindowClose();
}

void CDvdMpcCore::OnHostKeyReleased(int key) {
    if (!m_pDvdControl) {
        return;
    }
    // Enter and Return activate the selected menu button and the arrow keys move the selection;
    // other keys are ignored.
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_pDvdControl->ActivateButton();
        break;
    case Qt::Key_Left:
        m_pDvdControl->SelectRelativeButton(kButtonLeft);
        break;
    case Qt::Key_Up:
        m_pDvdControl->SelectRelativeButton(kButtonUpper);
        break;
    case Qt::Key_Right:
        m_pDvdControl->SelectRelativeButton(kButtonRight);
        break;
    case Qt::Key_Down:
        m_pDvdControl->SelectRelativeButton(kButtonLower);
        break;
    default:
        break;
    }
}

void CDvdMpcCore::OnHostMouseMove(int32_t x, int32_t y) {
    Point where;
    if (m_pDvdControl && MapToPicture(x, y, where)) {
        m_pDvdControl->SelectAtPosition(where);
    }
}

void CDvdMpcCore::OnHostLeftButtonUp(int32_t x, int32_t y) {
    Point where;
    if (m_pDvdControl && MapToPicture(x, y, where)) {
        m_pDvdControl->ActivateAtPosition(where);
    }
}

void CDvdMpcCore::OnHostRightButtonDown() {
    m_pCallback->OnContextMenu();
}

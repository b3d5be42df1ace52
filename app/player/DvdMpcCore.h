#pragma once
// The player core: one opened disc. It opens the disc through the playback library, keeps the
// graph's interfaces, installs the virtual clock, drives the navigator, mirrors the navigator's
// state in plain fields that the screens read (the conversion engine reads them through the
// core's PlayerLink), and turns the graph's events into IDvdMpcCallback calls. At most one core
// is live; g_pDvdCore points to it.
#include "DvdMpcCallback.h"
#include "GraphInterfaces.h"
#include "MessageBus.h"
#include "PlaybackLibrary.h"
#include "PlayerLink.h"
#include "SharedFlags.h"
#include "VideoHost.h"
#include "VirtualClock.h"

#include <QImage>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

enum MediaLoadState : int32_t { MLS_CLOSED = 0, MLS_LOADED = 2, MLS_PLAYING = 4, MLS_PAUSED = 6 };

// Window style bits the core sets on the library's video window (opaque to the library).
constexpr int64_t kVideoStyleChild = 0x40000000;
constexpr int64_t kVideoStyleCaption = 0x00C00000;
constexpr int64_t kVideoStyleSizingFrame = 0x00040000;

// The moves of the crop frame's four lines, named by their button tooltips.
enum class CropEdit {
    UpTop,      // "Up top crop line"
    DownTop,    // "Down top crop line"
    UpBottom,   // "Up bottom crop line"
    DownBottom, // "Down bottom crop line"
    LeftLeft,   // "Left left crop line"
    RightLeft,  // "Right left crop line"
    LeftRight,  // "Left right crop line"
    RightRight, // "Right right crop line"
    Reset,
};
constexpr int32_t CROP_STEP = 4;

// Applies one edit to drawn within an overlay of width x height; false (drawn unchanged) when
// the edit is refused.
bool ApplyCropEdit(CropRect& drawn, const CropRect& full, CropEdit edit);

// The destination rectangle of a picture of display aspect aspectX:aspectY fitted into a host
// of width x height: full width with equal bands above and below, or full height with equal
// bands left and right.
kvc::playback::Rect FitPicture(uint32_t aspectX, uint32_t aspectY, int32_t width, int32_t height);

// The trimmed-aspect report (CropAspect): the ratio of its sides is the display aspect of the
// crop.
kvc::AspectPair ComputeTrimmedAspect(int32_t overlayWidth, int32_t overlayHeight, uint32_t aspectX,
                                     uint32_t aspectY, const CropRect& crop);

class CDvdMpcCore : public IDvdMpcCallback {
public:
    // callback: receives the events (the core itself when null); host: where the video is shown
    // (null: nowhere, and the disc cannot be attached); owner: the screen, which receives the
    // core's messages.
    CDvdMpcCore(IDvdMpcCallback* callback, kvc::player::VideoHost* host, QObject* owner);
    ~CDvdMpcCore() override;
    CDvdMpcCore(const CDvdMpcCore&) = delete;
    CDvdMpcCore& operator=(const CDvdMpcCore&) = delete;

    // The callback's events; the core's own handlers do nothing.
    void OnTimeChanged() override {}
    void OnProhibited() override {}
    void OnVideoWindowClose() override {}
    void OnContextMenu() override {}
    void OnDomainChange(uint32_t) override {}
    void OnTitleChange(uint32_t) override {}
    void OnChapterStart(uint32_t) override {}
    void OnSubpictureChange() override {}
    void OnAudioChange() override {}
    void OnAngleChange() override {}
    void OnAnglesAvailable() override {}
    void OnValidUopsChange() override {}
    void OnDvdError() override {}
    void OnDvdWarning() override {}
    void OnRateChange(int32_t) override {}
    void OnButtonChange() override {}

    // Opening and closing.
    bool OpenMedia();
    void CloseMedia();
    bool AttachVideoWindow();
    bool SetDvdOptions();
    void FitVideoWindow();
    // KVPlayMedia / KVStopMedia of the library this core loaded; 0 when it is not loaded.
    int PlayMedia(kvc::playback::VideoFrameCallback video, kvc::playback::AudioBlockCallback audio,
                  void* workBuffers);
    void StopMedia();

    // Motion.
    kvc::playback::Result Play();
    bool Pause();
    bool Stop();
    bool NextChapter();
    bool PrevChapter();
    bool ShowMenu(int32_t menu);
    bool PlayTitle(uint32_t title);
    bool PlayChapter(uint32_t chapter);
    bool PlayTime(uint32_t timecode, bool wait);

    // Title facts and streams.
    void RefreshTitleInfo(int64_t title);
    void EnableSubpicture(bool on);
    void SetVolume(int v);
    bool GetAudioLanguage(uint32_t stream, QString& text);
    bool GetSubpictureLanguage(uint32_t stream, QString& text);
    // Re-read the current audio (count, current) or subtitle (count, current, disabled) fields
    // after a screen selected a stream on m_pDvdControl.
    void RefreshAudioFields();
    void RefreshSubpictureFields();

    // The graph's events (GraphNotify on the host).
    void HandleGraphEvents();

    // The host is going away: no more notifications may be posted to it.
    void DetachHost();

    // Host window input, as a host widget forwards it. Positions are host coordinates.
    void OnHostResize(int32_t width, int32_t height);
    void OnHostClose();
    void OnHostKeyReleased(int key);
    void OnHostMouseMove(int32_t x, int32_t y);
    void OnHostLeftButtonUp(int32_t x, int32_t y);
    void OnHostRightButtonDown();

    // Crop model and overlay.
    bool BuildCropOverlay();
    bool ShowCropOverlay();
    void HideCropOverlay();
    // One edit of the drawn frame, then ShowCropOverlay; false when the edit was refused.
    bool EditCrop(CropEdit edit);
    void CommitCrop() { m_rcCrop = m_rcCropDrawn; }
    // The last overlay picture drawn (veil and frame), for tests and diagnostics.
    QImage CropOverlayImage() const { return m_overlayBitmap; }

    // True for a short while after the navigator accepted a jump: events queued before the jump
    // may still report the domain playback left, and that menu's buttons are gone.
    bool JumpInFlight() const;

    // Whether record-mode rules apply (no clock counts as record mode).
    bool InRecordMode() const;

    // The live core's clock (null when no core or no clock); safe from any thread.
    static std::shared_ptr<CVirtualClock> LiveClock();
    std::shared_ptr<CVirtualClock> Clock() const;

    // The core's state. Fields read by the capture threads are atomic.
    std::atomic<uint32_t> m_ulSourceWidth{0}, m_ulSourceHeight{0};
    std::atomic<uint32_t> m_ulAspectX{0}, m_ulAspectY{0};
    uint32_t m_ulNumChapters = 0, m_ulCurChapter = 0;
    // The current title's chapter starts and length in seconds of title time, for the marks of
    // a recording; empty when the disc does not tell.
    std::vector<double> m_chapterStarts;
    double m_titleSeconds = 0;
    uint32_t m_ulNumTitles = 0;
    std::atomic<uint32_t> m_ulCurTitle{0};
    uint32_t m_ulNumAudio = 0, m_ulCurAudio = 0;
    uint32_t m_ulNumSubpicture = 0, m_ulCurSubpicture = 0, m_bSubpictureDisabled = 0;
    std::atomic<uint32_t> m_ulCurDomain{0};
    std::atomic<uint32_t> m_tcCurTime{0};
    uint32_t m_tcTitleLength = 0;
    IDvdMpcCallback* m_pCallback = nullptr;
    uint8_t m_bInMenu = 0, m_bShowPending = 1, m_bStillOn = 0;
    // The host while its notice target lives (null otherwise); see Host().
    QPointer<QObject> m_hVideoWnd;
    kvc::player::VideoHost* m_pHost = nullptr;
    QString m_szPath; // at most 259 characters
    // Why the last OpenMedia failed, in words for the user, when the library says (an encrypted
    // disc); empty otherwise.
    QString m_szOpenFailure;
    std::atomic<int32_t> m_state{MLS_CLOSED};
    uint8_t m_bWindowAttached = 0;
    QPointer<QObject> m_pOwner;
    std::recursive_mutex m_lock; // held around event handling and Stop

    std::shared_ptr<kvc::playback::IMediaControl> m_pMC;
    std::shared_ptr<kvc::playback::IMediaEvents> m_pIME;
    std::shared_ptr<kvc::playback::IVideoWindow> m_pVW;
    std::shared_ptr<kvc::playback::IDvdControl> m_pDvdControl;
    std::shared_ptr<kvc::playback::IDvdInfo> m_pDvdInfo;
    std::shared_ptr<kvc::playback::IGraphStats> m_pExtra;
    std::shared_ptr<kvc::playback::IMediaFilter> m_pMF;
    std::shared_ptr<kvc::playback::IBasicVideo> m_pBV;
    std::shared_ptr<kvc::playback::IBasicAudio> m_pBA;
    std::shared_ptr<kvc::playback::IMixerBitmap> m_pMixerBitmap;

    // Crop model (source pixels of the current title).
    int32_t m_overlayWidth = 0, m_overlayHeight = 0;
    CropRect m_rcCropDrawn, m_rcCropFull, m_rcCrop;

    // The path opened when m_szPath is empty.
    static QString DefaultPath();

    // What the conversion engine sees of this core.
    kvc::engine::PlayerLink& Link();

private:
    kvc::player::VideoHost* Host() const { return m_hVideoWnd ? m_pHost : nullptr; }
    bool MotionStep();
    void NoteJumpAccepted();
    void HandleOneEvent(const kvc::playback::NavEvent& event);
    bool ReadStreamLanguage(bool audio, uint32_t stream, QString& text);
    void DrawCropOverlay();
    void FreeCropOverlay();
    void CropOverlayFailed(const char* logText, bool initStep);
    bool MapToPicture(int32_t x, int32_t y, kvc::playback::Point& where) const;

    kvc::player::PlaybackEntryPoints m_library;
    // The graph holds the clock; the core keeps a reference too so the engine's threads never
    // reach a clock the graph already dropped. m_clockMutex guards the pointer.
    mutable std::mutex m_clockMutex;
    std::shared_ptr<CVirtualClock> m_pClock;
    std::unique_ptr<class CorePlayerLink> m_link;

    // Overlay objects: the drawing bitmap and the pixel buffer handed to the mixer.
    QImage m_overlayBitmap;
    std::vector<uint32_t> m_overlayPixels;
    int64_t m_jumpAcceptedMs = 0; // screen thread; 0 when no jump is in flight
};

#pragma once
// The events a screen showing video receives from its player core. All of them are called on
// the thread of the screen that created the core.
#include <cstdint>

class IDvdMpcCallback {
public:
    virtual ~IDvdMpcCallback() = default;

    // The navigator reported a new current time; m_tcCurTime is already updated.
    virtual void OnTimeChanged() = 0;
    // PlayTitle or PlayChapter failed because the disc forbids the operation.
    virtual void OnProhibited() = 0;
    // The host window received a close request.
    virtual void OnVideoWindowClose() = 0;
    // Right mouse button pressed on the video.
    virtual void OnContextMenu() = 0;
    // The domain changed (not in record mode).
    virtual void OnDomainChange(uint32_t domain) = 0;
    // The title changed, or the title domain was entered outside record mode; the title's
    // facts are already refreshed.
    virtual void OnTitleChange(uint32_t title) = 0;
    // A chapter started; m_ulCurChapter is updated.
    virtual void OnChapterStart(uint32_t chapter) = 0;
    // The subtitle stream changed; m_ulCurSubpicture is updated.
    virtual void OnSubpictureChange() = 0;
    // The audio stream changed; m_ulCurAudio is updated.
    virtual void OnAudioChange() = 0;
    // The angle changed.
    virtual void OnAngleChange() = 0;
    // Angle availability changed.
    virtual void OnAnglesAvailable() = 0;
    // The set of permitted user operations changed.
    virtual void OnValidUopsChange() = 0;
    // A disc error was reported (and, for known codes, the graph stopped).
    virtual void OnDvdError() = 0;
    // A disc warning was reported.
    virtual void OnDvdWarning() = 0;
    // The playback rate changed.
    virtual void OnRateChange(int32_t rate) = 0;
    // The menu button selection changed.
    virtual void OnButtonChange() = 0;
};

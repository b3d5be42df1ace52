#pragma once
// The events a screen showing video receives from its player core. All slots are called on
// the thread of the screen that created the core.
#include <array>
#include <cstdint>

class IDvdMpcCallback {
public:
    virtual ~IDvdMpcCallback() = default;

    // 0: the navigator reported a new current time; m_tcCurTime is already updated.
    virtual void OnTimeChanged() = 0;
    // 1: PlayTitle or PlayChapter failed because the disc forbids the operation.
    virtual void OnProhibited() = 0;
    // 2: the host window received a close request.
    virtual void OnVideoWindowClose() = 0;
    // 3: never called; every implementation returns four zeros.
    virtual std::array<int32_t, 4> GetReserved() = 0;
    // 4: right mouse button pressed on the video.
    virtual void OnContextMenu() = 0;
    // 5: the domain changed (not in record mode).
    virtual void OnDomainChange(uint32_t domain) = 0;
    // 6: the title changed, or the title domain was entered outside record mode; the title's
    // facts are already refreshed.
    virtual void OnTitleChange(uint32_t title) = 0;
    // 7: a chapter started; m_ulCurChapter is updated.
    virtual void OnChapterStart(uint32_t chapter) = 0;
    // 8: the subtitle stream changed; m_ulCurSubpicture is updated.
    virtual void OnSubpictureChange() = 0;
    // 9: the audio stream changed; m_ulCurAudio is updated.
    virtual void OnAudioChange() = 0;
    // 10: the angle changed.
    virtual void OnAngleChange() = 0;
    // 11: angle availability changed.
    virtual void OnAnglesAvailable() = 0;
    // 12: the set of permitted user operations changed.
    virtual void OnValidUopsChange() = 0;
    // 13: a disc error was reported (and, for known codes, the graph stopped).
    virtual void OnDvdError() = 0;
    // 14: a disc warning was reported.
    virtual void OnDvdWarning() = 0;
    // 15: the playback rate changed.
    virtual void OnRateChange(int32_t rate) = 0;
    // 16: the menu button selection changed.
    virtual void OnButtonChange() = 0;
};

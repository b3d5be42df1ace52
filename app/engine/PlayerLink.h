#pragma once
// The meeting point of the conversion engine and the player. The engine owns these interfaces
// and the player module implements them, linking the engine; the engine never includes a
// player header. PlayerLink is the live core as the run reads it (installed by the core while
// it lives); DiscPlayer is one opened disc as the batch driver plays and closes it; PlayerPort,
// which a front end hands the batch driver, makes DiscPlayers and runs the title search. Fakes
// stand in for the player in the engine's tests.
#include "CaptureCallbacks.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QObject;

// A rectangle as the crop model keeps it: x, y, width, height in source pixels.
struct CropRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool IsEmpty() const { return x == 0 && y == 0 && width == 0 && height == 0; }
    bool operator==(const CropRect&) const = default;
};

namespace kvc::engine {

enum VirtualClockMode : int32_t { VCM_NORMAL = 0, VCM_FAST = 1, VCM_RECORD = 2 };

class PlayerLink {
public:
    virtual ~PlayerLink() = default;

    // Plain reads of the core's fields; called from any thread without a lock.
    virtual uint32_t CurrentTitle() const = 0;  // m_ulCurTitle
    virtual uint32_t CurrentDomain() const = 0; // m_ulCurDomain
    virtual uint32_t SourceWidth() const = 0;   // m_ulSourceWidth
    virtual uint32_t SourceHeight() const = 0;  // m_ulSourceHeight
    virtual uint32_t AspectX() const = 0;       // m_ulAspectX
    virtual uint32_t AspectY() const = 0;       // m_ulAspectY
    // A fast forward or a title search runs.
    virtual bool FastForwarding() const = 0;
    // Inside a capture callback: the jump generation of the frame or block it delivers, which
    // rises with every flushing jump.
    virtual uint64_t DeliveryGeneration() const = 0;
    // Inside the video capture callback: the title time of the frame it delivers (100-ns units);
    // -1 when the player does not know it.
    virtual int64_t DeliveryTitleTime() const { return -1; }
    // Inside the video capture callback: the title the frame was read in (0 outside the title
    // domain); -1 when the player does not know it.
    virtual int32_t DeliveryTitle() const { return -1; }

    // The clock's operations; each is thread-safe on the clock's side.
    virtual int32_t GetClockMode() const = 0;
    virtual void SetClockMode(int32_t mode) = 0;
    virtual void SyncToFrame(int64_t base, int64_t stamp) = 0;
    // The capture side starts (true) or stops (false) waiting for pictures or sound; one call
    // of each per wait. While it waits, the recording clock lets the player hand over at once.
    virtual void CaptureWaits(bool waiting) = 0;

    // On the thread of the screen that owns the core. A link that plays for the capture side
    // alone (the engine's fakes) keeps these answers: no time, no crop, never paused, no owner.
    virtual uint32_t CurrentTime() const { return 0; } // m_tcCurTime, a packed time code
    virtual uint32_t TitleLength() const { return 0; } // m_tcTitleLength, a packed time code
    virtual CropRect Crop() const { return {}; }       // the committed crop, m_rcCrop
    // The current title's chapter starts and length in seconds of title time; false when unknown.
    virtual bool ChapterTimes(std::vector<double>& starts, double& lengthSeconds) const {
        (void)starts;
        (void)lengthSeconds;
        return false;
    }
    virtual bool Paused() const { return false; }
    virtual void Play() {}
    // The screen that receives the core's messages (null when it is gone).
    virtual QObject* Owner() const { return nullptr; }
};

// Installs the live core's link, or nullptr when the core goes away. The core must stop frame
// delivery and the conversion thread before it uninstalls and destroys itself.
void SetPlayerLink(PlayerLink* link);
// The live core's link, or nullptr when no core exists.
PlayerLink* CurrentPlayerLink();

// Every change the capture side waits for (a frame or block queued, a stop, the player moving
// on) wakes its waits at once; this bound only limits how late a change nobody signals is seen.
constexpr int kCaptureLookAgainMs = 100;

// WaitForChange(seen, ms) while the current player is told that the capture side waits, so its
// recording clock hands over what the capture side waits for. The player may go away meanwhile:
// the end of the wait is told only to the player it began with.
void WaitForChangeAsCapture(uint64_t seen, int ms);

// The events of a DiscPlayer its driver hears, on the driver's thread.
class DiscPlayerEvents {
public:
    virtual ~DiscPlayerEvents() = default;
    // The core's current time changed (PlayerLink::CurrentTime).
    virtual void OnTimeChanged() = 0;
    virtual void OnDomainChange(uint32_t domain) = 0;
    virtual void OnTitleChange(uint32_t title) = 0;
};

// One disc opened for the batch driver. While it exists it is the live core.
class DiscPlayer {
public:
    virtual ~DiscPlayer() = default;

    virtual PlayerLink& Link() = 0;

    // Opens the disc at path and attaches the video host; false when it is no playable source.
    virtual bool Open(const QString& path) = 0;
    // Why the last Open failed, in words for the user, when the player knows (an encrypted disc);
    // empty otherwise.
    virtual QString OpenFailure() const = 0;
    // Handles the graph's queued events now.
    virtual void HandleGraphEvents() = 0;
    // Starts frame delivery into the capture callbacks.
    virtual void StartDelivery(kvc::playback::VideoFrameCallback video,
                               kvc::playback::AudioBlockCallback audio) = 0;
    virtual void StopDelivery() = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    // Pauses a playing disc, plays a paused one.
    void TogglePause() {
        if (Link().Paused())
            Play();
        else
            Pause();
    }
    virtual void Stop() = 0;
    // Jumps to a packed time code in the current title; wait: the jump blocks queued commands.
    virtual bool PlayTime(uint32_t timecode, bool wait) = 0;
    // Opened, but neither playing nor paused.
    virtual bool Idle() const = 0;
    virtual void SetVolume(int volume) = 0;
    // Selects the audio stream (negative: leave it) and the subtitle stream (negative: none).
    virtual void SelectStreams(int audioStream, int subtitleStream) = 0;
    virtual void SetCrop(const CropRect& crop) = 0;
    // Fits the picture into the video host after a domain or title change.
    virtual void FitVideo() = 0;
    // How many pictures the player has shown since it opened the disc (0 before that).
    virtual uint64_t PicturesShown() const = 0;
};

// What a front end hands the batch driver: the players of its discs and the title search.
class PlayerPort {
public:
    virtual ~PlayerPort() = default;
    // Makes the player of one disc; owner receives the core's messages.
    virtual std::unique_ptr<DiscPlayer> MakePlayer(DiscPlayerEvents& events, QObject* owner) = 0;
    // Brings the live player to the title domain of title (1-based), telling the screen
    // ShowLoading at the start and CloseLoading at the end; calls onSuccess or onFailure before
    // that end. Without a live player it fails at once.
    virtual void SearchTitle(int title, QObject* screen, std::function<void()> onSuccess,
                             std::function<void()> onFailure) = 0;
    // Whether the last search pressed a disc menu's button: the disc would not play the title
    // at once and may still move on when it gets there.
    virtual bool LastSearchPressedMenuButton() const = 0;
};

} // namespace kvc::engine

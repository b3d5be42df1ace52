#pragma once
// The player core behind the engine's PlayerPort: CorePlayerPort makes CoreDiscPlayers and runs
// the title search on the live core. A CoreDiscPlayer owns its core and, unless the front end
// hands it one, a null video host; it is the live core while it exists, signals the search's
// event on title and domain changes, and passes the core's events on to the driver.
#include "DvdMpcCore.h"
#include "PlayerLink.h"
#include "VideoHost.h"

#include <memory>

namespace kvc {
class NamedEvent;
}

namespace kvc::player {

class CoreDiscPlayer : public kvc::engine::DiscPlayer {
public:
    // host: where the video is shown (null: a NullVideoHost of the player's own); searchEvent:
    // signalled on title and domain changes while the clock is fast.
    CoreDiscPlayer(kvc::engine::DiscPlayerEvents& events, QObject* owner, VideoHost* host,
                   std::shared_ptr<kvc::NamedEvent> searchEvent);
    ~CoreDiscPlayer() override;

    // kvc::engine::DiscPlayer
    kvc::engine::PlayerLink& Link() override { return m_core->Link(); }
    bool Open(const QString& path) override;
    QString OpenFailure() const override { return m_core->m_szOpenFailure; }
    void HandleGraphEvents() override { m_core->HandleGraphEvents(); }
    void StartDelivery(kvc::playback::VideoFrameCallback video,
                       kvc::playback::AudioBlockCallback audio) override;
    void StopDelivery() override { m_core->StopMedia(); }
    void Play() override { m_core->Play(); }
    void Pause() override { m_core->Pause(); }
    void Stop() override { m_core->Stop(); }
    bool PlayTime(uint32_t timecode, bool wait) override { return m_core->PlayTime(timecode, wait); }
    bool Idle() const override { return m_core->m_state == MLS_LOADED; }
    void SetVolume(int volume) override { m_core->SetVolume(volume); }
    void SelectStreams(int audioStream, int subtitleStream) override;
    void SetCrop(const CropRect& crop) override { m_core->m_rcCrop = crop; }
    void FitVideo() override { m_core->FitVideoWindow(); }
    uint64_t PicturesShown() const override;

private:
    std::unique_ptr<NullVideoHost> m_ownHost; // destroyed after the core
    // Its own callback, passing on what the driver hears.
    std::unique_ptr<CDvdMpcCore> m_core;
};

class CorePlayerPort : public kvc::engine::PlayerPort {
public:
    // host: where the players show their video (null: nowhere); it outlives the port.
    explicit CorePlayerPort(VideoHost* host = nullptr);

    std::unique_ptr<kvc::engine::DiscPlayer> MakePlayer(kvc::engine::DiscPlayerEvents& events,
                                                        QObject* owner) override;
    void SearchTitle(int title, QObject* screen, std::function<void()> onSuccess,
                     std::function<void()> onFailure) override;
    bool LastSearchPressedMenuButton() const override { return m_lastSearchPressedButton; }

private:
    VideoHost* m_host;
    std::shared_ptr<kvc::NamedEvent> m_searchEvent;
    bool m_lastSearchPressedButton = false;
};

} // namespace kvc::player

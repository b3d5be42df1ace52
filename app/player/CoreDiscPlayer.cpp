/*
 * Adapts the core DVD player class to the engine's DiscPlayer interface. ForwardingCore passes
 * time, domain and title notifications on to the engine's event sink, and on domain and title
 * changes it first hands the shared "DVD SafeSearch" event to SignalSearchEvent. CorePlayerPort
 * owns that event: it gives the event to every player it makes and to SearchTitle, so a search can
 * follow the title changes the player reports.
 */
#include "CoreDiscPlayer.h"

#include "NamedEvent.h"
#include "SafeSearch.h"

namespace kvc::player {

namespace {

class ForwardingCore : public CDvdMpcCore {
public:
    ForwardingCore(kvc::engine::DiscPlayerEvents& events, QObject* owner, VideoHost* host,
                   std::shared_ptr<kvc::NamedEvent> searchEvent)
        : CDvdMpcCore(nullptr, host, owner), m_events(events), m_searchEvent(std::move(searchEvent)) {}

    void OnTimeChanged() override { m_events.OnTimeChanged(); }
    void OnDomainChange(uint32_t domain) override {
        SignalSearchEvent(m_searchEvent.get());
        m_events.OnDomainChange(domain);
    }
    void OnTitleChange(uint32_t title) override {
        SignalSearchEvent(m_searchEvent.get());
        m_events.OnTitleChange(title);
    }

private:
    kvc::engine::DiscPlayerEvents& m_events;
    std::shared_ptr<kvc::NamedEvent> m_searchEvent;
};

} // namespace

// A null host is replaced by an owned NullVideoHost, so the core always receives a host. The
// newest player is also published as g_pDvdCore.
CoreDiscPlayer::CoreDiscPlayer(kvc::engine::DiscPlayerEvents& events, QObject* owner, VideoHost* host,
                               std::shared_ptr<kvc::NamedEvent> searchEvent)
    : m_ownHost(host ? nullptr : std::make_unique<NullVideoHost>()),
      m_core(std::make_unique<ForwardingCore>(events, owner, host ? host : m_ownHost.get(),
                                              std::move(searchEvent))) {
    g_pDvdCore = m_core.get();
}

// The core clears g_pDvdCore itself, and goes before the host it may be using.
CoreDiscPlayer::~CoreDiscPlayer() = default;

// The path is cut to 259 characters. A failed open is closed again at once, and window attachment
// and DVD options run only after a successful open.
bool CoreDiscPlayer::Open(const QString& path) {
    m_core->m_szPath = path.left(259);
    bool opened = m_core->OpenMedia();
    if (!opened)
        m_core->CloseMedia();
    return opened && m_core->AttachVideoWindow() && m_core->SetDvdOptions();
}

void CoreDiscPlayer::StartDelivery(kvc::playback::VideoFrameCallback video,
                                   kvc::playback::AudioBlockCallback audio) {
    m_core->PlayMedia(std::move(video), std::move(audio), nullptr);
}

uint64_t CoreDiscPlayer::PicturesShown() const {
    // The shared pointer is copied so the statistics object stays alive for the call. Missing
    // statistics or a failed query read as 0.
    const std::shared_ptr<kvc::playback::IGraphStats> stats = m_core->m_pExtra;
    kvc::playback::GraphStats counters;
    if (!stats || !kvc::playback::Succeeded(stats->GetStats(counters)))
        return 0;
    return counters.videoFramesPresented;
}

void CoreDiscPlayer::SelectStreams(int audioStream, int subtitleStream) {
    const std::shared_ptr<kvc::playback::IDvdControl> control = m_core->m_pDvdControl;
    if (!control)
        return;
    // A negative audio stream keeps the current audio. A negative subtitle stream turns
    // subpictures off instead of selecting one. The fields are refreshed in both cases.
    if (audioStream >= 0)
        control->SelectAudioStream(static_cast<uint32_t>(audioStream), kvc::playback::kCmdNone);
    m_core->RefreshAudioFields();
    if (subtitleStream >= 0) {
        control->SelectSubpictureStream(static_cast<uint32_t>(subtitleStream), kvc::playback::kCmdNone);
        control->SetSubpictureState(true, kvc::playback::kCmdNone);
    } else {
        control->SetSubpictureState(false, kvc::playback::kCmdNone);
    }
    m_core->RefreshSubpictureFields();
}

// CreateNamedEvent returns the existing event when this name is already held, so ports share one
// search event.
CorePlayerPort::CorePlayerPort(VideoHost* host)
    : m_host(host), m_searchEvent(kvc::CreateNamedEvent(QStringLiteral("DVD SafeSearch"))) {}

std::unique_ptr<kvc::engine::DiscPlayer> CorePlayerPort::MakePlayer(kvc::engine::DiscPlayerEvents& events,
                                                                    QObject* owner) {
    return std::make_unique<CoreDiscPlayer>(events, owner, m_host, m_searchEvent);
}

void CorePlayerPort::SearchTitle(int title, QObject* screen, std::function<void()> onSuccess,
                                 std::function<void()> onFailure) {
    SafeSearchOptions options;
    options.target = title;
    options.screen = screen;
    options.searchEvent = m_searchEvent.get();
    options.titleListStyle = true;
    options.onSuccess = std::move(onSuccess);
    options.onFailure = std::move(onFailure);
    // The flag is cleared before its address goes to SafeSearch, so it reports only this search.
    m_lastSearchPressedButton = false;
    options.pressedMenuButton = &m_lastSearchPressedButton;
    SafeSearch(options);
}

} // namespace kvc::player

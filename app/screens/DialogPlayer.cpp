/*
 * Runs one disc player for a dialog's video frame: the port, made for the host widget, creates the
 * player. Start opens the source with a fast clock and plays it until the navigator leaves domain
 * 0, then defers RunSearch to the event loop. While m_searching is set, Close, PauseOrPlay, Seek
 * and the time notifications do nothing. g_bFastForwarding stays 1 from Start until RunSearch
 * ends. Messages from the bus arrive in event() and are turned into the loading notice, signals or
 * a close.
 */
#include "DialogPlayer.h"

#include "CoreDiscPlayer.h"
#include "LoadingDlg.h"
#include "MessageBus.h"
#include "Notice.h"
#include "RipSession.h"
#include "SharedFlags.h"
#include "VideoHostWidget.h"
#include "Wait.h"

#include <QTimer>

namespace kvc {

DialogPlayer::DialogPlayer(CVideoHostWidget* host, QWidget* dialog)
    : QObject(dialog), m_port(std::make_unique<kvc::player::CorePlayerPort>(host)), m_dialog(dialog) {}

DialogPlayer::~DialogPlayer() {
    // Unlike Close, the destructor stops the player even while a search is running.
    if (m_player) {
        m_player->StopDelivery();
        m_player->Stop();
        m_player.reset();
    }
}

void DialogPlayer::Start(const QString& source, int title, bool muted) {
    // Stops an earlier player before a new one is made for this source.
    Close();
    m_player = m_port->MakePlayer(*this, this);
    if (!m_player->Open(source)) {
        // The failure text is read before the player is destroyed. An empty text falls back to the
        // generic DVD-source message.
        const QString failure = m_player->OpenFailure();
        m_player.reset();
        ShowNotice(failure.isEmpty() ? QStringLiteral("The opened directory is not a valid DVD source")
                                     : failure,
                   QStringLiteral("Note"));
        emit searchEnded(false);
        return;
    }
    m_player->HandleGraphEvents();
    m_player->Link().SetClockMode(kvc::engine::VCM_FAST);
    g_bFastForwarding = 1;
    if (muted)
        m_player->SetVolume(0);
    m_player->StartDelivery({}, {});
    m_player->Play();
    // The search's jumps are lost before the navigator has run the disc's first-play program.
    kvc::engine::DiscPlayer* player = m_player.get();
    // The raw pointer lets the wait also end when m_player is reset or replaced meanwhile, not
    // only when the domain leaves 0.
    WaitUntil([this, player] { return m_player.get() != player || player->Link().CurrentDomain() != 0; },
              5000, 10);
    m_searching = true;
    // A zero-delay timer runs the search only after Start has returned to the event loop.
    QTimer::singleShot(0, this, [this, title, muted] { RunSearch(title, muted); });
}

void DialogPlayer::RunSearch(int title, bool muted) {
    bool found = false;
    // found is read only after SearchTitle returns, so only a call of the first callback made
    // before then counts. That callback restores the normal clock, plays, and gives volume 100
    // unless muted.
    m_port->SearchTitle(
        title, this,
        [this, muted, &found] {
            found = m_player != nullptr;
            if (!m_player)
                return;
            m_player->Link().SetClockMode(kvc::engine::VCM_NORMAL);
            m_player->Play();
            if (!muted)
                m_player->SetVolume(100);
        },
        [this] {
            if (m_player)
                m_player->Link().SetClockMode(kvc::engine::VCM_NORMAL);
        });
    m_searching = false;
    g_bFastForwarding = 0;
    // A player that was already closed during the search gets no notice; searchEnded(false) still
    // follows.
    if (!found && m_player) {
        m_player->StopDelivery();
        m_player->Stop();
        m_player.reset();
        ShowNotice(QStringLiteral("Failed to search to Title%1, so cannot play this title.").arg(title),
                   QStringLiteral("Note"));
    }
    emit searchEnded(found);
}

bool DialogPlayer::Paused() const {
    return m_player && m_player->Link().Paused();
}

void DialogPlayer::PauseOrPlay() {
    if (!m_player || m_searching || g_bRecording)
        return;
    if (m_player->Link().Paused())
        m_player->Play();
    else
        m_player->Pause();
}

void DialogPlayer::Seek(double seconds) {
    if (!m_player || m_searching || g_bRecording)
        return;
    // Seconds are truncated to whole seconds, so 12.9 seeks to 12.
    m_player->PlayTime(kvc::engine::TimeCode::FromSeconds(static_cast<int>(seconds)).Pack(), true);
}

double DialogPlayer::Position() const {
    return m_player ? kvc::engine::TimeCode::Unpack(m_player->Link().CurrentTime()).TotalSeconds() : 0.0;
}

double DialogPlayer::Length() const {
    return m_player ? kvc::engine::TimeCode::Unpack(m_player->Link().TitleLength()).TotalSeconds() : 0.0;
}

CDvdMpcCore* DialogPlayer::Core() const {
    // The global core is returned only while this object holds a player.
    return m_player ? g_pDvdCore : nullptr;
}

void DialogPlayer::Close() {
    if (!m_player || m_searching)
        return;
    m_player->StopDelivery();
    m_player->Stop();
    m_player.reset();
}

void DialogPlayer::OnTimeChanged() {
    if (m_player && !m_searching)
        emit timeChanged(Position());
}

void DialogPlayer::OnDomainChange(uint32_t) {
    if (m_player)
        m_player->FitVideo();
}

void DialogPlayer::OnTitleChange(uint32_t) {
    if (m_player)
        m_player->FitVideo();
}

bool DialogPlayer::event(QEvent* e) {
    // Other events go to QObject. Every application message is consumed, even one with no case
    // below.
    if (e->type() != AppMessageEvent::eventType())
        return QObject::event(e);
    const auto* m = static_cast<AppMessageEvent*>(e);
    switch (m->message) {
    case msg::ShowLoading:
        if (m_dialog)
            CLoadingDlg::Open(m_dialog);
        break;
    case msg::CloseLoading:
        CLoadingDlg::Close();
        break;
    case msg::CropAspect:
        // The aspect is sent only when the payload really holds an AspectPair; any other payload
        // is dropped.
        if (std::holds_alternative<AspectPair>(m->payload)) {
            const AspectPair pair = std::get<AspectPair>(m->payload);
            emit cropAspect(pair.width, pair.height);
        }
        break;
    case msg::DiscErrorStop:
        // Close does nothing during a search, so a disc error then leaves the player to
        // RunSearch's own ending.
        Close();
        break;
    default:
        break;
    }
    return true;
}

} // namespace kvc

/*
 * Runs a dialog's embedded disc preview. Start opens the source on a player from the port, plays
 * it fast until the navigator leaves its first domain, then a deferred RunSearch brings it to the
 * wanted title and restores normal speed and sound. The frame's pages switch between the idle icon
 * and the video as a player appears or is destroyed. While m_searching and the shared
 * g_bFastForwarding flag mark the search, Close, pause, seek and time reports do nothing. App
 * messages sent to the frame open or close the loading notice, pass on the crop aspect or stop
 * playback.
 */
#include "DialogVideoFrame.h"

#include "AppIcon.h"

#include "CoreDiscPlayer.h"
#include "LoadingDlg.h"
#include "MessageBus.h"
#include "Notice.h"
#include "RipSession.h"
#include "SharedFlags.h"
#include "VideoHostWidget.h"
#include "Wait.h"

#include <QLabel>
#include <QTimer>

using namespace kvc;

CDialogVideoFrame::CDialogVideoFrame(const QString& icon, QWidget* dialog)
    : QStackedWidget(dialog), m_video(new CVideoHostWidget(this)),
      m_port(std::make_unique<kvc::player::CorePlayerPort>(m_video)), m_dialog(dialog) {
    // Page 0 is the idle icon and page 1 the video; DestroyPlayer and a failed open return to page
    // 0 by index.
    auto* idle = new QLabel(this);
    idle->setAlignment(Qt::AlignCenter);
    idle->setPixmap(AppIcon(icon).pixmap(48, 48));
    idle->setAutoFillBackground(true);
    idle->setBackgroundRole(QPalette::Window);
    addWidget(idle);
    addWidget(m_video);
}

CDialogVideoFrame::~CDialogVideoFrame() {
    DestroyPlayer();
}

void CDialogVideoFrame::DestroyPlayer() {
    if (!m_player)
        return;
    // Delivery stops before the player does, then the player is destroyed; without a player this
    // does nothing.
    m_player->StopDelivery();
    m_player->Stop();
    m_player.reset();
    setCurrentIndex(0);
}

void CDialogVideoFrame::Start(const QString& source, int title, bool muted) {
    // An earlier player is closed first, unless its search still runs.
    Close();
    // The picture is fitted to the frame's size, so the frame shows first.
    setCurrentWidget(m_video);
    m_player = m_port->MakePlayer(*this, this);
    if (!m_player->Open(source)) {
        // The player's own failure text is shown when it has one, otherwise a fixed note; the
        // frame is back on its icon page before the notice appears.
        const QString failure = m_player->OpenFailure();
        m_player.reset();
        setCurrentIndex(0);
        ShowNotice(failure.isEmpty() ? QStringLiteral("The opened directory is not a valid DVD source")
                                     : failure,
                   QStringLiteral("Note"));
        emit searchEnded(false);
        return;
    }
    m_player->HandleGraphEvents();
    m_player->Link().SetClockMode(kvc::engine::VCM_FAST);
    // The shared fast-forward flag stays set until RunSearch ends, whether or not the title is
    // found.
    g_bFastForwarding = 1;
    if (muted)
        m_player->SetVolume(0);
    m_player->StartDelivery({}, {});
    m_player->Play();
    // The search's jumps are lost before the navigator has run the disc's first-play program.
    kvc::engine::DiscPlayer* player = m_player.get();
    // The wait ends once the domain leaves zero or m_player no longer holds this player, so a
    // player destroyed meanwhile does not hold it up; WaitUntil's limits bound it otherwise.
    WaitUntil([this, player] { return m_player.get() != player || player->Link().CurrentDomain() != 0; },
              5000, 10);
    m_searching = true;
    // The search runs from the event loop after Start returns, with m_searching already set so
    // Close and the controls hold off.
    QTimer::singleShot(0, this, [this, title, muted] { RunSearch(title, muted); });
}

void CDialogVideoFrame::RunSearch(int title, bool muted) {
    bool found = false;
    // found is captured by reference and read after SearchTitle returns, so only a found callback
    // run before that return counts. That callback restores normal speed and plays; sound returns
    // to 100 only for an unmuted start.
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
    // A player destroyed during the search gives no notice, but searchEnded(false) is still
    // emitted.
    if (!found && m_player) {
        DestroyPlayer();
        ShowNotice(QStringLiteral("Failed to search to Title%1, so cannot play this title.").arg(title),
                   QStringLiteral("Note"));
    }
    emit searchEnded(found);
}

bool CDialogVideoFrame::Paused() const {
    return m_player && m_player->Link().Paused();
}

void CDialogVideoFrame::PauseOrPlay() {
    if (m_player && !m_searching && !g_bRecording)
        m_player->TogglePause();
}

void CDialogVideoFrame::Seek(double seconds) {
    if (!m_player || m_searching || g_bRecording)
        return;
    // Seconds are truncated to whole seconds: 12.9 plays from 12.
    m_player->PlayTime(kvc::engine::TimeCode::FromSeconds(static_cast<int>(seconds)).Pack(), true);
}

double CDialogVideoFrame::Position() const {
    return m_player ? kvc::engine::TimeCode::Unpack(m_player->Link().CurrentTime()).TotalSeconds() : 0.0;
}

double CDialogVideoFrame::Length() const {
    return m_player ? kvc::engine::TimeCode::Unpack(m_player->Link().TitleLength()).TotalSeconds() : 0.0;
}

CDvdMpcCore* CDialogVideoFrame::Core() const {
    // The core is the global one, returned only while this frame has a player.
    return m_player ? g_pDvdCore : nullptr;
}

QImage CDialogVideoFrame::CurrentPicture() const {
    return m_video->CurrentPicture();
}

uint64_t CDialogVideoFrame::PresentedCount() const {
    return m_video->PresentedCount();
}

void CDialogVideoFrame::Close() {
    if (!m_searching)
        DestroyPlayer();
}

void CDialogVideoFrame::OnTimeChanged() {
    // Time reports are withheld while the search runs.
    if (m_player && !m_searching)
        emit timeChanged(Position());
}

void CDialogVideoFrame::OnDomainChange(uint32_t) {
    if (m_player)
        m_player->FitVideo();
}

void CDialogVideoFrame::OnTitleChange(uint32_t) {
    if (m_player)
        m_player->FitVideo();
}

bool CDialogVideoFrame::event(QEvent* e) {
    if (e->type() != AppMessageEvent::eventType())
        return QStackedWidget::event(e);
    const auto* m = static_cast<AppMessageEvent*>(e);
    // Every app message is consumed here, known or not; other events go to the stacked widget.
    switch (m->message) {
    case msg::ShowLoading:
        if (m_dialog)
            CLoadingDlg::Open(m_dialog);
        break;
    case msg::CloseLoading:
        CLoadingDlg::Close();
        break;
    case msg::CropAspect:
        // A CropAspect message whose payload is not an AspectPair is dropped.
        if (std::holds_alternative<AspectPair>(m->payload)) {
            const AspectPair pair = std::get<AspectPair>(m->payload);
            emit cropAspect(pair.width, pair.height);
        }
        break;
    case msg::DiscErrorStop:
        Close();
        break;
    default:
        break;
    }
    return true;
}

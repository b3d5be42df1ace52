#include "DialogDVDPlayer.h"

#include "AppIcon.h"
#include "DvdMpcCore.h"
#include "Notice.h"
#include "SharedFlags.h"
#include "SourcePath.h"
#include "VideoHostWidget.h"

#include <QAction>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

CDialogDVDPlayer::CDialogDVDPlayer(QWidget* parent)
    : CMainScreen(kvc::ScreenKind::Player, QStringLiteral("KV Cindermark"), parent) {
    AddSourceMenu();
    ToolBar()->addSeparator();
    m_playPause = ToolBar()->addAction(tr("Play"), this, [this] {
        if (!m_core)
            return;
        if (m_core->m_state == MLS_PLAYING)
            m_core->Pause();
        else
            m_core->Play();
        UpdateControls();
    });
    m_playPause->setObjectName(QStringLiteral("playPause"));
    m_playPause->setShortcut(Qt::Key_Space);
    m_playPause->setToolTip(tr("Play or pause (Space)"));
    m_stop = ToolBar()->addAction(tr("Stop"), this, &CDialogDVDPlayer::ClosePlayer);
    m_stop->setObjectName(QStringLiteral("stop"));
    m_stop->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period));
    m_stop->setToolTip(tr("Stop playing and close the disc (Ctrl+.)"));
    m_stop->setIcon(kvc::AppIcon(QStringLiteral("stop")));
    AddHelpAndAbout();

    m_video = new CVideoHostWidget(this);
    m_video->setObjectName(QStringLiteral("videoFrame"));
    m_video->setToolTip(tr("The disc's picture; click the menu buttons of the disc here"));
    m_video->setMinimumSize(320, 240);
    m_pages = new QStackedWidget(this);
    m_pages->addWidget(MakeHint(tr("Open a DVD folder or an ISO image to play it with its menus.\n"
                                   "Use Open in the tool bar, or press Ctrl+O.")));
    m_pages->addWidget(m_video);
    Body()->setContentsMargins(0, 0, 0, 0);
    Body()->addWidget(m_pages, 1);
    UpdateControls();
}

CDialogDVDPlayer::~CDialogDVDPlayer() {
    ClosePlayer();
}

bool CDialogDVDPlayer::Playing() const {
    return m_core != nullptr;
}

void CDialogDVDPlayer::OpenSource(const QString& path) {
    QString error;
    const QString source = kvc::disc::NormaliseSource(path, error);
    if (source.isEmpty()) {
        kvc::ShowNotice(error, QStringLiteral("Error"));
        return;
    }
    ClosePlayer();
    // The picture is fitted to the video frame's size, so the frame is shown first.
    m_pages->setCurrentWidget(m_video);
    auto core = std::make_unique<CDvdMpcCore>(nullptr, m_video, this);
    g_pDvdCore = core.get();
    core->m_szPath = source.left(259);
    if (!core->OpenMedia() || !core->AttachVideoWindow() || !core->SetDvdOptions()) {
        const QString failure = core->m_szOpenFailure;
        core->CloseMedia();
        UpdateControls();
        kvc::ShowNotice(failure.isEmpty() ? QStringLiteral("The opened directory is not a valid DVD source")
                                          : failure,
                        QStringLiteral("Error"), kvc::NoticeOk, kvc::NoticeCritical);
        return;
    }
    m_core = std::move(core);
    m_core->PlayMedia({}, {}, nullptr);
    m_core->Play();
    setWindowTitle(QStringLiteral("KV Cindermark - %1").arg(source));
    UpdateControls();
}

void CDialogDVDPlayer::ClosePlayer() {
    if (!m_core)
        return;
    m_core->Stop();
    m_core->CloseMedia();
    m_core.reset();
    m_video->update();
    setWindowTitle(QStringLiteral("KV Cindermark"));
    UpdateControls();
}

bool CDialogDVDPlayer::CanClose() {
    if (g_pDvdCore) {
        kvc::ShowNotice(kvc::PlayerRunningText());
        return false;
    }
    return true;
}

void CDialogDVDPlayer::UpdateControls() {
    const bool playing = m_core && m_core->m_state == MLS_PLAYING;
    m_playPause->setEnabled(m_core != nullptr);
    m_playPause->setText(playing ? tr("Pause") : tr("Play"));
    m_playPause->setIcon(kvc::AppIcon(playing ? QStringLiteral("pause") : QStringLiteral("play")));
    m_stop->setEnabled(m_core != nullptr);
    m_pages->setCurrentIndex(m_core ? 1 : 0);
}

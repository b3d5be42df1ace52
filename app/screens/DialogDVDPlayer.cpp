/*
 * Runs the disc player screen: it builds the video area, the transport row, the side column and
 * the keyboard shortcuts, then opens a source into a CDvdMpcCore held in m_core and mirrored in
 * the global g_pDvdCore. Every command checks CommandAllowed against CurrentState, and
 * UpdateControls uses the same rule to enable the buttons, so the buttons and the handlers agree.
 * The core's callbacks (OnTimeChanged, OnDomainChange, OnTitleChange, OnButtonChange) refresh the
 * labels and the slider, and they drive the optional fast forward to the main movie. A recording
 * runs as a single conversion run that ends in ConversionFinished. App messages reach
 * HandleAppMessage, and a new disc is only opened after StopPlayer has closed the old one.
 */
#include "DialogDVDPlayer.h"

#include "AppIcon.h"
#include "AppMessages.h"
#include "AppSettings.h"
#include "CaptureRepair.h"
#include "ConversionJob.h"
#include "ConversionRun.h"
#include "DialogGeneralSetting.h"
#include "DialogInputSizeSetting.h"
#include "DialogOutputSetting.h"
#include "DvdMpcCore.h"
#include "EndOfBatch.h"
#include "FrameQueues.h"
#include "LogChannel.h"
#include "MessageBus.h"
#include "Notice.h"
#include "PlayerBackground.h"
#include "PlayerScreenRules.h"
#include "ProgressDlg.h"
#include "RecordingProgress.h"
#include "RipSession.h"
#include "SharedFlags.h"
#include "SourcePath.h"
#include "TitleListRules.h"
#include "VideoHostWidget.h"
#include "VirtualClock.h"
#include "Wait.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

using kvc::player::CommandAllowed;
using kvc::player::PlayerCommand;

namespace {

// StopPlayer passes this poll step in milliseconds to WaitUntil while it waits for a stopped
// recording to clear g_pDvdCore.
constexpr int kWaitStepMs = 50;
// OnTimeChanged passes this menu number to ShowMenu during fast forward; it is the same number as
// the "Root Menu" entry in kDiscMenus below.
constexpr int kRootMenu = 3;

// The six disc menus of the pop-up menu with the numbers ShowMenu takes.
struct DiscMenuEntry {
    const char* text;
    int32_t menu;
};
// BuildDiscMenu adds one Navigation action per entry, in this order. Each action calls ShowMenu
// with the entry's number, unless a recording is running.
constexpr DiscMenuEntry kDiscMenus[] = {
    {"Title Menu", 2}, {"Root Menu", 3},  {"Subtitle Menu", 4},
    {"Audio Menu", 5}, {"Angle Menu", 6}, {"Chapter Menu", 7},
};

// Fills menu with count checkable items numbered from first, the current one ticked; with none,
// the placeholder stands there disabled.
void FillChoices(QMenu* menu, uint32_t first, uint32_t count, uint32_t current,
                 const std::function<QString(uint32_t)>& text, const std::function<void(uint32_t)>& choose,
                 const QString& placeholder) {
    // The numbers run from first up to first+count-1. For example, titles with first 1 and count 3
    // give "title 1".."title 3", and audio streams start at 0.
    for (uint32_t number = first; number < first + count; ++number) {
        QAction* item = menu->addAction(text(number));
        // The lambda copies both choose and number, so each item keeps its own number after
        // FillChoices returns. Because the menu is the context object, the connection ends when
        // the menu is deleted.
        QObject::connect(item, &QAction::triggered, menu, [choose, number] { choose(number); });
        item->setCheckable(true);
        item->setChecked(number == current);
    }
    // The loop added nothing in this case, so the disabled placeholder is the menu's only item.
    if (count == 0)
        menu->addAction(placeholder)->setEnabled(false);
}

} // namespace

CDialogDVDPlayer::CDialogDVDPlayer(QWidget* parent)
    : CMainScreen(kvc::ScreenKind::Player, QStringLiteral("KV Cindermark"), parent) {
    // UpdateControls must come last, because it dereferences every widget that BuildControls
    // creates.
    AddSourceMenu();
    AddHelpAndAbout();
    QAction* home = ToolBar()->addAction(kvc::AppIcon(QStringLiteral("home")), tr("Home"), this, [] {
        // ReadLink yields an optional value; when it is empty, the click opens nothing.
        if (const auto link = ReadLink(QStringLiteral("Home page")))
            QDesktopServices::openUrl(QUrl(*link));
    });
    home->setObjectName(QStringLiteral("home"));
    home->setToolTip(tr("Open the KV Cindermark home page in the web browser"));
    BuildControls();
    // The timer polls once a second whether the source path still exists. OpenSource starts it,
    // and DestroyCore stops it before the core is torn down.
    m_sourceWatch = new QTimer(this);
    m_sourceWatch->setInterval(1000);
    connect(m_sourceWatch, &QTimer::timeout, this, &CDialogDVDPlayer::CheckSourceStillThere);
    UpdateControls();
}

CDialogDVDPlayer::~CDialogDVDPlayer() {
    // A running recording is marked as stopped by the user before StopRun, so ConversionFinished
    // does not count it as a failed title. The run thread is joined last, after the crop dialog
    // and the core are gone.
    if (g_bRecording) {
        kvc::engine::ActiveRun().userStopped = 1;
        kvc::engine::StopRun(false);
    }
    CloseCropDialog();
    DestroyCore();
    kvc::engine::JoinRunThread();
}

// The button is created but not placed; the caller adds it to a layout. m_mute, for example, goes
// after the stretch, next to the volume slider.
QToolButton* CDialogDVDPlayer::AddTransportButton(const QString& name, const QString& icon,
                                                  const QString& tip) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setIcon(kvc::AppIcon(icon));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    return button;
}

void CDialogDVDPlayer::BuildControls() {
    // The layout is one row: a stretching left column holds the page stack and the controls, and
    // the side column holds Record and the two settings buttons.
    Body()->setContentsMargins(8, 8, 8, 8);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    Body()->addLayout(row, 1);

    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    row->addLayout(left, 1);

    m_video = new CVideoHostWidget(this);
    m_video->setObjectName(QStringLiteral("videoFrame"));
    m_video->setToolTip(tr("The disc's picture: point at a menu button and click it, or use the arrow keys "
                           "and Enter; double-click or F for full screen"));
    m_video->installEventFilter(this);
    // Page 0 is the background and page 1 is the video. UpdateControls picks the page from whether
    // m_core exists, and OpenSource switches to the video page early.
    m_pages = new QStackedWidget(this);
    m_pages->setMinimumSize(320, 180);
    m_pages->addWidget(new CPlayerBackground(this));
    m_pages->addWidget(m_video);
    // Both pages are filtered so that a double-click anywhere on the picture area toggles full
    // screen. On the background page, ToggleFullScreen refuses, because there is no core.
    m_pages->widget(0)->installEventFilter(this);
    left->addWidget(m_pages, 1);

    m_controls = new QWidget(this);
    auto* controls = new QVBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(2);
    m_position = new QSlider(Qt::Horizontal, m_controls);
    m_position->setObjectName(QStringLiteral("position"));
    m_position->setToolTip(tr("Position in the title: drag to go to another time"));
    m_position->setAccessibleName(tr("Position"));
    // The range stays 0..0 until OnTimeChanged sets it to the title's length in seconds.
    m_position->setRange(0, 0);
    // While g_bSeekDragging is set, OnTimeChanged leaves the slider alone. Releasing the slider
    // posts SeekToSlider, which HandleAppMessage routes to SeekTo.
    connect(m_position, &QSlider::sliderPressed, this, [] { g_bSeekDragging = 1; });
    connect(m_position, &QSlider::sliderReleased, this, [this] {
        g_bSeekDragging = 0;
        kvc::PostAppMessage(this, kvc::msg::SeekToSlider, m_position->value());
    });
    // Keys and clicks on the groove move it without a drag.
    connect(m_position, &QSlider::actionTriggered, this, [this](int action) {
        // Qt emits actionTriggered before the new value is applied, so the value is read in a
        // queued call. Drag moves and a held slider are left to the release handler above, so one
        // drag seeks only once.
        if (action != QAbstractSlider::SliderMove && !m_position->isSliderDown())
            QMetaObject::invokeMethod(
                this, [this] { kvc::PostAppMessage(this, kvc::msg::SeekToSlider, m_position->value()); },
                Qt::QueuedConnection);
    });
    controls->addWidget(m_position);

    auto* transport = new QHBoxLayout;
    transport->setSpacing(2);
    m_prev = AddTransportButton(QStringLiteral("previousChapter"), QStringLiteral("previous-chapter"),
                                QStringLiteral("Previous Charpter") + tr(" (Page Up)"));
    m_playPause = AddTransportButton(QStringLiteral("playPause"), QStringLiteral("play"),
                                     QStringLiteral("Play Movie") + tr(" (Space)"));
    m_stop = AddTransportButton(QStringLiteral("stop"), QStringLiteral("stop"),
                                QStringLiteral("Stop (Play/Record)") + tr(" (Ctrl+.)"));
    m_next = AddTransportButton(QStringLiteral("nextChapter"), QStringLiteral("next-chapter"),
                                QStringLiteral("Next Charpter") + tr(" (Page Down)"));
    m_discMenu = AddTransportButton(QStringLiteral("discMenu"), QStringLiteral("disc-menu"),
                                    QStringLiteral("DVD Play Control") + tr(" (Menu key)"));
    m_crop = AddTransportButton(QStringLiteral("crop"), QStringLiteral("crop"),
                                QStringLiteral("Crop video screen"));
    m_fullScreen = AddTransportButton(QStringLiteral("fullScreen"), QStringLiteral("full-screen"),
                                      tr("Full screen (F, or double-click the video; Esc leaves it)"));
    m_mute = AddTransportButton(QStringLiteral("mute"), QStringLiteral("volume"),
                                QStringLiteral("Mute") + tr(" (M)"));
    connect(m_prev, &QToolButton::clicked, this, &CDialogDVDPlayer::PreviousChapter);
    connect(m_playPause, &QToolButton::clicked, this, &CDialogDVDPlayer::PlayPause);
    connect(m_stop, &QToolButton::clicked, this, &CDialogDVDPlayer::StopPlayer);
    connect(m_next, &QToolButton::clicked, this, &CDialogDVDPlayer::NextChapter);
    connect(m_discMenu, &QToolButton::clicked, this, &CDialogDVDPlayer::ShowDiscMenu);
    connect(m_crop, &QToolButton::clicked, this, &CDialogDVDPlayer::OpenCropDialog);
    connect(m_fullScreen, &QToolButton::clicked, this, &CDialogDVDPlayer::ToggleFullScreen);
    connect(m_mute, &QToolButton::clicked, this, &CDialogDVDPlayer::ToggleMute);
    // m_mute is not in this loop; it is placed after the stretch, beside the volume slider.
    for (QToolButton* button : {m_prev, m_playPause, m_stop, m_next, m_discMenu, m_crop, m_fullScreen})
        transport->addWidget(button);
    transport->addSpacing(8);
    // DestroyCore and OnTimeChanged (in the loaded state) restore this same zero text.
    m_time = new QLabel(QStringLiteral("00:00:00 / 00:00:00"), m_controls);
    m_time->setObjectName(QStringLiteral("timeText"));
    m_time->setToolTip(tr("Time in the title and the title's length, or the title and chapter"));
    m_time->setTextInteractionFlags(Qt::TextSelectableByMouse);
    transport->addWidget(m_time);
    transport->addSpacing(8);
    m_state = new QLabel(QStringLiteral("-"), m_controls);
    m_state->setObjectName(QStringLiteral("stateWord"));
    m_state->setProperty("kvcRole", QStringLiteral("secondary"));
    m_state->setToolTip(tr("What the player does now"));
    transport->addWidget(m_state);
    transport->addStretch(1);
    transport->addWidget(m_mute);
    m_volume = new QSlider(Qt::Horizontal, m_controls);
    m_volume->setObjectName(QStringLiteral("volume"));
    m_volume->setToolTip(tr("Volume"));
    m_volume->setAccessibleName(tr("Volume"));
    m_volume->setRange(0, 100);
    m_volume->setValue(100);
    m_volume->setFixedWidth(110);
    // A value of 0 goes through Mute, so the icon and m_muted match the slider. Any other value
    // unmutes and is applied; dragging to 40, for example, sets the core volume to 40. Mute and
    // FullVolume block this signal while they move the slider.
    connect(m_volume, &QSlider::valueChanged, this, [this](int value) {
        if (!CommandAllowed(PlayerCommand::Volume, CurrentState()))
            return;
        if (value == 0) {
            Mute();
            return;
        }
        m_muted = false;
        m_mute->setIcon(kvc::AppIcon(QStringLiteral("volume")));
        m_mute->setToolTip(QStringLiteral("Mute") + tr(" (M)"));
        if (m_core)
            m_core->SetVolume(value);
    });
    transport->addWidget(m_volume);
    controls->addLayout(transport);
    left->addWidget(m_controls);

    // The screen's own buttons: record and the two settings dialogs.
    m_sideColumn = new QWidget(this);
    auto* side = new QVBoxLayout(m_sideColumn);
    side->setContentsMargins(0, 0, 0, 0);
    // Side buttons are larger than the transport buttons, with the text under a 32-pixel icon, and
    // they stretch to the column's width.
    const auto sideButton = [this, side](const QString& name, const QString& icon, const QString& text,
                                         const QString& tip) {
        auto* button = new QToolButton(m_sideColumn);
        button->setObjectName(name);
        button->setIcon(kvc::AppIcon(icon));
        button->setIconSize(QSize(32, 32));
        button->setText(text);
        button->setToolTip(tip);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        side->addWidget(button);
        return button;
    };
    m_record =
        sideButton(QStringLiteral("startNow"), QStringLiteral("record"), tr("Record"),
                   QStringLiteral("Start now") + tr(": record from here to the end of the title (Ctrl+R)"));
    connect(m_record, &QToolButton::clicked, this, &CDialogDVDPlayer::StartRecording);
    side->addSpacing(12);
    m_generalSettings = sideButton(QStringLiteral("generalSettings"), QStringLiteral("settings"),
                                   tr("Settings"), QStringLiteral("General Settings"));
    connect(m_generalSettings, &QToolButton::clicked, this, [this] {
        // Each settings dialog is modal and lives on the stack only for the duration of exec.
        CDialogGeneralSetting dialog(this);
        dialog.exec();
    });
    m_outputSettings = sideButton(QStringLiteral("outputSettings"), QStringLiteral("profile"), tr("Output"),
                                  QStringLiteral("Output format Settings"));
    connect(m_outputSettings, &QToolButton::clicked, this, [this] {
        // StartRecording opens the same dialog with 1 and acts on Accepted; here the result is not
        // used.
        CDialogOutputSetting dialog(0, this);
        dialog.exec();
    });
    side->addStretch(1);
    row->addWidget(m_sideColumn);

    // The shortcuts belong to this window. Each slot checks its own preconditions, so a key
    // pressed in the wrong state does nothing.
    const auto shortcut = [this](const QKeySequence& keys, auto slot) {
        auto* s = new QShortcut(keys, this);
        connect(s, &QShortcut::activated, this, slot);
        return s;
    };
    shortcut(Qt::Key_Space, &CDialogDVDPlayer::PlayPause);
    shortcut(Qt::Key_MediaPlay, &CDialogDVDPlayer::PlayPause);
    shortcut(Qt::Key_MediaTogglePlayPause, &CDialogDVDPlayer::PlayPause);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Period), &CDialogDVDPlayer::StopPlayer);
    shortcut(Qt::Key_MediaStop, &CDialogDVDPlayer::StopPlayer);
    shortcut(Qt::Key_PageDown, &CDialogDVDPlayer::NextChapter);
    shortcut(Qt::Key_MediaNext, &CDialogDVDPlayer::NextChapter);
    shortcut(Qt::Key_PageUp, &CDialogDVDPlayer::PreviousChapter);
    shortcut(Qt::Key_MediaPrevious, &CDialogDVDPlayer::PreviousChapter);
    shortcut(Qt::Key_M, &CDialogDVDPlayer::ToggleMute);
    shortcut(Qt::Key_F, &CDialogDVDPlayer::ToggleFullScreen);
    shortcut(Qt::Key_F11, &CDialogDVDPlayer::ToggleFullScreen);
    shortcut(Qt::Key_Menu, &CDialogDVDPlayer::ShowDiscMenu);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_R), &CDialogDVDPlayer::StartRecording);
}

// The fields are, in order: a core exists, fast forward is on, a recording is running, and the
// core reports the title domain. The last field is false whenever there is no core.
kvc::player::PlayerState CDialogDVDPlayer::CurrentState() const {
    return {m_core != nullptr, g_bFastForwarding != 0, g_bRecording != 0,
            m_core && m_core->m_ulCurDomain == static_cast<uint32_t>(kvc::engine::kTitleDomain)};
}

// This is true whenever a core exists, including while the disc is paused or sitting in a menu.
bool CDialogDVDPlayer::Playing() const {
    return m_core != nullptr;
}

CDialogInputSizeSetting* CDialogDVDPlayer::CropDialog() const {
    return m_cropDialog;
}

QString CDialogDVDPlayer::StateText() const {
    return m_state->text();
}

QString CDialogDVDPlayer::TimeText() const {
    return m_time->text();
}

// ------------------------------------------------------------------ opening and stopping ---

void CDialogDVDPlayer::OpenSource(const QString& path) {
    // Opening is refused in any state where CommandAllowed forbids OpenDisc, for example during a
    // recording.
    if (!CommandAllowed(PlayerCommand::OpenDisc, CurrentState()))
        return;
    QString error;
    // On failure, NormaliseSource returns an empty string and puts the reason in error, which
    // becomes the notice.
    const QString source = kvc::disc::NormaliseSource(path, error);
    if (source.isEmpty()) {
        kvc::ShowNotice(error, QStringLiteral("Note"));
        return;
    }
    // This closes any disc already open. If that disc was recording, the recording path runs
    // instead.
    StopPlayer();
    if (m_core)
        return; // a recording would not stop
    // The picture is fitted to the video frame's size, so the frame is shown first.
    m_pages->setCurrentWidget(m_video);
    // g_pDvdCore points at the new core from the start, so code that reads the global sees it
    // while the disc opens.
    auto core = std::make_unique<CDvdMpcCore>(this, m_video, this);
    g_pDvdCore = core.get();
    core->m_szPath = source.left(259);
    // Media that failed to open is closed before cleanup. The three steps short-circuit: if
    // OpenMedia fails, AttachVideoWindow and SetDvdOptions are never called.
    const bool opened = core->OpenMedia();
    if (!opened)
        core->CloseMedia();
    if (!opened || !core->AttachVideoWindow() || !core->SetDvdOptions()) {
        // The failure text is copied out before the core is destroyed on the next line. An empty
        // text falls back to the generic notice.
        const QString failure = core->m_szOpenFailure;
        core.reset();
        g_pDvdCore = nullptr;
        UpdateControls();
        kvc::ShowNotice(failure.isEmpty() ? QStringLiteral("The opened directory is not a valid DVD source")
                                          : failure,
                        QStringLiteral("Note"));
        return;
    }
    // These are per-disc fields. OpenDrive sets m_outputName after this returns, and a
    // m_lastShownSeconds of -1 lets the first progress update through at once.
    m_core = std::move(core);
    m_source = source;
    m_outputName.clear();
    m_lastDomain = 0;
    m_lastShownSeconds = -1;
    // Events queued before the notice hook was attached raised no notice of their own.
    m_core->HandleGraphEvents();
    // In fast-forward mode, the disc runs on the fast clock and muted, with the root menu not yet
    // tried. OnTimeChanged and OnButtonChange steer it until MainMovieCheck reports the main
    // movie.
    if (g_settings.fastForwardToMainMovie) {
        SetClockMode(VCM_FAST);
        g_bFastForwarding = 1;
        m_rootMenuTried = false;
        Mute();
    } else {
        SetClockMode(VCM_NORMAL);
        g_bFastForwarding = 0;
        FullVolume();
    }
    // The frame queues are emptied before PlayMedia hooks the video and audio callbacks to them.
    kvc::engine::ResetQueues();
    m_core->PlayMedia(&kvc::engine::OnVideoFrame, &kvc::engine::OnAudioBlock, nullptr);
    m_core->Play();
    // When the path has no file name, for example a path ending in a separator, the whole source
    // is shown in the title bar instead.
    setWindowTitle(QStringLiteral("%1 - KV Cindermark")
                       .arg(QFileInfo(source).fileName().isEmpty() ? source : QFileInfo(source).fileName()));
    m_video->setFocus();
    m_sourceWatch->start();
    // The labels and the slider are filled before the core's first event, and then the buttons are
    // enabled.
    OnTimeChanged();
    UpdateControls();
}

void CDialogDVDPlayer::OpenDrive(const QString& path, const QString& label) {
    if (!CommandAllowed(PlayerCommand::OpenDisc, CurrentState()))
        return;
    OpenSource(path);
    // The drive's label is kept only when opening succeeded. StartRecording uses it when the
    // output settings give no name.
    if (m_core)
        m_outputName = label;
}

void CDialogDVDPlayer::StopPlayer() {
    // Leaving fast forward restores the normal clock. During a recording, the run is marked as
    // stopped by the user, and the wait polls every kWaitStepMs until DestroyCore has cleared
    // g_pDvdCore.
    if (!m_core)
        return;
    if (g_bFastForwarding) {
        g_bFastForwarding = 0;
        SetClockMode(VCM_NORMAL);
    }
    if (g_bRecording) {
        kvc::engine::ActiveRun().userStopped = 1;
        StopRecording();
        kvc::WaitUntil([] { return g_pDvdCore == nullptr; }, -1, kWaitStepMs);
        // StopRecording has already destroyed the core on this path, so nothing is left to do.
        return;
    }
    CloseCropDialog();
    DestroyCore();
}

void CDialogDVDPlayer::CheckSourceStillThere() {
    // Every second this tick does nothing while the path exists or no disc is open.
    if (!m_core || QFileInfo::exists(m_source))
        return;
    // The path is copied because DestroyCore clears m_source before the notice needs it.
    const QString source = m_source;
    WriteLog(1, "The source %s went away while playing\n", source.toUtf8().constData());
    StopPlayer();
    kvc::ShowNotice(QStringLiteral("The disc or its folder went away while playing, so playback stopped:\n%1")
                        .arg(source),
                    QStringLiteral("Note"), kvc::NoticeOk, kvc::NoticeWarning);
}

// Teardown order: stop the watch timer, stop the media, then update the time once more while the
// core still exists. Only then is the core released and the labels and the slider reset.
void CDialogDVDPlayer::DestroyCore() {
    if (!m_core)
        return;
    m_sourceWatch->stop();
    m_core->StopMedia();
    m_core->Stop();
    OnTimeChanged();
    m_core.reset(); // clears g_pDvdCore
    g_pDvdCore = nullptr;
    m_source.clear();
    m_lastDomain = 0;
    m_time->setText(QStringLiteral("00:00:00 / 00:00:00"));
    m_state->setText(QStringLiteral("-"));
    m_position->setRange(0, 0);
    // Leaving full screen works without a core, because ToggleFullScreen checks m_core only when
    // entering.
    if (isFullScreen())
        ToggleFullScreen();
    setWindowTitle(QStringLiteral("KV Cindermark"));
    UpdateControls();
}

void CDialogDVDPlayer::StopRecording() {
    kvc::engine::StopRun(false);
    // The wait above handles messages: the run's own stop message may have closed the disc.
    if (!m_core)
        return;
    CloseCropDialog();
    DestroyCore();
}

bool CDialogDVDPlayer::CanClose() {
    // This refuses to close whenever any disc is open, not only during a recording.
    if (g_pDvdCore) {
        kvc::ShowNotice(kvc::PlayerRunningText());
        return false;
    }
    CloseCropDialog();
    return true;
}

// ------------------------------------------------------------------ commands ---

void CDialogDVDPlayer::PlayPause() {
    // The choice follows the core's own state, so a stopped or loaded disc plays, while a pause
    // refreshes the time once. Resuming always switches to the normal clock.
    if (!CommandAllowed(PlayerCommand::PlayPause, CurrentState()))
        return;
    if (m_core->m_state == MLS_PLAYING) {
        m_core->Pause();
        SetPlayPauseLook(false);
        OnTimeChanged();
    } else {
        m_core->Play();
        SetClockMode(VCM_NORMAL);
        SetPlayPauseLook(true);
    }
    UpdateControls();
}

void CDialogDVDPlayer::NextChapter() {
    if (!CommandAllowed(PlayerCommand::Chapter, CurrentState()))
        return;
    // The time is refreshed at once instead of waiting for the core's next time event.
    m_core->NextChapter();
    OnTimeChanged();
}

void CDialogDVDPlayer::PreviousChapter() {
    if (!CommandAllowed(PlayerCommand::Chapter, CurrentState()))
        return;
    m_core->PrevChapter();
    OnTimeChanged();
}

void CDialogDVDPlayer::ToggleMute() {
    if (!CommandAllowed(PlayerCommand::Mute, CurrentState()))
        return;
    // Unmuting always returns to 100, not the earlier level. For example, at 40, M mutes and sets
    // the slider to 0, and M again gives 100. At volume 0 while not muted, nothing happens.
    if (m_muted)
        FullVolume();
    else if (m_volume->value() > 0)
        Mute();
}

void CDialogDVDPlayer::Mute() {
    m_muted = true;
    m_mute->setIcon(kvc::AppIcon(QStringLiteral("mute")));
    m_mute->setToolTip(QStringLiteral("Play sound") + tr(" (M)"));
    {
        // The blocker keeps the slider's valueChanged handler from running, since that handler
        // would call Mute again.
        const QSignalBlocker quiet(m_volume);
        m_volume->setValue(0);
    }
    // The core's volume is left alone during a recording.
    if (m_core && !g_bRecording)
        m_core->SetVolume(0);
}

void CDialogDVDPlayer::FullVolume() {
    m_muted = false;
    m_mute->setIcon(kvc::AppIcon(QStringLiteral("volume")));
    m_mute->setToolTip(QStringLiteral("Mute") + tr(" (M)"));
    {
        const QSignalBlocker quiet(m_volume);
        // The range is set again before the value, so 100 is always within it.
        m_volume->setRange(0, 100);
        m_volume->setValue(100);
    }
    if (m_core && !g_bRecording)
        m_core->SetVolume(100);
}

void CDialogDVDPlayer::OpenCropDialog() {
    // Only one crop dialog exists at a time. The CropDialogClosed message clears m_cropDialog when
    // the dialog closes itself.
    if (!CommandAllowed(PlayerCommand::Crop, CurrentState()) || m_cropDialog)
        return;
    m_cropDialog = new CDialogInputSizeSetting(this);
    m_cropDialog->show();
}

void CDialogDVDPlayer::CloseCropDialog() {
    if (!m_cropDialog)
        return;
    // The core's overlay is hidden before the dialog is deleted.
    if (m_core)
        m_core->HideCropOverlay();
    delete m_cropDialog.data();
}

void CDialogDVDPlayer::ToggleFullScreen() {
    // Entering full screen hides the toolbar, the controls and the side column, and it drops the
    // margins so the picture fills the screen.
    const bool full = !isFullScreen();
    if (full && !m_core)
        return; // nothing to watch
    ToolBar()->setVisible(!full);
    m_controls->setVisible(!full);
    m_sideColumn->setVisible(!full);
    Body()->setContentsMargins(full ? QMargins() : QMargins(8, 8, 8, 8));
    if (full)
        showFullScreen();
    else
        showNormal();
    m_fullScreen->setToolTip(full ? tr("Leave full screen (F or Esc)")
                                  : tr("Full screen (F, or double-click the video; Esc leaves it)"));
}

void CDialogDVDPlayer::SeekTo(int seconds) {
    // The request is logged before the check, so refused seeks are logged too.
    WriteLog(0, "Seek To Time:%d\n", seconds);
    if (!CommandAllowed(PlayerCommand::Seek, CurrentState()))
        return;
    m_core->PlayTime(kvc::engine::TimeCode::FromSeconds(seconds, 1).Pack(), true);
}

// ------------------------------------------------------------------ the DVD pop-up menu ---

QMenu* CDialogDVDPlayer::BuildDiscMenu() {
    // A fresh menu is built for each popup, so its items reflect the current disc.
    // WA_DeleteOnClose frees each menu when it closes.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("discMenuPopup"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(true);
    const bool pausable = CommandAllowed(PlayerCommand::PlayPause, CurrentState());
    const bool chapterJumps = CommandAllowed(PlayerCommand::Chapter, CurrentState());
    menu->addAction(kvc::AppIcon(QStringLiteral("play")), QStringLiteral("Play/Pause"), this,
                    &CDialogDVDPlayer::PlayPause)
        ->setEnabled(pausable);
    // Stop stays enabled, because StopPlayer does nothing without a core.
    menu->addAction(kvc::AppIcon(QStringLiteral("stop")), QStringLiteral("Stop"), this,
                    &CDialogDVDPlayer::StopPlayer);

    QMenu* navigation = menu->addMenu(QStringLiteral("Navigation"));
    navigation
        ->addAction(kvc::AppIcon(QStringLiteral("next-chapter")), QStringLiteral("Next Chapter"), this,
                    &CDialogDVDPlayer::NextChapter)
        ->setEnabled(chapterJumps);
    navigation
        ->addAction(kvc::AppIcon(QStringLiteral("previous-chapter")), QStringLiteral("Previous Chapter"),
                    this, &CDialogDVDPlayer::PreviousChapter)
        ->setEnabled(chapterJumps);
    QMenu* goTo = navigation->addMenu(QStringLiteral("Go to"));
    QMenu* titles = goTo->addMenu(QStringLiteral("Title..."));
    titles->setObjectName(QStringLiteral("titles"));
    QMenu* chapters = goTo->addMenu(QStringLiteral("Chapter..."));
    chapters->setObjectName(QStringLiteral("chapters"));
    navigation->addSeparator();
    for (const DiscMenuEntry& entry : kDiscMenus) {
        const int32_t number = entry.menu;
        navigation->addAction(QString::fromLatin1(entry.text), this, [this, number] {
            // The core and the recording flag are checked when the item is chosen, not when the
            // menu is built.
            if (m_core && !g_bRecording)
                m_core->ShowMenu(number);
        });
    }
    QMenu* audio = menu->addMenu(QStringLiteral("Audio Language"));
    audio->setObjectName(QStringLiteral("audio"));
    QAction* showSubtitle = menu->addAction(QStringLiteral("Show Subtitle"));
    showSubtitle->setObjectName(QStringLiteral("showSubtitle"));
    showSubtitle->setCheckable(true);
    QMenu* subtitles = menu->addMenu(QStringLiteral("Subtitle Language"));
    subtitles->setObjectName(QStringLiteral("subtitles"));

    // Without a core, the language and go-to submenus are disabled and the menu is returned as it
    // is.
    if (!m_core) {
        for (QMenu* empty : {titles, chapters, audio, subtitles})
            empty->setEnabled(false);
        showSubtitle->setEnabled(false);
        return menu;
    }
    CDvdMpcCore* core = m_core.get();
    // The core learns the disc's title count when a title first plays; a menu asks the disc.
    uint32_t titleCount = core->m_ulNumTitles;
    kvc::playback::VolumeInfo volume;
    // The disc is asked only when the core's own count is 0 and the call succeeds; otherwise the
    // count stays 0 and the menu shows "No Title".
    if (titleCount == 0 && core->m_pDvdInfo &&
        core->m_pDvdInfo->GetDvdVolumeInfo(volume) == kvc::playback::kOk)
        titleCount = volume.titles;
    // Audio and subtitle streams are numbered from 0, while titles and chapters start at 1. For
    // example, two audio streams give items 0 and 1, with the current one ticked.
    FillChoices(
        audio, 0, core->m_ulNumAudio, core->m_ulCurAudio,
        [core](uint32_t stream) {
            QString text;
            core->GetAudioLanguage(stream, text);
            return text;
        },
        [this](uint32_t stream) {
            // After a stream is selected, the core's fields are refreshed so that the next menu
            // ticks the new stream.
            if (m_core && m_core->m_pDvdControl) {
                m_core->m_pDvdControl->SelectAudioStream(stream, kvc::playback::kCmdNone);
                m_core->RefreshAudioFields();
            }
        },
        QStringLiteral("No Audio"));
    // A tick means subtitles are shown. The trigger passes the current disabled flag, so a
    // disabled subpicture is enabled and an enabled one is turned off.
    showSubtitle->setChecked(!core->m_bSubpictureDisabled);
    connect(showSubtitle, &QAction::triggered, this, [this] {
        if (m_core)
            m_core->EnableSubpicture(m_core->m_bSubpictureDisabled != 0);
    });
    FillChoices(
        subtitles, 0, core->m_ulNumSubpicture, core->m_ulCurSubpicture,
        [core](uint32_t stream) {
            QString text;
            core->GetSubpictureLanguage(stream, text);
            return text;
        },
        [this](uint32_t stream) {
            if (m_core && m_core->m_pDvdControl) {
                m_core->m_pDvdControl->SelectSubpictureStream(stream, kvc::playback::kCmdNone);
                m_core->RefreshSubpictureFields();
            }
        },
        QStringLiteral("No Subtitle"));
    FillChoices(
        titles, 1, titleCount, core->m_ulCurTitle,
        [](uint32_t title) { return QStringLiteral("title %1").arg(title); },
        [this](uint32_t title) {
            if (m_core && !g_bRecording)
                m_core->PlayTitle(title);
        },
        QStringLiteral("No Title"));
    // Chapters belong to a title: outside the title domain there are none to go to.
    const bool inTitle = m_lastDomain == static_cast<uint32_t>(kvc::engine::kTitleDomain);
    // The inTitle check uses m_lastDomain, which OnDomainChange stores, rather than the core's
    // current domain, which CurrentState reads.
    FillChoices(
        chapters, 1, inTitle ? core->m_ulNumChapters : 0, core->m_ulCurChapter,
        [](uint32_t chapter) { return QStringLiteral("charpter %1").arg(chapter); },
        [this](uint32_t chapter) {
            if (m_core && !g_bRecording)
                m_core->PlayChapter(chapter);
        },
        QStringLiteral("No Charpter"));
    return menu;
}

void CDialogDVDPlayer::ShowDiscMenu() {
    if (!CommandAllowed(PlayerCommand::DiscMenu, CurrentState()))
        return;
    QMenu* menu = BuildDiscMenu();
    // The menu opens at the mouse when the pointer is over this window; otherwise it opens under
    // the disc menu button, for example when the Menu key is pressed with the pointer elsewhere.
    const QPoint mouse = QCursor::pos();
    menu->popup(rect().contains(mapFromGlobal(mouse))
                    ? mouse
                    : m_discMenu->mapToGlobal(QPoint(0, m_discMenu->height())));
}

// ------------------------------------------------------------------ recording ---

void CDialogDVDPlayer::StartRecording() {
    if (!m_core) {
        // With no disc, Record opens the source-opening menu when a button with that object name
        // is found.
        if (auto* open = findChild<QToolButton*>(QStringLiteral("openSource")); open && open->menu())
            open->menu()->popup(open->mapToGlobal(QPoint(0, open->height())));
        return;
    }
    // Nothing starts while a recording or any other conversion run is active.
    if (g_bRecording || kvc::engine::ConversionRuns())
        return;
    if (g_bFastForwarding) {
        kvc::ShowNotice(
            QStringLiteral("It is fast forwarding to main movie , so you could not start conversion now!"),
            QStringLiteral("warning"));
        return;
    }
    // A paused disc is resumed first, so the recording starts from a playing disc.
    if (m_core->m_state == MLS_PAUSED) {
        m_core->Play();
        SetPlayPauseLook(true);
    }
    CloseCropDialog();
    // The output settings come first when the user asked to see them before each recording;
    // Cancel there records nothing.
    if (g_settings.displayOutputSetting) {
        CDialogOutputSetting ask(1, this);
        if (ask.exec() != QDialog::Accepted)
            return;
    }
    const int32_t state = m_core->m_state;
    // The state is checked again after the dialog, because exec runs the event loop and the disc
    // may have stopped or left the title domain in the meantime.
    if ((state != MLS_PLAYING && state != MLS_PAUSED) ||
        m_core->m_ulCurDomain != static_cast<uint32_t>(kvc::engine::kTitleDomain))
        return;
    kvc::engine::ConversionJob job = kvc::engine::JobFromSettings();
    const QString ext = job.profile ? job.profile->ext : QStringLiteral("mp4");
    const QFileInfo source(m_source);
    // A name the user gave in the output settings wins; otherwise the disc's or drive's name.
    const QString given = g_settings.playerOutputName;
    // Example: with no given name, a drive label "MOVIE", title 2 and an mp4 profile, the file
    // name becomes "MOVIE[2].mp4".
    const QString name = !given.isEmpty() && given != QStringLiteral("Unknow") ? given
                         : !m_outputName.isEmpty()                             ? m_outputName
                         : source.isFile()                                     ? source.completeBaseName()
                                           : kvc::disc::DiscNameFor(m_source, {});
    const QString fileName = QStringLiteral("%1[%2].%3").arg(name).arg(m_core->m_ulCurTitle.load()).arg(ext);
    // Resetting m_lastShownSeconds lets the first OnTimeChanged of the run report progress at
    // once.
    m_lastShownSeconds = -1;
    // StartSingleRun writes the output path into m_recordPath; on failure, the screen stays as it
    // is.
    if (!kvc::engine::StartSingleRun(this, std::move(job), fileName, &m_recordPath))
        return;
    OnTimeChanged();
    UpdateControls();
}

void CDialogDVDPlayer::ConversionFinished() {
    // The run thread is joined before the run's fields and the output file are read.
    kvc::engine::JoinRunThread();
    kvc::engine::FinishBatchSteps steps;
    steps.bringToFront = [this] { BringToFront(); };
    steps.shutdownComputer = g_settings.shutdownComputer != 0;
    steps.outputFolder = QFileInfo(m_recordPath).absolutePath();
    steps.titlesRun = 1;
    // The run reports its end either way; a missing or empty file is a failed recording.
    if (!kvc::engine::ActiveRun().userStopped && QFileInfo(m_recordPath).size() <= 0)
        steps.failedTitles.push_back(static_cast<int>(kvc::engine::ActiveRun().range.startTitle.load()));
    kvc::engine::FinishBatch(steps);
    UpdateControls();
}

// ------------------------------------------------------------------ the core's events ---

void CDialogDVDPlayer::OnTimeChanged() {
    // The core calls this on time events, and this file calls it after commands, with the same
    // result either way.
    if (!m_core)
        return;
    const uint32_t now = m_core->m_tcCurTime;
    const uint32_t length = m_core->m_tcTitleLength;
    const int nowSeconds = kvc::engine::TimeCode::Unpack(now).TotalSeconds();
    if (g_bRecording) {
        // The progress moves in steps of a few seconds of title time.
        if (m_lastShownSeconds >= 0 && nowSeconds < m_lastShownSeconds + kvc::engine::kProgressStepSeconds)
            return;
        m_lastShownSeconds = nowSeconds;
        kvc::engine::ConversionRun& run = kvc::engine::ActiveRun();
        // The run's position is stored before the waiters are woken, so they see the new position.
        run.range.currentSeconds = nowSeconds;
        kvc::WakeWaiters();
        const kvc::engine::RecordingProgress progress =
            kvc::engine::MeasureRecording(run, nowSeconds, kvc::engine::ProcessTicks());
        CProgressDlg::SetRecordingProgress(progress.Percent(), progress.text);
    }
    const int32_t state = m_core->m_state;
    m_state->setText(kvc::player::StateWord(state, g_bRecording != 0, GetClockMode() == VCM_FAST));
    if (state == MLS_LOADED)
        m_time->setText(QStringLiteral("00:00:00 / 00:00:00"));
    else
        m_time->setText(kvc::player::TimeText(now, length));
    // While the user drags, both the range and the value are left alone. The value is set with
    // signals blocked, so the move emits nothing.
    if (!g_bSeekDragging) {
        const int lengthSeconds = kvc::engine::TimeCode::Unpack(length).TotalSeconds();
        if (m_position->maximum() != lengthSeconds)
            m_position->setRange(0, lengthSeconds);
        if (m_position->value() != nowSeconds) {
            const QSignalBlocker quiet(m_position);
            m_position->setValue(nowSeconds);
        }
    }
    // ShowRootMenu marks the menu as tried only when ShowMenu succeeds, so a failed attempt is
    // tried again on a later tick. MainMovieFound clears g_bFastForwarding before calling
    // OnTimeChanged again, then restores full volume and the controls.
    switch (kvc::player::MainMovieCheck(g_bFastForwarding != 0, GetClockMode() == VCM_FAST, m_lastDomain,
                                        length, m_rootMenuTried)) {
    case kvc::player::FastForwardStep::ShowRootMenu:
        if (m_core->ShowMenu(kRootMenu))
            m_rootMenuTried = true;
        break;
    case kvc::player::FastForwardStep::MainMovieFound:
        g_bFastForwarding = 0;
        SetClockMode(VCM_NORMAL);
        m_core->EnableSubpicture(true);
        OnTimeChanged();
        FullVolume();
        UpdateControls();
        break;
    case kvc::player::FastForwardStep::KeepGoing:
        break;
    }
}

void CDialogDVDPlayer::OnProhibited() {
    // The core calls this for a DVD operation that the disc refuses.
    kvc::ShowNotice(QStringLiteral("this DVD Operation Prohibited"));
}

void CDialogDVDPlayer::OnContextMenu() {
    ShowDiscMenu();
}

void CDialogDVDPlayer::OnDomainChange(uint32_t domain) {
    // The stored domain feeds MainMovieCheck and the disc menu's chapter list.
    m_lastDomain = domain;
    if (m_core)
        m_core->FitVideoWindow();
    OnTimeChanged();
    UpdateControls();
}

void CDialogDVDPlayer::OnTitleChange(uint32_t) {
    if (!m_core)
        return;
    // The time label shows the title and chapter until the next OnTimeChanged writes the time
    // again.
    m_time->setText(kvc::player::TitleChapterText(m_core->m_ulCurTitle, m_core->m_ulNumTitles,
                                                  m_core->m_ulCurChapter, m_core->m_ulNumChapters));
    m_core->FitVideoWindow();
}

void CDialogDVDPlayer::OnButtonChange() {
    if (!m_core || !m_core->m_pDvdInfo || !m_core->m_pDvdControl)
        return;
    uint32_t available = 0;
    uint32_t selected = 0;
    // GetCurrentButton reports how many menu buttons there are and which one is selected; both
    // must be nonzero before a button is pressed.
    m_core->m_pDvdInfo->GetCurrentButton(available, selected);
    // Hurrying to the main movie presses the disc's menu buttons itself.
    if (GetClockMode() == VCM_FAST && g_bFastForwarding && available != 0 && selected != 0)
        m_core->m_pDvdControl->ActivateButton();
}

// ------------------------------------------------------------------ messages and input ---

bool CDialogDVDPlayer::HandleAppMessage(kvc::AppMessageEvent& message) {
    // A case returns true when it handles the message; false leaves the message to other handlers.
    switch (message.message) {
    case kvc::msg::CropAspect:
        if (m_cropDialog && std::holds_alternative<kvc::AspectPair>(message.payload)) {
            const auto& aspect = std::get<kvc::AspectPair>(message.payload);
            m_cropDialog->ShowTrimmedAspect(aspect.width, aspect.height);
        }
        return true;
    case kvc::msg::CropDialogClosed:
        // Only the pointer is cleared, because the dialog is closing itself; CloseCropDialog then
        // has nothing to delete.
        m_cropDialog = nullptr;
        return true;
    case kvc::msg::StopConversion:
        StopRecording();
        return true;
    case kvc::msg::BatchOver:
        ConversionFinished();
        return true;
    case kvc::msg::CancelRecordQuery:
        if (kvc::ShowNotice(QStringLiteral("Are you sure to cancel record?"), QStringLiteral("Query"),
                            kvc::NoticeYesNo, kvc::NoticeQuestion) == kvc::AnswerYes) {
            StopPlayer();
            // The result is 0 when the user agreed to cancel and 1 when the recording goes on.
            message.result = 0;
        } else {
            message.result = 1;
        }
        return true;
    case kvc::msg::CancelRemuxQuery: {
        kvc::engine::ConversionRun& run = kvc::engine::ActiveRun();
        // The question is asked only while finishing is still allowed; agreeing clears that flag
        // and marks the run as stopped by the user.
        if (run.finishingAllowed &&
            kvc::ShowNotice(QStringLiteral("Are you sure to cancel remux?"), QStringLiteral("Query"),
                            kvc::NoticeYesNo, kvc::NoticeQuestion) == kvc::AnswerYes) {
            run.finishingAllowed = 0;
            run.userStopped = 1;
        }
        return true;
    }
    case kvc::msg::DiscErrorStop:
        StopPlayer();
        return true;
    case kvc::msg::SeekToSlider:
        SeekTo(message.Number());
        return true;
    default:
        return false;
    }
}

bool CDialogDVDPlayer::eventFilter(QObject* watched, QEvent* event) {
    // Every double-click on a watched page toggles full screen and is consumed here.
    if (event->type() == QEvent::MouseButtonDblClick) {
        ToggleFullScreen();
        return true;
    }
    return CMainScreen::eventFilter(watched, event);
}

void CDialogDVDPlayer::keyPressEvent(QKeyEvent* event) {
    // Esc is taken only in full screen; otherwise the key goes to the base screen.
    if (event->key() == Qt::Key_Escape && isFullScreen()) {
        ToggleFullScreen();
        return;
    }
    CMainScreen::keyPressEvent(event);
}

void CDialogDVDPlayer::SetPlayPauseLook(bool playing) {
    m_playPause->setIcon(kvc::AppIcon(playing ? QStringLiteral("pause") : QStringLiteral("play")));
    m_playPause->setToolTip((playing ? QStringLiteral("Pause Movie") : QStringLiteral("Play Movie")) +
                            tr(" (Space)"));
}

// Every control is recomputed from one state snapshot. The full-screen button needs only a core,
// and the open button is found by its object name.
void CDialogDVDPlayer::UpdateControls() {
    const kvc::player::PlayerState state = CurrentState();
    m_prev->setEnabled(CommandAllowed(PlayerCommand::Chapter, state));
    m_next->setEnabled(CommandAllowed(PlayerCommand::Chapter, state));
    m_playPause->setEnabled(CommandAllowed(PlayerCommand::PlayPause, state));
    m_stop->setEnabled(CommandAllowed(PlayerCommand::Stop, state));
    m_discMenu->setEnabled(CommandAllowed(PlayerCommand::DiscMenu, state));
    m_crop->setEnabled(CommandAllowed(PlayerCommand::Crop, state));
    m_mute->setEnabled(CommandAllowed(PlayerCommand::Mute, state));
    m_volume->setEnabled(CommandAllowed(PlayerCommand::Volume, state));
    m_position->setEnabled(CommandAllowed(PlayerCommand::Seek, state));
    m_record->setEnabled(CommandAllowed(PlayerCommand::Record, state));
    m_fullScreen->setEnabled(m_core != nullptr);
    if (auto* open = findChild<QToolButton*>(QStringLiteral("openSource")))
        open->setEnabled(CommandAllowed(PlayerCommand::OpenDisc, state));
    SetPlayPauseLook(m_core && m_core->m_state == MLS_PLAYING);
    m_pages->setCurrentIndex(m_core ? 1 : 0);
}

/*
 * Implements the window both main screens derive from: a tool bar over a body layout, a ScreenLink
 * to the controller, and the window's geometry kept in the settings file. Application messages
 * arrive through event(), where the link, the progress-window handler and the subclass's
 * HandleAppMessage each get a turn. The first Show schedules the ready signal; from then on, each
 * hide and a destruction while visible write the geometry. Switching, closing, the source menu and
 * drops end in ScreenLink requests or in a call to OpenSource. g_driveRoot is shared by all
 * screens and read each time the source menu opens.
 */
#include "MainScreen.h"

#include "AboutDlg.h"
#include "AppIcon.h"
#include "AppLook.h"
#include "AppSettings.h"
#include "HelpPages.h"
#include "IniFile.h"
#include "MessageBus.h"
#include "Notice.h"
#include "OpticalDrives.h"
#include "ProgressMessages.h"
#include "SharedFlags.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace kvc {

QString PlayerRunningText() {
    return QStringLiteral("DVD Player is running, please close it first.");
}

namespace {

// Read whenever a source menu is about to show, so a SetDriveRoot call takes effect at the next
// opening.
QString g_driveRoot = QStringLiteral("/");

} // namespace

QString DroppedSource(const QList<QUrl>& urls) {
    // Exactly one local URL is considered; two files, or a remote URL, give an empty result.
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return {};
    const QFileInfo dropped(urls.first().toLocalFile());
    // The suffix test ignores case, so "Movie.ISO" is accepted; a file of any other suffix is not.
    if (dropped.isDir() ||
        (dropped.isFile() && dropped.suffix().compare(QStringLiteral("iso"), Qt::CaseInsensitive) == 0))
        return dropped.absoluteFilePath();
    return {};
}

void CMainScreen::SetDriveRoot(const QString& root) {
    g_driveRoot = root;
}

// Separate keys let the two screens keep their own size and place.
QString CMainScreen::PlacementKey(ScreenKind kind) {
    return kind == ScreenKind::TitleList ? QStringLiteral("Title List Screen")
                                         : QStringLiteral("Player Screen");
}

CMainScreen::CMainScreen(ScreenKind kind, const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Window), m_kind(kind), m_link(kind) {
    setObjectName(QStringLiteral("MainDialog"));
    SetWindowSkin(*this, WindowSkin::MainDialog);
    setWindowTitle(title);
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolBar = new QToolBar(this);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(m_toolBar);
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(12, 12, 12, 12);
    m_body->setSpacing(8);
    layout->addLayout(m_body, 1);
    BuildToolBar();
    // The default size comes first, so a saved geometry restored next replaces it; in the other
    // order, resize would undo the restored size.
    resize(960, 640);
    RestorePlacement();
}

CMainScreen::~CMainScreen() {
    // A window still shown when the application ends gets no hide event of its own.
    if (isVisible())
        SavePlacement();
}

void CMainScreen::BuildToolBar() {
    // The button names the other screen, the one it switches to.
    QAction* switchScreen =
        m_toolBar->addAction(m_kind == ScreenKind::TitleList ? tr("Player") : tr("Title List"), this,
                             &CMainScreen::RequestSwitchScreen);
    switchScreen->setObjectName(QStringLiteral("switchScreen"));
    switchScreen->setIcon(AppIcon(QStringLiteral("switch-screen")));
    switchScreen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab));
    switchScreen->setToolTip(
        m_kind == ScreenKind::TitleList
            ? tr("Switch to the player: watch the disc with its menus and record what plays")
            : tr("Switch to the title list: convert several titles as a batch"));
}

void CMainScreen::AddSourceMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("sourceMenu"));
    menu->setToolTipsVisible(true);
    // The drives are listed afresh each time: a disc may have gone in or out since.
    QAction* drivesEnd = menu->addSeparator();
    // Removes every action above the separator, which holds the drives of the last opening, then
    // lists the drives again. deleteLater keeps each old action alive until control is back in the
    // event loop.
    connect(menu, &QMenu::aboutToShow, this, [this, menu, drivesEnd] {
        for (QAction* old : menu->actions()) {
            if (old == drivesEnd)
                break;
            menu->removeAction(old);
            old->deleteLater();
        }
        for (const devices::OpticalDrive& drive : devices::ListOpticalDrives(g_driveRoot)) {
            auto* item = new QAction(AppIcon(QStringLiteral("drive")),
                                     QStringLiteral("%1 (%2)").arg(drive.LabelText(), drive.device), menu);
            item->setObjectName(QStringLiteral("drive"));
            // A drive without a disc is still listed, but disabled, with a tooltip saying so.
            item->setEnabled(drive.hasDisc);
            item->setToolTip(drive.hasDisc ? tr("Open the disc in %1").arg(drive.device)
                                           : tr("There is no disc in %1").arg(drive.device));
            connect(item, &QAction::triggered, this,
                    [this, path = drive.OpenPath(), label = drive.LabelText()] { OpenDrive(path, label); });
            // Inserting before the separator keeps drives above it and the folder and image
            // entries below.
            menu->insertAction(drivesEnd, item);
        }
        // The first action is the separator itself only when no drive was listed, and then it is
        // hidden.
        drivesEnd->setVisible(menu->actions().first() != drivesEnd);
    });
    QAction* folder =
        menu->addAction(AppIcon(QStringLiteral("open-folder")), tr("Open From Hard Disk..."), this, [this] {
            const QString folder =
                QFileDialog::getExistingDirectory(this, QStringLiteral("Open DVD Directory ..."));
            // A cancelled dialog returns an empty string, and nothing is opened.
            if (!folder.isEmpty())
                OpenSource(folder);
        });
    folder->setShortcut(QKeySequence::Open);
    folder->setToolTip(tr("Open a DVD folder (the folder that holds VIDEO_TS, or VIDEO_TS itself)"));
    QAction* image =
        menu->addAction(AppIcon(QStringLiteral("open-disc")), tr("Open ISO Image..."), this, [this] {
            const QString file = QFileDialog::getOpenFileName(this, tr("Open DVD Image"), {},
                                                              tr("DVD images (*.iso *.ISO);;All files (*)"));
            if (!file.isEmpty())
                OpenSource(file);
        });
    image->setToolTip(tr("Open an ISO image of a DVD"));
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("openSource"));
    button->setText(tr("Open"));
    button->setIcon(AppIcon(QStringLiteral("open-disc")));
    button->setToolTip(tr("Open a DVD folder or an ISO image (Ctrl+O)"));
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addAction(folder); // the shortcut works while the menu is closed
    // Goes before the first tool bar action, so Open leads the bar; with no action yet, value(0)
    // is null and the button is appended.
    m_toolBar->insertWidget(m_toolBar->actions().value(0), button);
}

// The base ignores the label and opens the path like any other source.
void CMainScreen::OpenDrive(const QString& path, const QString&) {
    OpenSource(path);
}

void CMainScreen::AddHelpAndAbout() {
    // The expanding spacer takes the free width, pushing the actions added after it to the bar's
    // far end.
    auto* spacer = new QWidget(m_toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);
    QAction* help = m_toolBar->addAction(AppIcon(QStringLiteral("help")), tr("Help"), this, [this] {
        OpenHelpPage(m_kind == ScreenKind::TitleList ? QStringLiteral("title-list.html")
                                                     : QStringLiteral("player.html"));
    });
    help->setObjectName(QStringLiteral("help"));
    help->setShortcut(QKeySequence::HelpContents);
    help->setToolTip(tr("Open the help for this screen in the web browser (F1)"));
    QAction* about = m_toolBar->addAction(AppIcon(QStringLiteral("about")), tr("About"), this, [this] {
        // Modal; the box lives on the stack and is destroyed once exec returns.
        CKVAbout box(this);
        box.exec();
    });
    about->setObjectName(QStringLiteral("about"));
    about->setToolTip(tr("Version, home page, support and licence of KV Cindermark"));
}

QWidget* CMainScreen::MakeHint(const QString& text) {
    auto* hint = new QWidget(this);
    hint->setObjectName(QStringLiteral("emptyHint"));
    auto* layout = new QVBoxLayout(hint);
    layout->addStretch(1);
    auto* icon = new QLabel(hint);
    icon->setPixmap(AppIcon(QStringLiteral("kvcindermark")).pixmap(96, 96));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* label = new QLabel(text, hint);
    label->setProperty("kvcRole", QStringLiteral("secondary"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    layout->addStretch(1);
    return hint;
}

void CMainScreen::BringToFront() {
    // raise and activateWindow alone would leave a minimized window minimized.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void CMainScreen::RequestSwitchScreen() {
    // While g_pDvdCore is set, the switch is refused and the window stays shown.
    if (g_pDvdCore) {
        ShowNotice(PlayerRunningText());
        return;
    }
    // The request goes out before hiding, and the hide saves the placement through hideEvent.
    m_link.RequestSwitch();
    hide();
}

bool CMainScreen::CanClose() {
    return true;
}

bool CMainScreen::HandleAppMessage(AppMessageEvent&) {
    return false;
}

bool CMainScreen::event(QEvent* event) {
    if (event->type() == AppMessageEvent::eventType()) {
        auto& message = static_cast<AppMessageEvent&>(*event);
        // The controller's messages are consumed here and never reach the screen.
        if (m_link.HandleMessage(message))
            return true;
        // The screen may also want to hear that a window closed (a load ended), so both run.
        const bool shellWindow = HandleProgressWindowMessage(this, message);
        // HandleAppMessage stands left of ||, so it runs even when the progress-window handler
        // already took the message.
        if (HandleAppMessage(message) || shellWindow)
            return true;
    }
    // m_readySignalled is set only once, and SavePlacement also checks it.
    if (event->type() == QEvent::Show && !m_readySignalled) {
        m_readySignalled = true;
        // Once the first show has been painted, the window is set up as far as the user can tell.
        QTimer::singleShot(0, this, [this] { m_link.SignalReady(); });
    }
    // Every event, including application messages nobody handled, still reaches QWidget.
    return QWidget::event(event);
}

void CMainScreen::closeEvent(QCloseEvent* event) {
    // An ignored close event leaves the window open, and no end request is sent.
    if (!CanClose()) {
        event->ignore();
        return;
    }
    m_link.RequestEnd(); // the window hides next, which saves its place
    event->accept();
}

void CMainScreen::dragEnterEvent(QDragEnterEvent* event) {
    // Accepting only what DroppedSource would open lets the cursor refuse other drags before the
    // drop.
    if (!DroppedSource(event->mimeData()->urls()).isEmpty())
        event->acceptProposedAction();
}

void CMainScreen::dropEvent(QDropEvent* event) {
    const QString source = DroppedSource(event->mimeData()->urls());
    if (source.isEmpty())
        return;
    event->acceptProposedAction();
    // Opened once the drop has ended, so the dragging program is not kept waiting.
    QMetaObject::invokeMethod(
        this, [this, source] { OpenSource(source); }, Qt::QueuedConnection);
}

void CMainScreen::hideEvent(QHideEvent* event) {
    // Runs on every hide, including a switch to the other screen.
    SavePlacement();
    QWidget::hideEvent(event);
}

void CMainScreen::RestorePlacement() {
    const auto saved =
        ReadIniString(SettingsFilePath(), QStringLiteral("Window Placement"), PlacementKey(m_kind));
    // Without a saved entry, the default size from the constructor stays.
    if (saved)
        restoreGeometry(QByteArray::fromBase64(saved->toLatin1()));
}

void CMainScreen::SavePlacement() {
    if (!m_readySignalled)
        return; // never shown: nothing to remember
    // The binary geometry is stored as Base64 so it fits in an ini string.
    WriteIniString(SettingsFilePath(), QStringLiteral("Window Placement"), PlacementKey(m_kind),
                   QString::fromLatin1(saveGeometry().toBase64()));
}

} // namespace kvc

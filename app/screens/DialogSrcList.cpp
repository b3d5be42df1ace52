/*
 * Implements the title-list main screen. The user opens a DVD folder or ISO image, `m_loader`
 * fills `Titles()` in the background, and a `TitleListItemModel` shows those rows in a tree view.
 * The selected row feeds the stream boxes and the range, crop and rename dialogs, and its title
 * number goes to the preview. Preview playback and batch conversion both go through the
 * `BatchDriver`, which is built on a `PlayerPort` and reports back through the observer callbacks
 * set in `ObserveBatch`. Output choices are read from and written straight into `g_settings` and
 * `g_profileCatalogue`, while the last source and the column widths persist in the settings ini
 * file. Construction and teardown are ordered: the preview pane before the players, and the
 * loader, batch, view and model ahead of the driver and players.
 */
#include "DialogSrcList.h"

#include "AppIcon.h"
#include "AppPaths.h"
#include "AppSettings.h"
#include "CoreDiscPlayer.h"
#include "CustomizeSettingsDlg.h"
#include "DialogEditInputsize.h"
#include "EndOfBatch.h"
#include "FileBrowserDlg.h"
#include "IniFile.h"
#include "LoadingDlg.h"
#include "LogChannel.h"
#include "MessageBus.h"
#include "MovieEditDlg.h"
#include "MovieTitleDlg.h"
#include "Notice.h"
#include "OXComboBoxKV.h"
#include "ProfileCatalogue.h"
#include "ProfileCustomization.h"
#include "PresetBox.h"
#include "ProgressDlg.h"
#include "RipSession.h"
#include "SourcePath.h"
#include "TitleListItemModel.h"
#include "TitleListRules.h"
#include "TitleListWiring.h"
#include "VideoHostWidget.h"
#include "Wait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Section and keys of the settings ini file: the last source is written in `HandleAppMessage` and
// read in `showEvent`, the column widths in `SaveColumnWidths` and `RestoreColumnWidths`.
const QString kTitleListSection = QStringLiteral("Title List");
const QString kLastSourceKey = QStringLiteral("Last Source");
const QString kColumnsKey = QStringLiteral("Column Widths");
// Text shown while nothing plays; `ShowTime` with a negative time puts it back.
const QString kIdleTime = QStringLiteral("00:00:00 / 00:00:00");
const QString kAppName = QStringLiteral("KV Cindermark");

// Adds a trailing '/' unless the folder is empty or already ends with one, so "C:/Out" becomes
// "C:/Out/" while "" stays "", which lets `OutputFolderEdited` spot an empty entry.
QString WithSlash(QString folder) {
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// Why a source listed nothing: a folder that is no DVD folder, or a disc whose titles could not
// be read (damaged, or all shorter than a minute).
QString EmptyListText(const QString& source) {
    const QString shown = QDir::toNativeSeparators(source);
    // A disc folder either holds a VIDEO_TS folder (in upper or lower case) or is itself named
    // VIDEO_TS, compared without case.
    const QDir folder(source);
    const bool discFolder = folder.exists(QStringLiteral("VIDEO_TS")) ||
                            folder.exists(QStringLiteral("video_ts")) ||
                            folder.dirName().compare(QStringLiteral("VIDEO_TS"), Qt::CaseInsensitive) == 0;
    // Only an existing directory that is no disc folder gets the first text; an ISO file, a disc
    // folder or a missing path gets the damaged-copy text.
    if (QFileInfo(source).isDir() && !discFolder)
        return QStringLiteral("%1 is not a DVD folder: it holds no VIDEO_TS folder.").arg(shown);
    return QStringLiteral(
               "No DVD title of at least 60 seconds could be read from %1. The copy may be damaged.")
        .arg(shown);
}

// A form label whose mnemonic reaches its field.
QLabel* Label(const QString& text, QWidget* buddy) {
    // The label gets the field's parent, so each field must already have its parent when `Label`
    // is called, as every caller here does.
    auto* label = new QLabel(text, buddy->parentWidget());
    label->setBuddy(buddy);
    return label;
}

} // namespace

// `players` may be null; the default core player then shows its video in `m_video`.
CDialogSrcList::CDialogSrcList(QWidget* parent, std::unique_ptr<kvc::engine::PlayerPort> players)
    : CMainScreen(kvc::ScreenKind::TitleList, kAppName, parent) {
    AddSourceMenu();
    // Opens a modal file browser rooted at the current output folder.
    QAction* psp = ToolBar()->addAction(kvc::AppIcon(QStringLiteral("drive")),
                                        QStringLiteral("PSP Movie Manger"), this, [this] {
                                            CFileBrowserDlg manager(g_settings.outputFolder, this);
                                            manager.exec();
                                        });
    psp->setObjectName(QStringLiteral("pspManager"));
    psp->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    psp->setToolTip(tr("Copy converted videos to and from a PSP (Ctrl+M)"));
    AddHelpAndAbout();

    // The preview frame exists before the players that show their video in it.
    QWidget* preview = BuildPreviewPane();
    // With no port given, the default core player is made on `m_video`; it must already exist,
    // which is why `BuildPreviewPane` runs above.
    m_players = players ? std::move(players) : std::make_unique<kvc::player::CorePlayerPort>(m_video);
    // The driver holds the players by reference, so `m_players` must outlive `m_driver`; the
    // destructor resets the driver first.
    m_driver = std::make_unique<kvc::engine::BatchDriver>(kvc::disc::ApplicationTitleListEnvironment(),
                                                          *m_players, this);

    // The list gets five parts of the width to the preview's two, and neither side can be
    // collapsed to nothing.
    auto* top = new QSplitter(Qt::Horizontal, this);
    top->setObjectName(QStringLiteral("listAndPreview"));
    top->setChildrenCollapsible(false);
    top->addWidget(BuildListPane());
    top->addWidget(preview);
    top->setStretchFactor(0, 5);
    top->setStretchFactor(1, 2);
    Body()->addWidget(top, 1);
    Body()->addWidget(BuildOutputPane());

    // The context menu needs `m_list` from `BuildListPane`, and the observer needs `m_driver`, so
    // both follow the panes.
    BuildContextMenu();
    ObserveBatch();
    // A model reset means a new source was listed: it switches between hint and list, then rereads
    // the selection and stream boxes.
    connect(m_items, &QAbstractItemModel::modelReset, this, &CDialogSrcList::ShowListOrHint);
    connect(m_items, &QAbstractItemModel::modelReset, this, &CDialogSrcList::SelectionChanged);
    // Changed data, such as a check box or a status, can enable or disable Start and the row
    // buttons.
    connect(m_items, &QAbstractItemModel::dataChanged, this, &CDialogSrcList::UpdateControls);
    connect(m_items, &kvc::disc::TitleListItemModel::renameRefused, this, [](const QString& text) {
        kvc::ShowNotice(text, QStringLiteral("Note"), kvc::NoticeOk, kvc::NoticeInformation);
    });
    // Widths are restored before the first show; `hideEvent` saves them again.
    RestoreColumnWidths();
    ShowListOrHint();
    UpdateControls();
}

// Waits for a running load so it stops touching `Titles()`, then asks a batch to stop and waits up
// to 60000 ms (60 s) for it.
CDialogSrcList::~CDialogSrcList() {
    m_loader.Wait();
    if (BatchRunning()) {
        m_driver->RequestUserStop();
        kvc::WaitUntil([this] { return !BatchRunning(); }, 60000);
    }
    // Stops the preview before the players go.
    m_driver->StopPlayback();
    // The item model reads the rows, which go with the driver before the widget's children do.
    delete m_list;
    delete m_items;
    // The driver goes before the player port it holds by reference.
    m_driver.reset();
    m_players.reset();
}

// ------------------------------------------------------------------ building ---

QWidget* CDialogSrcList::BuildListPane() {
    auto* pane = new QWidget(this);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);

    // Wraps the rows of `Titles()`; although parented to this window, it is deleted explicitly in
    // the destructor.
    m_items = new kvc::disc::TitleListItemModel(Titles(), this);
    m_list = new QTreeView(pane);
    m_list->setObjectName(QStringLiteral("titleList"));
    m_list->setToolTip(tr("The titles of the disc; check those to convert. Double-click a destination "
                          "or press F2 to rename its file."));
    m_list->setRootIsDecorated(false);
    m_list->setAlternatingRowColors(true);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // `UpdateControls` turns these triggers off while a batch runs and back on after.
    m_list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setModel(m_items);
    QHeaderView* header = m_list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The destination column takes the remaining width; the other columns get starting widths that
    // `RestoreColumnWidths` may override.
    header->setSectionResizeMode(kvc::disc::TitleListItemModel::DestinationColumn, QHeaderView::Stretch);
    header->resizeSection(kvc::disc::TitleListItemModel::SourceColumn, 190);
    header->resizeSection(kvc::disc::TitleListItemModel::DurationColumn, 135);
    header->resizeSection(kvc::disc::TitleListItemModel::RangeColumn, 180);
    header->resizeSection(kvc::disc::TitleListItemModel::StatusColumn, 120);
    // A new current row flows into `SelectionChanged`, which records the selection in `Titles()`
    // and refills the stream boxes.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &CDialogSrcList::SelectionChanged);

    m_hint = MakeHint(tr("Open a DVD folder or an ISO image to list its titles.\n"
                         "Use Open in the tool bar, or press Ctrl+O."));
    // Page order matters: `ShowListOrHint` picks between the hint and the list by widget.
    m_pages = new QStackedWidget(pane);
    m_pages->addWidget(m_hint);
    m_pages->addWidget(m_list);
    layout->addWidget(m_pages, 1);

    // The selected row's own settings: its part, crop, name and streams.
    auto* rowBar = new QHBoxLayout;
    m_editRange = new QPushButton(kvc::AppIcon(QStringLiteral("trim")), tr("&Range..."), pane);
    m_editRange->setObjectName(QStringLiteral("editRange"));
    m_editRange->setToolTip(QStringLiteral("Set start time and end time") + tr(" (Ctrl+E)"));
    m_editRange->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(m_editRange, &QPushButton::clicked, this, &CDialogSrcList::EditRange);
    m_crop = new QPushButton(kvc::AppIcon(QStringLiteral("crop")), tr("&Crop..."), pane);
    m_crop->setObjectName(QStringLiteral("crop"));
    m_crop->setToolTip(QStringLiteral("Crop video") + tr(" (Ctrl+Shift+C)"));
    m_crop->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    connect(m_crop, &QPushButton::clicked, this, &CDialogSrcList::EditCrop);
    m_rename = new QPushButton(kvc::AppIcon(QStringLiteral("rename")), tr("Re&name..."), pane);
    m_rename->setObjectName(QStringLiteral("rename"));
    m_rename->setToolTip(tr("Set the movie title the output file is named after (F2)"));
    m_rename->setShortcut(QKeySequence(Qt::Key_F2));
    connect(m_rename, &QPushButton::clicked, this, &CDialogSrcList::RenameSelected);
    rowBar->addWidget(m_editRange);
    rowBar->addWidget(m_crop);
    rowBar->addWidget(m_rename);
    rowBar->addStretch(1);
    layout->addLayout(rowBar);

    auto* streams = new QHBoxLayout;
    // Creates one stream combo box, assigning it to the member passed by reference, and adds its
    // labelled pair to the streams row.
    const auto addBox = [&](QComboBox*& box, const char* name, const QString& label, const QString& tip) {
        box = new QComboBox(pane);
        box->setObjectName(QLatin1String(name));
        box->setToolTip(tip);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(3);
        streams->addWidget(Label(label, box));
        streams->addWidget(box, 1);
    };
    addBox(m_audio, "audioTracks", QStringLiteral("&Audio Tracks:"),
           tr("The audio track of the selected title"));
    addBox(m_subtitle, "subtitles", QStringLiteral("S&ubtitles:"),
           tr("The subtitle burnt into the selected title's picture"));
    addBox(m_angle, "angles", QStringLiteral("An&gles:"), tr("The camera angle of the selected title"));
    // `activated` is emitted only on user choice, so refilling the boxes in `FillStreamBoxes` does
    // not write back into the row.
    connect(m_audio, &QComboBox::activated, this,
            [this](int i) { Titles().SelectAudio(Titles().SelectedRow(), i); });
    connect(m_subtitle, &QComboBox::activated, this,
            [this](int i) { Titles().SelectSubtitle(Titles().SelectedRow(), i); });
    connect(m_angle, &QComboBox::activated, this,
            [this](int i) { Titles().SelectAngle(Titles().SelectedRow(), i); });
    layout->addLayout(streams);

    // Shows the last failed title's reason; `titleDone` shows it, while `OpenSource` and
    // `StartBatch` hide it.
    m_failure = new QLabel(pane);
    m_failure->setObjectName(QStringLiteral("lastFailure"));
    m_failure->setProperty("kvcRole", QStringLiteral("secondary"));
    m_failure->setWordWrap(true);
    m_failure->hide();
    layout->addWidget(m_failure);
    return pane;
}

QWidget* CDialogSrcList::BuildPreviewPane() {
    auto* pane = new QWidget(this);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    // Created here for the constructor to hand to the default player port.
    m_video = new CVideoHostWidget(pane);
    m_video->setObjectName(QStringLiteral("previewFrame"));
    m_video->setToolTip(tr("The preview of the selected title"));
    m_video->setMinimumSize(200, 150);
    auto* idle = new QLabel(pane);
    idle->setObjectName(QStringLiteral("previewIdle"));
    idle->setAlignment(Qt::AlignCenter);
    idle->setPixmap(kvc::AppIcon(QStringLiteral("play")).pixmap(48, 48, QIcon::Disabled));
    idle->setToolTip(tr("Select a title and press Play to watch it here"));
    idle->setMinimumSize(200, 150);
    idle->setAutoFillBackground(true);
    idle->setBackgroundRole(QPalette::Window);
    // Page 0 is the idle picture and page 1 the video; `UpdateControls` returns to page 0 whenever
    // no player is live.
    m_videoPages = new QStackedWidget(pane);
    m_videoPages->addWidget(idle);
    m_videoPages->addWidget(m_video);
    layout->addWidget(m_videoPages, 1);

    auto* controls = new QHBoxLayout;
    m_playPause = new QToolButton(pane);
    m_playPause->setObjectName(QStringLiteral("playPause"));
    m_playPause->setIcon(kvc::AppIcon(QStringLiteral("play")));
    m_playPause->setText(QStringLiteral("Play"));
    m_playPause->setToolTip(QStringLiteral("Play") + tr(" the selected title, or pause it (Ctrl+Space)"));
    m_playPause->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Space));
    connect(m_playPause, &QToolButton::clicked, this, &CDialogSrcList::PlayOrPause);
    m_position = new QSlider(Qt::Horizontal, pane);
    m_position->setObjectName(QStringLiteral("previewPosition"));
    m_position->setToolTip(tr("Position in the playing title; drag to play from elsewhere"));
    // Dragging counts only with a live preview and no conversion; while the flag is set,
    // `ShowTime` leaves the slider alone so the drag is not overwritten.
    connect(m_position, &QSlider::sliderPressed, this, [this] {
        if (m_driver->PlayerLive() && !kvc::engine::ConversionRuns())
            g_bSeekDragging = 1;
    });
    // The slider range is the title length in seconds, so the released value is a position in
    // seconds.
    connect(m_position, &QSlider::sliderReleased, this, [this] {
        if (g_bSeekDragging)
            m_driver->SeekPreview(m_position->value());
        g_bSeekDragging = 0;
    });
    m_time = new QLabel(kIdleTime, pane);
    m_time->setObjectName(QStringLiteral("previewTime"));
    m_time->setToolTip(tr("Playing time / length of the title"));
    controls->addWidget(m_playPause);
    controls->addWidget(m_position, 1);
    controls->addWidget(m_time);
    layout->addLayout(controls);
    return pane;
}

QWidget* CDialogSrcList::BuildOutputPane() {
    auto* group = new QGroupBox(tr("Output"), this);
    group->setObjectName(QStringLiteral("outputGroup"));
    auto* grid = new QGridLayout(group);

    // Starts from the stored folder; finishing an edit commits it through `OutputFolderEdited`.
    m_outputFolder = new QLineEdit(g_settings.outputFolder, group);
    m_outputFolder->setObjectName(QStringLiteral("outputFolder"));
    m_outputFolder->setToolTip(tr("The folder the converted files are written to"));
    connect(m_outputFolder, &QLineEdit::editingFinished, this, &CDialogSrcList::OutputFolderEdited);
    auto* browse = new QToolButton(group);
    browse->setObjectName(QStringLiteral("chooseOutputFolder"));
    browse->setIcon(kvc::AppIcon(QStringLiteral("folder")));
    browse->setToolTip(QStringLiteral("Select output folder") + tr(" (Ctrl+Shift+O)"));
    browse->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    connect(browse, &QToolButton::clicked, this, &CDialogSrcList::ChooseOutputFolder);
    auto* openFolder = new QToolButton(group);
    openFolder->setObjectName(QStringLiteral("openOutputFolder"));
    openFolder->setIcon(kvc::AppIcon(QStringLiteral("open-folder")));
    openFolder->setToolTip(tr("Show the output folder in the file manager"));
    connect(openFolder, &QToolButton::clicked, this, &CDialogSrcList::OpenOutputFolder);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_outputFolder, 1);
    folderRow->addWidget(browse);
    folderRow->addWidget(openFolder);
    grid->addWidget(Label(tr("Output &folder:"), m_outputFolder), 0, 0);
    grid->addLayout(folderRow, 0, 1, 1, 4);

    // The profile is chosen in the profile picker, which is not part of this screen yet: its name
    // shows here, and its quick settings and customization wait for the picker.
    // The picker posts the profile-selected message to this window, which follows it.
    m_profile = new COXComboBoxKV(group);
    m_profile->setObjectName(QStringLiteral("profile"));
    // The field shrinks with a narrow window; the pop-up shows the profiles whole.
    m_profile->setMinimumWidth(160);
    m_profile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_profile->setToolTip(tr("The output profile every checked title is converted with (click to choose)"));
    m_quickSettings = new QComboBox(group);
    m_quickSettings->setObjectName(QStringLiteral("quickSettings"));
    m_quickSettings->setToolTip(tr("Quality presets of the profile"));
    // Applies the chosen preset row to the catalogue; the sizes of all rows are then recomputed,
    // since they depend on it.
    connect(m_quickSettings, &QComboBox::activated, this, [this](int row) {
        kvc::ApplyQuickSetting(kvc::g_profileCatalogue, row);
        Titles().RefreshAllSizes();
    });
    m_settings = new QPushButton(kvc::AppIcon(QStringLiteral("settings")), QStringLiteral("Settings"), group);
    m_settings->setObjectName(QStringLiteral("profileSettings"));
    m_settings->setToolTip(QStringLiteral("Customize profile, such as video size, video codec and so on."));
    // Only an accepted dialog refreshes the profile name, the preset list and the sizes.
    connect(m_settings, &QPushButton::clicked, this, [this] {
        CCustomizeSettingsDlg dialog(this);
        if (dialog.exec() == QDialog::Accepted) {
            ShowProfileName();
            Titles().RefreshAllSizes();
        }
    });
    grid->addWidget(Label(tr("&Profile:"), m_profile), 1, 0);
    grid->addWidget(m_profile, 1, 1);
    grid->addWidget(Label(QStringLiteral("Profile Settings:"), m_quickSettings), 1, 2);
    grid->addWidget(m_quickSettings, 1, 3);
    grid->addWidget(m_settings, 1, 4);

    m_aspect = new QComboBox(group);
    m_aspect->setObjectName(QStringLiteral("videoAspect"));
    m_aspect->addItems({QStringLiteral("Keep Original Asepct"), QStringLiteral("Zoom To Full Screen")});
    // The stored option is clamped to the box's two entries; the activated index is stored as is.
    m_aspect->setCurrentIndex(std::clamp(g_settings.videoAspectOption, 0, 1));
    m_aspect->setToolTip(tr("Keep the picture's shape with black bars, or fill the whole output frame"));
    connect(m_aspect, &QComboBox::activated, this, [](int i) { g_settings.videoAspectOption = i; });
    m_threads = new QComboBox(group);
    m_threads->setObjectName(QStringLiteral("encoderThreads"));
    for (int n = 1; n <= 8; ++n)
        m_threads->addItem(QString::number(n));
    // The box lists 1 to 8 at indexes 0 to 7: a stored 12 is clamped to 8 and shows index 7, and
    // picking index 3 stores 4 threads.
    m_threads->setCurrentIndex(std::clamp(g_settings.encoderThreads, 1, 8) - 1);
    m_threads->setToolTip(tr("How many processor threads the video encoder uses"));
    connect(m_threads, &QComboBox::activated, this, [](int i) { g_settings.encoderThreads = i + 1; });
    m_shutdown = new QCheckBox(QStringLiteral("Shutdown computer when mission accomplished"), group);
    m_shutdown->setObjectName(QStringLiteral("shutdown"));
    // Stored as an int: any nonzero value checks the box, and toggling writes 1 or 0.
    m_shutdown->setChecked(g_settings.shutdownComputer != 0);
    m_shutdown->setToolTip(tr("Power the computer off once every checked title is converted"));
    connect(m_shutdown, &QCheckBox::toggled, this, [](bool on) { g_settings.shutdownComputer = on ? 1 : 0; });
    grid->addWidget(Label(QStringLiteral("Video Aspect:"), m_aspect), 2, 0);
    grid->addWidget(m_aspect, 2, 1);
    grid->addWidget(Label(QStringLiteral("Encoder Using Threads:"), m_threads), 2, 2);
    grid->addWidget(m_threads, 2, 3);
    grid->addWidget(m_shutdown, 3, 0, 1, 3);

    m_start = new QPushButton(kvc::AppIcon(QStringLiteral("convert")), tr("&Start"), group);
    m_start->setObjectName(QStringLiteral("start"));
    // As the default button, Start answers Return in the window.
    m_start->setDefault(true);
    m_start->setToolTip(QStringLiteral("Start now") + tr(": convert the checked titles (Ctrl+Return)"));
    m_start->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    connect(m_start, &QPushButton::clicked, this, &CDialogSrcList::StartBatch);
    m_stop = new QPushButton(kvc::AppIcon(QStringLiteral("stop")), tr("S&top"), group);
    m_stop->setObjectName(QStringLiteral("stop"));
    m_stop->setToolTip(QStringLiteral("Stop") + tr(" the preview or the batch (Ctrl+.)"));
    m_stop->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period));
    connect(m_stop, &QPushButton::clicked, this, &CDialogSrcList::Stop);
    auto* run = new QHBoxLayout;
    run->addStretch(1);
    run->addWidget(m_stop);
    run->addWidget(m_start);
    grid->addLayout(run, 3, 3, 1, 2);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(3, 1);
    // Runs last because it fills `m_quickSettings` and updates `m_profile`.
    ShowProfileName();
    return group;
}

void CDialogSrcList::BuildContextMenu() {
    // The menu is shared by every right-click on the list.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("titleMenu"));
    QAction* range =
        menu->addAction(kvc::AppIcon(QStringLiteral("trim")), QStringLiteral("Edit Start&&End Position"),
                        this, &CDialogSrcList::EditRange);
    range->setObjectName(QStringLiteral("editRangeAction"));
    QAction* rename =
        menu->addAction(kvc::AppIcon(QStringLiteral("rename")), QStringLiteral("Set Movie Title..."), this,
                        &CDialogSrcList::RenameSelected);
    rename->setObjectName(QStringLiteral("renameAction"));
    menu->addSeparator();
    QAction* all = menu->addAction(QStringLiteral("Check All"), this, &CDialogSrcList::CheckAll);
    all->setObjectName(QStringLiteral("checkAll"));
    all->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    QAction* none = menu->addAction(QStringLiteral("Uncheck All"), this, &CDialogSrcList::UncheckAll);
    none->setObjectName(QStringLiteral("uncheckAll"));
    none->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U));
    // The shortcuts work while the menu is closed.
    addAction(all);
    addAction(none);
    // The requested point is in viewport coordinates, so it is mapped from the viewport to a
    // global position.
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& at) { menu->popup(m_list->viewport()->mapToGlobal(at)); });
}

// ------------------------------------------------------------------ the list ---

void CDialogSrcList::OpenSource(const QString& path) {
    // A running batch or conversion ignores new sources.
    if (BatchRunning() || kvc::engine::ConversionRuns())
        return;
    QString error;
    // Returns an empty string and fills `error` for a path that cannot be used.
    const QString source = kvc::disc::NormaliseSource(path, error);
    if (source.isEmpty()) {
        kvc::ShowNotice(error, QStringLiteral("Error"));
        return;
    }
    // Checked after validation, so a bad path is still reported while another load runs.
    if (m_loader.Running())
        return; // one load at a time; the loading notice says one runs
    m_driver->StopPlayback();
    m_failure->hide();
    // The window title names the source at once; the outcome is reported when `CloseLoading` is
    // handled.
    setWindowTitle(QStringLiteral("%1 - %2").arg(kAppName, source));
    m_loader.Start(Titles(), source, kvc::disc::ApplicationLoadContext(this));
    UpdateControls();
}

// Returns true for messages this screen consumes; `CloseLoading` returns false, so the message
// still reaches other handlers.
bool CDialogSrcList::HandleAppMessage(kvc::AppMessageEvent& message) {
    switch (message.message) {
    case kvc::msg::CloseLoading: {
        // A source that cannot be read says why once its load has ended.
        QString failure = Titles().LoadFailure();
        if (failure.isEmpty() && Titles().RowCount() == 0 && !Titles().SourcePath().isEmpty())
            failure = EmptyListText(Titles().SourcePath());
        // Only a source that listed titles comes back next time.
        if (Titles().RowCount() > 0)
            kvc::WriteIniString(kvc::SettingsFilePath(), kTitleListSection, kLastSourceKey,
                                Titles().SourcePath());
        // The notice and the control update are deferred to a later event-loop pass instead of
        // running inside this message handler.
        if (!failure.isEmpty())
            QTimer::singleShot(0, this, [failure] {
                kvc::ShowNotice(failure, QStringLiteral("Error"), kvc::NoticeOk, kvc::NoticeCritical);
            });
        QTimer::singleShot(0, this, &CDialogSrcList::UpdateControls);
        return false;
    }
    case kvc::msg::CancelRecordQuery:
    case kvc::msg::CancelRemuxQuery:
    case kvc::msg::StopConversion:
    case kvc::msg::DiscErrorStop:
        // The progress window and the player core ask this screen; the batch is the driver's.
        message.result = kvc::SendAppMessage(m_driver.get(), message.message, message.payload);
        return true;
    case kvc::msg::OutputFolderEdited:
        OutputFolderEdited();
        return true;
    case kvc::msg::ProfileSelected:
        // Another profile: its name shows, and every row's file name and size follow it.
        ShowProfileName();
        Titles().RebuildAllDestinations();
        Titles().RefreshAllSizes();
        return true;
    default:
        return false;
    }
}

void CDialogSrcList::ShowListOrHint() {
    // Page choice follows the model's row count, so an empty source shows the hint again.
    m_pages->setCurrentWidget(m_items->rowCount() > 0 ? static_cast<QWidget*>(m_list) : m_hint);
    const int selected = Titles().SelectedRow();
    // Setting the current index emits `currentRowChanged`, which runs `SelectionChanged` for the
    // restored row.
    if (selected >= 0 && selected < m_items->rowCount())
        m_list->setCurrentIndex(m_items->index(selected, 0));
    UpdateControls();
}

void CDialogSrcList::SelectionChanged() {
    const QModelIndex current = m_list->currentIndex();
    // During a batch `SelectTitleRow` moves the view's current row; the row stored in `Titles()`
    // is then kept unchanged.
    if (current.isValid() && !BatchRunning())
        Titles().SetSelectedRow(current.row());
    FillStreamBoxes();
    UpdateControls();
}

void CDialogSrcList::FillStreamBoxes() {
    // With no current row, -1 is used; the choice lists are still fetched, but the boxes are only
    // cleared.
    const int row = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
    const auto fill = [row](QComboBox* box, const kvc::disc::ChoiceList& choices) {
        box->clear();
        if (row < 0)
            return;
        box->addItems(choices.entries);
        // `choices.selected` is the row's chosen index; `UpdateControls` enables a box only when
        // it holds more than one entry.
        box->setCurrentIndex(choices.selected);
    };
    fill(m_audio, Titles().AudioChoices(row));
    fill(m_subtitle, Titles().SubtitleChoices(row));
    fill(m_angle, Titles().AngleChoices(row));
}

void CDialogSrcList::CheckAll() {
    if (!BatchRunning())
        Titles().SetAllChecked(true);
}

void CDialogSrcList::UncheckAll() {
    if (!BatchRunning())
        Titles().SetAllChecked(false);
}

// Guard for the range and crop dialogs: it refuses during a batch, conversion or search, or with
// no selection, and only when it allows does it stop a live preview.
bool CDialogSrcList::RowCommandAllowed() {
    if (BatchRunning() || kvc::engine::ConversionRuns() || m_driver->Searching())
        return false;
    if (Titles().SelectedRow() < 0)
        return false;
    if (m_driver->PlayerLive())
        m_driver->StopPlayback(); // the dialogs play the disc themselves
    UpdateControls();
    return true;
}

void CDialogSrcList::EditRange() {
    if (!RowCommandAllowed())
        return;
    const int row = Titles().SelectedRow();
    // The row is copied, so the dialog works on a snapshot; `ApplyRange` writes only on accept.
    const TitleEntry entry = *Titles().Row(row);
    CMovieEditDlg editor(Titles().SourcePath(), entry.TitleNumber(), entry.titleStart, entry.titleEnd,
                         entry.selectedStart, entry.selectedEnd, this);
    if (editor.exec() == QDialog::Accepted)
        Titles().ApplyRange(row, editor.Start(), editor.End());
}

void CDialogSrcList::RenameSelected() {
    // Unlike range and crop, only a running batch or no selection blocks renaming, and a live
    // preview keeps playing.
    if (BatchRunning() || Titles().SelectedRow() < 0)
        return;
    const int row = Titles().SelectedRow();
    CMovieTitleDlg dialog(Titles().Row(row)->discTitle.discName, this);
    if (dialog.exec() == QDialog::Accepted)
        Titles().ApplyMovieTitle(row, dialog.Title());
}

void CDialogSrcList::EditCrop() {
    if (!RowCommandAllowed())
        return;
    const int row = Titles().SelectedRow();
    const TitleEntry entry = *Titles().Row(row);
    // Stored crop is edges, and the dialog takes origin and size. For example, left 8, top 72,
    // right 712, bottom 504 gives {8, 72, 704, 432}; with cropping off, a default `CropRect` is
    // passed.
    CropRect crop;
    if (entry.cropEnabled)
        crop = {entry.cropLeft, entry.cropTop, entry.cropRight - entry.cropLeft,
                entry.cropBottom - entry.cropTop};
    CDialogEditInputsize dialog(Titles().SourcePath(), entry.TitleNumber(), crop, this);
    if (dialog.exec() == QDialog::Accepted) {
        const CropRect chosen = dialog.Crop();
        Titles().ApplyCrop(row, chosen.x, chosen.y, chosen.width, chosen.height);
    }
}

// ------------------------------------------------------------------ the batch ---

bool CDialogSrcList::BatchRunning() const {
    // A batch the driver marks finished counts as not running, even while it still reports itself
    // active.
    return m_driver->BatchActive() && !m_driver->Finished();
}

bool CDialogSrcList::StartBatch() {
    if (BatchRunning() || m_loader.Running())
        return false;
    // Runs first, as destinations depend on the output folder.
    OutputFolderEdited(); // a folder typed but not yet confirmed counts
    m_batchTitles = 0;
    // The checked count is the denominator of `ShowBatchProgress`; it stays fixed for the whole
    // batch.
    for (const TitleEntry& row : Titles().Rows())
        m_batchTitles += row.checked ? 1 : 0;
    m_batchDone = 0;
    m_failure->hide();
    // Returns the driver's answer; the progress arrives through the observer callbacks.
    const bool started = m_driver->StartBatch();
    UpdateControls();
    return started;
}

void CDialogSrcList::Stop() {
    if (BatchRunning()) {
        // Only asks to stop; the batch ends later through the `batchOver` callback.
        m_driver->RequestUserStop();
    } else {
        m_driver->StopPlayback();
        ShowTime(-1, 0);
    }
    UpdateControls();
}

void CDialogSrcList::ObserveBatch() {
    kvc::engine::BatchObserver observer;
    // Each new title moves the view to its row, opens the progress window and shows 0%.
    observer.progressOpened = [this](int title, const QString& caption) {
        SelectTitleRow(title);
        CProgressDlg::Open(this, caption);
        ShowBatchProgress(title, 0);
    };
    observer.progress = [this](int title, double fraction, double, double, const QString& text) {
        // The fraction runs from 0 to 1 and is truncated, so 0.457 becomes 45.
        const int percent = static_cast<int>(fraction * 100.0);
        CProgressDlg::SetRecordingProgress(percent, text);
        ShowBatchProgress(title, percent);
    };
    observer.finishing = [](int, int percent) { CProgressDlg::SetFinishingProgress(percent); };
    observer.progressClosed = [] { CProgressDlg::Close(); };
    // Failed titles count as done too, so the "n of m" numbering moves on; each failure replaces
    // the previous message.
    observer.titleDone = [this](int title, bool completed, const QString&, const QString& reason) {
        ++m_batchDone;
        if (!completed) {
            m_failure->setText(reason.isEmpty() ? tr("Title %1 failed.").arg(title)
                                                : tr("Title %1 failed: %2").arg(title).arg(reason));
            m_failure->show();
        }
    };
    // Restores the plain window title that `ShowBatchProgress` replaced, then signals
    // `batchEnded`.
    observer.batchOver = [this] {
        CProgressDlg::Close();
        CLoadingDlg::Close();
        setWindowTitle(Titles().SourcePath().isEmpty()
                           ? kAppName
                           : QStringLiteral("%1 - %2").arg(kAppName, Titles().SourcePath()));
        ShowTime(-1, 0);
        UpdateControls();
        emit batchEnded();
    };
    observer.timeChanged = [this](int seconds, int length) {
        ShowTime(seconds, length);
        UpdateControls();
    };
    // Opens or closes the loading notice as the driver reports it.
    observer.loading = [this](bool shown) {
        if (shown)
            CLoadingDlg::Open(this);
        else
            CLoadingDlg::Close();
        UpdateControls();
    };
    m_driver->SetObserver(std::move(observer));
}

void CDialogSrcList::ShowBatchProgress(int titleNumber, int percent) {
    Titles().SetProgressStatus(titleNumber, percent);
    // The window title tells the batch's progress to a user who works in another window.
    const double whole = m_batchTitles > 0 ? (m_batchDone + percent / 100.0) / m_batchTitles : 0.0;
    setWindowTitle(QStringLiteral("%1% - Title %2 (%3 of %4) - %5")
                       .arg(static_cast<int>(whole * 100.0))
                       .arg(titleNumber)
                       .arg(m_batchDone + 1)
                       .arg(m_batchTitles)
                       .arg(kAppName));
}

void CDialogSrcList::SelectTitleRow(int titleNumber) {
    // A title number that is not listed gives no valid row and leaves the view as is.
    const int row = Titles().RowOfTitle(titleNumber);
    if (row >= 0 && row < m_items->rowCount()) {
        m_list->setCurrentIndex(m_items->index(row, 0));
        m_list->scrollTo(m_items->index(row, 0));
    }
}

// ------------------------------------------------------------------ the preview ---

void CDialogSrcList::PlayOrPause() {
    if (m_driver->Searching() || BatchRunning() || kvc::engine::ConversionRuns())
        return;
    // A live player only toggles pause; otherwise the selected row's title starts a new preview.
    if (m_driver->PlayerLive()) {
        m_driver->PauseOrResume();
    } else {
        const int row = Titles().SelectedRow();
        if (row < 0 || Titles().SourcePath().isEmpty())
            return;
        // Switches to the video page before the preview starts, so the picture is fitted to the
        // frame.
        m_videoPages->setCurrentWidget(m_video); // the picture is fitted to the frame's size
        m_driver->PreviewTitle(Titles().Row(row)->TitleNumber());
    }
    UpdateControls();
}

void CDialogSrcList::ShowTime(int seconds, int lengthSeconds) {
    // A negative time means idle: it resets the text and the slider.
    if (seconds < 0) {
        m_time->setText(kIdleTime);
        m_position->setValue(0);
        return;
    }
    m_time->setText(
        QStringLiteral("[%1 / %2]").arg(kvc::disc::FormatHms(seconds), kvc::disc::FormatHms(lengthSeconds)));
    // While the user drags, only the text follows playback.
    if (!g_bSeekDragging) {
        // A negative length is clamped, so the range never inverts.
        m_position->setRange(0, std::max(lengthSeconds, 0));
        m_position->setValue(seconds);
    }
}

// ------------------------------------------------------------------ output ---

void CDialogSrcList::OutputFolderEdited() {
    // Trims the entry, uses '/' separators and adds the trailing slash, so "  C:\Out " becomes
    // "C:/Out/".
    const QString folder = WithSlash(QDir::fromNativeSeparators(m_outputFolder->text().trimmed()));
    if (folder.isEmpty()) {
        // An emptied field gets the stored folder back.
        m_outputFolder->setText(g_settings.outputFolder);
        return;
    }
    // An unchanged folder returns early, so repeated `editingFinished` signals do not rebuild
    // destinations.
    if (folder == g_settings.outputFolder)
        return;
    g_settings.outputFolder = folder;
    m_outputFolder->setText(folder);
    Titles().RebuildAllDestinations();
}

void CDialogSrcList::ChooseOutputFolder() {
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Select output folder"),
                                                             g_settings.outputFolder);
    // A cancelled dialog returns an empty string and changes nothing.
    if (chosen.isEmpty())
        return;
    m_outputFolder->setText(chosen);
    // Routes the choice through the same normalising as a typed folder.
    OutputFolderEdited();
}

void CDialogSrcList::OpenOutputFolder() {
    const QString folder = g_settings.outputFolder;
    // Creates the folder first, so there is something to show.
    QDir().mkpath(folder);
    const bool opened = kvc::engine::TheDesktopSession().OpenFolder(folder);
    WriteLog(0, "Open Output folder resault:%d.\n", opened ? 1 : 0);
    if (!opened)
        kvc::ShowNotice(tr("The output folder %1 could not be shown.").arg(QDir::toNativeSeparators(folder)),
                        QStringLiteral("Note"), kvc::NoticeOk, kvc::NoticeWarning);
}

void CDialogSrcList::ShowProfileName() {
    // Shows the current profile and refills the presets from it; called after any profile change.
    m_profile->ShowCurrentProfile();
    kvc::FillPresetBox(*m_quickSettings, kvc::g_profileCatalogue.GetCurrentProfile());
}

// ------------------------------------------------------------------ state ---

void CDialogSrcList::UpdateControls() {
    // A batch here also covers any conversion the engine reports, not only this driver's batch.
    const bool batch = BatchRunning() || kvc::engine::ConversionRuns();
    const bool loading = m_loader.Running();
    const bool selected = Titles().SelectedRow() >= 0 && m_items->rowCount() > 0;
    const bool searching = m_driver->Searching();
    // Idle means no batch, no load and no disc search.
    const bool idle = !batch && !loading && !searching;
    m_editRange->setEnabled(idle && selected);
    m_crop->setEnabled(idle && selected);
    m_rename->setEnabled(idle && selected);
    m_audio->setEnabled(idle && m_audio->count() > 1);
    m_subtitle->setEnabled(idle && m_subtitle->count() > 1);
    m_angle->setEnabled(idle && m_angle->count() > 1);
    // Start ignores a running load, but `StartBatch` itself refuses one.
    m_start->setEnabled(!batch && !searching && Titles().FirstCheckedRow() >= 0);
    // Stop serves both a batch and a live preview.
    m_stop->setEnabled(batch || m_driver->PlayerLive());
    m_playPause->setEnabled(idle && (m_driver->PlayerLive() || selected));
    // The button offers Pause only while the preview plays unpaused outside a batch.
    const bool playing = m_driver->PlayerLive() && !m_driver->PreviewPaused() && !batch;
    m_playPause->setIcon(kvc::AppIcon(playing ? QStringLiteral("pause") : QStringLiteral("play")));
    m_playPause->setText(playing ? QStringLiteral("Pause Movie") : QStringLiteral("Play Movie"));
    m_position->setEnabled(m_driver->PlayerLive() && !batch);
    m_outputFolder->setEnabled(!batch);
    m_aspect->setEnabled(!batch);
    m_threads->setEnabled(!batch);
    m_list->setEditTriggers(batch ? QAbstractItemView::NoEditTriggers
                                  : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // Returns to the idle picture whenever no player is live.
    if (!m_driver->PlayerLive())
        m_videoPages->setCurrentIndex(0);
}

// Unlike the destructor's 60-second wait, this waits with no limit, until both the batch and any
// conversion have ended. It always returns true.
bool CDialogSrcList::CanClose() {
    m_loader.Wait();
    if (BatchRunning()) {
        // Stopped in order: the running title's partial file goes, the batch ends as stopped.
        WriteLog(0, "Title list closes during a batch: stop it first\n");
        m_driver->RequestUserStop();
        kvc::WaitUntil([this] { return !BatchRunning() && !kvc::engine::ConversionRuns(); }, -1);
    }
    m_driver->StopPlayback();
    return true;
}

void CDialogSrcList::showEvent(QShowEvent* event) {
    CMainScreen::showEvent(event);
    // The last source is offered only on the first show of this window.
    if (m_lastSourceOffered)
        return;
    m_lastSourceOffered = true;
    // The source of the last session comes back while it is still there.
    const auto last = kvc::ReadIniString(kvc::SettingsFilePath(), kTitleListSection, kLastSourceKey);
    // It is offered only if it was saved, exists, and no source is open or loading.
    if (last && !last->isEmpty() && Titles().SourcePath().isEmpty() && !m_loader.Running() &&
        QFileInfo::exists(*last))
        QTimer::singleShot(0, this, [this, path = *last] {
            if (Titles().SourcePath().isEmpty() && !m_loader.Running())
                OpenSource(path);
        });
}

void CDialogSrcList::hideEvent(QHideEvent* event) {
    // Saved on every hide, so the widths survive closing.
    SaveColumnWidths();
    CMainScreen::hideEvent(event);
}

void CDialogSrcList::SaveColumnWidths() {
    QStringList widths;
    for (int column = 0; column < kvc::disc::TitleListItemModel::ColumnCount; ++column)
        widths << QString::number(m_list->header()->sectionSize(column));
    kvc::WriteIniString(kvc::SettingsFilePath(), kTitleListSection, kColumnsKey, widths.join(u','));
}

void CDialogSrcList::RestoreColumnWidths() {
    const auto saved = kvc::ReadIniString(kvc::SettingsFilePath(), kTitleListSection, kColumnsKey);
    if (!saved)
        return;
    const QStringList widths = saved->split(u',');
    // A list with a different column count is ignored whole.
    if (widths.size() != kvc::disc::TitleListItemModel::ColumnCount)
        return;
    for (int column = 0; column < widths.size(); ++column) {
        // A non-number reads as 0 and falls outside the 24 to 2000 range, so its column keeps the
        // width it has.
        const int width = widths[column].toInt();
        // The destination takes what the others leave.
        if (width >= 24 && width <= 2000 && column != kvc::disc::TitleListItemModel::DestinationColumn)
            m_list->header()->resizeSection(column, width);
    }
}

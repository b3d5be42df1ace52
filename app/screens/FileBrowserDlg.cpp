/*
 * Builds a two-sided dialog that copies video files between a folder on the computer and a video
 * folder on a removable drive. Scan asks the volume source for removable volumes and lets
 * ScanVolumes pick the combo's rows, the selected row and the device folder for the chosen
 * firmware; ShowPspFolder passes that folder to the right pane and the drive panel. Upload and
 * Download check the selection and hand it to Copy, which runs the copy progress dialog with a
 * free-space check, then repaints the drive panel. Window geometry is read from the settings file
 * at construction and written back in done.
 */
#include "FileBrowserDlg.h"

#include "AppIcon.h"
#include "AppLook.h"
#include "AppSettings.h"
#include "CopyProgressDlg.h"
#include "DriveInfo.h"
#include "FolderPane.h"
#include "IniFile.h"
#include "Notice.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using kvc::devices::PspFirmware;
using kvc::devices::ScanMoment;

namespace {

// Serves as window title, notice title and the key under which the placement is stored.
const QString kTitle = QStringLiteral("PSP File Manager");

QString PlacementSection() {
    return QStringLiteral("Window Placement");
}

} // namespace

CFileBrowserDlg::CFileBrowserDlg(const QString& computerFolder, QWidget* parent,
                                 std::shared_ptr<kvc::devices::VolumeSource> volumes)
    : QDialog(parent), m_volumes(std::move(volumes)), m_computerFolder(computerFolder) {
    setObjectName(QStringLiteral("FileBrowserDlg"));
    kvc::SetWindowSkin(*this, kvc::WindowSkin::GenDialog);
    setWindowTitle(kTitle);
    setSizeGripEnabled(true);

    // The computer side's folder.
    auto* videoLabel = new QLabel(tr("&Video folder:"), this);
    m_videoFolder = new QLineEdit(this);
    m_videoFolder->setObjectName(QStringLiteral("videoFolder"));
    // The line changes only through the folder chooser or a folder picked in the left tree.
    m_videoFolder->setReadOnly(true);
    m_videoFolder->setToolTip(tr("The folder on the computer shown on the left"));
    videoLabel->setBuddy(m_videoFolder);
    auto* chooseFolder = new QToolButton(this);
    chooseFolder->setObjectName(QStringLiteral("chooseVideoFolder"));
    chooseFolder->setIcon(kvc::AppIcon(QStringLiteral("open-folder")));
    chooseFolder->setToolTip(QStringLiteral("Select temp folder"));
    chooseFolder->setShortcut(QKeySequence(Qt::ALT | Qt::Key_O));
    chooseFolder->setAccessibleName(tr("Select the folder on the computer (Alt+O)"));
    connect(chooseFolder, &QToolButton::clicked, this, &CFileBrowserDlg::ChooseVideoFolder);

    // The PSP: firmware, the volume, the drive panel.
    auto* version = new QGroupBox(tr("PSP Version"), this);
    version->setToolTip(tr("The PSP's firmware decides where it keeps videos"));
    m_v3 = new QRadioButton(tr("&3.0 or later"), version);
    m_v3->setObjectName(QStringLiteral("firmwareV3"));
    m_v3->setToolTip(tr("Videos in the folder VIDEO of the PSP"));
    m_pre3 = new QRadioButton(tr("&Pre 3.0"), version);
    m_pre3->setObjectName(QStringLiteral("firmwarePre3"));
    m_pre3->setToolTip(tr("Videos in the folder MP_ROOT/100MNV01 of the PSP"));
    // Checked before the toggled signals are connected below, so this default starts no rescan;
    // the constructor's own scan uses the opening moment.
    m_v3->setChecked(true);
    auto* versionLayout = new QHBoxLayout(version);
    versionLayout->addWidget(m_v3);
    versionLayout->addWidget(m_pre3);
    auto* detect = new QPushButton(kvc::AppIcon(QStringLiteral("drive")), tr("&Detect PSP connection"), this);
    detect->setObjectName(QStringLiteral("detectPsp"));
    detect->setToolTip(tr("Look again for a PSP connected over USB and mounted as a removable drive"));
    connect(detect, &QPushButton::clicked, this, &CFileBrowserDlg::DetectPsp);
    auto* pspLabel = new QLabel(tr("PSP &Folder:"), this);
    m_pspFolders = new QComboBox(this);
    m_pspFolders->setObjectName(QStringLiteral("pspFolders"));
    m_pspFolders->setToolTip(
        tr("The removable drives found: the PSP's video folder, or the drive's name when it "
           "has none"));
    m_pspFolders->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_pspFolders->setMinimumContentsLength(24);
    pspLabel->setBuddy(m_pspFolders);
    m_driveInfo = new CDriveInfo(m_volumes, this);

    // The two sides and the copy buttons between them.
    m_computer =
        new CFolderPane(QStringLiteral("computer"),
                        tr("Videos and thumbnails on the computer; select the ones to upload"), this);
    m_psp = new CFolderPane(QStringLiteral("psp"),
                            tr("Videos and thumbnails on the PSP; select the ones to download"), this);
    m_upload = new QPushButton(kvc::AppIcon(QStringLiteral("forward")), tr("&Upload to PSP"), this);
    m_upload->setObjectName(QStringLiteral("upload"));
    m_upload->setToolTip(tr("Copy the files selected on the left into the PSP's video folder"));
    connect(m_upload, &QPushButton::clicked, this, &CFileBrowserDlg::Upload);
    m_download = new QPushButton(kvc::AppIcon(QStringLiteral("rewind")), tr("Do&wnload to Computer"), this);
    m_download->setObjectName(QStringLiteral("download"));
    m_download->setToolTip(tr("Copy the files selected on the right into the computer's video folder"));
    connect(m_download, &QPushButton::clicked, this, &CFileBrowserDlg::Download);

    auto* closeButtons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    closeButtons->button(QDialogButtonBox::Close)->setToolTip(tr("Close the PSP File Manager (Esc)"));
    connect(closeButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* top = new QGridLayout;
    top->addWidget(videoLabel, 0, 0);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_videoFolder, 1);
    folderRow->addWidget(chooseFolder);
    top->addLayout(folderRow, 0, 1);
    top->addWidget(pspLabel, 1, 0);
    top->addWidget(m_pspFolders, 1, 1);
    auto* pspRow = new QHBoxLayout;
    pspRow->addWidget(version);
    pspRow->addWidget(detect, 0, Qt::AlignBottom);
    pspRow->addStretch(1);
    top->addLayout(pspRow, 2, 1);
    top->addWidget(m_driveInfo, 0, 2, 3, 1);
    top->setColumnStretch(1, 1);

    auto* computerBox = new QGroupBox(tr("Co&mputer"), this);
    (new QVBoxLayout(computerBox))->addWidget(m_computer);
    auto* pspBox = new QGroupBox(tr("P&SP"), this);
    (new QVBoxLayout(pspBox))->addWidget(m_psp);
    auto* copyColumn = new QVBoxLayout;
    copyColumn->addStretch(1);
    copyColumn->addWidget(m_upload);
    copyColumn->addWidget(m_download);
    copyColumn->addStretch(1);
    auto* sides = new QHBoxLayout;
    sides->addWidget(computerBox, 1);
    sides->addLayout(copyColumn);
    sides->addWidget(pspBox, 1);

    // Enter never copies or scans by surprise: only Close is a default button.
    for (QPushButton* button : {detect, m_upload, m_download})
        button->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(sides, 1);
    layout->addWidget(closeButtons);

    connect(m_pspFolders, &QComboBox::activated, this, &CFileBrowserDlg::ChoosePspRow);
    // A folder chosen in the left tree is the one "Video folder:" names.
    connect(m_computer, &CFolderPane::FolderChosen, this, [this](const QString& folder) {
        // A missing trailing slash is added: "/home/v/Videos" shows as "/home/v/Videos/". Only the
        // line's text changes here.
        m_videoFolder->setText(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
    });
    // A firmware switch toggles both buttons, one off and one on; only the one turning on rescans,
    // so each switch scans once.
    auto rescanOnSwitch = [this](bool checked) {
        if (checked)
            Scan(ScanMoment::Rescan);
    };
    connect(m_v3, &QRadioButton::toggled, this, rescanOnSwitch);
    connect(m_pre3, &QRadioButton::toggled, this, rescanOnSwitch);

    resize(960, 640);
    // The default size holds until a placement has been saved; the geometry is stored as Base64
    // text.
    if (const auto saved = kvc::ReadIniString(kvc::SettingsFilePath(), PlacementSection(), kTitle))
        restoreGeometry(QByteArray::fromBase64(saved->toLatin1()));

    ShowVideoFolder(m_computerFolder);
    Scan(ScanMoment::Opening);
}

CFileBrowserDlg::~CFileBrowserDlg() = default;

PspFirmware CFileBrowserDlg::Firmware() const {
    // V3OrLater unless the pre-3.0 button is checked.
    return m_pre3->isChecked() ? PspFirmware::Pre3 : PspFirmware::V3OrLater;
}

// Checking a button that was off fires its toggled signal and so rescans; a firmware already set
// scans nothing.
void CFileBrowserDlg::SetFirmware(PspFirmware firmware) {
    (firmware == PspFirmware::Pre3 ? m_pre3 : m_v3)->setChecked(true);
}

void CFileBrowserDlg::DetectPsp() {
    Scan(ScanMoment::Rescan);
}

void CFileBrowserDlg::Scan(ScanMoment moment) {
    // The volumes are kept so ShowPspFolder can find which one holds the chosen folder.
    m_scanned = m_volumes->RemovableVolumes();
    const kvc::devices::ScanResult result = kvc::devices::ScanVolumes(m_scanned, Firmware(), moment);
    m_pspFolders->clear();
    m_pspFolders->addItems(result.entries);
    m_pspFolders->setCurrentIndex(result.selected);
    m_pspFolder = result.pspFolder;
    ShowPspFolder();
    // With no device folder found the user gets a notice whose text depends on the moment and the
    // computer folder.
    if (m_pspFolder.isEmpty()) {
        const QString text = kvc::devices::NoPspMessage(moment, m_computerFolder);
        // At opening the message comes once the dialog is on the screen.
        if (moment == ScanMoment::Opening)
            QTimer::singleShot(
                0, this, [text] { kvc::ShowNotice(text, kTitle, kvc::NoticeOk, kvc::NoticeInformation); });
        else
            kvc::ShowNotice(text, kTitle, kvc::NoticeOk, kvc::NoticeInformation);
    }
}

void CFileBrowserDlg::ChoosePspRow(int row) {
    const QString text = m_pspFolders->itemText(row);
    // A row that names a drive without a video folder leaves nothing to show.
    m_pspFolder = QFileInfo(text).isDir() ? text : QString();
    ShowPspFolder();
}

void CFileBrowserDlg::ShowPspFolder() {
    QString volumeRoot;
    // The root is the last scanned volume whose root plus a slash begins the folder: root
    // "/media/x" matches "/media/x/VIDEO". An empty folder leaves the root empty.
    for (const kvc::devices::Volume& volume : m_scanned)
        if (!m_pspFolder.isEmpty() && m_pspFolder.startsWith(volume.root + QLatin1Char('/')))
            volumeRoot = volume.root;
    m_psp->ShowFolder(m_pspFolder, volumeRoot);
    m_driveInfo->SetFolder(m_pspFolder);
}

void CFileBrowserDlg::ShowVideoFolder(const QString& folder) {
    m_videoFolder->setText(folder);
    // The computer pane gets no volume root.
    m_computer->ShowFolder(folder, QString());
}

void CFileBrowserDlg::ChooseVideoFolder() {
    // The chooser opens at the left pane's folder; cancelling returns an empty string and changes
    // nothing.
    QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Select output folder"),
                                                       m_computer->Folder(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    ShowVideoFolder(folder);
}

void CFileBrowserDlg::Upload() {
    // Beeps instead of copying when the left pane has no files or no device folder is shown.
    if (!m_computer->HasFiles() || m_pspFolder.isEmpty()) {
        QApplication::beep();
        return;
    }
    Copy(m_computer->SelectedFiles(), m_pspFolder, true);
}

void CFileBrowserDlg::Download() {
    if (!m_psp->HasFiles() || m_pspFolder.isEmpty()) {
        QApplication::beep();
        return;
    }
    // Downloads go to m_computerFolder, the folder given to the constructor, which choosing
    // another video folder does not change.
    Copy(m_psp->SelectedFiles(), m_computerFolder, false);
}

void CFileBrowserDlg::Copy(const QStringList& files, const QString& target, bool toPsp) {
    // An empty selection also only beeps.
    if (files.isEmpty()) {
        QApplication::beep();
        return;
    }
    kvc::devices::CopyRequest request;
    request.sources = files;
    request.targetFolder = target;
    // The callback holds its own reference to the volume source rather than reading the dialog's
    // member.
    const std::shared_ptr<const kvc::devices::VolumeSource> volumes = m_volumes;
    request.freeSpace = [volumes, toPsp](const QString& folder) -> std::optional<quint64> {
        // Free space on the device comes from the volume source, on the computer from the file
        // system; an unknown space gives nullopt.
        const auto space = toPsp ? volumes->SpaceOf(folder) : kvc::devices::FileSystemSpace(folder);
        if (!space)
            return std::nullopt;
        return space->free;
    };
    const kvc::devices::CopyResult result = CCopyProgressDlg::Run(
        std::move(request), toPsp ? tr("Copying to the PSP") : tr("Copying to the computer"), this);
    // The repaint reads the drive's space again, so the panel shows the figures after the copy.
    m_driveInfo->update();
    // Only a failed copy is reported here; other outcomes end silently.
    if (result.outcome == kvc::devices::CopyOutcome::Failed)
        kvc::ShowNotice(result.error, kTitle, kvc::NoticeOk, kvc::NoticeCritical);
}

void CFileBrowserDlg::done(int result) {
    // Close, Esc and the window's close button all pass through done, so the placement is saved
    // each time.
    SavePlacement();
    QDialog::done(result);
}

void CFileBrowserDlg::SavePlacement() {
    kvc::WriteIniString(kvc::SettingsFilePath(), PlacementSection(), kTitle,
                        QString::fromLatin1(saveGeometry().toBase64()));
}

/*
 * Builds the output-setting dialog from g_settings and the profile catalogue. The profile picker,
 * the preset list and the customization dialog change g_profileCatalogue as soon as they are used.
 * The aspect, folder, file name and "before ripper" fields reach g_settings only through Store on
 * OK. The preset list is refilled whenever the current profile's presets may have changed: at
 * construction, after a profile is chosen and after an accepted customization. Runner() and
 * Opener() hold process-wide hooks; while they are empty, the dialog's own exec() and
 * QDesktopServices are used.
 */
#include "DialogOutputSetting.h"

#include "AppLook.h"
#include "AppSettings.h"
#include "BrowseDirEditKV.h"
#include "CustomizeSettingsDlg.h"
#include "LogChannel.h"
#include "OXComboBoxKV.h"
#include "PlayerOutputName.h"
#include "PresetBox.h"
#include "ProfileCatalogue.h"
#include "ProfileCustomization.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr qsizetype kMaxPathLength = 259;
constexpr int kPresetDropDownWidth = 290;

// A function-local static shared by every instance of the dialog; it keeps whatever SetModalRunner
// last stored until it is replaced, and while empty Customize falls back to exec().
CDialogOutputSetting::ModalRunner& Runner() {
    static CDialogOutputSetting::ModalRunner runner;
    return runner;
}

CDialogOutputSetting::FolderOpener& Opener() {
    static CDialogOutputSetting::FolderOpener opener;
    return opener;
}

// The button is created without a parent and is owned by the dialog once its row layout is
// installed. StrongFocus lets it take the focus by Tab and by click.
QToolButton* DotsButton(const char* name, const QString& tip) {
    auto* button = new QToolButton;
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QStringLiteral("..."));
    button->setToolTip(tip);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

void CDialogOutputSetting::SetModalRunner(ModalRunner runner) {
    Runner() = std::move(runner);
}

void CDialogOutputSetting::SetFolderOpener(FolderOpener opener) {
    Opener() = std::move(opener);
}

CDialogOutputSetting::CDialogOutputSetting(int mode, QWidget* parent) : QDialog(parent), m_mode(mode) {
    setWindowTitle(QStringLiteral("Ouput Setting"));
    kvc::SetWindowSkin(*this, kvc::WindowSkin::GenDialog);

    m_profile = new COXComboBoxKV(this);
    connect(m_profile, &COXComboBoxKV::profileSelected, this, &CDialogOutputSetting::ProfileChosen);

    m_presets = new QComboBox;
    m_presets->setObjectName(QStringLiteral("presets"));
    m_presets->setToolTip(tr("A quality preset of the profile"));
    // Only the drop-down view is widened, so long preset names show in full without the closed box
    // growing.
    m_presets->view()->setMinimumWidth(kPresetDropDownWidth);
    connect(m_presets, &QComboBox::activated, this, &CDialogOutputSetting::PickPreset);
    QToolButton* customize =
        DotsButton("customize", tr("Change the profile's codecs, qualities, size and volume"));
    connect(customize, &QToolButton::clicked, this, &CDialogOutputSetting::Customize);
    auto* presetRow = new QHBoxLayout;
    presetRow->addWidget(m_presets, 1);
    presetRow->addWidget(customize);

    m_folder = new COXBrowseDirEditKV;
    m_folder->setObjectName(QStringLiteral("outputFolder"));
    m_folder->setToolTip(tr("Where converted files are written; the folder button (Ctrl+B) chooses one"));
    m_folder->setText(g_settings.outputFolder);
    m_folder->setMinimumWidth(320);
    QToolButton* openFolder = DotsButton("openFolder", tr("Open the output folder in the file manager"));
    connect(openFolder, &QToolButton::clicked, this, &CDialogOutputSetting::OpenFolder);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(openFolder);

    m_aspect = new QComboBox;
    m_aspect->setObjectName(QStringLiteral("videoAspect"));
    m_aspect->setToolTip(tr("Keep the disc's picture shape, or fill the whole screen"));
    m_aspect->addItems({QStringLiteral("Keep Original Aspect"), QStringLiteral("Zoom To Full Screen")});
    // A stored option outside 0..1 gives index -1, so neither item is shown, and Store then leaves
    // the stored value alone. For example, 5 gives -1 and 1 gives "Zoom To Full Screen".
    m_aspect->setCurrentIndex(g_settings.videoAspectOption >= 0 && g_settings.videoAspectOption < 2
                                  ? g_settings.videoAspectOption
                                  : -1);

    // Runs before g_settings.playerOutputName is read, so the name field is built from the value
    // this call leaves.
    kvc::RefreshPlayerOutputPath(false);
    const kvc::AVOutputProfile* profile = kvc::g_profileCatalogue.GetCurrentProfile();
    // For example, "Movie" with a profile extension of "mp4" gives "Movie.mp4"; with no current
    // profile the field reads "Movie.".
    m_fileName = new QLineEdit(QStringLiteral("%1.%2").arg(g_settings.playerOutputName,
                                                           profile != nullptr ? profile->ext : QString()));
    m_fileName->setObjectName(QStringLiteral("fileName"));
    m_fileName->setToolTip(
        tr("The name of the file the player screen writes; the profile decides its extension"));

    m_beforeRipper = new QCheckBox(QStringLiteral("Display Output Setting Dialog before ripper"), this);
    m_beforeRipper->setObjectName(QStringLiteral("displayBeforeRipper"));
    m_beforeRipper->setToolTip(tr("Ask for these settings each time a conversion starts"));
    m_beforeRipper->setChecked(g_settings.displayOutputSetting != 0);
    // In mode 0 the box is never added to the form, so it stays a hidden child, yet Store still
    // writes its checked state.
    m_beforeRipper->setVisible(mode == 1);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->addRow(QStringLiteral("Output Profile:"), m_profile);
    form->addRow(QStringLiteral("Profile Setting:"), presetRow);
    form->addRow(QStringLiteral("Output Folder:"), folderRow);
    form->addRow(QStringLiteral("Video Asepct:"), m_aspect);
    form->addRow(QStringLiteral("Output File Name:"), m_fileName);
    if (mode == 1)
        form->addRow(m_beforeRipper);

    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setToolTip(tr("Keep these settings"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setToolTip(tr("Close; a profile or preset already chosen stays"));
    // OK goes through Store, which calls accept itself. Cancel only rejects, so no field is
    // stored, but catalogue changes made earlier stay.
    connect(ok, &QPushButton::clicked, this, &CDialogOutputSetting::Store);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 14);
    layout->setSpacing(14);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Only a button inside its dialog can be the one Return presses.
    ok->setDefault(true);
    // Fixes the dialog to the layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Runs after all widgets exist, because FillPresets writes into m_presets.
    FillPresets();
    m_profile->setFocus();
}

void CDialogOutputSetting::FillPresets() {
    kvc::FillPresetBox(*m_presets, kvc::g_profileCatalogue.GetCurrentProfile());
}

void CDialogOutputSetting::PickPreset(int row) {
    // The row in the preset box is passed as is, so the box's rows must keep the order in which
    // FillPresetBox added them.
    kvc::ApplyQuickSetting(kvc::g_profileCatalogue, row);
}

void CDialogOutputSetting::Customize() {
    CCustomizeSettingsDlg dialog(this);
    // A hook set by SetModalRunner takes the place of exec(). Only an Accepted result refills the
    // presets.
    const int result = Runner() ? Runner()(dialog) : dialog.exec();
    if (result == QDialog::Accepted)
        FillPresets();
}

void CDialogOutputSetting::ProfileChosen() {
    FillPresets();
    // The file name shows the extension the new profile writes; the name before it stays.
    if (const kvc::AVOutputProfile* profile = kvc::g_profileCatalogue.GetCurrentProfile()) {
        const QString typed = m_fileName->text();
        // Only the first dot counts. "Movie.avi" becomes "Movie.mp4", and "a.b.c" becomes "a.mp4".
        // A name with no dot, or one starting with a dot such as ".avi", is left unchanged.
        const qsizetype dot = typed.indexOf(u'.');
        if (dot > 0)
            m_fileName->setText(typed.left(dot) + u'.' + profile->ext);
    }
    emit profileChanged();
    // Choosing the TV-out profile opens the customization dialog right after profileChanged has
    // been sent.
    if (kvc::g_profileCatalogue.CurrentProfileId() == kvc::kTvOutProfileId)
        Customize();
}

void CDialogOutputSetting::OpenFolder() {
    const QString folder = m_folder->text();
    // Parent folders are created as needed, so the opener is given a folder that exists whenever
    // mkpath succeeds.
    if (!QFileInfo::exists(folder))
        QDir().mkpath(folder);
    const bool opened =
        Opener() ? Opener()(folder) : QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::cleanPath(folder)));
    // Logs 1 or 0 for the opener's result; the log is the only place this result goes.
    WriteLog(0, "Open Output folder resault:%d.\n", opened ? 1 : 0);
}

void CDialogOutputSetting::Store() {
    // Index -1, an out-of-range stored value left unselected, keeps the stored option.
    if (m_aspect->currentIndex() >= 0)
        g_settings.videoAspectOption = m_aspect->currentIndex();
    // The folder first, so the output path is formed in the folder stored with it.
    g_settings.outputFolder = m_folder->text().left(kMaxPathLength);
    // The typed text, extension included, goes through OutputNameFromTyped before
    // SetPlayerOutputName stores the name and the path.
    kvc::SetPlayerOutputName(kvc::OutputNameFromTyped(m_fileName->text()));
    g_settings.displayOutputSetting = m_beforeRipper->isChecked() ? 1 : 0;
    accept();
}

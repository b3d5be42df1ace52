/*
 * Builds the General Setting dialog with every control loaded from g_settings, and writes them all
 * back in Save. Stored values the controls cannot show appear as no choice (threads) or as Auto
 * (deinterlace). Save keeps the stored thread count when no choice is made. The folder field is
 * read-only, so only ChooseFolder changes its text. The controls are created without a parent and
 * are adopted by the dialog when the layout built on it takes them.
 */
#include "DialogGeneralSetting.h"

#include "AppLook.h"
#include "AppSettings.h"
#include "BrowseDirEditKV.h"
#include "ConversionJob.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The thread list offers 1 to 8, and an entry's index is its thread count minus one.
constexpr int kMaxThreads = 8;
// Save cuts the folder path to this many characters.
constexpr qsizetype kMaxPathLength = 259;

} // namespace

CDialogGeneralSetting::CDialogGeneralSetting(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("General Setting"));
    kvc::SetWindowSkin(*this, kvc::WindowSkin::GenDialog);

    m_folder = new QLineEdit(g_settings.outputFolder);
    m_folder->setObjectName(QStringLiteral("outputFolder"));
    m_folder->setReadOnly(true);
    m_folder->setMinimumWidth(300);
    m_folder->setToolTip(tr("Where converted files are written"));
    auto* choose = new QToolButton;
    choose->setObjectName(QStringLiteral("chooseFolder"));
    choose->setText(QStringLiteral("..."));
    choose->setToolTip(tr("Choose the output folder"));
    connect(choose, &QToolButton::clicked, this, &CDialogGeneralSetting::ChooseFolder);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(choose);

    // Makes one named check box, with its tooltip and starting state. The dialog becomes its
    // parent through the layout.
    auto box = [](const char* name, const QString& text, const QString& tip, bool checked) {
        auto* check = new QCheckBox(text);
        check->setObjectName(QString::fromLatin1(name));
        check->setToolTip(tip);
        check->setChecked(checked);
        return check;
    };
    m_fastForward = box("fastForward", QStringLiteral("Fast forward to main movie when starting play."),
                        tr("A newly opened disc skips its menus and plays the main movie"),
                        g_settings.fastForwardToMainMovie != 0);
    m_shutdown =
        box("shutdown", QStringLiteral("Showdown computer when complete converting."),
            tr("Switch the computer off once every title is converted"), g_settings.shutdownComputer != 0);
    m_preview =
        box("preview", QStringLiteral("Show preview video when ripping"),
            tr("Show the pictures while a title is converted"), g_settings.displayVideoWhenConvert != 0);

    m_threads = new QComboBox;
    m_threads->setObjectName(QStringLiteral("encoderThreads"));
    m_threads->setToolTip(tr("How many threads the video encoder uses"));
    for (int threads = 1; threads <= kMaxThreads; ++threads)
        m_threads->addItem(QString::number(threads));
    // For example, encoderThreads 4 selects index 3, "4". A value of 0 or 12 gives index -1, so
    // nothing is shown.
    m_threads->setCurrentIndex(g_settings.encoderThreads >= 1 && g_settings.encoderThreads <= kMaxThreads
                                   ? g_settings.encoderThreads - 1
                                   : -1);

    // A stored word the list does not know shows Auto, as a run takes it, and Save writes Auto.
    m_deinterlace = new QComboBox;
    m_deinterlace->setObjectName(QStringLiteral("deinterlace"));
    m_deinterlace->setToolTip(tr("What happens to pictures made of two fields (interlaced DVD video, "
                                 "film carried at 29.97) in the converted file"));
    using kvc::encoder::Deinterlace;
    // Each mode's tooltip is stored on the item just added (count minus one) under ToolTipRole, so
    // hovering an entry of the open list explains that mode.
    for (Deinterlace mode : kvc::engine::kDeinterlaceChoices) {
        m_deinterlace->addItem(kvc::engine::DeinterlaceName(mode));
        const QString tip = mode == Deinterlace::Off ? tr("Pictures are converted as they are; moving edges "
                                                          "of interlaced video show combs")
                            : mode == Deinterlace::Auto
                                ? tr("Only combed pictures are deinterlaced; film carried at 29.97 becomes "
                                     "23.976 pictures again when the profile keeps the source's rate")
                                : tr("Every picture is deinterlaced");
        m_deinterlace->setItemData(m_deinterlace->count() - 1, tip, Qt::ToolTipRole);
    }
    m_deinterlace->setCurrentText(kvc::engine::DeinterlaceName(
        kvc::engine::DeinterlaceFromName(g_settings.deinterlace).value_or(Deinterlace::Auto)));

    m_dvdPlayer = new QRadioButton(QStringLiteral("DVD Player"));
    m_dvdPlayer->setObjectName(QStringLiteral("startDvdPlayer"));
    m_dvdPlayer->setToolTip(tr("Start with the screen that plays the disc"));
    m_listDialog = new QRadioButton(QStringLiteral("List Dialog"));
    m_listDialog->setObjectName(QStringLiteral("startListDialog"));
    m_listDialog->setToolTip(tr("Start with the list of the disc's titles"));
    auto* startGroup = new QButtonGroup(this);
    startGroup->addButton(m_dvdPlayer);
    startGroup->addButton(m_listDialog);
    (g_settings.startScreen == 0 ? m_dvdPlayer : m_listDialog)->setChecked(true);
    auto* startRow = new QHBoxLayout;
    startRow->addWidget(m_dvdPlayer);
    startRow->addWidget(m_listDialog);
    startRow->addStretch(1);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->addRow(QStringLiteral("Output Folder:"), folderRow);
    form->addRow(m_fastForward);
    form->addRow(m_shutdown);
    form->addRow(m_preview);
    form->addRow(QStringLiteral("Encoder Using Threads:"), m_threads);
    form->addRow(QStringLiteral("&Deinterlace:"), m_deinterlace);
    form->addRow(QStringLiteral("Start Screen:"), startRow);

    auto* buttons = new QDialogButtonBox;
    QPushButton* save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("save"));
    save->setToolTip(tr("Keep these settings"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setToolTip(tr("Close without changing anything"));
    // Save is wired to its button's click and calls accept itself once g_settings is written.
    connect(save, &QPushButton::clicked, this, &CDialogGeneralSetting::Save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 14);
    layout->setSpacing(14);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addWidget(buttons);
    // Only a button inside its dialog can be the one Return presses.
    save->setDefault(true);
    m_fastForward->setFocus();
}

void CDialogGeneralSetting::ChooseFolder() {
    // A cancelled chooser leaves the field's text as it was.
    if (const auto folder = kvc::ChooseOutputFolder(this, m_folder->text()))
        m_folder->setText(*folder);
}

void CDialogGeneralSetting::Save() {
    // Only g_settings is changed here; nothing is written to disk by this dialog.
    g_settings.outputFolder = m_folder->text().left(kMaxPathLength);
    g_settings.fastForwardToMainMovie = m_fastForward->isChecked() ? 1 : 0;
    g_settings.shutdownComputer = m_shutdown->isChecked() ? 1 : 0;
    g_settings.startScreen = m_dvdPlayer->isChecked() ? 0 : 1;
    // With no entry chosen (index -1), the stored thread count stays as it was.
    if (m_threads->currentIndex() >= 0)
        g_settings.encoderThreads = m_threads->currentIndex() + 1;
    g_settings.displayVideoWhenConvert = m_preview->isChecked() ? 1 : 0;
    // The mode is stored as its displayed name, the same form DeinterlaceFromName reads when the
    // dialog opens.
    g_settings.deinterlace = m_deinterlace->currentText();
    accept();
}

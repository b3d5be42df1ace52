/*
 * The small crop dialog, working on the global g_pDvdCore rather than a player of its own. On
 * construction it asks that core to build the crop overlay, and shows it only when building
 * succeeds. Each button sends one EditCrop to the core, and does nothing when there is no core. OK
 * commits the crop and Cancel only hides the overlay; both send CropDialogClosed to the parent
 * before closing. WA_DeleteOnClose then deletes the dialog.
 */
#include "DialogInputSizeSetting.h"

#include "AppIcon.h"
#include "AppMessages.h"
#include "MessageBus.h"
#include "SharedFlags.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

CDialogInputSizeSetting::CDialogInputSizeSetting(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("inputSizeSetting"));
    setWindowTitle(QStringLiteral("Video Crop"));
    // The dialog deletes itself once closed, which is why the player screen holds it in a
    // QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* hint =
        new QLabel(tr("Move the lines of the frame on the video; the part outside it is cut away."), this);
    hint->setWordWrap(true);
    hint->setProperty("kvcRole", QStringLiteral("secondary"));
    layout->addWidget(hint);

    // The buttons sit where the lines they move are: top lines above, bottom lines below, the
    // side lines left and right of Reset.
    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    struct LineButton {
        int row, column;
        CropEdit edit;
        const char* tip;
        const char* icon;
    };
    // The grid is four by four. The top-line buttons sit in row 0 and the bottom-line buttons in
    // row 3, both in columns 1 and 2. The left-line buttons sit in column 0 and the right-line
    // buttons in column 3, both in rows 1 and 2.
    const LineButton lines[] = {
        {0, 1, CropEdit::UpTop, "Up top crop line", "crop-line-up"},
        {0, 2, CropEdit::DownTop, "Down top crop line", "crop-line-down"},
        {1, 0, CropEdit::LeftLeft, "Left left crop line", "crop-line-left"},
        {2, 0, CropEdit::RightLeft, "Right left crop line", "crop-line-right"},
        {1, 3, CropEdit::LeftRight, "Left right crop line", "crop-line-left"},
        {2, 3, CropEdit::RightRight, "Right right crop line", "crop-line-right"},
        {3, 1, CropEdit::UpBottom, "Up bottom crop line", "crop-line-up"},
        {3, 2, CropEdit::DownBottom, "Down bottom crop line", "crop-line-down"},
    };
    for (const LineButton& line : lines)
        AddLineButton(grid, line.row, line.column, line.edit, QString::fromLatin1(line.tip),
                      QString::fromLatin1(line.icon));
    auto* reset = new QPushButton(kvc::AppIcon(QStringLiteral("reset-crop")), QStringLiteral("Reset"), this);
    reset->setObjectName(QStringLiteral("cropReset"));
    reset->setToolTip(tr("Put the frame back around the whole picture"));
    connect(reset, &QPushButton::clicked, this, [] {
        if (g_pDvdCore)
            g_pDvdCore->EditCrop(CropEdit::Reset);
    });
    // Reset spans the middle two rows and columns, inside the ring of line buttons.
    grid->addWidget(reset, 1, 1, 2, 2);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addLayout(grid);
    centred->addStretch(1);
    layout->addLayout(centred);

    m_aspect = new QLabel(QStringLiteral("Trimed video aspect ratio:"), this);
    m_aspect->setObjectName(QStringLiteral("cropAspect"));
    m_aspect->setToolTip(tr("The display aspect ratio of the part inside the frame"));
    layout->addWidget(m_aspect);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setToolTip(tr("Record with the picture cut to the frame"));
    buttons->button(QDialogButtonBox::Cancel)->setToolTip(tr("Keep the crop as it was before"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    if (g_pDvdCore && g_pDvdCore->BuildCropOverlay())
        g_pDvdCore->ShowCropOverlay();
}

void CDialogInputSizeSetting::AddLineButton(QGridLayout* grid, int row, int column, CropEdit edit,
                                            const QString& tip, const QString& icon) {
    auto* button = new QToolButton(this);
    button->setIcon(kvc::AppIcon(icon));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    // Unlike the large crop dialog, the object name keeps the spaces of the tip.
    button->setObjectName(tip);
    button->setAutoRepeat(true); // holding a button keeps moving the line
    connect(button, &QToolButton::clicked, this, [edit] {
        if (g_pDvdCore)
            g_pDvdCore->EditCrop(edit);
    });
    grid->addWidget(button, row, column, Qt::AlignCenter);
}

// For example, 704 by 396 shows 1.78. A zero height is ignored and the text stays.
void CDialogInputSizeSetting::ShowTrimmedAspect(int32_t width, int32_t height) {
    if (height != 0)
        m_aspect->setText(
            QString::asprintf("Trimed video aspect ratio: %.2f", static_cast<double>(width) / height));
}

QString CDialogInputSizeSetting::AspectText() const {
    return m_aspect->text();
}

void CDialogInputSizeSetting::accept() {
    if (g_pDvdCore) {
        // Same order as the large crop dialog: commit the drawn rectangle, then show and hide the
        // overlay.
        g_pDvdCore->CommitCrop();
        g_pDvdCore->ShowCropOverlay();
        g_pDvdCore->HideCropOverlay();
    }
    TellParentClosed();
    QDialog::accept();
}

void CDialogInputSizeSetting::reject() {
    if (g_pDvdCore)
        g_pDvdCore->HideCropOverlay();
    TellParentClosed();
    QDialog::reject();
}

void CDialogInputSizeSetting::TellParentClosed() {
    // Without a parent no message is sent. Otherwise the screen that opened the dialog hears of
    // both OK and Cancel.
    if (parent())
        kvc::SendAppMessage(parent(), kvc::msg::CropDialogClosed);
}

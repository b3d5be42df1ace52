/*
 * Asks for a movie title in a small dialog prefilled with the given name. Accept checks the typed
 * name with MovieTitleRefusal, then either closes or shows the refusal and keeps the dialog open.
 */
#include "MovieTitleDlg.h"

#include "AppLook.h"
#include "MovieEditRules.h"
#include "Notice.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CMovieTitleDlg::CMovieTitleDlg(const QString& title, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("movieTitleDialog"));
    kvc::SetWindowSkin(*this, kvc::WindowSkin::GenDialog);
    setWindowTitle(QStringLiteral("Movie Title"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Enter Movie Title,this will change the output filename"), this);
    layout->addWidget(label);
    m_edit = new QLineEdit(title, this);
    m_edit->setObjectName(QStringLiteral("movieTitle"));
    m_edit->setToolTip(tr("The name of the output file, without its extension and title number"));
    m_edit->setMinimumWidth(360);
    // The whole old name is selected, so typing replaces it.
    m_edit->selectAll();
    label->setBuddy(m_edit);
    layout->addWidget(m_edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setToolTip(tr("Use this name for the output file (Enter)"));
    buttons->button(QDialogButtonBox::Cancel)->setToolTip(tr("Keep the name as it was (Esc)"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CMovieTitleDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CMovieTitleDlg::reject);
    layout->addWidget(buttons);
    m_edit->setFocus();
}

QString CMovieTitleDlg::Title() const {
    // The field is read live, so after accept this gives the name that passed the check.
    return m_edit->text();
}

void CMovieTitleDlg::accept() {
    const QString refusal = kvc::disc::MovieTitleRefusal(Title());
    // A non-empty refusal is the message shown; the focus goes back to the field so the name can
    // be corrected at once.
    if (!refusal.isEmpty()) {
        kvc::ShowNotice(refusal, QStringLiteral("Note"), kvc::NoticeOk, kvc::NoticeInformation);
        m_edit->setFocus();
        return;
    }
    QDialog::accept();
}

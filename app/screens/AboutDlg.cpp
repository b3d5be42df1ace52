/*
 * Builds the About dialog entirely in its constructor: the application icon on the left and,
 * beside it, a column with the name, the version, the home page and support links, the licence
 * note and a grid of libraries and their versions, with an OK button below. The version and the
 * two links come from ReadLink and are left out when missing, and the library rows come from
 * UsedLibraryVersions. Nothing is kept after construction, and the dialog's size is fixed to what
 * its layout needs.
 */
#include "AboutDlg.h"

#include "AppIcon.h"
#include "AppLook.h"
#include "AppPaths.h"
#include "AppSettings.h"
#include "LibraryVersions.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel* LinkLabel(const QString& objectName, const QString& url) {
    // The address is HTML-escaped both in the href and in the shown text, so characters such as &
    // or < cannot break the rich-text markup.
    auto* label =
        new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), url.toHtmlEscaped()));
    label->setObjectName(objectName);
    label->setTextFormat(Qt::RichText);
    label->setOpenExternalLinks(true);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    return label;
}

QLabel* SecondaryLabel(const QString& text) {
    auto* label = new QLabel(text);
    // The role is a dynamic property that style rules can match to draw the label as secondary
    // text.
    label->setProperty("kvcRole", QStringLiteral("secondary"));
    return label;
}

} // namespace

CKVAbout::CKVAbout(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("About KV Cindermark"));
    setWindowIcon(kvc::AppIcon(QStringLiteral("kvcindermark")));
    kvc::SetWindowSkin(*this, kvc::WindowSkin::GenDialog);

    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("appIcon"));
    // The pixmap is asked for at 72 logical pixels times the screen's device pixel ratio, so it
    // stays sharp on scaled screens.
    icon->setPixmap(kvc::AppIcon(QStringLiteral("kvcindermark")).pixmap(QSize(72, 72), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* text = new QVBoxLayout;
    text->setSpacing(6);
    auto* name = new QLabel(QStringLiteral("KV Cindermark"));
    name->setProperty("kvcRole", QStringLiteral("heading"));
    text->addWidget(name);
    // Each line of "link.ini" is left out when the file or the key is missing; once the file proved
    // missing its other keys are not asked, so its notice is shown once, not for every line.
    bool linkIniMissing = false;
    // The flag is captured by reference, and the file's existence is checked only after a read
    // comes back empty.
    auto readLink = [&linkIniMissing](const QString& key) -> std::optional<QString> {
        if (linkIniMissing)
            return std::nullopt;
        std::optional<QString> value = ReadLink(key);
        if (!value && !QFileInfo::exists(kvc::ExecutableFolder() + QStringLiteral("link.ini")))
            linkIniMissing = true;
        return value;
    };
    // Without a version value the version line is left out.
    if (const auto version = readLink(QStringLiteral("Version"))) {
        QLabel* label = SecondaryLabel(tr("Version %1").arg(*version));
        label->setObjectName(QStringLiteral("version"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->addWidget(label);
    }
    text->addSpacing(8);
    text->addWidget(
        new QLabel(tr("Plays DVDs and converts their titles for phones, players, consoles and the web.")));
    text->addSpacing(4);

    auto* links = new QGridLayout;
    links->setHorizontalSpacing(12);
    links->setVerticalSpacing(4);
    if (const auto home = readLink(QStringLiteral("Home page"))) {
        // Home page and support keep rows 0 and 1 in the grid; when one is missing its row stays
        // empty.
        links->addWidget(SecondaryLabel(tr("Home page")), 0, 0);
        links->addWidget(LinkLabel(QStringLiteral("homePage"), *home), 0, 1);
    }
    if (const auto support = readLink(QStringLiteral("Support"))) {
        links->addWidget(SecondaryLabel(tr("Support")), 1, 0);
        links->addWidget(LinkLabel(QStringLiteral("support"), *support), 1, 1);
    }
    // The address column takes the spare width, so the captions stay as narrow as their text.
    links->setColumnStretch(1, 1);
    text->addLayout(links);
    text->addSpacing(8);

    auto* licence =
        new QLabel(tr("Free software under the GNU General Public License, version 2 or any later version "
                      "(GPL-2.0-or-later)."));
    licence->setObjectName(QStringLiteral("licence"));
    licence->setWordWrap(true);
    text->addWidget(licence);
    text->addSpacing(8);

    auto* librariesTitle = new QLabel(tr("Built with"));
    QFont bold = librariesTitle->font();
    bold.setWeight(QFont::DemiBold);
    librariesTitle->setFont(bold);
    text->addWidget(librariesTitle);
    auto* libraries = new QGridLayout;
    libraries->setHorizontalSpacing(12);
    libraries->setVerticalSpacing(2);
    int row = 0;
    // Each library gets one row in the order given; an empty version reads "not loaded".
    for (const kvc::LibraryVersion& library : kvc::UsedLibraryVersions()) {
        libraries->addWidget(new QLabel(library.name), row, 0);
        QLabel* version = SecondaryLabel(library.version.isEmpty() ? tr("not loaded") : library.version);
        // The object name carries the library's name, so each version label has its own name.
        version->setObjectName(QStringLiteral("library:") + library.name);
        version->setTextInteractionFlags(Qt::TextSelectableByMouse);
        libraries->addWidget(version, row, 1);
        ++row;
    }
    libraries->setColumnStretch(1, 1);
    text->addLayout(libraries);

    auto* body = new QHBoxLayout;
    body->setSpacing(20);
    body->addWidget(icon, 0, Qt::AlignTop);
    body->addLayout(text, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    // OK accepts and closes the dialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    layout->addLayout(body);
    layout->addWidget(buttons);
    // The fixed size constraint keeps the dialog at its layout's size, so the user cannot resize
    // it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

/*
 * Turns a help page name into a file in the "help/" folder under ExecutableFolder() and opens it
 * with the desktop's URL handler. Instead, it shows a warning notice and returns false when the
 * file is missing or no program opens it.
 */
#include "HelpPages.h"

#include "AppPaths.h"
#include "Notice.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace kvc {

QString HelpPagePath(const QString& page) {
    // Only the part before '#' names the file: "converting.html#trim" gives
    // ".../help/converting.html".
    return ExecutableFolder() + QStringLiteral("help/") + page.section(QLatin1Char('#'), 0, 0);
}

bool OpenHelpPage(const QString& page) {
    const QString path = HelpPagePath(page);
    if (!QFileInfo(path).isFile()) {
        ShowNotice(QObject::tr("The help page %1 is missing. Installing KV Cindermark again brings it back.")
                       .arg(QDir::toNativeSeparators(path)),
                   {}, NoticeOk, NoticeWarning);
        return false;
    }
    QUrl url = QUrl::fromLocalFile(path);
    // Everything after the first '#' becomes the URL fragment, here "trim"; a page without '#'
    // gets none.
    const QString section = page.section(QLatin1Char('#'), 1);
    if (!section.isEmpty())
        url.setFragment(section);
    if (!QDesktopServices::openUrl(url)) {
        ShowNotice(
            QObject::tr("No program to show the help page %1 was found. Open the file in a web browser.")
                .arg(QDir::toNativeSeparators(path)),
            {}, NoticeOk, NoticeWarning);
        return false;
    }
    return true;
}

} // namespace kvc

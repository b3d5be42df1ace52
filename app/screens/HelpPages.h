#pragma once
// The help pages shipped in the "help/" folder beside the executables, shown in the desktop's
// web browser.
#include <QString>

namespace kvc {

// The file of a help page ("overview.html", or with a section: "converting.html#trim").
QString HelpPagePath(const QString& page);

// Opens the page in the browser. False, after a notice saying why, when the page's file is
// missing or the desktop has no program to show it.
bool OpenHelpPage(const QString& page = QStringLiteral("overview.html"));

} // namespace kvc

#pragma once
// The folder of the running executable, where the application finds "Settings.ini", "link.ini",
// the logger "ZUZuv" and the profile catalogue.
#include <QString>

namespace kvc {

// Absolute folder of the running executable, ending with "/".
QString ExecutableFolder();

// Makes ExecutableFolder() answer this folder instead (a "/" is appended when missing); an empty
// text restores the real folder. For tests and for running from another layout.
void SetExecutableFolder(const QString& folder);

} // namespace kvc

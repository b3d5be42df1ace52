#pragma once
// What every command of kvcindermark-cli shares: notices on the terminal, the settings, the
// catalogue and the log as the application has them.
#include <QString>

namespace kvc::cli {

// Notices go to standard error. A question is asked on the terminal when standard input is
// one; otherwise it is answered No (or Cancel), so nothing is done on the user's behalf.
void InstallTerminalNotices();

// Starts the logger process, installs the catalogue hooks and loads "Settings.ini" (which loads
// the profile catalogue) from the executable's folder.
void LoadApplicationState();

// Writes to standard output or standard error without Qt's message handler in between.
void Out(const QByteArray& text);
void Err(const QString& text);

} // namespace kvc::cli

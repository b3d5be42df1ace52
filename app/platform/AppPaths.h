#pragma once
// Where the programs find their files. The program folder (the executable's) holds what ships with
// them: "link.ini", "profile/", "help/", the player files, the logger "ZUZuv". What they write at
// run time - "Settings.ini", "Log/", the work file - stays beside them while that folder is
// writable (the build tree, a per-user install); an installation owned by root keeps it in the
// user's XDG folders instead, for root too.
#include <QString>
#include <functional>

namespace kvc {

// Absolute folder of the running executable, ending with "/".
QString ExecutableFolder();

// Makes ExecutableFolder() answer this folder instead (a "/" is appended when missing); an empty
// text restores the real folder. For tests and for running from another layout.
void SetExecutableFolder(const QString& folder);

// Name of the file the install step puts into the program folder. With it, a program folder owned
// by root counts as read-only even when root runs the program.
inline constexpr const char* kInstalledMarker = "installed.ini";

// Whether the current user can create files in an existing folder.
bool FolderWritable(const QString& folder);
// Replaces the check FolderWritable makes (root writes anywhere whatever the permission bits say,
// so tests decide it instead); an empty function restores the real check.
void SetFolderWritableCheck(std::function<bool(const QString& folder)> check);

// Whether the run-time files stay in the program folder: it is writable and not an installation
// owned by root.
bool ProgramFolderWritable();

// The folder the run-time files go to, each ending with "/" and created (when missing and possible)
// on every call. The program folder while it is writable; otherwise SettingsFolder() is
// $XDG_CONFIG_HOME/kvcindermark/ (~/.config/kvcindermark/ by default) and StateFolder(), which
// holds the update check's files and the log folder, $XDG_STATE_HOME/kvcindermark/
// (~/.local/state/kvcindermark/ by default).
QString SettingsFolder();
QString StateFolder();
// "Log/" in the state folder: where the logger writes "ZUZuv.txt".
QString LogFolder();

} // namespace kvc

#include "AppPaths.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <unistd.h>

namespace kvc {

namespace {
std::mutex g_mutex;
QString g_override; // guarded by g_mutex

// Guarded by g_mutex. Reached through a function: the settings ask for folders at static init.
std::function<bool(const QString&)>& WritableCheck() {
    static std::function<bool(const QString&)> check;
    return check;
}

QString RealExecutableFolder() {
    // /proc/self/exe works before any QCoreApplication exists (settings are built at static init).
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return QStringLiteral("./");
    const QString exe = QString::fromUtf8(buffer, static_cast<int>(n));
    QString folder = QFileInfo(exe).absolutePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QString WithSlash(QString folder) {
    while (folder.endsWith(u'/'))
        folder.chop(1);
    return folder + u'/';
}

// $variable when it names an absolute folder (relative values are ignored, as XDG asks), else
// fallback under the home folder; with our own sub-folder.
QString XdgFolder(const char* variable, const char* fallback) {
    QString base = qEnvironmentVariable(variable);
    if (!QDir::isAbsolutePath(base))
        base = WithSlash(QDir::homePath()) + QLatin1String(fallback);
    return WithSlash(QDir::cleanPath(base)) + QStringLiteral("kvcindermark/");
}

// Creates a missing folder, private to the user as XDG asks for the folders it names.
QString Created(const QString& folder) {
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}
} // namespace

QString ExecutableFolder() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.isEmpty())
            return g_override;
    }
    static const QString real = RealExecutableFolder();
    return real;
}

void SetExecutableFolder(const QString& folder) {
    std::lock_guard lock(g_mutex);
    g_override = folder;
    if (!g_override.isEmpty() && !g_override.endsWith(u'/'))
        g_override += u'/';
}

bool FolderWritable(const QString& folder) {
    std::function<bool(const QString&)> check;
    {
        std::lock_guard lock(g_mutex);
        check = WritableCheck();
    }
    if (check)
        return check(folder);
    const QFileInfo info(folder);
    return info.isDir() && access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

void SetFolderWritableCheck(std::function<bool(const QString& folder)> check) {
    std::lock_guard lock(g_mutex);
    WritableCheck() = std::move(check);
}

bool ProgramFolderWritable() {
    const QString folder = ExecutableFolder();
    if (QFileInfo::exists(folder + QLatin1String(kInstalledMarker)) && QFileInfo(folder).ownerId() == 0)
        return false;
    return FolderWritable(folder);
}

QString SettingsFolder() {
    if (ProgramFolderWritable())
        return ExecutableFolder();
    return Created(XdgFolder("XDG_CONFIG_HOME", ".config"));
}

QString StateFolder() {
    if (ProgramFolderWritable())
        return ExecutableFolder();
    return Created(XdgFolder("XDG_STATE_HOME", ".local/state"));
}

QString LogFolder() {
    return Created(StateFolder() + QStringLiteral("Log/"));
}

} // namespace kvc

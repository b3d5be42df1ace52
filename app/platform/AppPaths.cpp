#include "AppPaths.h"
#include <QFileInfo>
#include <mutex>
#include <unistd.h>

namespace kvc {

namespace {
std::mutex g_mutex;
QString g_override; // guarded by g_mutex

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

} // namespace kvc

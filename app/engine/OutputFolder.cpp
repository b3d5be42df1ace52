#include "OutputFolder.h"

#include "FileNames.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace kvc::engine {

QString WriteFailureReason(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("the disk is full");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    case EROFS:
        return QStringLiteral("the disk is read-only");
    case ENAMETOOLONG:
        return QStringLiteral("the name is too long");
    case ENOTDIR:
    case EEXIST:
        return QStringLiteral("a file stands where a folder should be");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

QString CreateOutputFolder(const QString& folder) {
    const QByteArray path = EncodeFileName(folder);
    // Named as the user would write it: without the separator a folder path carries at its end.
    const QString shown = folder.size() > 1 && folder.endsWith(u'/') ? folder.chopped(1) : folder;
    auto refuse = [&shown](int error) {
        return QStringLiteral("cannot create %1: %2").arg(shown, WriteFailureReason(error));
    };
    // Each level in turn, so the reason names the first one that could not be made.
    for (qsizetype end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/')
            continue;
        const QByteArray level = path.left(end);
        if (level.endsWith('/'))
            continue;
        if (::mkdir(level.constData(), 0777) == 0)
            continue;
        const int error = errno;
        struct stat st {};
        if (error == EEXIST || error == EACCES || error == EPERM || error == EROFS) {
            // Taken already: fine when it is a folder, which a protected parent may well hold.
            if (::stat(level.constData(), &st) == 0) {
                if (S_ISDIR(st.st_mode))
                    continue;
                return refuse(ENOTDIR);
            }
        }
        // A file system that lists no such entry after it refused to make it (/proc) takes no
        // folders at all.
        if (error == ENOENT && end > 1 &&
            ::stat(path.left(path.lastIndexOf('/', end - 1)).constData(), &st) == 0)
            return QStringLiteral("cannot create %1: the file system there takes no new folders").arg(shown);
        return refuse(error);
    }
    return {};
}

} // namespace kvc::engine

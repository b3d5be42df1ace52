#include "RunOutput.h"

#include "FileNames.h"
#include "LogChannel.h"
#include "TitleListRules.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvc::engine {
namespace {

// Bounds the search for a free name: each step means another run or file took the one before.
constexpr int kMaxClaimAttempts = 10000;

const QString kRunFolderPrefix = QStringLiteral(".kvc-run-");
const QString kLockName = QStringLiteral("owner.lock");
// A run folder this old without its lock file was left by a run killed while setting it up.
constexpr time_t kUnlockedFolderGraceSeconds = 600;

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString FolderOf(const QString& path) {
    return path.left(path.lastIndexOf(u'/') + 1);
}

bool MoveFile(const QString& from, const QString& to, QString& error) {
    if (RenameFile(from, to))
        return true;
    error = QStringLiteral("cannot move %1 to %2: %3").arg(from, to, ErrnoText(errno));
    return false;
}

// The lock file of a new private folder, locked before it appears under its own name, so a
// cleaner never finds it unlocked while its run lives. -1 when it cannot be made.
int LockRunFolder(const QString& folder) {
    const QByteArray pending = EncodeFileName(folder + QStringLiteral("owner.new"));
    const int fd = open(pending.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        rename(pending.constData(), EncodeFileName(folder + kLockName)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Removes one dead run's folder and its claimed file while that is still empty.
void RemoveDeadRun(const QString& outputFolder, const QString& folder, int lockFd) {
    QByteArray claimed(4096, '\0');
    const ssize_t n = lockFd >= 0 ? pread(lockFd, claimed.data(), claimed.size(), 0) : 0;
    claimed.resize(n > 0 ? n : 0);
    // Only a plain name inside this folder: the lock file is ours, but never trust it further.
    if (!claimed.isEmpty() && !claimed.contains('/') && claimed != "." && claimed != "..") {
        const QByteArray path = EncodeFileName(outputFolder) + claimed;
        struct stat st {};
        if (lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
            unlink(path.constData());
    }
    RemoveFolderTree(folder);
}

} // namespace

int RemoveDeadRuns(const QString& outputFolder) {
    const QString base = outputFolder.endsWith(u'/') ? outputFolder : outputFolder + u'/';
    int removed = 0;
    for (const QString& name : FolderEntries(base)) {
        if (!name.startsWith(kRunFolderPrefix) || !IsFolder(base + name))
            continue;
        const QString folder = base + name + u'/';
        const int fd = open(EncodeFileName(folder + kLockName).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            const int openError = errno;
            struct stat st {};
            const bool old = lstat(EncodeFileName(folder).constData(), &st) == 0 &&
                             std::time(nullptr) - st.st_mtime > kUnlockedFolderGraceSeconds;
            if (openError == ENOENT && old) {
                RemoveDeadRun(base, folder, -1);
                ++removed;
            }
            continue;
        }
        // Taken only when no process holds it any more: its run has ended without cleaning up.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            RemoveDeadRun(base, folder, fd);
            ++removed;
        }
        close(fd);
    }
    return removed;
}

QString ClaimOutputName(const QString& wantedPath, QString& error) {
    QString candidate = wantedPath;
    for (int attempt = 0; attempt < kMaxClaimAttempts; ++attempt) {
        candidate = kvc::disc::MakeUniqueName(candidate);
        const int fd =
            open(EncodeFileName(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return candidate;
        }
        if (errno != EEXIST) {
            error = QStringLiteral("cannot create %1: %2").arg(candidate, ErrnoText(errno));
            return {};
        }
        // Another run created the name between the look and the claim: on to the next name.
    }
    error = QStringLiteral("cannot create %1: no free name").arg(wantedPath);
    return {};
}

std::unique_ptr<RunOutput> RunOutput::Begin(const QString& wantedPath, QString& error) {
    const QString outputFolder = FolderOf(wantedPath);
    if (const int removed = RemoveDeadRuns(outputFolder); removed > 0)
        WriteLog(0, "Removed what %d ended runs left in %s\n", removed,
                 EncodeFileName(outputFolder).constData());
    QByteArray pattern = EncodeFileName(outputFolder + kRunFolderPrefix + QStringLiteral("XXXXXX"));
    if (!mkdtemp(pattern.data())) {
        error = QStringLiteral("cannot create a work folder in %1: %2").arg(outputFolder, ErrnoText(errno));
        return nullptr;
    }
    const QString folder = DecodeFileName(pattern.toStdString()) + u'/';
    const int lockFd = LockRunFolder(folder);
    if (lockFd < 0) {
        error = QStringLiteral("cannot lock the work folder %1: %2").arg(folder, ErrnoText(errno));
        RemoveFolderTree(folder);
        return nullptr;
    }
    const QString finalPath = ClaimOutputName(wantedPath, error);
    // Recorded for a later run's cleanup, should this one be killed before it can clean up.
    const QByteArray claimedName = EncodeFileName(finalPath.mid(finalPath.lastIndexOf(u'/') + 1));
    if (finalPath.isEmpty() ||
        pwrite(lockFd, claimedName.constData(), claimedName.size(), 0) != claimedName.size()) {
        if (error.isEmpty())
            error = QStringLiteral("cannot write the work folder %1: %2").arg(folder, ErrnoText(errno));
        if (!finalPath.isEmpty())
            RemoveFile(finalPath);
        RemoveFolderTree(folder);
        close(lockFd);
        return nullptr;
    }
    return std::unique_ptr<RunOutput>(new RunOutput(finalPath, folder, lockFd));
}

RunOutput::RunOutput(QString finalPath, QString folder, int lockFd)
    : finalPath_(std::move(finalPath)), folder_(std::move(folder)), lockFd_(lockFd) {}

RunOutput::~RunOutput() {
    RemoveFolderTree(folder_);
    if (!published_)
        RemoveFile(finalPath_);
    // Last: until here no other run may take this folder for a dead one.
    close(lockFd_);
}

QString RunOutput::WorkPath() const {
    return folder_ + finalPath_.mid(finalPath_.lastIndexOf(u'/') + 1);
}

QString RunOutput::WorkFile() const {
    return folder_ + QStringLiteral("kv.drp");
}

bool RunOutput::Publish(QString& error) {
    const QString finished = WorkPath();
    if (!IsFile(finished)) {
        error = QStringLiteral("the finished file %1 is missing").arg(finished);
        return false;
    }
    const QString outputFolder = FolderOf(finalPath_);
    const QStringList beside = FolderEntries(folder_);
    for (const QString& name : beside) {
        const QString path = folder_ + name;
        // Unfinished pieces, the work file and the lock stay behind and go with the folder.
        if (path == finished || path == WorkFile() || name == kLockName ||
            name.endsWith(QStringLiteral(".part")) || !IsFile(path))
            continue;
        if (!MoveFile(path, outputFolder + name, error))
            return false;
    }
    if (!MoveFile(finished, finalPath_, error))
        return false;
    published_ = true;
    return true;
}

} // namespace kvc::engine

#include "RunOutput.h"

#include "FileNames.h"
#include "TitleListRules.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kvc::engine {
namespace {

// Bounds the search for a free name: each step means another run or file took the one before.
constexpr int kMaxClaimAttempts = 10000;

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

} // namespace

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
    const QString finalPath = ClaimOutputName(wantedPath, error);
    if (finalPath.isEmpty())
        return nullptr;
    QByteArray pattern = EncodeFileName(FolderOf(finalPath) + QStringLiteral(".kvc-run-XXXXXX"));
    if (!mkdtemp(pattern.data())) {
        error = QStringLiteral("cannot create a work folder in %1: %2")
                    .arg(FolderOf(finalPath), ErrnoText(errno));
        RemoveFile(finalPath);
        return nullptr;
    }
    return std::unique_ptr<RunOutput>(new RunOutput(finalPath, DecodeFileName(pattern.toStdString()) + u'/'));
}

RunOutput::RunOutput(QString finalPath, QString folder)
    : finalPath_(std::move(finalPath)), folder_(std::move(folder)) {}

RunOutput::~RunOutput() {
    RemoveFolderTree(folder_);
    if (!published_)
        RemoveFile(finalPath_);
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
        // Unfinished pieces and the work file stay behind and go with the folder.
        if (path == finished || path == WorkFile() || name.endsWith(QStringLiteral(".part")) || !IsFile(path))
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

/*
 * Copies a list of files into one folder, chunk by chunk. CopyFiles first gathers the regular
 * files and their total size, makes the target folder and checks free space. For each file it then
 * writes a hidden temporary, syncs it to the device and renames it to the first free name from
 * FreeNameIn. cancel is polled before each file and between chunks, and progress receives the
 * running CopyProgress after every chunk. WriteFailure and TemporaryNameIn provide the error texts
 * and the temporary names.
 */
#include "FileCopy.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <vector>

#include <unistd.h>

namespace kvc::devices {
namespace {

// 1 MiB per read and write; progress and cancel are checked once per chunk.
constexpr qint64 kChunk = 1024 * 1024;

// The reason a write into folder failed: a vanished folder usually means the device was unplugged.
QString WriteFailure(const QString& folder, const QString& name, const QString& reason) {
    // A folder that no longer exists is reported in place of the write's own error text.
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("The folder %1 is no longer there (was the device disconnected?). "
                              "\"%2\" was not copied.")
            .arg(folder, name);
    return QStringLiteral("Could not write \"%1\" into %2: %3.").arg(name, folder, reason);
}

// A hidden name in folder that no file has yet, for the copy in progress.
QString TemporaryNameIn(const QString& folder, const QString& fileName) {
    // For "a.mp4" it tries ".a.mp4.kvc-part", then ".a.mp4.kvc-part1", ".a.mp4.kvc-part2", and so
    // on until a name is free.
    for (int n = 0;; ++n) {
        const QString candidate = QDir(folder).filePath(
            QStringLiteral(".%1.kvc-part%2").arg(fileName, n == 0 ? QString() : QString::number(n)));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

} // namespace

QString ByteSizeText(quint64 bytes) {
    // One decimal place, in 1024-based units with the traditional unit names.
    return QLocale::system().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeTraditionalFormat);
}

QString FreeNameIn(const QString& folder, const QString& fileName) {
    const QDir dir(folder);
    if (!QFileInfo::exists(dir.filePath(fileName)))
        return fileName;
    // The extension is what follows the last dot, unless the dot leads the name (".hidden").
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // For "a.tar.gz" the stem is "a.tar" and the extension ".gz"; for ".hidden" the whole name is
    // the stem, which gives ".hidden (copy)".
    const QString stem = dot > 0 ? fileName.left(dot) : fileName;
    const QString extension = dot > 0 ? fileName.mid(dot) : QString();
    for (int n = 1;; ++n) {
        const QString mark = n == 1 ? QStringLiteral(" (copy)") : QStringLiteral(" (copy %1)").arg(n);
        const QString candidate = stem + mark + extension;
        if (!QFileInfo::exists(dir.filePath(candidate)))
            return candidate;
    }
}

CopyResult CopyFiles(const CopyRequest& request, const std::atomic_bool& cancel,
                     const std::function<void(const CopyProgress&)>& progress) {
    CopyResult result;
    // Returns a copy of result, so each failure path is a single return; files already listed in
    // result.copied stay listed.
    auto fail = [&result](const QString& error) {
        result.outcome = CopyOutcome::Failed;
        result.error = error;
        return result;
    };

    std::vector<QFileInfo> files;
    CopyProgress state;
    for (const QString& source : request.sources) {
        const QFileInfo info(source);
        if (!info.isFile())
            continue; // folders are not copied, and a vanished file is named when it is reached
        files.push_back(info);
        state.totalBytes += quint64(info.size());
    }
    state.fileCount = int(files.size());

    if (!QDir().mkpath(request.targetFolder))
        return fail(QStringLiteral("Could not create the folder %1.").arg(request.targetFolder));

    // Refused before anything is written: the first file that would not fit is named.
    if (request.freeSpace) {
        // Sizes are added up in file order, so the error names the first file that pushes the
        // running sum past the free space: with 5 GB free, files of 3 GB and 4 GB fail on the
        // second.
        if (const auto free = request.freeSpace(request.targetFolder)) {
            quint64 needed = 0;
            for (const QFileInfo& info : files) {
                needed += quint64(info.size());
                if (needed > *free)
                    return fail(QStringLiteral("There is not enough free space in %1 for \"%2\" (%3): "
                                               "the selected files need %4, %5 is free.")
                                    .arg(request.targetFolder, info.fileName(),
                                         ByteSizeText(quint64(info.size())), ByteSizeText(state.totalBytes),
                                         ByteSizeText(*free)));
            }
        }
    }

    // A write supplied by the caller is used when present; otherwise each chunk goes through
    // QFile::write.
    const auto write = request.write ? request.write : [](QFile& file, const char* data, qint64 size) {
        return file.write(data, size);
    };
    // One buffer serves every chunk of every file.
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (const QFileInfo& info : files) {
        // Checked before each file is opened, so a cancel between files leaves no temporary
        // behind.
        if (cancel.load()) {
            result.outcome = CopyOutcome::Cancelled;
            return result;
        }
        state.fileName = info.fileName();
        state.fileBytes = quint64(info.size());
        state.fileDone = 0;

        QFile in(info.absoluteFilePath());
        if (!in.open(QIODevice::ReadOnly))
            return fail(
                QStringLiteral("Could not read \"%1\": %2.").arg(info.absoluteFilePath(), in.errorString()));
        const QString temporary = TemporaryNameIn(request.targetFolder, info.fileName());
        QFile out(temporary);
        // NewOnly makes open fail rather than reuse a path that appeared after TemporaryNameIn
        // checked it.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return fail(WriteFailure(request.targetFolder, info.fileName(), out.errorString()));
        // Closes and then deletes the temporary; every failure or cancel after the temporary
        // exists goes through it.
        auto abandon = [&] {
            out.close();
            QFile::remove(temporary);
        };

        for (;;) {
            const qint64 got = in.read(buffer.data(), kChunk);
            if (got < 0) {
                const QString reason = in.errorString();
                abandon();
                return fail(
                    QStringLiteral("Could not read \"%1\": %2.").arg(info.absoluteFilePath(), reason));
            }
            if (got == 0)
                break;
            // A short write counts as a failure and is not retried.
            if (write(out, buffer.constData(), got) != got) {
                const QString reason = out.errorString();
                abandon();
                return fail(WriteFailure(request.targetFolder, info.fileName(), reason));
            }
            state.fileDone += quint64(got);
            state.totalDone += quint64(got);
            if (progress)
                progress(state);
            // A file read to its end is finished even when Cancel came with its last chunk.
            if (in.atEnd())
                break;
            if (cancel.load()) {
                abandon();
                result.outcome = CopyOutcome::Cancelled;
                return result;
            }
        }
        // Written through to the device before it gets its name: a device pulled after the copy
        // reported success should not lose the file.
        const bool synced = out.flush() && ::fsync(out.handle()) == 0;
        out.close();
        if (!synced || out.error() != QFile::NoError) {
            const QString reason = out.errorString();
            abandon();
            return fail(WriteFailure(request.targetFolder, info.fileName(), reason));
        }
        // QFile::rename never replaces a file: a name taken meanwhile gets the next free one.
        QString finalPath;
        // Each attempt asks FreeNameIn for a name again; if the temporary has vanished, the loop
        // stops with finalPath empty.
        for (int attempt = 0; attempt < 100; ++attempt) {
            finalPath =
                QDir(request.targetFolder).filePath(FreeNameIn(request.targetFolder, info.fileName()));
            if (QFile::rename(temporary, finalPath))
                break;
            finalPath.clear();
            if (!QFileInfo::exists(temporary))
                break;
        }
        if (finalPath.isEmpty()) {
            QFile::remove(temporary);
            return fail(WriteFailure(request.targetFolder, info.fileName(),
                                     QStringLiteral("the file could not be renamed")));
        }
        QFile done(finalPath);
        // The copy gets the source's modification time; if the file cannot be opened for that, the
        // copy still succeeds.
        if (done.open(QIODevice::ReadWrite))
            done.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
        result.copied << finalPath;
        // Advanced only after the rename, so progress during a file reports that file's 0-based
        // position.
        ++state.fileIndex;
    }
    return result;
}

} // namespace kvc::devices

#pragma once
// Copying files into a folder the way a desktop file manager does: the folder is made when
// missing, a taken name gets " (copy)", " (copy 2)", ... before its extension, and each file is
// written under a hidden temporary name in the target folder and renamed into place only once it
// is complete, so a cancelled or failed copy never leaves a partial file under the final name.
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <optional>

class QFile;

namespace kvc::devices {

struct CopyProgress {
    int fileIndex = 0; // 0-based, of fileCount
    int fileCount = 0;
    QString fileName;
    quint64 fileDone = 0;
    quint64 fileBytes = 0;
    quint64 totalDone = 0;
    quint64 totalBytes = 0;
};

enum class CopyOutcome { Done, Cancelled, Failed };

struct CopyResult {
    CopyOutcome outcome = CopyOutcome::Done;
    QString error;      // why it failed, for the user
    QStringList copied; // the final paths written, in order
};

struct CopyRequest {
    QStringList sources; // files; folders are skipped
    QString targetFolder;
    // Free bytes where the target folder lies; nullopt when unknown (nothing is refused then).
    std::function<std::optional<quint64>(const QString& folder)> freeSpace;
    // Writes one chunk; the default is QFile::write. Tests make writes fail through it.
    std::function<qint64(QFile& file, const char* data, qint64 size)> write;
};

// The name a copy of fileName gets in folder when fileName is taken there: "a.mp4" becomes
// "a (copy).mp4", then "a (copy 2).mp4", and so on; fileName itself when it is free.
QString FreeNameIn(const QString& folder, const QString& fileName);

// A byte count as the copy's texts show it ("8.0 MB").
QString ByteSizeText(quint64 bytes);

// Copies the request's files, checking cancel between chunks. progress is called after each chunk
// on the calling thread. On cancel or failure the file being copied is removed; the ones finished
// before it stay.
CopyResult CopyFiles(const CopyRequest& request, const std::atomic_bool& cancel,
                     const std::function<void(const CopyProgress&)>& progress = {});

} // namespace kvc::devices

#pragma once
// Linux file names are bytes, not necessarily UTF-8. Qt's own file classes decode them lossily
// (every invalid byte becomes U+FFFD), which would read, write or remove a different file. Paths
// that come from the user (sources, output folders, the names derived from them) go through
// these instead: a byte that is not part of valid UTF-8 is kept in the text as the lone
// surrogate U+DC00 + byte and turned back into that byte on the way to the system.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <string_view>

namespace kvc {

// Bytes of a file name to text, keeping every byte (see above).
QString DecodeFileName(std::string_view bytes);
// The exact bytes DecodeFileName read; text that never held an escaped byte is plain UTF-8.
QByteArray EncodeFileName(const QString& path);
inline std::string FileNameBytes(const QString& path) {
    return EncodeFileName(path).toStdString();
}

// path made absolute against the current folder, with "." and ".." resolved in the text.
QString AbsoluteFileName(const QString& path);

// The calls below read the file system through EncodeFileName.
bool PathExists(const QString& path); // a dangling link counts: something holds the name
bool IsFolder(const QString& path);
bool IsFile(const QString& path);
int64_t FileSizeOf(const QString& path); // 0 when it is not a file
bool RemoveFile(const QString& path);
bool RenameFile(const QString& from, const QString& to);
// Removes folder and all it holds without following links out of it.
bool RemoveFolderTree(const QString& folder);
// The names of the entries of folder (hidden ones too), without "." and "..".
QStringList FolderEntries(const QString& folder);
// Writes bytes as the whole new content of path. False when any of it could not be written.
bool WriteWholeFile(const QString& path, const QByteArray& bytes);

} // namespace kvc

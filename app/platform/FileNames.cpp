/*
 * Turns file-name bytes into text and back without losing any byte, and wraps the POSIX calls so
 * each one gets those exact bytes. DecodeFileName keeps each valid UTF-8 sequence as its code
 * point and each other byte as U+DC00 plus the byte; EncodeFileName reverses both. Every other
 * function passes its paths through EncodeFileName before calling stat, lstat, unlink, rename,
 * nftw, opendir or open.
 */
#include "FileNames.h"

#include "Utf8Append.h"

#include <QDir>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvc {
namespace {

// Bytes below 0x80 always decode as ASCII, so escapes only span U+DC80..U+DCFF, the range
// EncodeFileName turns back into bytes.
constexpr char16_t kEscapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at the start of bytes and its code point; 0 when the
// first byte does not start one (stray continuation, overlong form, surrogate, past U+10FFFF).
int ValidSequence(std::string_view bytes, char32_t& code) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    int length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is invalid, so only its lead byte gets escaped and
    // the rest are read again one by one.
    if (bytes.size() < static_cast<size_t>(length))
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // Rejects overlong forms: C0 80 builds code 0, below the two-byte minimum 0x80, so 0xC0 is
    // escaped as U+DCC0.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

struct stat StatOf(const QString& path, bool& found) {
    struct stat st {};
    found = ::stat(EncodeFileName(path).constData(), &st) == 0;
    return st;
}

} // namespace

QString DecodeFileName(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    while (!bytes.empty()) {
        char32_t code = 0;
        const int length = ValidSequence(bytes, code);
        // Example: a lone Latin-1 byte 0xE9 claims three bytes, fails, becomes U+DCE9 and encodes
        // back to 0xE9.
        if (length == 0) {
            text += QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[0])));
            bytes.remove_prefix(1);
            continue;
        }
        // Above U+FFFF a surrogate pair is needed: U+1F600 minus 0x10000 is 0xF600, giving 0xD83D
        // and 0xDE00.
        if (code >= 0x10000) {
            text += QChar(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            text += QChar(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            text += QChar(static_cast<char16_t>(code));
        }
        bytes.remove_prefix(static_cast<size_t>(length));
    }
    return text;
}

QByteArray EncodeFileName(const QString& path) {
    QByteArray out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path.at(i).unicode();
        // A real pair is checked first so its low half is never read as an escaped byte.
        if (QChar::isHighSurrogate(unit) && i + 1 < path.size() && path.at(i + 1).isLowSurrogate()) {
            AppendUtf8(out, QChar::surrogateToUcs4(unit, path.at(i + 1).unicode()));
            ++i;
        } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
            out += static_cast<char>(unit - kEscapeBase);
        } else if (QChar::isSurrogate(unit)) {
            AppendUtf8(out, 0xFFFD); // no file name decodes to it
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

QString AbsoluteFileName(const QString& path) {
    if (path.startsWith(u'/'))
        return QDir::cleanPath(path);
    char buffer[4096];
    // When getcwd fails (folder removed or path longer than the buffer) the root stands in for the
    // current folder.
    const QString current = getcwd(buffer, sizeof buffer) ? DecodeFileName(buffer) : QStringLiteral("/");
    return QDir::cleanPath(current + u'/' + path);
}

bool PathExists(const QString& path) {
    struct stat st {};
    return ::lstat(EncodeFileName(path).constData(), &st) == 0;
}

bool IsFolder(const QString& path) {
    bool found = false;
    const struct stat st = StatOf(path, found);
    return found && S_ISDIR(st.st_mode);
}

bool IsFile(const QString& path) {
    bool found = false;
    const struct stat st = StatOf(path, found);
    return found && S_ISREG(st.st_mode);
}

int64_t FileSizeOf(const QString& path) {
    bool found = false;
    const struct stat st = StatOf(path, found);
    return found && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

bool RemoveFile(const QString& path) {
    return ::unlink(EncodeFileName(path).constData()) == 0;
}

bool RenameFile(const QString& from, const QString& to) {
    return std::rename(EncodeFileName(from).constData(), EncodeFileName(to).constData()) == 0;
}

bool RemoveFolderTree(const QString& folder) {
    const auto remove = [](const char* path, const struct stat*, int type, FTW*) {
        // FTW_DEPTH reports a folder after its contents, so rmdir finds it empty; anything else,
        // links included, is unlinked, and a nonzero result stops the walk and becomes nftw's.
        return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
    };
    // 16 caps the descriptors nftw keeps open; FTW_PHYS reports links instead of following them.
    return ::nftw(EncodeFileName(folder).constData(), remove, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

QStringList FolderEntries(const QString& folder) {
    QStringList names;
    DIR* dir = ::opendir(EncodeFileName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names << DecodeFileName(name);
    }
    ::closedir(dir);
    return names;
}

bool WriteWholeFile(const QString& path, const QByteArray& bytes) {
    // O_TRUNC drops old content so a shorter write leaves no tail; 0666 is narrowed by the umask.
    const int fd = ::open(EncodeFileName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        // A write interrupted by a signal before writing anything is retried.
        if (n < 0 && errno == EINTR)
            continue;
        // A zero or failed write ends the loop; the short count then makes the result false.
        if (n <= 0)
            break;
        done += n;
    }
    // close runs first and always, even after a short write.
    return ::close(fd) == 0 && done == bytes.size();
}

} // namespace kvc

/*
 * Reads and rewrites single values in INI text files. Both paths load the whole file with
 * LoadIniBytes, drop a UTF-8 byte order mark and split the text into raw lines with SplitLines,
 * then classify each line with ParseLine and match names with SameName. The writer replaces or
 * inserts just one line, rebuilds the file from the raw bytes of the other lines, and saves it
 * through QSaveFile under a process-wide mutex.
 */
#include "IniFile.h"
#include "TextConvert.h"
#include <QFile>
#include <QList>
#include <QSaveFile>
#include <filesystem>
#include <mutex>

namespace kvc {

namespace {

struct ParsedLine {
    enum Kind { Other, Section, Key } kind = Other;
    QString name;  // section or key name, trimmed
    QString value; // value of a key line, trimmed
};

// After trimming, a line is a section only if it starts with '[' and has a ']' past that, so "[]"
// gives an empty name and "[abc" is Other. Otherwise it is a key if '=' follows at least one
// character: "a = b" gives "a" and "b", "=b" is Other, and "k=a=b" has value "a=b".
ParsedLine ParseLine(const QByteArray& raw) {
    ParsedLine out;
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith(u'[')) {
        const qsizetype close = line.indexOf(u']');
        if (close > 0) {
            out.kind = ParsedLine::Section;
            out.name = line.mid(1, close - 1).trimmed();
        }
        return out;
    }
    const qsizetype eq = line.indexOf(u'=');
    if (eq > 0) {
        out.kind = ParsedLine::Key;
        out.name = line.left(eq).trimmed();
        out.value = line.mid(eq + 1).trimmed();
    }
    return out;
}

// Settings files are a few kilobytes; a bigger one is damaged, and a FIFO or device could block or
// never end.
constexpr qint64 kMaxIniBytes = 16 * 1024 * 1024;

enum class Load { Ok, Missing, Refused };

// Missing and Refused are kept apart so the writer may create an absent file but never rewrites
// one it could not read: a directory or device is refused before opening, and an oversized file is
// refused rather than read in part.
Load LoadIniBytes(const QString& path, QByteArray* bytes) {
    std::error_code error;
    const std::filesystem::path native(QFile::encodeName(path).toStdString());
    if (!std::filesystem::exists(native, error))
        return Load::Missing;
    if (!std::filesystem::is_regular_file(native, error))
        return Load::Refused;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxIniBytes)
        return Load::Refused;
    *bytes = file.read(kMaxIniBytes);
    return Load::Ok;
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// Splits into lines without their "\n"; a trailing "\r" stays on the raw line.
QList<QByteArray> SplitLines(QByteArray data, bool* endsWithNewline) {
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    *endsWithNewline = data.endsWith('\n');
    // split gives one more piece than there are '\n' bytes: "a\nb\n" gives "a", "b", "" and the
    // empty tail is dropped, while "a\nb" keeps both. Empty data gives one empty piece, also
    // dropped, so an empty file has no lines.
    QList<QByteArray> lines = data.split('\n');
    if (*endsWithNewline || data.isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// A repeated section header re-enters the section, so keys in any copy are found. The first
// matching key in file order wins, and if its value is empty the result is nullopt without looking
// further.
std::optional<QString> ReadIniString(const QString& path, const QString& section, const QString& key,
                                     int maxChars) {
    QByteArray bytes;
    if (LoadIniBytes(path, &bytes) != Load::Ok)
        return std::nullopt;
    bool endsWithNewline = false;
    const QList<QByteArray> lines = SplitLines(bytes, &endsWithNewline);
    bool inSection = false;
    for (const QByteArray& raw : lines) {
        const ParsedLine line = ParseLine(raw);
        if (line.kind == ParsedLine::Section) {
            inSection = SameName(line.name, section);
        } else if (inSection && line.kind == ParsedLine::Key && SameName(line.name, key)) {
            if (line.value.isEmpty())
                return std::nullopt;
            return CutUtf16(line.value, maxChars);
        }
    }
    return std::nullopt;
}

bool WriteIniString(const QString& path, const QString& section, const QString& key, const QString& value) {
    const QString sectionName = section.trimmed();
    const QString keyName = key.trimmed();
    auto oneLine = [](const QString& s) { return !s.contains(u'\n') && !s.contains(u'\r'); };
    if (sectionName.isEmpty() || keyName.isEmpty() || !oneLine(section) || !oneLine(key) ||
        sectionName.contains(u']') || keyName.contains(u'=') || keyName.startsWith(u'['))
        return false;
    QString flatValue = value;
    flatValue.replace(u'\r', u' ').replace(u'\n', u' ');

    // Two writers in this process must not both read the old text and lose each other's change.
    static std::mutex writeMutex;
    std::lock_guard lock(writeMutex);
    QByteArray existing;
    // A file that cannot be read whole is left alone rather than rewritten without its rest.
    if (LoadIniBytes(path, &existing) == Load::Refused)
        return false;
    const bool hadBom = existing.startsWith("\xEF\xBB\xBF");
    bool endsWithNewline = false;
    QList<QByteArray> lines = SplitLines(existing, &endsWithNewline);
    const QByteArray eol = existing.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    const QByteArray keyLine = (keyName + u'=' + flatValue).toUtf8();

    qsizetype sectionAt = -1;
    qsizetype insertAt = -1;
    bool replaced = false;
    // Only the first section with the name is edited; the loop stops at the next header. insertAt
    // follows the last non-blank line of that section, so for "[A]", "x=1", "", "[B]" it is 2 and
    // the new key lands ahead of the blank line.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const ParsedLine line = ParseLine(lines[i]);
        if (line.kind == ParsedLine::Section) {
            if (sectionAt >= 0)
                break; // end of our section
            if (SameName(line.name, sectionName)) {
                sectionAt = i;
                insertAt = i + 1;
            }
        } else if (sectionAt >= 0) {
            if (line.kind == ParsedLine::Key && SameName(line.name, keyName)) {
                lines[i] = keyLine + (lines[i].endsWith('\r') ? "\r" : "");
                replaced = true;
                break;
            }
            if (!lines[i].trimmed().isEmpty())
                insertAt = i + 1;
        }
    }
    const QByteArray lineEnd = eol == "\r\n" ? QByteArray("\r") : QByteArray();
    if (!replaced) {
        // Example: "[A]\nx=1" with no final newline, adding y=2. insertAt is 2, the line count, so
        // "x=1" is given a line end and the result is "[A]\nx=1\ny=2\n". An insert inside the file
        // leaves the final-newline state unchanged.
        const qsizetype at = sectionAt >= 0 ? insertAt : lines.size();
        if (at == lines.size() && !lines.isEmpty() && !endsWithNewline) {
            // The old last line gets the line end it lacked; the new last line ends the file.
            lines.last() += lineEnd;
            endsWithNewline = true;
        }
        if (at == lines.size())
            endsWithNewline = true;
        if (sectionAt >= 0) {
            lines.insert(at, keyLine + lineEnd);
        } else {
            lines.append(('[' + sectionName + u']').toUtf8() + lineEnd);
            lines.append(keyLine + lineEnd);
        }
    }

    QByteArray out;
    if (hadBom)
        out += "\xEF\xBB\xBF";
    for (qsizetype i = 0; i < lines.size(); ++i) {
        out += lines[i];
        if (i + 1 < lines.size() || endsWithNewline)
            out += '\n';
    }
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(out) != out.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace kvc

/*
 * Turns one LogRecord into one text line for the log file and appends that line to a descriptor.
 * Also finds the executable's folder and creates a folder path. RecordText decodes the record's
 * UTF-16 text, and FormatLine builds on it by adding a time stamp and the level.
 */
#include "LogWriter.h"
#include "platform/Utf8Append.h"
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace kvc::logger {

std::string RecordText(const LogRecord& record) {
    constexpr int maxChars = kLogRecordTextUnits - 1;
    std::string out;
    for (int i = 0; i < maxChars && record.text[i] != 0; ++i) {
        const char16_t u = record.text[i];
        // A high surrogate only pairs when its low half also lies within the limit. For example,
        // 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A high
        // surrogate in the last allowed position falls through to U+FFFD.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < maxChars && record.text[i + 1] >= 0xDC00 &&
            record.text[i + 1] <= 0xDFFF) {
            AppendUtf8(out,
                       0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(record.text[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            // For example, 0xDC80 is written as the single byte 0x80, so the original file name
            // bytes come back unchanged.
            out += static_cast<char>(u - 0xDC00); // a byte of a file name that is not UTF-8
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::string FormatLine(const LogRecord& record, const timespec& when) {
    std::string text = RecordText(record);
    // Only trailing breaks are dropped here. Inner '\r' characters are skipped below, so "a\r\nb"
    // becomes "a", a break, four spaces, then "b".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    tm local{};
    localtime_r(&when.tv_sec, &local);
    char stamp[64];
    // The nanoseconds become milliseconds, so 123456789 is printed as 123.
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03ld [%d] ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  when.tv_nsec / 1000000, static_cast<int>(record.level));
    std::string line = stamp;
    line.reserve(line.size() + text.size() + 1);
    for (char c : text) {
        if (c == '\r')
            continue;
        line += c;
        if (c == '\n')
            line += "    ";
    }
    line += '\n';
    return line;
}

bool WriteWhole(int fd, std::string_view line) {
    while (!line.empty()) {
        const ssize_t n = write(fd, line.data(), line.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A return of zero counts as a failure too. Without this check the loop could spin forever
        // on a descriptor that accepts nothing.
        if (n <= 0)
            return false;
        line.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string ExecutableFolder() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return "./";
    std::string path(buffer, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

void MakeFolders(const std::string& folder) {
    // Failures show when the log file is opened; each level that exists already is simply skipped.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        mkdir(folder.substr(0, slash).c_str(), 0755);
    // The loop only creates folders up to each slash. The last part of a path without a trailing
    // slash is therefore created here.
    mkdir(folder.c_str(), 0755);
}

} // namespace kvc::logger

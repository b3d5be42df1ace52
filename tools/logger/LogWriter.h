#pragma once
// How the logger turns one record into one line of its log file.
#include "LogRecord.h"
#include <ctime>
#include <string>
#include <string_view>

namespace kvc::logger {

// The record's text as UTF-8: up to the first zero, and never more than 5119 characters even when
// the sender left no terminator. U+DC80 to U+DCFF unpaired stand for the byte 0x80 to 0xFF of a
// file name that is not UTF-8 and are written as that byte; other unpaired surrogates become U+FFFD.
std::string RecordText(const LogRecord& record);

// One log line: local time stamp with milliseconds, the level, the text. A trailing line break of
// the text is dropped and inner line breaks are indented, so each record stays recognisable.
std::string FormatLine(const LogRecord& record, const timespec& when);

// Writes line to fd, a file opened for appending, in one write() so that the lines of loggers
// of other processes appending to the same file never land inside it; only when the system
// writes less (a full disk, a signal) is the rest written after. False when it cannot be written.
bool WriteWhole(int fd, std::string_view line);

// Folder of the running executable, ending with "/".
std::string ExecutableFolder();

// Creates folder and its missing parents (0755, as the umask allows).
void MakeFolders(const std::string& folder);

} // namespace kvc::logger

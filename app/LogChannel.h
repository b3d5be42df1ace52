#pragma once
// The log channel: every line goes to the logger process "ZUZuv", which writes it to "ZUZuv.txt" in
// kvc::LogFolder().
#include <QString>
#include <functional>
#include <sys/types.h>

namespace kvc {
enum LogLevel { LogInfo = 0, LogError = 1, LogEnd = 2 };
constexpr int kLogTextChars = 5119;
} // namespace kvc

// printf-style UTF-8 format; the line is cut to 5119 UTF-16 characters. Safe from any thread;
// each call returns once the logger has taken the line (or at once when no logger runs, in which
// case the line is dropped). Returns the length of the line in UTF-16 characters, or -1 when the
// format fails.
int WriteLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The same for a ready text (no format characters are interpreted); used for the end records.
int WriteLogTo(int level, const QString& text);

namespace kvc {
// Observes every formatted line in this process, whether or not a logger runs. For tests of
// modules that must write particular lines; pass an empty function to remove it.
void SetLogObserver(std::function<void(int level, const QString& line)> observer);

// Starts "ZUZuv" from the executable folder, telling it the log folder, and waits (bounded) until it is
// ready. When it cannot be started, shows "Error on Create KV Log App,..." once and returns false; lines are
// then dropped.
bool StartLogger();
// Sends text as the level-2 end record and waits (bounded) until the logger has ended.
void StopLogger(const QString& text = QStringLiteral("Abort Normal"));
// Whether a logger is connected and lines flow.
bool LoggerRunning();
// Process id of the running logger, or 0.
pid_t LoggerProcessId();
// Bound of the ready and end handshakes and of the wait for one record's acknowledgement.
void SetLoggerTimeout(int milliseconds);

// For the crash handler, safe in a signal handler: no allocation, no Qt, every wait bounded.
// Sends a ready UTF-8 text (cut to 5119 characters) as one record of the given level.
void WriteLogAfterCrash(int level, const char* utf8Text);
// Sends the end record (level 2, e.g. "Abort By Unknow Error") and waits, bounded, until the logger
// has written it and ended. The process is expected to end afterwards.
void StopLoggerAfterCrash(const char* utf8Text);
} // namespace kvc

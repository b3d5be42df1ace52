#pragma once
// The log channel: every line goes to the logger process "ZUZuv", which writes it to
// "Log/ZUZuv.txt" beside the executable.
#include <QString>
#include <functional>

namespace kvc {
enum LogLevel { LogInfo = 0, LogError = 1, LogEnd = 2 };
constexpr int kLogTextChars = 5119;
} // namespace kvc

// printf-style UTF-8 format; the line is cut to 5119 UTF-16 characters. Safe from any thread;
// each call returns once the logger has taken the line (or at once when no logger runs).
int WriteLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

namespace kvc {
// Observes every formatted line in this process, whether or not a logger runs. For tests of
// modules that must write particular lines; pass an empty function to remove it.
void SetLogObserver(std::function<void(int level, const QString& line)> observer);
} // namespace kvc

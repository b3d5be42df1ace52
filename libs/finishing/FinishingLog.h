#pragma once
// The library's log line, shared by its source files; goes to the callback of SetFinishingLog.
namespace kvc::finishing::detail {
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
}

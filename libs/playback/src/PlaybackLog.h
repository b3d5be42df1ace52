#pragma once
// The library's log: lines go to the callback set with SetPlaybackLogger.
#include <cstdarg>

namespace kvc::playback::detail {

// printf-style; level 0 information, 1 error.
void Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogV(int level, const char* format, va_list args);

} // namespace kvc::playback::detail

/*
 * Formats printf-style lines into a fixed buffer and hands them, with their level, to one
 * process-wide callback that SetPlaybackLogger swaps under the same mutex.
 */
#include "PlaybackLog.h"

#include "KVPlayer.h"

#include <cstdio>
#include <mutex>

namespace kvc::playback {
namespace {
std::mutex g_logMutex;
std::function<void(int, const char*)> g_logger; // guarded by g_logMutex
} // namespace

void SetPlaybackLogger(std::function<void(int level, const char* line)> logger) {
    std::lock_guard lock(g_logMutex);
    g_logger = std::move(logger);
}

namespace detail {

void LogV(int level, const char* format, va_list args) {
    char line[1024];
    // Longer lines are cut to 1023 characters, and formatting runs before the lock is taken.
    vsnprintf(line, sizeof line, format, args);
    std::lock_guard lock(g_logMutex);
    if (g_logger) {
        g_logger(level, line);
    }
}

void Log(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(level, format, args);
    va_end(args);
}

} // namespace detail
} // namespace kvc::playback

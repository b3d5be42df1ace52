#pragma once
// The printf-style log lines of the encoder and finishing libraries. Both hand their lines as plain
// 8-bit text to a callback their caller sets; no Qt, so either library can use it.
#include <cstdarg>
#include <cstdio>
#include <string>

namespace kvc::encoder {

// The text of one log line; a longer text is cut to its first 1023 bytes.
__attribute__((format(printf, 1, 0))) inline std::string FormatLogLine(const char* format, va_list args) {
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    return line;
}

} // namespace kvc::encoder

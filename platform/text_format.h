#pragma once

// printf-style texts cut at a fixed number of characters: reports, traces and status lines of
// this system all have such limits.

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace talvo {

std::string FormatTextV(std::size_t maxChars, const char* format, va_list args);

// Bytes from outside (a peer's datagram, a server's reply) made safe for a log, a trace or a
// terminal: printable ASCII, tab, LF and CR LF stay; a backslash becomes "\\"; every other byte
// (control and escape sequences, DEL, bytes from 0x80 up) becomes "\xHH".
std::string EscapeOutsideBytes(std::string_view bytes);

template <std::size_t MaxChars, class... Args>
std::string FormatText(const char* format, Args... args) {
    char buffer[MaxChars + 1];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    return std::string(buffer, std::size_t(std::clamp(n, 0, int(MaxChars))));
}

}  // namespace talvo

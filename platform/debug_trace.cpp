/*
 * Writes developer traces to standard error behind a switch that is read from the environment on
 * first use and then cached. Formatted traces are turned into text and passed to debugTraceText,
 * the one place that writes.
 */
#include "platform/debug_trace.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/text_format.h"

namespace talvo {

namespace {

// -1 not read yet, else 0 or 1.
std::atomic<int> g_enabled{-1};

bool readEnvironment() {
    const char* v = std::getenv("TALVO_DEBUG");
    return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace

// Threads that race on the first call may each read the environment, but they store the same
// value, so relaxed ordering is enough.
bool debugTraceEnabled() {
    int v = g_enabled.load(std::memory_order_relaxed);
    if (v < 0) {
        v = readEnvironment() ? 1 : 0;
        g_enabled.store(v, std::memory_order_relaxed);
    }
    return v != 0;
}

void setDebugTraceEnabled(bool enabled) {
    g_enabled.store(enabled ? 1 : 0, std::memory_order_relaxed);
}

void debugTraceText(std::string_view text) {
    if (!debugTraceEnabled()) return;
    // The line end joins the text in a copy, so both go out in the same write.
    std::string line(text);
    if (line.empty() || line.back() != '\n') line += '\n';
    // One write per line so that lines of several threads do not interleave.
    static std::mutex lock;
    std::lock_guard guard(lock);
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

void debugTrace(const char* format, ...) {
    if (!debugTraceEnabled()) return;
    va_list args;
    va_start(args, format);
    const std::string text = FormatTextV(1023, format, args);
    va_end(args);
    debugTraceText(text);
}

}  // namespace talvo

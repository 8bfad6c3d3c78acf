#pragma once

// The platform's debug output: the developer traces a user never sees. They reach standard error
// only when the environment variable TALVO_DEBUG is set (to anything but "" or "0").

#include <cstdarg>
#include <string_view>

namespace talvo {

bool debugTraceEnabled();
// Tests switch it without touching the environment.
void setDebugTraceEnabled(bool enabled);

// One trace line; a missing line end is added. A text from outside goes through "%s".
void debugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void debugTraceText(std::string_view text);

}  // namespace talvo

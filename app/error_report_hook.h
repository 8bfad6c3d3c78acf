#pragma once

// Where library code of the application shows an error box. The application installs its message
// box (with the arrow cursor) at start-up; until then, and in tests, nothing is shown.

#include <functional>
#include <string>

namespace talvo {

using ErrorReportHook = std::function<void(const std::string& text)>;

// Installs the hook and returns the previous one.
ErrorReportHook setErrorReportHook(ErrorReportHook hook);
// Shows `text` through the installed hook, if any.
void reportError(const std::string& text);

}  // namespace talvo

/*
 * Keeps one process-wide hook behind a mutex, so it can be replaced and called from different
 * threads.
 */
#include "app/error_report_hook.h"

#include <mutex>

namespace talvo {

namespace {
std::mutex g_mutex;
ErrorReportHook g_hook;
}  // namespace

ErrorReportHook setErrorReportHook(ErrorReportHook hook) {
    std::lock_guard guard(g_mutex);
    // After the swap the parameter holds the previous hook, empty if there was none.
    std::swap(g_hook, hook);
    return hook;
}

void reportError(const std::string& text) {
    ErrorReportHook hook;
    {
        // Only the copy is made under the lock. The hook runs outside it, so it may itself report
        // an error or install another hook without a deadlock.
        std::lock_guard guard(g_mutex);
        hook = g_hook;
    }
    if (hook) hook(text);
}

}  // namespace talvo

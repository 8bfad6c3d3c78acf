#pragma once

// The application's closing flag for the tests: cleared when the guard goes, however the test
// ends. A flag left set by a failed assertion, or by an Exit the test ran, would cut short every
// wait of the tests that follow in the same program.

#include "controls/message_pump.h"

namespace talvo::test {

class AppClosingGuard {
public:
    // closing: set the flag for the guard's life; otherwise the test sets it (an Exit).
    explicit AppClosingGuard(bool closing = false) {
        if (closing) g_bAppClosing.store(1);
    }
    ~AppClosingGuard() { g_bAppClosing.store(0); }
    AppClosingGuard(const AppClosingGuard&) = delete;
    AppClosingGuard& operator=(const AppClosingGuard&) = delete;
};

}  // namespace talvo::test

#pragma once

// SIGTERM and SIGINT as a request to end. The handler only records the signal and writes a byte
// to a pipe; the program runs its own Exit where that is safe (the GUI thread, or the next turn
// of a polling loop).

namespace talvo {

// Installs the handlers once; false when the pipe could not be made.
bool installTerminateSignals();
// The signal that asked the program to end, or 0.
int terminateSignal();
// The pipe's read end (non-blocking) that becomes readable on a signal; -1 before installing.
int terminatePipe();
void drainTerminatePipe();
// Exit code of work that a signal cut short, as shells report it.
constexpr int exitCodeForSignal(int signal) {
    return 128 + signal;
}
// Tests: forget a recorded signal.
void clearTerminateSignal();

}  // namespace talvo

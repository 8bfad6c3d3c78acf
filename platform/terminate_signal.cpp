/*
 * Turns SIGTERM and SIGINT into a flag to read and a pipe to poll. The pipe is made before the
 * handlers go in, so onSignal has a descriptor to write to.
 */
#include "platform/terminate_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace talvo {

namespace {

volatile sig_atomic_t g_signal = 0;
int g_pipe[2] = {-1, -1};

void onSignal(int signal) {
    // write() may change errno, which the interrupted code may still be about to read.
    const int saved = errno;
    g_signal = signal;
    const char byte = 1;
    // A full pipe loses this byte, but it is already readable then.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool installTerminateSignals() {
    if (g_pipe[0] >= 0) return true;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // Reads and writes carry on; poll() and friends return EINTR anyway, so waits wake up.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    return true;
}

int terminateSignal() {
    return g_signal;
}

int terminatePipe() {
    return g_pipe[0];
}

void drainTerminatePipe() {
    char buffer[16];
    while (g_pipe[0] >= 0 && ::read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
}

void clearTerminateSignal() {
    drainTerminatePipe();
    g_signal = 0;
}

}  // namespace talvo

/*
 * Gives the UDP request/reply links a replaceable clock and one path for their failures. A failed
 * open is turned into an operation name and a Winsock-style code, and these into a short text for
 * NoteText and a full report for ShowFailure. Every Report method ends in ReportError and so
 * returns -1, which a caller can pass on directly.
 */
#include "unitlink/udp_link_support.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "platform/net.h"
#include "platform/strings.h"
#include "platform/udp_socket.h"

namespace talvo {

int64_t LinkClock::NowSeconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

void LinkClock::SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// With a negative fd the count given to poll is 0, so the call is a plain sleep. The result is
// dropped: the caller does not learn whether data or the time-out ended the wait.
void LinkClock::WaitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, fd >= 0 ? 1 : 0, ms);
}

SocketErrorReport FormatSocketError(const char* operation, int wsaCode) {
    // A code without a text of its own reads as the table's "Unknown".
    constexpr uint32_t kUnknownId = 15000;
    std::string whole;
    // The lower bound also keeps a negative code from being cast to a huge string id.
    if (wsaCode >= 10000 && hasString(static_cast<uint32_t>(wsaCode)))
        whole = wsaErrorText(wsaCode).toStdString();
    else
        whole = hasString(kUnknownId) ? loadString(kUnknownId).toStdString() : "Unknown";
    const auto colon = whole.find(':');
    SocketErrorReport report;
    // The space after the colon stays: "A: b: c" gives " b: c". A text without a colon is used
    // whole.
    report.shortText = colon == std::string::npos ? whole : whole.substr(colon + 1);
    char text[1024];
    std::snprintf(text, sizeof text, "Microsoft Socket Error\r\n%s - ER%d\r\n%s\r\n", operation,
                  wsaCode, whole.c_str());
    report.message = text;
    return report;
}

LinkOpenFailure DescribeOpenFailure(const UdpSocket& socket, const char* resolveOperation) {
    using Step = UdpSocket::Step;
    const int err = socket.Error();
    switch (socket.FailedStep()) {
        case Step::Resolve:
            // The resolver reports getaddrinfo codes and the later steps errno values, so each
            // needs its own conversion.
            return {resolveOperation, wsaErrorFromGai(err), false};
        case Step::Create:
            return {"Socket creation failed", wsaErrorFromErrno(err), false};
        case Step::Bind:
            // Only EACCES sets the flag; a port already in use keeps the ordinary socket report.
            return {"Connect() failed", wsaErrorFromErrno(err), err == EACCES};
        default:
            return {"WSAEventSelect()", wsaErrorFromErrno(err), false};
    }
}

std::string PrivilegedPortMessage(int localPort) {
    char text[512];
    std::snprintf(
        text, sizeof text,
        "Connect() failed: the local UDP port %d needs privileges.\r\nChoose a port above "
        "1023 in the settings, or allow it with\r\n"
        "sysctl net.ipv4.ip_unprivileged_port_start=%d",
        localPort, localPort);
    return text;
}

void LinkReports::Note(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = FormatTextV(style_.maxText, format, args);
    va_end(args);
    NoteText(text);
}

int LinkReports::ReportError(const std::string& text) {
    ShowFailure(text);
    return -1;
}

int LinkReports::ReportErrorF(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = FormatTextV(style_.maxText, format, args);
    va_end(args);
    return ReportError(text);
}

int LinkReports::ReportSocketError(const char* operation, int wsaCode) {
    const SocketErrorReport report = FormatSocketError(operation, wsaCode);
    // The note goes out first, because ShowFailure returns only when the user has acknowledged the
    // error.
    Note("%sER%d:%s%s", style_.socketNoteLead, wsaCode, report.shortText.c_str(),
         style_.socketNoteTail);
    return ReportError(report.message);
}

int LinkReports::ReportOpenFailure(const UdpSocket& socket, const char* resolveOperation,
                                   int localPort) {
    const LinkOpenFailure failure = DescribeOpenFailure(socket, resolveOperation);
    if (failure.needsPrivilege) return ReportError(PrivilegedPortMessage(localPort));
    return ReportSocketError(failure.operation, failure.wsaCode);
}

}  // namespace talvo

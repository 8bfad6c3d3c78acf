#pragma once

// What the two request/reply links over UDP (the flasher's and the configuration program's) share:
// their clock, and the wording of their socket-error reports.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text_format.h"

namespace talvo {

class UdpSocket;

// Calendar seconds for the reply time-outs and the waits of a link; tests replace it so that
// time-outs of several seconds pass in milliseconds.
class LinkClock {
public:
    virtual ~LinkClock() = default;
    virtual int64_t NowSeconds();
    virtual void SleepMs(int ms);
    // Blocks until fd is readable or ms have passed (a negative fd just waits).
    virtual void WaitReadable(int fd, int ms);
};

// A socket error as the links report it: the short text for the status line or log (the part
// of the error's text after its first colon) and the whole report for the error box.
struct SocketErrorReport {
    std::string shortText;  // e.g. " Connection refused"
    std::string message;    // "Microsoft Socket Error\r\n<operation> - ER<code>\r\n<text>\r\n"
};
SocketErrorReport FormatSocketError(const char* operation, int wsaCode);

// Why UdpSocket::Open failed, in the links' words. resolveOperation names the resolver step
// (the two links word it differently).
struct LinkOpenFailure {
    const char* operation = "";
    int wsaCode = 0;
    // Binding the local port was refused for lack of rights: report PrivilegedPortMessage.
    bool needsPrivilege = false;
};
LinkOpenFailure DescribeOpenFailure(const UdpSocket& socket, const char* resolveOperation);

// The report of a local port that this user may not bind, with how to allow it.
std::string PrivilegedPortMessage(int localPort);

// The reports of a request/reply link, worded alike for the flasher and the configuration
// program: notes for its log or status line, and errors that end the exchange.
class LinkReports {
public:
    virtual ~LinkReports() = default;

protected:
    struct Style {
        std::size_t maxText;         // longest formatted text
        const char* socketNoteLead;  // a socket error's note: lead, "ER<code>:<short text>", tail
        const char* socketNoteTail;
    };
    explicit LinkReports(Style style) : style_(style) {}

    // Where the reports go: the log or status line, and the error itself (the link's failed
    // state, the beep and the box; returns when the user has acknowledged it).
    virtual void NoteText(const std::string& text) = 0;
    virtual void ShowFailure(const std::string& text) = 0;

    void Note(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The error shown; always -1.
    int ReportError(const std::string& text);
    int ReportErrorF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int ReportSocketError(const char* operation, int wsaCode);
    // Why UdpSocket::Open failed, reported; always -1.
    int ReportOpenFailure(const UdpSocket& socket, const char* resolveOperation, int localPort);

private:
    Style style_;
};

}  // namespace talvo

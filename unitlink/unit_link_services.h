#pragma once

// What the unit link needs from the layers above it (application object and main frame): the
// unit's address and login, the settings it reads, the notification target, traces and error
// boxes. The application installs one host at start-up; tests install a fake. Every call has a
// quiet default, so a host overrides only what it offers.

#include <QString>

#include <functional>

#include <cstdint>

#include "platform/messages.h"

namespace talvo {

// Address and login of one unit profile, copied on the GUI thread.
struct UnitLinkProfile {
    QString host;
    QString login;
    QString password;
    uint16_t cmdPort = 1005;    // the unit's command port
    uint16_t audioPort = 1007;  // the unit's real-time audio port
};

// Settings the link reads, copied on the GUI thread when they are needed.
struct UnitLinkSettings {
    bool bSyncEn = false;     // clock synchronisation enabled
    bool bSyncStart = false;  // synchronise the unit clock once the link is up
};

class IUnitLinkHost {
public:
    virtual ~IUnitLinkHost() = default;

    // --- any thread ---
    // Whether a trace line of this level would be shown at all: the link formats and hands over
    // nothing when it would not (hundreds of units trace a line a second each).
    virtual bool IsTraceShown(int level) {
        (void)level;
        return true;
    }
    // One finished trace line (level 0 plain, 1 green, 2 blue, 3 red); never formatted again.
    virtual void TraceLevelMessage(int level, const QString& line) {
        (void)level;
        (void)line;
    }
    // Runs on the GUI thread once a dialog is closed, or at once when none is shown; a caller
    // that keeps one box of its own up at a time learns here when it may show the next, even
    // when the box was posted.
    using BoxClosed = std::function<void()>;
    // Shows the application's error dialog; on the GUI thread it returns when the dialog is
    // closed, from a worker thread the dialog is posted and the call returns at once (the GUI
    // thread may be joining that worker). Result -1, as the application's error dialog.
    virtual int ErrorDialog(const QString& text, BoxClosed closed = {}) {
        (void)text;
        if (closed) closed();
        return -1;
    }
    // The application's socket-error report: traces the error and shows the code's text.
    virtual int SocketErrorCode(int wsaError, const QString& context, BoxClosed closed = {}) {
        (void)wsaError;
        (void)context;
        if (closed) closed();
        return -1;
    }
    // Real-time audio notices for the playback engine (posted by the host; audio threads call).
    virtual void SetRealTimeRate(int unit, int rate) {
        (void)unit;
        (void)rate;
    }
    virtual void QueryRealTimeCodec(int unit) { (void)unit; }

    // --- GUI thread ---
    // The unit's host, login and password; false for an index outside the profiles.
    virtual bool GetUnitLinkProfile(int unit, UnitLinkProfile* out) {
        (void)unit;
        (void)out;
        return false;
    }
    virtual UnitLinkSettings GetLinkSettings() { return {}; }
    // The main window that link notifications go to (an empty target when it does not exist).
    virtual MessageTarget MainWindow() { return {}; }
    // The frame's marks: its busy or authorisation warning box is on screen.
    virtual bool IsBusyWarningShown() { return false; }
    virtual bool IsAuthWarningShown() { return false; }
};

// Installs the host (null: back to the quiet default). The host must outlive every unit link.
void SetUnitLinkHost(IUnitLinkHost* host);
// The installed host, or the quiet default.
IUnitLinkHost& UnitLinkHost();

}  // namespace talvo

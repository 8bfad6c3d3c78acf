#pragma once

// How a GUI program meets the Linux desktop session: whether there is a display at all, where a
// box goes when there is none, Qt's own debug output, and the end on SIGTERM or SIGINT whatever
// window or box is open.

#include <QString>

#include <functional>
#include <memory>

class QApplication;

namespace talvo {

// Exit codes shared by the programs.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,  // start-up or the work failed; the reason was shown or printed
    kExitUsage = 2,   // a malformed command line
};

// Makes the widget application. Without a display the offscreen platform is used instead of
// letting Qt abort, boxes then go to standard error (see showBoxOrPrint) and hasDisplay() is false.
std::unique_ptr<QApplication> makeGuiApplication(int& argc, char** argv);
bool hasDisplay();
// What makeGuiApplication decides, without making anything (tests pass the environment).
bool displayReachable(const QString& qpaPlatform, const QString& display,
                      const QString& waylandDisplay);

// Routes Qt's debug messages through the platform's debug trace (silent unless TALVO_DEBUG is
// set); warnings and worse keep Qt's handling.
void installDebugTraceFilter();

// While TALVO_DEBUG is set, every message box traces its text as "box: <text>" as it shows
// (makeGuiApplication installs this). A box whose text was traced already carries this property.
inline constexpr char kBoxTracedProperty[] = "talvoBoxTraced";
void installBoxTrace(QApplication* app);

// Whether a box may be shown now. False without a display (the caption and text have then been
// written to standard error, and boxWasLost() becomes true) or once the program is ending on a
// signal (nothing is printed: the box would only delay the end). The caller then takes the
// box's cancel answer. With TALVO_BOX_STDERR set (unattended runs under a virtual display, where
// nobody sees a box that waits for a click) a shown box is also written to standard error, on
// one line that begins "box: ".
bool showBoxOrPrint(const QString& caption, const QString& text);
bool boxWasLost();
// Tests: pretend there is no display.
void setHasDisplayForTest(bool display);

// SIGTERM and SIGINT on the GUI thread: every modal dialog is rejected, then onTerminate runs
// (the program's Exit) and its result becomes the return value of every running event loop.
void installQuitOnTerminate(std::function<int(int signal)> onTerminate);
// The signal that asked the program to end, or 0.
int terminating();
// Tests: forget a signal that was handled.
void resetTerminateForTest();

}  // namespace talvo

// The programs' side of the desktop session: display detection, boxes without a display, the
// debug output switch, and the end on SIGTERM with a modal box open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "platform/debug_trace.h"
#include "platform/gui_session.h"
#include "platform/terminate_signal.h"
#include "support/temp_dir.h"

namespace {

// Standard error into a file for the length of the object.
class StderrCapture {
public:
    StderrCapture() : path_(dir_.file("stderr.txt")) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        std::FILE* f = std::fopen(path_.c_str(), "w");
        ::dup2(::fileno(f), STDERR_FILENO);
        std::fclose(f);
    }
    ~StderrCapture() { restore(); }
    std::string text() {
        restore();
        std::string out;
        if (std::FILE* f = std::fopen(path_.c_str(), "r")) {
            char buffer[512];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
            std::fclose(f);
        }
        return out;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    TempDir dir_;
    std::string path_;
    int saved_ = -1;
};

// An X server's listening socket under its abstract name, as Xvfb and Xorg keep one.
class FakeXServer {
public:
    explicit FakeXServer(int display) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(display);
        std::memcpy(addr.sun_path + 1, name.data(), name.size());
        const auto len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
                     ::listen(fd_, 4) == 0;
    }
    ~FakeXServer() { ::close(fd_); }
    bool listening() const { return listening_; }

private:
    int fd_ = -1;
    bool listening_ = false;
};

TEST(GuiSession, DisplayReachable) {
    // Display numbers far above any real server's.
    const int live = 6000 + ::getpid() % 1000, dead = live + 1000;
    FakeXServer server(live);
    ASSERT_TRUE(server.listening());
    const QString liveDisplay = QStringLiteral(":%1").arg(live);
    const QString deadDisplay = QStringLiteral(":%1.0").arg(dead);
    struct Case {
        QString platform, display, wayland;
        bool reachable;
    };
    const Case cases[] = {
        {"", "", "", false},                       // a plain terminal or a service
        {"", deadDisplay, "", false},              // a stale DISPLAY
        {"", liveDisplay, "", true},
        {"", "", "wayland-0", true},
        {"xcb", "", "wayland-0", false},           // forced to X11 without one
        {"xcb", "unix" + liveDisplay, "", true},
        {"wayland", liveDisplay, "", false},
        {"offscreen", "", "", true},               // no display server needed
        {"minimal:enable_fonts", "", "", true},
        {"", "remotehost:0", "", true},            // remote displays are taken on trust
        {"", ":x", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.platform + "|" + c.display + "|" + c.wayland).toStdString());
        EXPECT_EQ(talvo::displayReachable(c.platform, c.display, c.wayland), c.reachable);
    }
}

TEST(GuiSession, BoxWithoutDisplayGoesToStandardError) {
    talvo::setHasDisplayForTest(true);
    EXPECT_TRUE(talvo::showBoxOrPrint("TalvoView", "shown"));
    EXPECT_FALSE(talvo::boxWasLost());

    talvo::setHasDisplayForTest(false);
    StderrCapture capture;
    EXPECT_FALSE(talvo::showBoxOrPrint("TalvoView", "ERROR: Sound Device not Found.\nAborted."));
    EXPECT_EQ(capture.text(), "TalvoView: ERROR: Sound Device not Found.\nAborted.\n");
    EXPECT_TRUE(talvo::boxWasLost());
    talvo::setHasDisplayForTest(true);
}

TEST(GuiSession, ShownBoxReachesStandardErrorOnlyWhenAsked) {
    talvo::setHasDisplayForTest(true);
    struct Case {
        const char* variable;
        std::string printed;
    } cases[] = {
        {nullptr, ""},
        {"1", "box: TalvoView: ERROR: Sound Device not Found. Aborted.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "unset");
        if (c.variable)
            qputenv("TALVO_BOX_STDERR", c.variable);
        else
            qunsetenv("TALVO_BOX_STDERR");
        StderrCapture capture;
        // The box is still shown: the text only tells an unattended run why it waits.
        EXPECT_TRUE(talvo::showBoxOrPrint("TalvoView", "ERROR: Sound Device not Found.\nAborted."));
        EXPECT_EQ(capture.text(), c.printed);
        EXPECT_FALSE(talvo::boxWasLost());
    }
    qunsetenv("TALVO_BOX_STDERR");
}

// With the debug trace on, every box says its text as it shows, whoever opened it; a box that
// its caller traced already is not traced twice.
TEST(GuiSession, BoxesAreTracedWithTheDebugTrace) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    talvo::setDebugTraceEnabled(true);
    talvo::installBoxTrace(app);
    talvo::installBoxTrace(app);  // once only
    StderrCapture capture;
    QMessageBox plain(QMessageBox::Information, "TalvoView", "Download failed");
    plain.show();
    plain.hide();
    plain.show();  // shown again: traced once
    QMessageBox traced(QMessageBox::Information, "TalvoView", "said already");
    traced.setProperty(talvo::kBoxTracedProperty, true);
    traced.show();
    QApplication::processEvents();
    std::string boxes;  // the platform plugin may add warnings of its own
    std::istringstream lines(capture.text());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("box: ", 0) == 0) boxes += line + '\n';
    EXPECT_EQ(boxes, "box: Download failed\n");
    talvo::setDebugTraceEnabled(false);
}

TEST(GuiSession, DebugOutputOnlyWhenAsked) {
    talvo::installDebugTraceFilter();
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        talvo::setDebugTraceEnabled(enabled);
        StderrCapture capture;
        talvo::debugTrace("====%s====", "-help");
        talvo::debugTraceText("STOP EVENT SET\n");
        qDebug("AudioSocket Closed");  // Qt's debug output of any library goes the same way
        qWarning("a warning always shows");
        const std::string text = capture.text();
        const std::string traces = "====-help====\nSTOP EVENT SET\nAudioSocket Closed\n";
        EXPECT_EQ(text.find(traces) != std::string::npos, enabled) << text;
        EXPECT_EQ(text.find("STOP EVENT SET") != std::string::npos, enabled) << text;
        EXPECT_NE(text.find("a warning always shows"), std::string::npos) << text;
    }
    talvo::setDebugTraceEnabled(false);
}

// SIGTERM while a modal box runs its own event loop: the box goes, the program's Exit runs
// once, and the outer loop ends with the Exit's code.
TEST(GuiSession, SignalEndsModalBoxAndEventLoop) {
    talvo::resetTerminateForTest();
    int exits = 0, exitSignal = 0;
    talvo::installQuitOnTerminate([&](int signal) {
        ++exits;
        exitSignal = signal;
        return 5;
    });
    bool boxReturned = false, laterBoxAllowed = true;
    QTimer::singleShot(0, [&] {
        QMessageBox box(QMessageBox::Critical, "TalvoView", "ERROR: Sound Device not Found.");
        QTimer::singleShot(0, [] {
            std::raise(SIGTERM);
            std::raise(SIGTERM);  // a second one while ending changes nothing
        });
        box.exec();
        boxReturned = true;
        laterBoxAllowed = talvo::showBoxOrPrint("TalvoView", "after the signal");
    });
    // Only a failing build gets here: the box would otherwise hold the test forever.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    guard.start(60000);
    EXPECT_EQ(QApplication::exec(), 5);
    EXPECT_TRUE(boxReturned);
    EXPECT_FALSE(laterBoxAllowed);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(exitSignal, SIGTERM);
    EXPECT_EQ(talvo::terminating(), SIGTERM);
    talvo::installQuitOnTerminate(nullptr);
    talvo::resetTerminateForTest();
    EXPECT_EQ(talvo::terminating(), 0);
}

}  // namespace

#include "platform/gui_session.h"

#include <QApplication>
#include <QDialog>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/debug_trace.h"
#include "platform/terminate_signal.h"

namespace talvo {

namespace {

std::atomic<bool> g_hasDisplay{true};
std::atomic<bool> g_boxLost{false};
std::atomic<bool> g_openingDisplay{false};
// The program's Exit for a signal, and whether it has run (GUI thread only).
std::function<int(int)> g_onTerminate;
bool g_terminateHandled = false;
QtMessageHandler g_previousHandler = nullptr;

void messageFilter(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtDebugMsg) {
        if (debugTraceEnabled()) debugTraceText(text.toStdString());
        return;
    }
    if (type == QtFatalMsg && g_openingDisplay) {
        // The display named in the environment did not answer: end like any failed start-up.
        std::fprintf(stderr, "%s\n%s: cannot open the display\n", qPrintable(text),
                     qPrintable(QCoreApplication::applicationName()));
        std::fflush(stderr);
        std::_Exit(kExitFailed);
    }
    if (g_previousHandler) g_previousHandler(type, context, text);
}

// Connects to a local X server's socket (the file, then the abstract name).
bool x11SocketAnswers(const QString& display) {
    // ":N", ":N.S" or "unix:N"; a remote host is taken on trust.
    QString rest = display;
    if (rest.startsWith(QLatin1String("unix:")))
        rest = rest.mid(4);
    else if (!rest.startsWith(QLatin1Char(':')))
        return true;
    const QString number = rest.mid(1).section(QLatin1Char('.'), 0, 0);
    bool ok = false;
    number.toInt(&ok);
    if (!ok) return false;
    const QByteArray path = "/tmp/.X11-unix/X" + number.toLatin1();
    for (bool abstract : {false, true}) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return true;  // cannot tell: let Qt try
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const size_t offset = abstract ? 1 : 0;
        std::memcpy(addr.sun_path + offset, path.constData(),
                    std::min<size_t>(size_t(path.size()), sizeof addr.sun_path - 1 - offset));
        const socklen_t len =
            socklen_t(offsetof(sockaddr_un, sun_path) + offset + size_t(path.size()));
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
        ::close(fd);
        if (connected) return true;
    }
    return false;
}

void rejectModalDialogs() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // Innermost first; a widget that will not go is left after a bounded number of tries.
    for (int i = 0; i < 64; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) break;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal) break;
    }
}

}  // namespace

bool displayReachable(const QString& qpaPlatform, const QString& display,
                      const QString& waylandDisplay) {
    const QString name = qpaPlatform.section(QLatin1Char(':'), 0, 0).section(QLatin1Char(';'), 0, 0);
    if (name.isEmpty()) return (!display.isEmpty() && x11SocketAnswers(display)) ||
                               !waylandDisplay.isEmpty();
    if (name == QLatin1String("xcb")) return !display.isEmpty() && x11SocketAnswers(display);
    if (name.startsWith(QLatin1String("wayland"))) return !waylandDisplay.isEmpty();
    // offscreen, minimal, vnc, eglfs, linuxfb ... need no display server.
    return true;
}

std::unique_ptr<QApplication> makeGuiApplication(int& argc, char** argv) {
    installDebugTraceFilter();
    const bool reachable = displayReachable(qEnvironmentVariable("QT_QPA_PLATFORM"),
                                            qEnvironmentVariable("DISPLAY"),
                                            qEnvironmentVariable("WAYLAND_DISPLAY"));
    if (!reachable) qputenv("QT_QPA_PLATFORM", "offscreen");
    g_hasDisplay = reachable;
    g_openingDisplay = true;
    auto app = std::make_unique<QApplication>(argc, argv);
    g_openingDisplay = false;
    installBoxTrace(app.get());
    return app;
}

namespace {
// Sees every box as it shows, whoever opened it (helpers, static question boxes, dialogs).
class BoxTrace : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Show) return false;
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (!box || box->property(kBoxTracedProperty).toBool()) return false;
        box->setProperty(kBoxTracedProperty, true);
        debugTrace("box: %s", box->text().toUtf8().constData());
        return false;
    }
};
}  // namespace

void installBoxTrace(QApplication* app) {
    // Every event of the program passes the filter: only when the trace is asked for.
    static QPointer<BoxTrace> installed;
    if (!app || !debugTraceEnabled() || installed) return;
    installed = new BoxTrace(app);
    app->installEventFilter(installed);
}

bool hasDisplay() {
    return g_hasDisplay;
}

void setHasDisplayForTest(bool display) {
    g_hasDisplay = display;
    g_boxLost = false;
}

void installDebugTraceFilter() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    g_previousHandler = qInstallMessageHandler(messageFilter);
    // Asked for: Qt's debug output too, whatever the system's logging rules say.
    if (debugTraceEnabled()) QLoggingCategory::defaultCategory()->setEnabled(QtDebugMsg, true);
}

bool showBoxOrPrint(const QString& caption, const QString& text) {
    if (terminating()) return false;
    const QString line = caption.isEmpty() ? text : caption + QStringLiteral(": ") + text;
    if (g_hasDisplay) {
        if (!qEnvironmentVariableIsEmpty("TALVO_BOX_STDERR")) {
            const QByteArray out = QString(line).replace(QLatin1Char('\n'), QLatin1Char(' '))
                                       .toLocal8Bit();
            std::fprintf(stderr, "box: %s\n", out.constData());
            std::fflush(stderr);
        }
        return true;
    }
    g_boxLost = true;
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    return false;
}

bool boxWasLost() {
    return g_boxLost;
}

void installQuitOnTerminate(std::function<int(int signal)> onTerminate) {
    g_onTerminate = std::move(onTerminate);
    if (!QCoreApplication::instance() || !installTerminateSignals()) return;
    // One notifier per application object, whatever number of times this is called.
    static QPointer<QSocketNotifier> notifier;
    if (notifier) return;
    notifier = new QSocketNotifier(terminatePipe(), QSocketNotifier::Read,
                                  QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        drainTerminatePipe();
        const int signal = terminateSignal();
        // A second signal while Exit runs changes nothing.
        if (signal == 0 || g_terminateHandled) return;
        g_terminateHandled = true;
        debugTrace("signal %d: ending", signal);
        rejectModalDialogs();
        const auto onTerminate = g_onTerminate;  // the Exit may replace it
        const int code = onTerminate ? onTerminate(signal) : exitCodeForSignal(signal);
        QCoreApplication::exit(code);
    });
}

void resetTerminateForTest() {
    clearTerminateSignal();
    g_terminateHandled = false;
}

int terminating() {
    return terminateSignal();
}

}  // namespace talvo

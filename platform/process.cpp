/*
 * Starts other programs and restarts this one. startProgram and openWithDesktop both go through
 * startProcess, which forks twice and learns the outcome over a pipe: the intermediate child sends
 * the pid, and the program's process sends an errno only if chdir or execv fails. replaceProcess
 * swaps this process for a fresh run of its own file, and canRunSelfAgain lets a caller check
 * beforehand that this file can be run. runProgramAndWait is the blocking variant, built on
 * QProcess, which also gives the exit code.
 */
#include "platform/process.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace talvo {

namespace {

constexpr qsizetype kMaxStdinBytes = 64 * 1024;  // fits a pipe without a reader

StartResult failure(const QString& what, int err = 0) {
    StartResult r;
    r.error =
        err ? QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(err))) : what;
    return r;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// False when the data ends early as well as on error; startProcess relies on that to see that the
// report pipe was closed without an errno.
bool readAll(int fd, void* buffer, size_t size) {
    auto* p = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Also runs in the forked children, so it must stay limited to async-signal-safe calls such as
// write.
void writeAll(int fd, const void* data, size_t size) {
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace

namespace {

StartResult startProcess(const QString& program, const QStringList& args,
                         const QByteArray& stdinText, const QString& workingDir, bool ownSession) {
    if (program.isEmpty()) return failure(QStringLiteral("No program given"));
    // Must come before the pipe is filled: nobody reads it yet, so a write beyond the pipe's
    // capacity would block for ever.
    if (stdinText.size() > kMaxStdinBytes) return failure(QStringLiteral("Input text too long"));

    // Everything the child needs is prepared here: after fork only async-signal-safe calls.
    const QString path = program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
    if (path.isEmpty()) return failure(QStringLiteral("%1: program not found").arg(program));
    const std::string pathBytes = QFile::encodeName(path).toStdString();
    const std::string dirBytes = QFile::encodeName(workingDir).toStdString();
    std::vector<std::string> argStore;
    argStore.push_back(QFile::encodeName(program).toStdString());
    for (const QString& a : args) argStore.push_back(a.toLocal8Bit().toStdString());
    std::vector<char*> argv;
    // These pointers aim into argStore, which must not change or go away before execv.
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Standard input: a pipe filled before the start, so writing never meets a gone reader.
    int inPipe[2] = {-1, -1};
    if (!stdinText.isEmpty()) {
        if (::pipe2(inPipe, O_CLOEXEC) != 0) return failure(QStringLiteral("pipe"), errno);
        writeAll(inPipe[1], stdinText.constData(), static_cast<size_t>(stdinText.size()));
        // With the write end closed, the program reads the text and then end of file.
        closeFd(inPipe[1]);
    }
    // Reports the program's pid, then errno if exec failed (end of file when it succeeded).
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const int err = errno;
        closeFd(inPipe[0]);
        return failure(QStringLiteral("pipe"), err);
    }

    // Started through an intermediate child that ends at once, so the program is nobody's child
    // here and never lingers as a zombie.
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int err = errno;
        closeFd(inPipe[0]);
        closeFd(report[0]);
        closeFd(report[1]);
        return failure(QStringLiteral("fork"), err);
    }
    if (middle == 0) {
        // A session of its own detaches the program from our terminal, so a hang-up or Ctrl+C
        // there does not reach it.
        if (ownSession) ::setsid();
        const pid_t child = ::fork();
        if (child != 0) {
            // A failed second fork is sent as -1, which the parent catches with child <= 0.
            writeAll(report[1], &child, sizeof child);
            ::_exit(child < 0 ? 1 : 0);
        }
        // A signal mask survives exec, so signals blocked in this thread would stay blocked in the
        // program.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (inPipe[0] >= 0) {
            ::dup2(inPipe[0], STDIN_FILENO);  // dup2 clears close-on-exec on the copy
        }
        // Nothing else of ours leaks into the program.
        ::close_range(3U, ~0U, CLOSE_RANGE_CLOEXEC);
        int err = 0;
        if (!dirBytes.empty() && ::chdir(dirBytes.c_str()) != 0) {
            err = errno;
        } else {
            ::execv(pathBytes.c_str(), argv.data());
            err = errno;
        }
        // The descriptors were only marked close-on-exec, so the report pipe still works here; a
        // successful execv closes it instead, and the parent reads end of file.
        writeAll(report[1], &err, sizeof err);
        ::_exit(127);
    }

    closeFd(inPipe[0]);
    // While the parent kept its own write end, the second read below would never meet end of file.
    closeFd(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    pid_t child = -1;
    const bool gotPid = readAll(report[0], &child, sizeof child);
    int execErr = 0;
    // Waits until execv has closed the pipe or an errno has arrived, so a program that cannot be
    // executed is reported to the caller.
    const bool execFailed = gotPid && readAll(report[0], &execErr, sizeof execErr);
    closeFd(report[0]);

    if (!gotPid || child <= 0) return failure(QStringLiteral("%1: could not start").arg(program));
    if (execFailed) return failure(program, execErr);
    StartResult r;
    r.ok = true;
    r.pid = child;
    return r;
}

}  // namespace

StartResult startProgram(const QString& program, const QStringList& args,
                         const QByteArray& stdinText, const QString& workingDir) {
    return startProcess(program, args, stdinText, workingDir, false);
}

StartResult openWithDesktop(const QString& urlOrPath) {
    if (urlOrPath.isEmpty()) return failure(QStringLiteral("Nothing to open"));
    QString target = urlOrPath;
    const QUrl url(urlOrPath, QUrl::StrictMode);
    // "notes.txt" has no scheme and is made absolute; "mailto:x" has one of six letters and is
    // passed on unchanged.
    const bool isUrl = url.isValid() && url.scheme().size() > 1;  // "C:" style is not a scheme
    if (!isUrl) {
        // An absolute path cannot be taken for an option of the opener.
        target = QFileInfo(urlOrPath).absoluteFilePath();
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        return failure(QStringLiteral(
            "The program xdg-open is missing: it opens web pages in the desktop's browser and "
            "files in their players. Install it (Debian: the xdg-utils package) and try again."));
    return startProcess(QStringLiteral("xdg-open"), {target}, {}, {}, true);
}

namespace {

std::string selfPath() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    // A program file replaced while it ran (a new build) is run from its path again.
    const std::string gone = " (deleted)";
    // Linux appends this mark to the link target once the file is unlinked: "/opt/prog (deleted)"
    // loses its last 10 characters and becomes "/opt/prog".
    if (path.size() > gone.size() &&
        path.compare(path.size() - gone.size(), gone.size(), gone) == 0)
        path.resize(path.size() - gone.size());
    return path;
}

}  // namespace

bool canRunSelfAgain(QString* error) {
    const std::string path = selfPath();
    if (!path.empty() && ::access(path.c_str(), X_OK) == 0) return true;
    if (error)
        *error = path.empty()
                     ? QStringLiteral("this program's file cannot be found")
                     : QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(path.c_str()),
                                                    QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

// Returns only when the restart failed, with the reason. After a failed execv the descriptors from
// 3 up remain marked close-on-exec and this thread's signal mask remains empty.
QString replaceProcess(const QStringList& args) {
    const std::string path = selfPath();
    if (path.empty()) return QStringLiteral("this program's file cannot be found");
    std::vector<std::string> argStore{path};
    for (const QString& a : args) argStore.push_back(a.toLocal8Bit().toStdString());
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Sockets, locks and files of this run end with it; the new run opens its own and sets up
    // its own signal handling.
    ::close_range(3U, ~0U, CLOSE_RANGE_CLOEXEC);
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    ::execv(path.c_str(), argv.data());
    return QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(path.c_str()),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

RunResult runProgramAndWait(const QString& program, const QStringList& args, int timeoutMs) {
    RunResult r;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, args);
    // The time limit applies to the start and again to the end, so the call can take about twice
    // timeoutMs.
    if (!process.waitForStarted(timeoutMs)) {
        r.error = QStringLiteral("%1 could not be started: %2").arg(program, process.errorString());
        return r;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Gives the killed process a moment to be reaped before the QProcess object is destroyed.
        process.waitForFinished(1000);
        r.error = QStringLiteral("%1 did not end within %2 s").arg(program).arg(timeoutMs / 1000);
        return r;
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        r.error = QStringLiteral("%1 ended abnormally").arg(program);
        return r;
    }
    // ok says only that the program ended by itself; a non-zero exit code still gives ok, so
    // callers must look at exitCode as well.
    r.ok = true;
    r.exitCode = process.exitCode();
    return r;
}

}  // namespace talvo

/*
 * Starts real programs and checks what they receive, where they run and how a failed start is
 * reported. The started shells write their findings into a FIFO, which the test reads until the
 * shell closes it, so no exit status or temporary output file is needed. Later tests cover starts
 * that must fail, a missing desktop opener, and a process that replaces itself with a new run of
 * the same program.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "platform/process.h"

using talvo::startProgram;

namespace {

// Reads a FIFO until its writer closes it; empty after 10 s without an end.
QByteArray readFifo(const QString& path) {
    // With O_NONBLOCK the open returns at once instead of waiting for a writer, so the deadline
    // below also covers a program that never opens the FIFO.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return {};
    QByteArray out;
    bool seenData = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waits at most 100 ms at a time, so the deadline is looked at again even when nothing
        // arrives.
        if (::poll(&p, 1, 100) < 0) break;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, n);
            seenData = true;
        } else if (n == 0 && seenData) {
            break;  // the writer is done
        }
    }
    ::close(fd);
    return out;
}

}  // namespace

TEST(StartProgram, ArgumentsStayWholeAndStdinIsDelivered) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("out");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // After -c and the script, "sh" becomes $0 and the FIFO $1; shift leaves the arguments under
    // test. Brackets make the empty one visible as [], and cat ends only when its stdin is closed,
    // so the input must be both delivered and finished.
    const QString script =
        R"(out=$1; shift; { echo "pid=$$"; for a in "$@"; do printf '[%s]\n' "$a"; done; cat; } > "$out")";
    const auto r = startProgram("sh", {"-c", script, "sh", fifo, "a b;c", "$HOME", "x'y\"z", ""},
                                "secret line\n", dir.path());
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // $$ is the shell's own pid, so r.pid must name the program itself and not some process in
    // between.
    const QByteArray expected =
        "pid=" + QByteArray::number(r.pid) + "\n[a b;c]\n[$HOME]\n[x'y\"z]\n[]\nsecret line\n";
    EXPECT_EQ(readFifo(fifo), expected);
}

// A started program stays in our process group and session, so it ends with them (the demo ends
// talvoConfig so).
TEST(StartProgram, StaysInOurProcessGroup) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("out");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // No name is passed before the FIFO here, so the FIFO is $0. Fields 5 and 6 of the stat line
    // are the process group and the session.
    const QString script = R"(read -r line < /proc/$$/stat; set -- $line; echo "$5 $6" > "$0")";
    const auto r = startProgram("sh", {"-c", script, fifo});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(readFifo(fifo), QByteArray::number(::getpgrp()) + " " +
                                  QByteArray::number(::getsid(0)) + "\n");
}

TEST(StartProgram, FailuresAreReported) {
    QTemporaryDir dir;
    const QString notExecutable = dir.filePath("plain");
    QFile f(notExecutable);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();

    struct Case {
        QString program;
        QString workingDir;
    };
    // In order: a name not found in PATH, a path that does not exist, a file without execute
    // permission, and a good program with a missing working directory.
    const Case cases[] = {
        {"no-such-program-here", {}},
        {dir.filePath("missing"), {}},
        {notExecutable, {}},
        {"true", dir.filePath("no-such-dir")},
    };
    for (const Case& c : cases) {
        const auto r = startProgram(c.program, {}, {}, c.workingDir);
        EXPECT_FALSE(r.ok) << c.program.toStdString();
        EXPECT_FALSE(r.error.isEmpty());
    }
    // The same program starts without input on the next line, so it is the 70000 bytes for stdin
    // that make this start fail.
    EXPECT_FALSE(startProgram("true", {}, QByteArray(70000, 'x')).ok);
    EXPECT_TRUE(startProgram("true", {}).ok);
}

TEST(OpenWithDesktop, MissingOpenerIsNamedWithWhatItIsFor) {
    QTemporaryDir empty;
    const QByteArray path = qgetenv("PATH");
    // An empty directory as PATH hides any installed opener. The old value is put back before the
    // checks, so later tests find their programs again.
    qputenv("PATH", QFile::encodeName(empty.path()));
    const auto r = talvo::openWithDesktop(QStringLiteral("http://127.0.0.1/index.htm"));
    qputenv("PATH", path);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("xdg-open")) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains("browser")) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains("xdg-utils")) << r.error.toStdString();
}

TEST(ReplaceProcessDeathTest, TheSameProcessRunsTheProgramAgain) {
    // In this style the child runs the test binary afresh instead of going on from a bare fork.
    // Exit code 3 would mean that replaceProcess returned.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(talvo::canRunSelfAgain());
    // The child becomes this test program listing its tests: it ends with 0 only when the new
    // image ran in the process the death test waits on.
    EXPECT_EXIT(
        {
            talvo::replaceProcess({QStringLiteral("--gtest_list_tests"),
                                   QStringLiteral("--gtest_filter=ReplaceProcess*")});
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

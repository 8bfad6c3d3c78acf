#pragma once

// Starting other programs: always with an argument vector, never through a shell, so no argument
// can change what is run. Started programs run on their own (we never wait for them) but stay in
// our process group, so that whoever ends the group (a terminal's Ctrl+C, the demo at its end)
// ends them with us.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace talvo {

struct StartResult {
    bool ok = false;
    int64_t pid = 0;  // of the started program when ok
    QString error;    // why it failed, for the user
};

// Starts program (a path, or a name looked up on PATH) with args, each passed as one argument.
// stdinText, when not empty, is what the program reads on its standard input (then end of file;
// at most 64 KiB); otherwise it inherits ours. workingDir empty = ours.
StartResult startProgram(const QString& program, const QStringList& args,
                         const QByteArray& stdinText = {}, const QString& workingDir = {});

// Runs program with args (an argument vector, no shell) and waits up to timeoutMs for it to end.
// ok when it was started and ended by itself; exitCode is then its exit status. A program still
// running at the time-out is killed (error says so).
struct RunResult {
    bool ok = false;
    int exitCode = -1;
    QString error;
};
RunResult runProgramAndWait(const QString& program, const QStringList& args, int timeoutMs);

// Opens a URL or a file in the desktop's handler for it (xdg-open), in a session of its own: a
// browser or player the user opened outlives us.
StartResult openWithDesktop(const QString& urlOrPath);

// Whether this program's file can be run again (what replaceProcess needs); error says why not.
bool canRunSelfAgain(QString* error = nullptr);

// Replaces this process by a fresh start of this program with args, keeping its process id, so
// whoever started it still waits on it. Every file descriptor above standard error is closed on
// the way. Returns only when the program could not be run: the reason.
QString replaceProcess(const QStringList& args);

}  // namespace talvo

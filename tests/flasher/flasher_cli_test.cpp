// flasher_cli itself: its exit codes, what it prints, and a handshake that never matches.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs the built command-line flasher as a child process and judges it by its exit code and
// captured text alone. StartSim launches the simulated unit and yields its port, Image writes
// something to flash, and Run starts the tool, waits for it and hands back an Ended. Where a test
// needs a unit, the simulator must be up before Run, because its port is one of the arguments.
// Image and Run share one temporary directory.
struct Ended {
    int code = -1;
    std::string out, err;
};

// A file that cannot be opened reads as an empty string, so callers cannot tell it from an empty
// one.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class FlasherCliTest : public ::testing::Test {
protected:
    // gtest calls this even when an ASSERT has left the test body early, so the stop is not
    // skipped.
    void TearDown() override { sim_.Stop(); }

    // Starts the simulated flash driver; its port.
    std::string StartSim(std::vector<std::string> options) {
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         TALVO_SOURCE_DIR "/tools/unitsim/flashsim.py", "--port",
                                         "0"};
        argv.insert(argv.end(), options.begin(), options.end());
        if (!sim_.Start(argv)) return {};
        const std::string line = sim_.ReadLine();
        // The prefix is 14 characters long, so "flashsim port 40123" gives "40123". Any other
        // first line gives an empty string, which the tests assert against before they use the
        // port.
        return line.rfind("flashsim port ", 0) == 0 ? line.substr(14) : std::string();
    }

    Ended Run(const std::vector<std::string>& args) {
        // Output goes to files rather than pipes, so the child cannot block on a full pipe while
        // the parent waits. O_TRUNC empties both files for each run, so the cases of a loop do not
        // see each other's text.
        const fs::path out = fs::path(dir_.path()) / "out.txt", err = fs::path(dir_.path()) / "err.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> argv = {TALVO_FLASHER_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        // The pointers lead into the strings of argv, so argv must stay unchanged until the spawn.
        // posix_spawn needs the closing null pointer.
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        pid_t pid = -1;
        Ended end;
        if (::posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            // A child ended by a signal has no exit code and gives -1, the same as one that was
            // never started.
            end.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        end.out = ReadFile(out);
        end.err = ReadFile(err);
        return end;
    }

    // Writes the data file and an image that names it without a directory, so both must lie side
    // by side. Each call replaces the previous pair.
    fs::path Image(size_t size) {
        std::string data(size, '\0');
        // Byte i is (i * 7 + 3) mod 256: 3, 10, 17 and so on, with index 37 giving 262 - 256 = 6.
        // As 7 is odd, the pattern repeats only after 256 bytes.
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + 3);
        std::ofstream(fs::path(dir_.path()) / "fw.bin", std::ios::binary) << data;
        const fs::path img = fs::path(dir_.path()) / "fw.img";
        std::ofstream(img) << "TALVOLOG 100 0 1 0\n0 FFFF 0 0 fw.bin\n";
        return img;
    }

    TempDir dir_;
    talvo::test::ChildProcess sim_;
};

// A malformed command line is refused before anything is sent: a message and exit code 2.
TEST_F(FlasherCliTest, MalformedValuesAreRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The numbers sit just outside their limits: 65536 is one above the highest port, and
    // hexadecimal 10000 is one above FFFF. The messages are fragments, looked up anywhere in
    // standard error. The last two cases lack the host or carry an unknown option, and get the
    // usage text.
    const Case cases[] = {
        {{"--host", "127.0.0.1", "--port", "notaport"}, "--port: \"notaport\" is not a port"},
        {{"--host", "127.0.0.1", "--port", "0"}, "--port: \"0\" is not a port"},
        {{"--host", "127.0.0.1", "--port", "65536"}, "--port: \"65536\" is not a port"},
        {{"--host", "127.0.0.1", "--local-port", "10x"}, "--local-port: \"10x\" is not a port"},
        {{"--host", "127.0.0.1", "--handshake", "5AA5G"}, "--handshake: \"5AA5G\" is not"},
        {{"--host", "127.0.0.1", "--handshake", "10000"}, "--handshake: \"10000\" is not"},
        {{"--host", "127.0.0.1", "--crc-init", "-1"}, "--crc-init: \"-1\" is not"},
        {{"--host", "127.0.0.1", "--resends", "101"}, "--resends: \"101\" is not a count"},
        {{"--host", "127.0.0.1", "--port"}, "--port needs a value"},
        {{"--port", "1001"}, "usage: flasher_cli"},
        {{"--host", "127.0.0.1", "--verbose"}, "usage: flasher_cli"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Ended end = Run(c.args);
        EXPECT_EQ(end.code, 2);
        EXPECT_NE(end.err.find(c.message), std::string::npos) << end.err;
        EXPECT_EQ(end.out, "");
    }
}

// An update prints the log a whole line at a time and the progress on lines of its own, without
// carriage returns, control bytes or frames shown as text.
TEST_F(FlasherCliTest, UpdatePrintsCleanLines) {
    const std::string port = StartSim({"--chip", "AM29LV160DB"});
    ASSERT_FALSE(port.empty());
    const Ended end = Run({"--host", "127.0.0.1", "--port", port, "--local-port", "0", "--image",
                           Image(3000).string()});
    EXPECT_EQ(end.code, 0) << end.out << end.err;
    EXPECT_NE(end.out.find(" device ID"), std::string::npos) << end.out;
    EXPECT_NE(end.out.find("Erase."), std::string::npos) << end.out;
    // The cast matters where char is signed: a byte of 0x80 or more would otherwise be negative
    // and fail the comparison with 0x20. A carriage return (13) fails.
    for (const std::string* text : {&end.out, &end.err})
        for (const char c : *text)
            EXPECT_TRUE(c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 0x20)
                << "byte " << int(static_cast<unsigned char>(c)) << " in:\n" << *text;
    EXPECT_EQ(end.out.find("$CMD"), std::string::npos) << end.out;
    // Every standard-error line is a progress line, in order, up to the verify's share.
    int last = -1, lines = 0;
    // Walks the text by newlines: in "progress 5%\nprogress 40%\n" the first newline is at 11, so
    // the next line starts at 12. A last line without a newline fails the ASSERT.
    size_t at = 0;
    while (at < end.err.size()) {
        const size_t nl = end.err.find('\n', at);
        ASSERT_NE(nl, std::string::npos) << end.err;
        const std::string line = end.err.substr(at, nl - at);
        int value = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "progress %d%%", &value), 1) << line;
        // Strictly greater, so a repeated percentage fails too. Starting last at -1 lets the first
        // line be 0.
        EXPECT_GT(value, last) << line;
        last = value;
        ++lines;
        at = nl + 1;
    }
    EXPECT_GT(lines, 2);
    EXPECT_GE(last, 67);
}

// A unit whose handshake answer differs from the setting: the time-outs end in failure, and the
// reason is named instead of junk on the console.
TEST_F(FlasherCliTest, UnmatchedHandshakeIsNamed) {
    const std::string port = StartSim({"--handshake", "0x1234"});
    ASSERT_FALSE(port.empty());
    // No resends: one reply time-out ends it, not six.
    const Ended end =
        Run({"--host", "127.0.0.1", "--port", port, "--local-port", "0", "--resends", "0"});
    // Code 1 is a run that failed, apart from the 2 of a refused command line.
    EXPECT_EQ(end.code, 1);
    EXPECT_NE(end.err.find("ERROR: Access timeout assigment"), std::string::npos) << end.err;
    EXPECT_NE(end.err.find("no reply matched the handshake answer 5AA5 (the unit answered 1234)"),
              std::string::npos)
        << end.err;
    EXPECT_EQ(end.out.find("$CMD"), std::string::npos) << end.out;
}

}  // namespace

// talvoConfig itself against the simulated configuration port: its command line as the viewer
// passes it, the password on standard input, and the restart hand-over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QtGlobal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/named_lock.h"
#include "platform/registry.h"
#include "support/child_process.h"
#include "temp_env.h"

using talvo::config::test::TempEnv;

namespace {

// talvoConfig with a pipe on its standard input and output (and standard error, when asked).
class Program {
public:
    Program(const std::vector<std::string>& args, const std::string& input,
            bool withStderr = false) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (withStderr) posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        std::vector<std::string> argv = {TALVO_CONFIG_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        if (::posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
        ::close(in[1]);
        out_ = out[0];
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    // True when output is waiting within ms.
    bool OutputWithin(int ms) {
        pollfd p{out_, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    // True once a line holding text was printed (what came before it is kept for Finish).
    bool WaitFor(const std::string& text) {
        char chunk[512];
        while (seen_.find(text) == std::string::npos) {
            if (!OutputWithin(30000)) return false;
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return false;
            seen_.append(chunk, static_cast<size_t>(n));
        }
        return true;
    }
    void Signal(int signal) {
        if (pid_ > 0) ::kill(pid_, signal);
    }
    // Everything it prints, and its exit code.
    std::pair<std::string, int> Finish() {
        std::string text = seen_;
        char chunk[512];
        for (;;) {
            if (!OutputWithin(20000)) break;
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) break;
            text.append(chunk, static_cast<size_t>(n));
        }
        int status = -1;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string seen_;
};

// An environment variable set or removed for the length of a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = ::getenv(name)) old_ = old;
        had_ = ::getenv(name) != nullptr;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

class TalvoConfigProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim_.Start({"/usr/bin/python3", TALVO_SOURCE_DIR "/tools/unitsim/configsim.py",
                                "--port", "0", "--password", "pw", "--firmware", "0x0203"}));
        const std::string line = sim_.ReadLine();
        ASSERT_EQ(line.rfind("configsim port ", 0), 0u) << line;
        simPort_ = line.substr(15);
        talvo::SetRegistryKey("Omrax\\Talvolog");
        talvo::SetProfileName("talvoConfig");
        ASSERT_TRUE(talvo::WriteProfileInt("talvoConfig", "UnitPort", std::stoi(simPort_)));
        ASSERT_TRUE(talvo::WriteProfileInt("talvoConfig", "LocalPort", 0));
    }

    TempEnv env_;
    talvo::test::ChildProcess sim_;
    std::string simPort_;
};

// The exit code says whether the unit took the password: 0, or 3 when it refused it.
TEST_F(TalvoConfigProgramTest, PasswordOnStandardInputInEitherOrder) {
    struct Case {
        std::vector<std::string> args;
        std::string input, verdict;
        int code;
    };
    const Case cases[] = {
        {{"--check", "/s", "/a", "127.0.0.1", "/w", "/pt", "-"}, "pw\n", "password accepted", 0},
        {{"--check", "/w", "/pt", "-", "/s", "/a", "\"127.0.0.1\""},
         "wrong\n",
         "password rejected",
         3},
        // Without /w there is no dialog to fill: the password given is still the one checked.
        {{"--check", "/a", "127.0.0.1", "/pt", "-"}, "pw\n", "password accepted", 0},
        {{"--check", "/a", "127.0.0.1", "/pt", "-"}, "wrong\n", "password rejected", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Program program(c.args, c.input);
        auto [out, code] = program.Finish();
        EXPECT_EQ(code, c.code) << out;
        EXPECT_NE(out.find("unit 127.0.0.1\nfirmware 0x0203\nflags 0x4000\nhttp port 80\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find(c.verdict), std::string::npos) << out;
    }
}

TEST(TalvoConfigProgram, HelpNeedsNoDisplay) {
    // Neither a display nor a platform plugin: the usage must come before any window system.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM"), display = qgetenv("DISPLAY");
    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("DISPLAY");
    Program program({"--help"}, "");
    auto [out, code] = program.Finish();
    qputenv("QT_QPA_PLATFORM", platform);
    if (!display.isEmpty()) qputenv("DISPLAY", display);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out.rfind("Usage: talvoConfig", 0), 0u) << out;
    EXPECT_NE(out.find("/pt password|-"), std::string::npos);
}

TEST_F(TalvoConfigProgramTest, RestartedInstanceWaitsForThePreviousOne) {
    ASSERT_TRUE(talvo::WriteProfileString("talvoConfig", "HostName", "127.0.0.1"));
    talvo::NamedLock previous("TALVOCONFIG_RESTART");
    ASSERT_TRUE(previous.tryLock());
    Program program({"--check", "/w", "/pt", "-", "--Restart"}, "pw\n");
    EXPECT_FALSE(program.OutputWithin(1500));  // it would have answered by now
    previous.unlock();
    auto [out, code] = program.Finish();
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("unit 127.0.0.1\n"), std::string::npos) << out;  // the remembered host
}

}  // namespace

// The unit's and the local port from the environment, beside the stored ones; a malformed value
// is reported and the stored port used.
TEST_F(TalvoConfigProgramTest, PortsFromTheEnvironment) {
    struct Case {
        int storedUnitPort;  // 0: the simulator's
        std::string unitPortEnv;
        const char* message;  // on standard error, or nothing
    };
    const Case cases[] = {
        {9, simPort_, nullptr},
        {0, "notaport", "TALVO_CONFIG_UNIT_PORT=notaport is not a port number"},
        {0, "70000", "TALVO_CONFIG_UNIT_PORT=70000 is not a port number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unitPortEnv);
        ASSERT_TRUE(talvo::WriteProfileInt("talvoConfig", "UnitPort",
                                           c.storedUnitPort ? c.storedUnitPort : std::stoi(simPort_)));
        ASSERT_TRUE(talvo::WriteProfileInt("talvoConfig", "LocalPort", 1));  // privileged
        ScopedEnv unitPort("TALVO_CONFIG_UNIT_PORT", c.unitPortEnv.c_str());
        ScopedEnv localPort("TALVO_CONFIG_LOCAL_PORT", "0");
        Program program({"--check", "/s", "/a", "127.0.0.1", "/w", "/pt", "-"}, "pw\n", true);
        auto [out, code] = program.Finish();
        EXPECT_EQ(code, 0) << out;
        EXPECT_NE(out.find("password accepted"), std::string::npos) << out;
        EXPECT_EQ(out.find("is not a port number") != std::string::npos, c.message != nullptr)
            << out;
        if (c.message) {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        }
    }
}

// Without a display the dialogs cannot open: the reason goes to standard error, the exit code
// says failure, and Qt does not abort.
TEST_F(TalvoConfigProgramTest, WithoutDisplayTheDialogsFailClearly) {
    ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    const std::string display = ":" + std::to_string(7000 + ::getpid() % 1000);
    ScopedEnv x11("DISPLAY", display.c_str());
    Program program({"/s", "/a", "127.0.0.1"}, "", true);
    auto [out, code] = program.Finish();
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find("No display"), std::string::npos) << out;
}

namespace {

// SIGTERM once the sheet is open runs its Exit: the program ends as Exit ends it (code 0), with
// its settings saved. Before that (the login or connection) it ends as an interrupted start.
TEST_F(TalvoConfigProgramTest, SigtermOnTheSheetIsItsExit) {
    talvo::test::ChildProcess web;
    const std::string dir = env_.dir() + "/web";
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(TALVO_SOURCE_DIR "/resources/setup.dat", dir + "/setup.dat");
    // A unit whose values all lie in the sample's ranges, so that no question holds the load.
    std::string block(65536, '\0');
    block[1040] = 21;
    for (int c = 0; c < 4; ++c) {
        block[1130 + 2 * c] = 60;
        block.replace(1170 + 8 * c, 3, "CH" + std::to_string(c + 1));
    }
    std::ofstream(env_.dir() + "/block.bin", std::ios::binary) << block;
    ASSERT_TRUE(web.Start({"/usr/bin/python3", TALVO_SOURCE_DIR "/tools/unitsim/configsim.py",
                           "--port", "0", "--http-port", "0", "--setup-dir", dir, "--password",
                           "pw", "--firmware", "0x0203", "--image", env_.dir() + "/block.bin"}));
    web.ReadLine();
    const std::string cmd = web.ReadLine();
    ASSERT_EQ(cmd.rfind("configsim port ", 0), 0u) << cmd;
    ASSERT_TRUE(talvo::WriteProfileInt("talvoConfig", "UnitPort", std::stoi(cmd.substr(15))));
    ScopedEnv debug("TALVO_DEBUG", "1");
    ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    Program p({"/s", "/a", "127.0.0.1", "/w", "/pt", "-"}, "pw\n", true);
    ASSERT_TRUE(p.WaitFor("talvoConfig: sheet open"));
    p.Signal(SIGTERM);
    const auto [text, code] = p.Finish();
    EXPECT_EQ(code, 0) << text;
    talvo::RegistryStore::reopenInstance();
    EXPECT_EQ(talvo::GetProfileInt("talvoConfig", "Language", -1), 0);
}

}  // namespace

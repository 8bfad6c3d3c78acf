// Start-up of the configuration program: command line, password from standard input, language
// bundle, restart hand-over, message boxes and the local port setting.
#include <gtest/gtest.h>

#include <filesystem>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/config_app.h"
#include "config/config_command_line.h"
#include "controls/message_pump.h"
#include "platform/named_lock.h"
#include "platform/registry.h"
#include "platform/strings.h"
#include "platform/version.h"
#include "support/app_closing_guard.h"
#include "temp_env.h"

using namespace talvo::config;
using talvo::config::test::TempEnv;

namespace {

// Stands in for the real message boxes: every call is recorded in order and returns at once, so a
// test can count boxes and beeps and compare their texts afterwards.
struct RecordingUi : IConfigUi {
    std::vector<std::pair<Box, QString>> boxes;
    std::vector<QString> dialogs;
    int beeps = 0;
    int answer = IDYES;
    int MessageBox(Box kind, const QString& text) override {
        boxes.emplace_back(kind, text);
        // The configured answer is given to questions alone. Other boxes return 1, so a test that
        // sets answer to IDNO does not change how warnings and errors are handled.
        return kind == Box::AskError ? answer : 1;
    }
    void ErrorDialog(const QString& text) override { dialogs.push_back(text); }
    void Beep() override { ++beeps; }
};

// Table test of the raw parse. The parser keeps the quotes around an address; they come off later,
// during InitInstance, as PasswordFromStandardInputAndQuotedAddress shows.
TEST(ConfigCommandLine, SwitchesAddressAndPassword) {
    struct Case {
        std::vector<std::string> args;
        bool f, a, s, w;
        std::string address, password;
    };
    // Take the third case: "/W" sets the w flag despite its case, "-pt" takes "secret" as its
    // value, and "host", the first argument that is neither a switch nor a value, becomes the
    // address. In the fourth case "other" comes after "unit" and is ignored.
    const Case cases[] = {
        // As the viewer starts it, and with the two halves the other way round.
        {{"/s", "/a", "10.0.0.5", "/w", "/pt", "-"}, false, true, true, true, "10.0.0.5", "-"},
        {{"/w", "/pt", "-", "/s", "/a", "\"10.0.0.5\""},
         false,
         true,
         true,
         true,
         "\"10.0.0.5\"",
         "-"},
        {{"/W", "-pt", "secret", "host"}, false, false, false, true, "host", "secret"},
        // Only the first letter counts; "/pt" keeps its own meaning.
        {{"/status", "-Files", "/Address", "unit", "other"}, true, true, true, false, "unit", ""},
        {{"/p", "unit"}, false, false, false, false, "unit", ""},
        // Nothing after "--Restart" is an argument of ours.
        {{"/s", "--Restart", "/a", "x"}, false, false, true, false, "", ""},
    };
    for (const Case& c : cases) {
        // The trace reads two arguments, so a case added to the table needs at least two.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        CConfigCommandLineInfo info;
        info.Parse(c.args);
        EXPECT_EQ(info.m_bF, c.f);
        EXPECT_EQ(info.m_bA, c.a);
        EXPECT_EQ(info.m_bS, c.s);
        EXPECT_EQ(info.m_bW, c.w);
        EXPECT_EQ(info.m_strFileName, c.address);
        EXPECT_EQ(info.m_strPrinterName, c.password);
    }
    EXPECT_EQ(StripQuotes("\"a b\""), "a b");
    // Quotes are removed as a pair. A lone quote character is returned unchanged.
    EXPECT_EQ(StripQuotes("\""), "\"");
    using V = std::vector<std::string>;
    EXPECT_EQ(RestartArguments(V{"/s", "/a", "h"}), (V{"/s", "/a", "h", "--Restart"}));
    // An existing "--Restart" and all that follows it are cut before the marker is added, so "/x"
    // disappears and repeated restarts do not pile up markers.
    EXPECT_EQ(RestartArguments(V{"/s", "--Restart", "/x"}), (V{"/s", "--Restart"}));
}

class ConfigStartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The profile the program uses, so that settings can be written before its start-up.
        talvo::SetRegistryKey("Omrax\\Talvolog");
        talvo::SetProfileName("talvoConfig");
    }
    // Also runs after tests that have already called ExitInstance, so a second call must do no
    // harm. The language bundle is loaded for the whole process and would otherwise still be there
    // for the next test.
    void TearDown() override {
        app_.ExitInstance();
        talvo::unloadLanguageBundle();
    }
    // The input stream lives only for this call, so InitInstance has to read the password before
    // it returns.
    bool Init(std::vector<std::string> args, const std::string& input = "") {
        std::istringstream in(input);
        return app_.InitInstance(args, in);
    }
    // The smallest bundle the tests need. String 1036 is the prefix of error messages, which lets
    // LanguageBundle recognise the loaded texts by "FEHLER : ".
    std::string Bundle(const std::string& version) const {
        return "{\"version\": \"" + version + "\", \"strings\": {\"1036\": \"FEHLER : \"}}";
    }

    // The order of these members matters: the environment is built first and destroyed last, and
    // ui_ has to exist before app_, which is given its address.
    TempEnv env_;
    RecordingUi ui_;
    CTalvoConfigApp app_{&ui_};
};

TEST_F(ConfigStartupTest, PasswordFromStandardInputAndQuotedAddress) {
    // The password "-" means that it is read from standard input. Only the first line counts, and
    // its "\r\n" ending is dropped, so "next line" must not show up.
    ASSERT_TRUE(Init({"/s", "/a", "\"10.1.2.3\"", "/w", "/pt", "-"}, "s3cret\r\nnext line\n"));
    EXPECT_EQ(app_.m_strCmdAddress, "10.1.2.3");
    EXPECT_EQ(app_.m_strCmdPassword, "s3cret");
    EXPECT_EQ(app_.m_strHost, "192.168.0.100");  // the built-in default until the login
    EXPECT_FALSE(app_.m_strOsText.empty());
    EXPECT_TRUE(ui_.boxes.empty());

    CTalvoConfigApp plain(&ui_);
    std::istringstream unused("never read");
    // A password given on the command line is used as it stands, less its quotes, and the text
    // waiting on the stream must not replace it.
    ASSERT_TRUE(plain.InitInstance({"/a", "unit", "/w", "/pt", "\"pass word\""}, unused));
    EXPECT_EQ(plain.m_strCmdPassword, "pass word");
    plain.ExitInstance();
}

// A settings store that cannot be written (its path a folder): the program says so once, with
// the path and the reason, instead of losing the host name and the language without a word.
TEST_F(ConfigStartupTest, AStoreThatCannotBeWrittenIsToldOnce) {
    ASSERT_TRUE(Init({"/s", "/a", "10.1.2.3"}));
    const std::string path = talvo::RegistryStore::instance().targetPath();
    std::filesystem::remove(path);
    // create_directories returns true only if it made a directory. The assertion therefore proves
    // that a folder now occupies the store's path and that the saves below have to fail.
    ASSERT_TRUE(std::filesystem::create_directories(path));
    // Drops anything shown during start-up, so that the count below covers the two saves alone.
    ui_.boxes.clear();
    app_.Settings().SaveHostName("10.0.0.9");
    app_.Settings().SaveLanguage(1);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].first, IConfigUi::Box::Error);
    EXPECT_TRUE(ui_.boxes[0].second.contains(QString::fromStdString(path)))
        << ui_.boxes[0].second.toStdString();
    // Removes the empty folder, so the path is free again before TearDown runs ExitInstance.
    std::filesystem::remove(path);
}

TEST_F(ConfigStartupTest, LanguageBundle) {
    // One round of start-up with language 1 configured. When text is null no box is expected, and
    // the value of box is not looked at.
    struct Case {
        const char* bundle;  // nullptr: no file
        IConfigUi::Box box;
        const char* text;  // nullptr: no box
        int language;
    };
    const std::string good = talvo::programVersion();
    const std::string path = env_.dir() + "/talvoConfigRus.lang";
    // Kept in a named string because the table stores its c_str(), which must stay valid through
    // the loop. The same goes for the version in good.
    const std::string mismatch =
        "ERROR : Incorrect Language DLL version: " + path + "\nUse Default Library";
    // A missing bundle gives a warning but leaves the language at 1, while a bundle of another
    // version is refused and the language falls back to 0. Only a version equal to the program's
    // own loads silently.
    const Case cases[] = {
        {nullptr, IConfigUi::Box::Warning, "WARN:Language support talvoConfigRus.lang not found",
         1},
        {"0.0.1", IConfigUi::Box::Error, mismatch.c_str(), 0},
        {good.c_str(), IConfigUi::Box::Error, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle ? c.bundle : "none");
        // Assigns over the recorder instead of making a new one, because app_ holds a pointer to
        // this very object.
        ui_ = RecordingUi();
        std::filesystem::remove(path);
        if (c.bundle) env_.Write("talvoConfigRus.lang", Bundle(c.bundle));
        // Has to come before Init, since the language is read from the settings during start-up.
        talvo::WriteProfileInt("talvoConfig", "Language", 1);
        ASSERT_TRUE(Init({}));
        EXPECT_EQ(app_.m_nLanguage, c.language);
        if (c.text) {
            ASSERT_EQ(ui_.boxes.size(), 1u);
            EXPECT_EQ(ui_.boxes[0].first, c.box);
            EXPECT_EQ(ui_.boxes[0].second.toStdString(), c.text);
            EXPECT_EQ(ui_.beeps, 1);
        } else {
            // Checked before ShowError, which adds a box of its own.
            EXPECT_TRUE(ui_.boxes.empty());
            // The bundle's texts are in use.
            app_.ShowError("%s", "x");
            EXPECT_EQ(ui_.boxes.back().second, QStringLiteral("FEHLER : x"));
        }
        // The same application object goes through all the rounds, so each ends with a full
        // shutdown and an unloaded bundle. Otherwise texts from one round could answer for the
        // next.
        app_.ExitInstance();
        talvo::unloadLanguageBundle();
    }
}

TEST_F(ConfigStartupTest, MessageFunctions) {
    ASSERT_TRUE(Init({}));
    // Both message functions format in the manner of printf and return false.
    EXPECT_FALSE(app_.ShowWarning("%d left", 3));
    EXPECT_FALSE(app_.ShowError("%s", std::string(2000, 'x').c_str()));
    ui_.answer = IDNO;
    // The user's answer comes back unchanged from the box to the caller.
    EXPECT_EQ(app_.AskError("Set all Field to default state?"), IDNO);
    ASSERT_EQ(ui_.boxes.size(), 3u);
    EXPECT_EQ(ui_.boxes[0].second, QStringLiteral("WARN:3 left"));
    EXPECT_EQ(ui_.boxes[1].second.size(), 8 + 1023);  // "ERROR : " and the text cut at 1023
    EXPECT_EQ(ui_.boxes[2].first, IConfigUi::Box::AskError);
    EXPECT_EQ(ui_.boxes[2].second, QStringLiteral("ERROR : Set all Field to default state?"));
    EXPECT_EQ(ui_.beeps, 2);
}

TEST_F(ConfigStartupTest, RestartHandsOverThroughTheNamedLock) {
    ASSERT_TRUE(Init({"/s", "/a", "unit", "/w", "/pt", "-"}, "pw\n"));
    std::vector<QStringList> started;
    QByteArray input;
    // Replaces the launch of a real process and notes what would have been passed to it. The
    // lambda refers to local variables of this test, so no restart may be requested once the test
    // body has ended.
    app_.SetStarter([&](const QStringList& args, const QByteArray& stdinText) {
        started.push_back(args);
        input = stdinText;
        talvo::StartResult r;
        r.ok = true;
        return r;
    });

    // Another restart under way: wait for it to finish, start nothing.
    {
        talvo::NamedLock other(CTalvoConfigApp::kRestartLock);
        ASSERT_TRUE(other.tryLock());
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            other.unlock();
        });
        EXPECT_FALSE(app_.RestartSelf());
        // The thread uses the lock by reference and must finish before the lock goes out of scope.
        release.join();
        EXPECT_TRUE(started.empty());
    }

    ASSERT_TRUE(app_.RestartSelf());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (QStringList{"/s", "/a", "unit", "/w", "/pt", "-", "--Restart"}));
    EXPECT_EQ(input, QByteArray("pw\n"));  // the password goes over standard input again
    // The new instance waits until this one has ended.
    talvo::NamedLock next(CTalvoConfigApp::kRestartLock);
    // RestartSelf keeps the named lock after it has returned, and ExitInstance gives it up. That
    // hand-over is what stops the old and the new instance from running side by side.
    EXPECT_FALSE(next.tryLock());
    app_.ExitInstance();
    // This also takes the lock, which the next part needs: the restarted instance must find it
    // held.
    EXPECT_TRUE(next.tryLock());

    // A restarted instance starts only once the lock is free.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        next.unlock();
    });
    const auto t0 = std::chrono::steady_clock::now();
    CTalvoConfigApp restarted(&ui_);
    std::istringstream in("pw\n");
    ASSERT_TRUE(restarted.InitInstance({"/s", "--Restart"}, in));
    // The lock is freed after about 200 ms, but the clock starts a little later than the thread,
    // so 150 ms leaves room for that delay while still proving a real wait.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(150));
    release.join();
    restarted.ExitInstance();
}

TEST_F(ConfigStartupTest, StatusWindowAndShutDown) {
    ASSERT_TRUE(Init({}));
    struct Window : IStatusWindow {
        QString text;
        void SetStatusText(const QString& t) override { text = t; }
    } window;
    // Nobody shows the wait: it ends at once.
    EXPECT_TRUE(app_.PumpStatusWindow());
    // Without a window the text goes nowhere, and the call must still be harmless.
    app_.ShowStatus(" connect: %s", "unit");
    app_.SetStatusWindow(&window);
    app_.ShowStatus(" connect: %s", "unit");
    EXPECT_EQ(window.text, QStringLiteral(" connect: unit"));
    // With a window attached and the program not closing, the result is false and a wait may go
    // on. Closing turns it to true even though the window is still there.
    EXPECT_FALSE(app_.PumpStatusWindow());
    {
        const talvo::test::AppClosingGuard closing(true);
        EXPECT_TRUE(app_.PumpStatusWindow());
    }
    // The window is a local object, so it is detached before it is destroyed and before TearDown
    // uses app_ again.
    app_.SetStatusWindow(nullptr);
}

TEST_F(ConfigStartupTest, LocalPortDefaultsTo1002) {
    // A unit on loopback: any free port, answering the probe.
    const int unit = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port stays zero from the initialiser, so bind picks a free one. getsockname then reads
    // it back for the UnitPort setting, converted to host byte order.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(unit, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t length = sizeof addr;
    ::getsockname(unit, reinterpret_cast<sockaddr*>(&addr), &length);
    talvo::WriteProfileInt("talvoConfig", "UnitPort", ntohs(addr.sin_port));
    ASSERT_TRUE(Init({}));

    struct Status : IStatusWindow {
        int unit;
        // Plays the unit without a second thread: each status update during Start looks once for a
        // datagram and answers it with "ok". MSG_DONTWAIT is essential, as a blocking read would
        // hold up Start itself.
        void SetStatusText(const QString&) override {
            char buffer[64];
            sockaddr_in from{};
            socklen_t n = sizeof from;
            const ssize_t got = ::recvfrom(unit, buffer, sizeof buffer, MSG_DONTWAIT,
                                           reinterpret_cast<sockaddr*>(&from), &n);
            if (got > 0)
                ::sendto(unit, "ok", 2, 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
        }
    } status;
    status.unit = unit;
    app_.SetStatusWindow(&status);
    const int rc = app_.Link().Start("127.0.0.1");
    app_.SetStatusWindow(nullptr);
    ::close(unit);
    if (rc == 0) {
        // No local port was written to the settings, so this is the default. Being below 1024, it
        // normally needs privileges on Linux, hence the other branch.
        EXPECT_EQ(app_.Link().LocalPort(), 1002);
    } else {
        // Either the port is taken (then say so) or this user may not bind it: the report
        // says how to allow it.
        ASSERT_EQ(ui_.dialogs.size(), 1u);
        const QString& text = ui_.dialogs[0];
        // A port held by another program says nothing about this code, so the test is skipped
        // instead of failing.
        if (text.contains(QStringLiteral("WSAEADDRINUSE"))) GTEST_SKIP() << "port 1002 in use";
        EXPECT_NE(text.indexOf("the local UDP port 1002 needs privileges"), -1)
            << text.toStdString();
        EXPECT_NE(text.indexOf("ip_unprivileged_port_start=1002"), -1);
    }
}

}  // namespace

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>

#include "ftp/ftps_proxy_thread.h"
#include "ftp/my_internet_session.h"
#include "ftp/test_servers.h"
#include "ftp/transfer_thread.h"

using namespace ftptest;
using namespace talvo::inet;

namespace {

TEST(InternetSessionLines, EachStatusHasItsLine) {
    const struct {
        int status;
        const char* info;
        const char* line;
    } cases[] = {
        {10, "unit.local", "ftp [1234] resolving name for unit.local"},
        {11, "10.0.0.7", "ftp [1234] resolved name for 10.0.0.7!"},
        {20, "10.0.0.7", "ftp [1234] Connecting to server..."},
        {21, "10.0.0.7", "ftp [1234] Connected to server!"},
        {30, "12", "ftp [1234] Sending request..."},
        {31, "12", "ftp [1234] Request sent"},
        {40, "30", "ftp [1234] Receiving response..."},
        {41, "30", "ftp [1234] Response received!"},
        {50, "", "ftp [1234] Closing connection..."},
        {51, "", "ftp [1234] Connection close!"},
        {60, "", "ftp [1234] Connection created!"},
        {70, "", "ftp [1234] Closing Connection..."},
        {100, "", "ftp [1234] request complete"},
        {110, "", "ftp [1234] Redirected to URL"},
        {200, "", "ftp [1234] Busy"},
        {42, "x", "ftp [1234] Unknown status: 42"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MyInternetSession::StatusLine(1234, c.status, c.info).toStdString(), c.line)
            << c.status;
    EXPECT_EQ(MyInternetSession().Agent(), "AppUnknown");
}

// The window's side: the lines it was sent, in order.
struct Notified {
    talvo::MessageReceiver rx;
    std::vector<std::string> lines;
    Notified() {
        rx.map().on(UM_TRANSFER_STATUS, [this](talvo::Message& m) {
            EXPECT_EQ(m.wParam, 0u);
            if (auto* t = m.payload.get<QString>()) lines.push_back(t->toStdString());
        });
    }
};

// A connection run on a worker thread, as the browser's would be: the lines reach the window's
// thread while the worker waits for each, and they carry the worker's thread number.
TEST(InternetSession, ReportsAConnectionsLifeToTheWindow) {
    TempDir root;
    WriteFile(root / "rec.wav", Pattern(5000, 3));
    PyFtpServer server(root.path());
    ASSERT_TRUE(server.running()) << server.error();

    Notified window;
    MyInternetSession session(QStringLiteral("talvoView"));
    session.SetOption(kOptConnectTimeout, 3000);
    session.SetOption(kOptReceiveTimeout, 3000);
    session.SetOption(kOptDataReceiveTimeout, 3000);
    session.m_hWndNotify = window.rx.target();
    session.EnableStatusCallback();

    std::atomic<bool> done{false};
    std::atomic<int64_t> tid{0};
    std::string failure;
    std::thread worker([&] {
        tid = ::gettid();
        {
            InetError e;
            auto c = session.OpenFtp("127.0.0.1", server.port(), "unit", "secret", true, &e);
            if (!c) {
                failure = e.message;
            } else {
                auto f = c->OpenFile("rec.wav", false, &e);
                uint8_t block[8192];
                if (!f || f->Read(block, sizeof block, &e) != 5000) failure = "read: " + e.message;
            }
        }  // the file, then the connection, close here: the window still takes their lines
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 20000));
    worker.join();
    ASSERT_EQ(failure, "");

    const std::string p = "ftp [" + std::to_string(tid.load()) + "] ";
    const auto& l = window.lines;
    ASSERT_GE(l.size(), 10u);
    const std::vector<std::string> opening(l.begin(), l.begin() + 7);
    EXPECT_EQ(opening, (std::vector<std::string>{
                           p + "Connection created!", p + "resolving name for 127.0.0.1",
                           p + "resolved name for 127.0.0.1!", p + "Connecting to server...",
                           p + "Connected to server!", p + "Receiving response...",
                           p + "Response received!"}));
    // The file's handle, then the file's and the connection's ends, the control connection
    // closed once; the data connection is not reported as a connection to the server.
    const std::vector<std::string> closing(l.end() - 4, l.end());
    EXPECT_EQ(closing,
              (std::vector<std::string>{p + "Closing Connection...", p + "Closing connection...",
                                        p + "Connection close!", p + "Closing Connection..."}));
    EXPECT_EQ(std::count(l.begin(), l.end(), p + "Connection created!"), 2);
    EXPECT_EQ(std::count(l.begin(), l.end(), p + "Connecting to server..."), 1);
    const auto sent = std::count(l.begin(), l.end(), p + "Sending request...");
    EXPECT_GE(sent, 4);  // USER, PASS, PWD, PASV, RETR ...
    EXPECT_EQ(std::count(l.begin(), l.end(), p + "Request sent"), sent);
    EXPECT_EQ(std::count(l.begin(), l.end(), p + "Receiving response..."),
              std::count(l.begin(), l.end(), p + "Response received!"));
    for (const auto& line : l) {
        EXPECT_EQ(line.rfind(p, 0), 0u) << line;
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }

    // Switched off, later connections say nothing.
    window.lines.clear();
    session.EnableStatusCallback(false);
    {
        InetError e;
        auto c = session.OpenFtp("127.0.0.1", server.port(), "unit", "secret", true, &e);
        ASSERT_TRUE(c) << e.message;
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.lines.empty());
}

TEST(InternetSession, RefusedConnectionStillClosesItsHandle) {
    // A port nothing listens on: the attempt is reported, then the handle closes.
    const int port = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(fd);
        return int(ntohs(a.sin_port));
    }();
    Notified window;
    MyInternetSession session;
    session.SetOption(kOptConnectTimeout, 3000);
    session.m_hWndNotify = window.rx.target();
    session.EnableStatusCallback();
    InetError e;
    EXPECT_FALSE(session.OpenFtp("127.0.0.1", port, "unit", "secret", true, &e));
    EXPECT_EQ(e.code, kInetCannotConnect);
    const std::string p = "ftp [" + std::to_string(::gettid()) + "] ";
    ASSERT_GE(window.lines.size(), 3u);
    EXPECT_EQ(window.lines.front(), p + "Connection created!");
    EXPECT_EQ(window.lines[2], p + "resolved name for 127.0.0.1!");
    EXPECT_EQ(window.lines.back(), p + "Closing Connection...");
    EXPECT_EQ(std::count(window.lines.begin(), window.lines.end(), p + "Connected to server!"), 0);
    const auto connecting = [&] {
        return std::count(window.lines.begin(), window.lines.end(),
                          p + "Connecting to server...");
    };
    EXPECT_EQ(connecting(), 1);

    // With connect retries (the system download worker sets 3), a host that takes no
    // connection is tried that often before the open fails.
    window.lines.clear();
    session.SetOption(kOptConnectRetries, 3);
    EXPECT_FALSE(session.OpenFtp("127.0.0.1", port, "unit", "secret", true, &e));
    EXPECT_EQ(e.code, kInetCannotConnect);
    EXPECT_EQ(connecting(), 3);
}

TEST(FtpsProxyThread, EndsAtOnceAndKillWaitsForIt) {
    CFTPSProxyThread started;
    ASSERT_TRUE(started.ResumeThread());
    EXPECT_TRUE(started.DeadEvent()->wait(10000));
    started.KillThread();
    EXPECT_FALSE(started.IsRunning());
    EXPECT_TRUE(started.KillEvent()->isSet());

    // Killed before it ever ran: it runs, ends the same way, and the kill returns.
    CFTPSProxyThread never;
    never.KillThread();
    EXPECT_TRUE(never.DeadEvent()->isSet());
    EXPECT_FALSE(never.IsRunning());
}

}  // namespace

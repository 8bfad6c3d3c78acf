/*
 * Exercises CFTPclient against peers that play back prepared replies and against real FTP servers
 * on loopback. A scripted peer sends a greeting, then its replies in order, and records the lines
 * it receives, so a test can compare the commands sent with the text and code the client is left
 * with. Tests that skip Logon open the control channel and then send a null command, which only
 * reads the greeting; without that step later replies would be matched to the wrong commands. In
 * the server tests, root holds the server's files and local the client's.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ftp/ftp_client.h"
#include "ftp/login_server_fixture.h"
#include "support/file_size_limit.h"

using namespace ftptest;
namespace fs = std::filesystem;

namespace {

// Turns Qt text into a type that the test macros can compare and print.
std::string S(const QString& s) {
    return s.toStdString();
}

// What a progress window would show: the last line and percentage, and how many transfers began.
struct ProgressLog {
    std::string line;
    // Starts at -1 so that a client that never reports differs from one that reports 0.
    int percent = -1;
    int starts = 0;
    // The callback keeps a pointer to this object, so the object must stay in place while the
    // client can still report. A starting report raises the count but leaves line alone; line
    // therefore stays empty until the first later report, which the cancel test relies on.
    FtpProgressFn Fn() {
        return [this](const FtpProgress& p) {
            if (p.starting)
                ++starts;
            else
                line = S(p.line);
            percent = p.percent;
        };
    }
};

// ---------------------------------------------------------------------------------------------
// Logon sequences against a scripted control peer that stands in for the firewall or server.

struct LogonCase {
    // Becomes part of the test's name, so it has to be unique and may hold only letters, digits
    // and underscores.
    const char* name;
    int type;
    int port;  // the server port named in the host text
    std::vector<std::string> replies;
    // Holds the full list in order, so an extra command fails the row as well as a missing one.
    std::vector<std::string> expectedCommands;
    bool ok;
    // The code of the last reply read, which is kept even when the logon fails: 530 for a wrong
    // password, or 230 where a 2xx reply came at a step that needed a 3xx one.
    int replyCode;
};

class LogonSequence : public ::testing::TestWithParam<LogonCase> {};

// Runs one row of the table: the peer plays the replies while the client logs on with fixed names,
// so that the commands show which name and password went where.
TEST_P(LogonSequence, SendsTheTypesCommandsAndEndsAsTheTableSays) {
    const LogonCase& c = GetParam();
    std::vector<std::string> replies;
    for (const auto& r : c.replies) replies.push_back(r + "\r\n");
    ScriptedPeer peer("220 fw ready\r\n", replies);
    CFTPclient ftp;
    ftp.SetTimeout(2000);
    // Type 0 reaches the peer as the server itself; the firewall kinds reach it as the firewall.
    const bool direct = c.type == 0;
    // For the firewall types the server address is only text inside the commands, and the
    // connection goes to the firewall address, where the peer listens. That is why the peer's port
    // is passed in both places, but used as the server port for type 0 only.
    const bool ok = ftp.Logon(direct ? "127.0.0.1" : "10.0.0.5", direct ? peer.port() : c.port,
                              "rec", "pw", "acc", "127.0.0.1", "fwu", "fwp", peer.port(), c.type);
    EXPECT_EQ(ok, c.ok) << S(ftp.m_strReply);
    EXPECT_EQ(ftp.GetReplyCode(), c.replyCode);
    std::vector<std::string> expected = c.expectedCommands;
    // Logging off before the comparison means that a command sent by Logoff would show up in the
    // peer's list and fail the row.
    ftp.Logoff();
    EXPECT_EQ(peer.received(), expected);
    // A failed logon replaces the server's last line with the client's own text. The row refused
    // with 421 is left out of this check.
    if (!c.ok && c.replyCode != 421) {
        EXPECT_EQ(S(ftp.m_strReply), "Logon failed");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Client, LogonSequence,
    ::testing::Values(
        LogonCase{"direct_230", 0, 0, {"230 ok"}, {"USER rec"}, true, 230},
        LogonCase{"direct_331_230", 0, 0, {"331 pw", "230 ok"}, {"USER rec", "PASS pw"}, true, 230},
        LogonCase{"direct_account",
                  0,
                  0,
                  {"331 pw", "332 acct", "230 ok"},
                  {"USER rec", "PASS pw", "ACCT acc"},
                  true,
                  230},
        LogonCase{"direct_530",
                  0,
                  0,
                  {"331 pw", "530 Login incorrect."},
                  {"USER rec", "PASS pw"},
                  false,
                  530},
        LogonCase{"site",
                  1,
                  2121,
                  {"331 fw", "230 fw ok", "331 go", "331 pw", "230 ok"},
                  {"USER fwu", "PASS fwp", "SITE 10.0.0.5:2121", "USER rec", "PASS pw"},
                  true,
                  230},
        LogonCase{"site_class2_fails",
                  1,
                  21,
                  {"331 fw", "230 fw ok", "200 site ok"},
                  {"USER fwu", "PASS fwp", "SITE 10.0.0.5"},
                  false,
                  200},
        LogonCase{"user_at_host_after_fw",
                  2,
                  21,
                  {"331 fw", "230 fw ok", "331 pw", "230 ok"},
                  {"USER fwu", "PASS fwp", "USER rec@10.0.0.5", "PASS pw"},
                  true,
                  230},
        LogonCase{"open",
                  3,
                  21,
                  {"220 opened", "331 pw", "230 ok"},
                  {"OPEN 10.0.0.5", "USER rec", "PASS pw"},
                  true,
                  230},
        LogonCase{"fw_then_user",
                  4,
                  21,
                  {"331 fw", "230 fw ok", "331 pw", "230 ok"},
                  {"USER fwu", "PASS fwp", "USER rec", "PASS pw"},
                  true,
                  230},
        LogonCase{"user_at_host_port",
                  5,
                  2121,
                  {"331 pw", "230 ok"},
                  {"USER rec@10.0.0.5:2121", "PASS pw"},
                  true,
                  230},
        LogonCase{"user_at_host_21", 5, 21, {"230 ok"}, {"USER rec@10.0.0.5"}, true, 230},
        LogonCase{"fwuser_at_host",
                  6,
                  21,
                  {"331 fw", "230 fw ok", "331 pw", "230 ok"},
                  {"USER fwu@10.0.0.5", "PASS fwp", "USER rec", "PASS pw"},
                  true,
                  230},
        LogonCase{"user_host_fwuser",
                  7,
                  21,
                  {"331 pw", "230 ok"},
                  {"USER rec@10.0.0.5 fwu", "PASS pw"},
                  true,
                  230},
        LogonCase{"user_host_fwuser_class2_fails",
                  7,
                  21,
                  {"230 ok"},
                  {"USER rec@10.0.0.5 fwu"},
                  false,
                  230},
        LogonCase{"combined",
                  8,
                  21,
                  {"331 pw", "230 ok"},
                  {"USER rec@fwu@10.0.0.5", "PASS pw@fwp"},
                  true,
                  230},
        LogonCase{"refused_by_class_4", 0, 0, {"421 go away"}, {"USER rec"}, false, 421},
        LogonCase{"direct_port_in_host_text",
                  3,
                  2121,
                  {"220 opened", "230 ok"},
                  {"OPEN 10.0.0.5:2121", "USER rec"},
                  true,
                  230}),
    [](const auto& info) { return std::string(info.param.name); });

// A greeting that refuses service ends the logon before any command. Unlike a refusal later in the
// logon, it leaves the server's own line as the text and -1 as the code.
TEST(ClientReplies, GreetingMustBeClassTwo) {
    ScriptedPeer peer("421 Too many users\r\n", {});
    CFTPclient ftp;
    ftp.SetTimeout(2000);
    EXPECT_FALSE(ftp.Logon("127.0.0.1", peer.port(), "u", "p", "", "", "", "", 0, 0));
    EXPECT_EQ(S(ftp.m_strReply), "421 Too many users");
    EXPECT_EQ(ftp.GetReplyCode(), -1);
    EXPECT_TRUE(peer.received().empty());
}

// Neither "221 x", which has another code, nor " 220 no", which starts with a space, may end the
// greeting; only "220 Ready" does. Ending too early would leave lines in the buffer, and the next
// command would take them for its answer.
TEST(ClientReplies, MultiLineReplyEndsOnlyAtItsOwnCodeWithASpace) {
    ScriptedPeer peer("220-Welcome\r\n220-x\r\n221 x\r\n 220 no\r\n220 Ready\r\n",
                      {"213-status\r\n213 2048\r\n", "550 No such file\r\n", "213  1234\r\n"});
    CFTPclient ftp;
    ftp.SetTimeout(2000);
    ASSERT_TRUE(ftp.OpenControlChannel("127.0.0.1", peer.port()));
    // A null command sends nothing and reads the next reply, here the greeting.
    ASSERT_TRUE(ftp.SendCommand(QString()));
    EXPECT_EQ(S(ftp.m_strReply), "220 Ready");
    EXPECT_EQ(ftp.GetFileSize("a.wav"), 2048);
    EXPECT_EQ(ftp.GetFileSize("b.wav"), -1);
    EXPECT_EQ(S(ftp.m_strReply), "550 No such file");
    // Two spaces after the code must not spoil the number.
    EXPECT_EQ(ftp.GetFileSize("c.wav"), 1234);
}

// A size answer that does not fit 64 bits is refused, never read as its first figures.
TEST(ClientReplies, SizeThatDoesNotFitIsRefused) {
    // The rows sit on both sides of the limit: 9223372036854775807 is the largest 64-bit value and
    // is accepted, while one more is refused. Leading zeros do not make a number octal, so 0042 is
    // 42.
    const struct {
        const char* reply;
        int64_t size;
    } cases[] = {
        {"213 99999999999999999999999\r\n", -1},
        {"213 9223372036854775808\r\n", -1},
        {"213 9223372036854775807\r\n", INT64_MAX},
        {"213 999999999999999999\r\n", 999999999999999999},
        {"213 0042\r\n", 42},
    };
    // One reply is queued for each case, in the same order as the calls below, which keeps
    // question and answer in step.
    std::vector<std::string> replies;
    for (const auto& c : cases) replies.push_back(c.reply);
    ScriptedPeer peer("220 Ready\r\n", replies);
    CFTPclient ftp;
    ftp.SetTimeout(2000);
    ASSERT_TRUE(ftp.OpenControlChannel("127.0.0.1", peer.port()));
    ASSERT_TRUE(ftp.SendCommand(QString()));
    for (const auto& c : cases) EXPECT_EQ(ftp.GetFileSize("a.wav"), c.size) << c.reply;
}

// A complete line that is no FTP reply fails at once and is shown as it came. The rows that end in
// "Network error" leave the client waiting: for "331 " after two "331-" lines, or for the end of a
// line.
TEST(ClientReplies, MalformedAndSilentPeersFailWithinTheTimeout) {
    struct Case {
        std::string greeting;
        std::vector<std::string> replies;
        std::string text;
    } cases[] = {
        {"220 hi\r\n", {"hello there\r\n"}, "hello there"},  // no FTP reply at all
        {"220 hi\r\n", {"331-never\r\n331-ending\r\n"}, "Network error"},
        {"220 partial line without end", {}, "Network error"},
        {"", {}, "Network error"},
    };
    for (const auto& c : cases) {
        ScriptedPeer peer(c.greeting, c.replies);
        CFTPclient ftp;
        ftp.SetTimeout(300);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(ftp.Logon("127.0.0.1", peer.port(), "u", "p", "", "", "", "", 0, 0));
        // The limit is ten times the 300 ms time-out, leaving room for a slow machine while still
        // catching a client that hangs.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
        EXPECT_EQ(S(ftp.m_strReply), c.text) << c.greeting;
    }
}

// A reply that never ends: the time-out holds for the whole reply, not per line; without a
// time-out the line count ends it; a cancel is noticed while lines keep coming.
TEST(ClientReplies, AnEndlessMultiLineReplyEnds) {
    // In the first row a line comes every 20 ms, far inside the 300 ms, so a timer restarted by
    // each line would never run out. A time-out of 0 means none, so the second row can end only by
    // the line count.
    struct Case {
        const char* what;
        int intervalMs;
        int timeoutMs;
        bool cancel;
        const char* text;
    } cases[] = {
        {"trickle within each line's time-out", 20, 300, false, "Network error"},
        {"flood without a time-out", 0, 0, false, "Network error"},
        {"flood cancelled", 0, 0, true, ftptext::kCancelled},
    };
    for (const auto& c : cases) {
        EndlessReplyPeer peer(c.intervalMs);
        CFTPclient ftp;
        ftp.SetTimeout(c.timeoutMs);
        int checks = 0;
        // The fourth check asks for the cancel, after several lines have been read. The distinct
        // text shows that the cancel ended the reply and not the line count.
        if (c.cancel) ftp.SetCancelCheck([&] { return ++checks > 3; });
        ASSERT_TRUE(ftp.OpenControlChannel("127.0.0.1", peer.port())) << c.what;
        EXPECT_FALSE(ftp.SendCommand(QString())) << c.what;
        EXPECT_EQ(S(ftp.m_strReply), c.text) << c.what;
    }
}

// A folder or a device opens for reading; only a regular file may be sent, and the check comes
// before any command, so the remote file is never emptied.
TEST(ClientReplies, UploadOfWhatIsNotARegularFileSendsNoCommand) {
    TempDir dir;
    for (const std::string& local : {dir.path(), std::string("/dev/null"), dir.path() + "/none"}) {
        // The peer has replies ready for a client that goes ahead, so a command sent too early
        // would be recorded instead of getting stuck. The three paths are a folder, a device and a
        // name that does not exist.
        ScriptedPeer peer("220 hi\r\n", {"200 ok\r\n", "227 (127,0,0,1,0,1)\r\n"});
        CFTPclient ftp;
        ftp.SetTimeout(1000);
        ASSERT_TRUE(ftp.OpenControlChannel("127.0.0.1", peer.port()));
        ASSERT_TRUE(ftp.SendCommand(QString()));
        EXPECT_FALSE(
            ftp.TransferFile("rec.wav", QString::fromStdString(local), true, false, 0, false))
            << local;
        EXPECT_EQ(S(ftp.m_strReply), "Unable to open file on local machine") << local;
        // Callers can tell from this that the file on the server is as it was.
        EXPECT_FALSE(ftp.RemoteFileTouched());
        EXPECT_TRUE(peer.received().empty()) << local;
    }
}

// Sent as it stands, the name would end the first command and make "DELE TOTAL.LOG" a command of
// its own. The client refuses the whole command, not just the part after the line break, and the
// connection stays usable.
TEST(ClientReplies, LineBreaksInANameNeverReachTheServer) {
    ScriptedPeer peer("220 hi\r\n", {"500 what\r\n"});
    CFTPclient ftp;
    ftp.SetTimeout(1000);
    ASSERT_TRUE(ftp.OpenControlChannel("127.0.0.1", peer.port()));
    ASSERT_TRUE(ftp.SendCommand(QString()));
    EXPECT_EQ(ftp.GetFileSize("x\r\nDELE TOTAL.LOG"), -1);
    EXPECT_EQ(S(ftp.m_strReply), "Invalid character in command");
    // The next command is the first line the server sees.
    EXPECT_FALSE(ftp.SendCommand("NOOP"));
    EXPECT_EQ(S(ftp.m_strReply), "500 what");
    EXPECT_EQ(peer.received(), std::vector<std::string>{"NOOP"});
}

// Logoff must be harmless without a connection and when repeated. Type 9 lies beyond the types 0
// to 8 in the logon table and is refused, and a port with no listener gives the client's own text.
TEST(ClientReplies, BadLogonTypeAndLogoffWithoutConnection) {
    CFTPclient ftp;
    ftp.Logoff();
    ftp.Logoff();
    EXPECT_FALSE(ftp.m_bConnected);
    EXPECT_FALSE(ftp.Logon("127.0.0.1", 21, "u", "p", "", "", "", "", 0, 9));
    EXPECT_FALSE(ftp.m_bConnected);
    EXPECT_FALSE(ftp.Logon("127.0.0.1", FreePort(), "u", "p", "", "", "", "", 0, 0));
    EXPECT_EQ(S(ftp.m_strReply), "Unable to connect to server");
}

// The last two figures form the port, high byte first: 19 * 256 + 137 = 5001. The bad replies lack
// the brackets, have five figures, hold a letter, exceed 255 in one figure, or have the brackets
// the wrong way round.
TEST(ClientReplies, PassiveReplyParsing) {
    QString host;
    int port = 0;
    ASSERT_TRUE(ParsePasvReply("227 Entering Passive Mode (192,168,1,20,19,137)", host, port));
    EXPECT_EQ(S(host), "192.168.1.20");
    EXPECT_EQ(port, 5001);
    for (const char* bad : {"227 Entering Passive Mode 192,168,1,20,19,137", "227 (1,2,3,4,5)",
                            "227 (1,2,3,4,5,x)", "227 (1,2,3,4,300,1)", "227 )1,2,3,4,5,6("})
        EXPECT_FALSE(ParsePasvReply(bad, host, port)) << bad;
}

// Opens the data connection the client asked for with PORT, from the given source address.
bool ConnectFrom(const char* source, const std::string& portLine, const std::string& payload) {
    int h[6];
    // An empty line, which the caller passes when no PORT command was seen, also fails here and
    // gives false.
    if (std::sscanf(portLine.c_str(), "PORT %d,%d,%d,%d,%d,%d", &h[0], &h[1], &h[2], &h[3], &h[4],
                    &h[5]) != 6)
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &a.sin_addr);
    // Binding before connecting fixes the source address that the client will see; the port is
    // left to the system. The bind fails on systems where only the first loopback address is set
    // up.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // The first four figures are the address, high byte first, and the last two the port: 4,1
    // means 4 * 256 + 1 = 1025.
    to.sin_addr.s_addr = htonl(static_cast<uint32_t>(h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3]));
    to.sin_port = htons(static_cast<uint16_t>(h[4] * 256 + h[5]));
    // MSG_NOSIGNAL turns a connection already closed by the client into an error result instead of
    // a signal that would end the test program. The close that follows marks the end of the data.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
                    ::send(fd, payload.data(), payload.size(), MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(payload.size());
    ::close(fd);
    return ok;
}

// In active mode the client listens and the server connects, so another host could reach the port
// first. The connection from the second loopback address must make the transfer fail, and its data
// must not end up in the file.
TEST(ClientActiveMode, AcceptsTheDataConnectionOnlyFromTheServer) {
    const struct {
        const char* source;
        bool ok;
    } cases[] = {{"127.0.0.1", true}, {"127.0.0.2", false}};
    for (const auto& c : cases) {
        // 150 and 226 arrive together: the final reply waits in the client's buffer.
        ScriptedPeer peer("220 hi\r\n",
                          {"200 binary\r\n", "200 port ok\r\n", "150 go\r\n226 done\r\n"});
        TempDir local;
        const fs::path out = local / "r.wav";
        CFTPclient ftp;
        ftp.SetTimeout(500);
        ASSERT_TRUE(ftp.OpenControlChannel("127.0.0.1", peer.port()));
        ASSERT_TRUE(ftp.SendCommand(QString()));
        bool result = false;
        // TransferFile blocks until the data connection arrives, so it runs in its own thread
        // while this one plays the server. result may be read only after the join.
        std::thread client([&] {
            result = ftp.TransferFile("r.wav", QString::fromStdString(out.string()), false, true, 0,
                                      false);
        });
        std::string portLine;
        // Waits up to 200 * 5 ms, about a second, for the PORT command, which tells where the
        // client listens.
        for (int i = 0; i < 200 && portLine.empty(); ++i) {
            for (const auto& line : peer.received())
                if (line.rfind("PORT ", 0) == 0) portLine = line;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const bool connected = ConnectFrom(c.source, portLine, "recording data");
        // The join comes before any way out of the loop body, since destroying a thread that is
        // still joinable ends the program.
        client.join();
        // Only the second address may be missing. The case from the server's own address has run
        // by then, so a failure there still counts.
        if (!connected && !c.ok) {
            GTEST_SKIP() << "no second loopback address to connect from";
        }
        // Even the unwanted connection succeeds at this level, because the system completes it
        // before the client looks at the source address.
        ASSERT_TRUE(connected) << c.source;
        EXPECT_EQ(result, c.ok) << c.source << ": " << S(ftp.m_strReply);
        EXPECT_EQ(ReadFile(out) == "recording data", c.ok) << c.source;
    }
}

// ---------------------------------------------------------------------------------------------
// Transfers against real servers on loopback.

using Kind = ServerKind;
struct TransferParam {
    Kind kind;
    bool passive;
};

// Runs each test against both servers and in both modes, with the server started anew by SetUp.
// The address parts and the account used in Logon come from the base class.
class RealServer : public OnLoginServer<TransferParam> {
protected:
    void SetUp() override { StartLoginServer(GetParam().kind); }
    bool Logon(CFTPclient& ftp) {
        // The client's time-out bounds every wait on the server: its replies and, in active
        // mode, its connection to our data port. vsftpd forks a process per session; on a
        // loaded machine that can take seconds before it answers or connects. Nothing here
        // tests a time-out, so the bound only guards against a hang.
        ftp.SetTimeout(60000);
        return ftp.Logon("127.0.0.1", port, QString::fromStdString(user),
                         QString::fromStdString(password), "", "", "", "", 0, 0);
    }
    TempDir local;
};

TEST_P(RealServer, DownloadsWithSizeAndProgress) {
    // 307217 bytes need many reads, and the odd 17 make the last one short.
    const std::string data = Pattern(300 * 1024 + 17);
    WriteFile(root / "rec.wav", data);
    WriteFile(root / "empty.wav", "");
    CFTPclient ftp;
    ProgressLog progress;
    ftp.SetProgressCallback(progress.Fn());
    ASSERT_TRUE(Logon(ftp)) << S(ftp.m_strReply);
    // Binary mode is set before asking for the size, because servers may refuse SIZE in text mode,
    // where the length depends on line endings.
    ASSERT_TRUE(ftp.SendCommand("TYPE I"));
    EXPECT_EQ(ftp.GetFileSize("rec.wav"), static_cast<int64_t>(data.size()));

    const fs::path out = local / "rec.wav";
    ASSERT_TRUE(ftp.TransferFile("rec.wav", QString::fromStdString(out.string()),
                                 GetParam().passive, true, static_cast<int64_t>(data.size()),
                                 false))
        << S(ftp.m_strReply);
    EXPECT_EQ(ftp.m_nReplyClass, 2);
    // Compared inside EXPECT_TRUE so that a failure does not print some 300 KB of data twice.
    EXPECT_TRUE(ReadFile(out) == data);
    EXPECT_EQ(progress.starts, 1);
    EXPECT_EQ(progress.line, "rec.wav (" + std::to_string(data.size()) + " of " +
                                 std::to_string(data.size()) + "  bytes transferred)");
    EXPECT_EQ(progress.percent, 100);

    // Size unknown: the status line counts the bytes and the bar stays at 0.
    ASSERT_TRUE(ftp.TransferFile("rec.wav", QString::fromStdString(out.string()),
                                 GetParam().passive, true, 0, false))
        << S(ftp.m_strReply);
    // With 0 given as the size there is no total to work out a percentage from, yet the download
    // must be complete.
    EXPECT_EQ(progress.line,
              "rec.wav (" + std::to_string(data.size()) + " of 0  bytes transferred)");
    EXPECT_EQ(progress.percent, 0);
    EXPECT_TRUE(ReadFile(out) == data);

    // A 0-byte file ends the loop at once; the file exists and is empty.
    const fs::path empty = local / "empty.wav";
    ASSERT_TRUE(ftp.TransferFile("empty.wav", QString::fromStdString(empty.string()),
                                 GetParam().passive, true, 0, false))
        << S(ftp.m_strReply);
    EXPECT_TRUE(fs::exists(empty));
    EXPECT_EQ(fs::file_size(empty), 0u);

    // A refused RETR leaves the server's line.
    EXPECT_FALSE(ftp.TransferFile("missing.wav", QString::fromStdString(empty.string()),
                                  GetParam().passive, true, 0, false));
    // Only the code is compared, since the two servers word the refusal differently.
    EXPECT_EQ(S(ftp.m_strReply).substr(0, 3), "550");
    ftp.Logoff();
}

// A file size limit takes the place of a full disk: writing stops after 4096 of the 307200 bytes,
// and the system reports EFBIG. The message must carry that reason and the right path.
TEST_P(RealServer, DownloadOntoAFullDiskSaysWhyAndWhere) {
    WriteFile(root / "rec.wav", Pattern(300 * 1024));
    const fs::path part = local / "rec.wav.part";
    const fs::path target = local / "rec.wav";
    // The error names the file the caller calls the target; without one, the file written.
    struct Case {
        fs::path target;
        fs::path named;
    } cases[] = {{target, target}, {fs::path(), part}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.string());
        CFTPclient ftp;
        ASSERT_TRUE(Logon(ftp)) << S(ftp.m_strReply);
        // Declared outside the braces because the limit object lives only inside them, so that the
        // limit covers the transfer and not the checks and the logoff.
        bool ok;
        {
            const FileSizeLimit full(4096);
            ASSERT_TRUE(full.ok());
            ok = ftp.TransferFile("rec.wav", QString::fromStdString(part.string()),
                                  GetParam().passive, true, 300 * 1024, false,
                                  QString::fromStdString(c.target.string()));
        }
        EXPECT_FALSE(ok);
        const std::string reply = S(ftp.m_strReply);
        EXPECT_EQ(reply, "File error: " + c.named.string() + ": " + std::strerror(EFBIG));
        ftp.Logoff();
    }
}

// The last argument chooses between replacing and appending. 70000 bytes are stored and 5000
// appended, giving 75000 in order; a plain store afterwards must leave just the 5000.
TEST_P(RealServer, UploadsAndAppends) {
    const std::string first = Pattern(70000, 2), second = Pattern(5000, 3);
    WriteFile(local / "a.log", first);
    WriteFile(local / "b.log", second);
    CFTPclient ftp;
    ProgressLog progress;
    ftp.SetProgressCallback(progress.Fn());
    ASSERT_TRUE(Logon(ftp)) << S(ftp.m_strReply);
    const bool pasv = GetParam().passive;
    ASSERT_TRUE(ftp.TransferFile("notes.log", QString::fromStdString((local / "a.log").string()),
                                 pasv, false, 0, false))
        << S(ftp.m_strReply);
    // An upload takes its total from the local file, although 0 was passed as the size, and the
    // line shows the local name, not the remote one.
    EXPECT_EQ(progress.line, "a.log (70000 of 70000  bytes transferred)");
    ASSERT_TRUE(ftp.TransferFile("notes.log", QString::fromStdString((local / "b.log").string()),
                                 pasv, false, 0, true))
        << S(ftp.m_strReply);
    // The server's copy is read only after the session has been closed.
    ftp.Logoff();
    EXPECT_TRUE(ReadFile(root / "notes.log") == first + second);

    // STOR replaces what APPE grew.
    CFTPclient again;
    ASSERT_TRUE(Logon(again));
    ASSERT_TRUE(again.TransferFile("notes.log", QString::fromStdString((local / "b.log").string()),
                                   pasv, false, 0, false));
    again.Logoff();
    EXPECT_TRUE(ReadFile(root / "notes.log") == second);

    CFTPclient missing;
    ASSERT_TRUE(Logon(missing));
    EXPECT_FALSE(missing.TransferFile("x", QString::fromStdString((local / "none").string()), pasv,
                                      false, 0, false));
    EXPECT_EQ(S(missing.m_strReply), "Unable to open file on local machine");
}

INSTANTIATE_TEST_SUITE_P(
    Client, RealServer,
    ::testing::Values(TransferParam{Kind::Py, true}, TransferParam{Kind::Py, false},
                      TransferParam{Kind::Vsftpd, true}, TransferParam{Kind::Vsftpd, false}),
    [](const auto& info) {
        return std::string(info.param.kind == Kind::Py ? "pyftpdlib" : "vsftpd") +
               (info.param.passive ? "_passive" : "_active");
    });

// Faults need a server we can script: pyftpdlib.
class FaultyServer : public ::testing::Test {
protected:
    // The caller holds the returned pointer for as long as it needs the server. The check is an
    // EXPECT because the fatal macros cannot be used in a function that returns a value.
    std::unique_ptr<PyFtpServer> Start(const PyOptions& o) {
        auto s = std::make_unique<PyFtpServer>(root.path(), o);
        EXPECT_TRUE(s->running()) << s->error();
        return s;
    }
    TempDir root, local;
};

// The text is the client's own, so the code is what tells a wrong password from other failures.
TEST_F(FaultyServer, WrongPasswordIsRefusedBy530) {
    auto server = Start({});
    CFTPclient ftp;
    ftp.SetTimeout(3000);
    EXPECT_FALSE(ftp.Logon("127.0.0.1", server->port(), "unit", "wrong", "", "", "", "", 0, 0));
    EXPECT_EQ(S(ftp.m_strReply), "Logon failed");
    EXPECT_EQ(ftp.GetReplyCode(), 530);
}

// The server advertises an address that is not its own, as one behind address translation may do.
// The download can succeed only if the client takes just the port from the reply and connects to
// the host of the control connection.
TEST_F(FaultyServer, PassiveDataGoesToTheControlPeerNotTheAdvertisedAddress) {
    PyOptions o;
    o.masquerade = "203.0.113.9";
    auto server = Start(o);
    const std::string data = Pattern(10000);
    WriteFile(root / "r.wav", data);
    CFTPclient ftp;
    ftp.SetTimeout(3000);
    ASSERT_TRUE(ftp.Logon("127.0.0.1", server->port(), "unit", "secret", "", "", "", "", 0, 0));
    const fs::path out = local / "r.wav";
    ASSERT_TRUE(
        ftp.TransferFile("r.wav", QString::fromStdString(out.string()), true, true, 0, false))
        << S(ftp.m_strReply);
    EXPECT_TRUE(ReadFile(out) == data);
}

TEST_F(FaultyServer, BrokenDataConnectionsFailWithinTheTimeout) {
    // A data connection that closes early looks like a normal end of file, so the loss shows only
    // when the size is known: 5000 of 10000 bytes. The stalled and absent connections end by the
    // time-out, and a passive reply without brackets is left as the text.
    struct Case {
        const char* fault;
        bool passive;
        bool knownSize;
        const char* text;  // prefix of the reply text
    } cases[] = {
        {"drop-data", true, true, "Transfer incomplete (5000 of 10000 bytes"},
        {"stall-data", true, false, "Network error"},
        {"no-data", true, false, "Network error"},
        {"no-data", false, false, "Network error"},
        {"pasv-noparen", true, false, "227 Entering Passive Mode 127,0,0,1,4,1"},
    };
    const std::string data = Pattern(10000);
    WriteFile(root / "r.wav", data);
    for (const auto& c : cases) {
        PyOptions o;
        o.fault = c.fault;
        auto server = Start(o);
        CFTPclient ftp;
        ftp.SetTimeout(3000);
        ASSERT_TRUE(ftp.Logon("127.0.0.1", server->port(), "unit", "secret", "", "", "", "", 0, 0));
        // The short time-out is set only after the logon, so that a slow start of the session does
        // not fail the test before the fault is reached.
        ftp.SetTimeout(500);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(ftp.TransferFile("r.wav", QString::fromStdString((local / "r").string()),
                                      c.passive, true, c.knownSize ? 10000 : 0, false))
            << c.fault;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3)) << c.fault;
        // Only the beginning is compared, since the rest of the line may vary.
        EXPECT_EQ(S(ftp.m_strReply).rfind(c.text, 0), 0u) << c.fault << ": " << S(ftp.m_strReply);
    }
}

// The file is sixteen times the throttle figure, so the transfer is still far from its end when
// the cancel comes. The short time limit shows that the client stopped early and did not finish
// first.
TEST_F(FaultyServer, CancelStopsAThrottledTransfer) {
    PyOptions o;
    o.throttle = 64 * 1024;
    auto server = Start(o);
    WriteFile(root / "big.wav", Pattern(1024 * 1024));
    CFTPclient ftp;
    ftp.SetTimeout(3000);
    ProgressLog progress;
    ftp.SetProgressCallback(progress.Fn());
    ASSERT_TRUE(ftp.Logon("127.0.0.1", server->port(), "unit", "secret", "", "", "", "", 0, 0));
    // Cancel once some data has arrived.
    ftp.SetCancelCheck([&] { return !progress.line.empty(); });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(ftp.TransferFile("big.wav", QString::fromStdString((local / "b").string()), true,
                                  true, 1024 * 1024, false));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_TRUE(ftp.WasCancelled());
    EXPECT_EQ(S(ftp.m_strReply), "Transfer cancelled");
}

}  // namespace

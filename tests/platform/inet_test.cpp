#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#include <thread>

#include "ftp/login_server_fixture.h"
#include "platform/inet.h"
#include "platform/sync.h"

using namespace talvo::inet;
using namespace ftptest;
namespace fs = std::filesystem;

namespace {

TEST(FtpListing, KeepsPlainNamesAndSkipsWhatCannotBeALocalName) {
    const std::string longName(kMaxListLine, 'x');
    const std::string text =
        "-rw-r--r--    1 0        0           10000 Jan 01 12:00 R0001.WAV\r\n"
        "drwxr-xr-x    2 0        0            4096 Jan 01  2026 CHANNEL1\r\n"
        "lrwxrwxrwx    1 0        0               9 Jan 01 12:00 LAST -> R0001.WAV\r\n"
        "-rw-r--r--    1 0        0               5 Jan 01 12:00 with  two blanks.txt\n"
        "drwxr-xr-x    2 0        0            4096 Jan 01 12:00 ..\r\n"
        "drwxr-xr-x    2 0        0            4096 Jan 01 12:00 .\r\n"
        "-rw-r--r--    1 0        0               5 Jan 01 12:00 a\\b.wav\r\n"
        "-rw-r--r--    1 0        0               5 Jan 01 12:00 RECORD/1.WAV\r\n"
        "-rw-r--r--    1 0        0               5 Jan 01 12:00 RECORDS1\\2.WAV\r\n"
        "-rw-r--r--    1 0        0               5 Jan 01 12:00 RECORDS\x01.WAV\r\n"
        "-rw-r--r--    1 0        0               3 Jan 01 12:00 \xd0\x97\xd0\x90\xd0\x9f\xd0\x98\xd0\xa1\xd0\xac.WAV\r\n"
        "-rw-r--r--    1 0        0             abc Jan 01 12:00 badsize.wav\r\n"
        "-rw-r--r--    1 0        0               1 Jan 01 12:00 " +
        longName +
        "\r\n"
        "total 12\r\n"
        "garbage\r\n"
        "01-16-26  02:15PM       <DIR>          DOSDIR\r\n"
        "01-16-26  02:15PM                 1234 DOS FILE.WAV\r\n"
        "-rw-r--r--    1 0        0            77 Jan 01 12:00 cut";  // a reply cut mid-line
    const auto entries = ParseFtpListing(text);
    struct Want {
        const char* name;
        int64_t size;
        bool folder;
    };
    const Want want[] = {{"R0001.WAV", 10000, false}, {"CHANNEL1", 4096, true},
                         {"LAST", 9, false},          {"with  two blanks.txt", 5, false},
                         {"\xd0\x97\xd0\x90\xd0\x9f\xd0\x98\xd0\xa1\xd0\xac.WAV", 3, false},
                         {"DOSDIR", 0, true},         {"DOS FILE.WAV", 1234, false},
                         {"cut", 77, false}};
    ASSERT_EQ(entries.size(), std::size(want));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, want[i].name);
        EXPECT_EQ(entries[i].size, want[i].size) << want[i].name;
        EXPECT_EQ(entries[i].isFolder, want[i].folder) << want[i].name;
    }
    EXPECT_TRUE(entries[2].isLink);
}

TEST(FtpPaths, JoinConfinesAndEncodes) {
    const struct {
        const char* folder;
        const char* path;
        const char* joined;
    } joins[] = {
        {"/home/u", "rec.wav", "/home/u/rec.wav"},
        {"/home/u", "/SDC_DISK/CHANNEL02/", "/SDC_DISK/CHANNEL02"},
        {"/", "a//b/", "/a/b"},
        {"/", "", "/"},
        {"/a", "../etc/passwd", ""},
        {"/a", "b/./c", ""},
        {"/a", "x\r\nDELE y", ""},
    };
    for (const auto& j : joins) EXPECT_EQ(JoinFtpPath(j.folder, j.path), j.joined) << j.path;
    EXPECT_EQ(EncodeFtpPath("/a b/#1?%.wav"), "/a%20b/%231%3F%25.wav");
}

// ---------------------------------------------------------------------------------------------

// Times: a Unix line without a year lies within the year before `now`; DOS years 70..99 are
// the 1900s. Fed a byte at a time, the parser gives what the whole reply gives.
TEST(FtpListing, ModifiedTimesAndPieceByPieceParsing) {
    const int64_t now = 1781784000;  // 2026-06-18 12:00 UTC
    struct Case {
        const char* line;
        int64_t modified;
    } cases[] = {
        {"-rw-r--r-- 1 0 0 5 Jun 18 11:30 today.wav", 1781782200},
        {"-rw-r--r-- 1 0 0 5 Dec 31 23:59 lastyear.wav", 1767225540},  // 2025-12-31 23:59
        {"-rw-r--r-- 1 0 0 5 jan 02 2024 year.wav", 1704153600},
        {"-rw-r--r-- 1 0 0 5 Foo 02 2024 badmonth.wav", 0},
        {"01-16-26  02:15PM                 1234 dos.wav", 1768572900},
        {"12-31-99  12:00AM       <DIR>          old", 946598400},
    };
    std::string text;
    for (const Case& c : cases) text += std::string(c.line) + "\r\n";
    text += std::string(kMaxListLine + 10, 'z') + "\r\nnot a listing line\r\n";
    const auto whole = ParseFtpListing(text, now);
    ASSERT_EQ(whole.size(), std::size(cases));
    for (size_t i = 0; i < whole.size(); ++i)
        EXPECT_EQ(whole[i].modified, cases[i].modified) << cases[i].line;
    FtpListingParser parser(now);
    std::vector<FtpFindData> pieces;
    for (char ch : text) parser.Feed(std::string_view(&ch, 1), &pieces);
    parser.Finish(&pieces);
    ASSERT_EQ(pieces.size(), whole.size());
    for (size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(pieces[i].name, whole[i].name);
    EXPECT_EQ(parser.Skipped(), 2);
}

// Dates are counted without the C library: every month of years about leap rules and the ends
// of the range, with days past the month's end, agree with timegm.
TEST(FtpListing, DatesAgreeWithTheCLibrary) {
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string text;
    std::vector<int64_t> want;
    for (int year : {1970, 1999, 2000, 2023, 2024, 2100, 2400, 9999}) {
        for (int month = 1; month <= 12; ++month) {
            for (int day : {1, 28, 29, 30, 31}) {
                text += "-rw-r--r-- 1 0 0 5 " + std::string(months[month - 1]) + " " +
                        std::to_string(day) + " " + std::to_string(year) + " f.wav\r\n";
                std::tm t{};
                t.tm_year = year - 1900;
                t.tm_mon = month - 1;
                t.tm_mday = day;
                want.push_back(int64_t(timegm(&t)));
            }
        }
    }
    // Without a year: the hour and minute count too.
    const int64_t now = 1709208000;  // 2024-02-29 12:00 UTC
    text += "-rw-r--r-- 1 0 0 5 Feb 29 11:59 leap.wav\r\n";
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 1;
    t.tm_mday = 29;
    t.tm_hour = 11;
    t.tm_min = 59;
    want.push_back(int64_t(timegm(&t)));
    const auto entries = ParseFtpListing(text, now);
    ASSERT_EQ(entries.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(entries[i].modified, want[i]) << i;
}

using Kind = ServerKind;

class InetOnServer : public OnLoginServer<Kind> {
protected:
    void SetUp() override {
        StartLoginServer(GetParam());
        if (HasFatalFailure() || IsSkipped()) return;
        session.SetOption(kOptConnectTimeout, 3000);
        session.SetOption(kOptReceiveTimeout, 3000);
        session.SetOption(kOptDataReceiveTimeout, 3000);
    }
    std::unique_ptr<FtpConnection> Connect(bool passive = true) {
        InetError e;
        auto c = session.OpenFtp("127.0.0.1", port, user, password, passive, &e);
        EXPECT_TRUE(c) << e.message;
        return c;
    }
    // The login folder: vsftpd here runs without changing root, so paths stay relative.
    std::string Home(FtpConnection& c) { return c.GetCurrentDirectory(); }

    InetSession session;
};

TEST_P(InetOnServer, ReadsAFileBlockByBlockInEitherMode) {
    const std::string data = Pattern(10000, 2);
    fs::create_directories(root / "SDC_DISK" / "CHANNEL02");
    WriteFile(root / "SDC_DISK" / "CHANNEL02" / "rec.wav", data);
    for (bool passive : {true, false}) {
        auto c = Connect(passive);
        ASSERT_TRUE(c);
        const std::string home = Home(*c);
        ASSERT_TRUE(c->SetCurrentDirectory("SDC_DISK/CHANNEL02/"));
        EXPECT_EQ(c->GetCurrentDirectory(), JoinFtpPath(home, "SDC_DISK/CHANNEL02"));
        InetError e;
        auto f = c->OpenFile("rec.wav", false, &e);
        ASSERT_TRUE(f) << e.message;
        std::string got;
        uint8_t block[4096];
        std::vector<int64_t> sizes;
        for (int64_t n = 4096; n == 4096;) {
            n = f->Read(block, 4096, &e);
            ASSERT_GE(n, 0) << e.message;
            sizes.push_back(n);
            got.append(reinterpret_cast<char*>(block), size_t(n));
        }
        EXPECT_EQ(sizes, (std::vector<int64_t>{4096, 4096, 1808})) << passive;
        EXPECT_EQ(f->Read(block, 4096, &e), 0);
        EXPECT_TRUE(got == data);
        EXPECT_TRUE(f->Close());
        // The connection stays usable after a file.
        std::vector<FtpFindData> list;
        ASSERT_TRUE(c->List("", &list, &e)) << e.message;
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].name, "rec.wav");
        EXPECT_EQ(list[0].size, 10000);
    }
}

TEST_P(InetOnServer, RefusalsCarryTheServersWords) {
    auto c = Connect();
    ASSERT_TRUE(c);
    const std::string home = c->GetCurrentDirectory();
    InetError e;
    EXPECT_FALSE(c->SetCurrentDirectory("NO_SUCH_DIR", &e));
    EXPECT_EQ(e.code, kInetExtendedError);
    EXPECT_EQ(c->LastResponse().substr(0, 3), "550");
    EXPECT_EQ(c->GetCurrentDirectory(), home);
    EXPECT_FALSE(c->OpenFile("missing.wav", false, &e));
    EXPECT_EQ(e.code, kInetExtendedError);
    EXPECT_EQ(c->LastResponse().substr(0, 3), "550");
    // A path that climbs is refused before anything is sent.
    EXPECT_FALSE(c->OpenFile("../outside.wav", false, &e));
}

TEST_P(InetOnServer, WritesCreatesAndAppends) {
    auto c = Connect();
    ASSERT_TRUE(c);
    const std::string home = Home(*c);
    InetError e;
    ASSERT_TRUE(c->CreateDirectory("NEW", &e)) << e.message;
    EXPECT_TRUE(fs::is_directory(root / "NEW"));
    ASSERT_TRUE(c->SetCurrentDirectory("NEW"));
    const std::string first = Pattern(9000, 3), more = Pattern(100, 4);
    for (const auto& [data, append] : {std::pair{first, false}, std::pair{more, true}}) {
        auto f = c->OpenFile("up.bin", true, &e, append);
        ASSERT_TRUE(f) << e.message;
        size_t at = 0;
        const InetFile::Source source = [&](uint8_t* buffer, int64_t room) -> int64_t {
            const size_t n = std::min({size_t(4096), size_t(room), data.size() - at});
            std::memcpy(buffer, data.data() + at, n);
            at += n;
            return int64_t(n);
        };
        ASSERT_TRUE(f->WriteFrom(source, &e)) << e.message;
        ASSERT_TRUE(f->Close(&e)) << e.message;
    }
    EXPECT_TRUE(ReadFile(root / "NEW" / "up.bin") == first + more);
    EXPECT_FALSE(c->CreateDirectory(JoinFtpPath(home, "NEW"), &e));
    EXPECT_EQ(c->LastResponse().substr(0, 3), "550");
}

// The upload worker's way: the bytes are put straight into the send buffer by a source, in
// pieces of any size up to the room it is given. A source that stops ends the transfer as
// cancelled, and the file never closes as complete.
TEST_P(InetOnServer, WritesFromASourceUntilItEndsOrStops) {
    auto c = Connect();
    ASSERT_TRUE(c);
    InetError e;
    ASSERT_TRUE(c->CreateDirectory("SRC", &e)) << e.message;
    ASSERT_TRUE(c->SetCurrentDirectory("SRC"));
    struct Case {
        const char* name;
        size_t size;
        int64_t piece;   // the most the source puts per call (it never puts more than room)
        size_t stopAt;   // the source stops (-1) once this much is put; 0: never
    } cases[] = {
        {"whole.bin", 1000000, INT64_MAX, 0},
        {"odd.bin", 300001, 4093, 0},
        {"empty.bin", 0, INT64_MAX, 0},
        {"stopped.bin", 2000000, 65536, 600000},
    };
    for (const Case& k : cases) {
        const std::string data = Pattern(k.size, 11);
        auto f = c->OpenFile(k.name, true, &e);
        ASSERT_TRUE(f) << k.name << e.message;
        size_t at = 0;
        int64_t largestRoom = 0;
        const InetFile::Source source = [&](uint8_t* buffer, int64_t room) -> int64_t {
            largestRoom = std::max(largestRoom, room);
            if (k.stopAt != 0 && at >= k.stopAt) return -1;
            const size_t n = std::min({size_t(room), size_t(k.piece), data.size() - at});
            std::memcpy(buffer, data.data() + at, n);
            at += n;
            return int64_t(n);
        };
        const bool wrote = f->WriteFrom(source, &e);
        if (k.stopAt != 0) {
            EXPECT_FALSE(wrote) << k.name;
            EXPECT_EQ(e.code, kInetOperationCancelled) << k.name;
            EXPECT_FALSE(f->Close(&e)) << k.name;
            std::error_code ec;
            EXPECT_LT(fs::file_size(root / "SRC" / k.name, ec), data.size()) << k.name;
            // The connection serves the next operation.
            EXPECT_TRUE(c->RemoveFile(k.name, &e)) << e.message;
            continue;
        }
        ASSERT_TRUE(wrote) << k.name << e.message;
        EXPECT_TRUE(f->Close(&e)) << k.name << e.message;
        EXPECT_EQ(f->BytesTransferred(), int64_t(data.size())) << k.name;
        EXPECT_TRUE(ReadFile(root / "SRC" / k.name) == data) << k.name;
        // Whole blocks of the worker per call: the source is not asked a few bytes at a time.
        if (k.size > 0) EXPECT_GE(largestRoom, 64 * 1024) << k.name;
    }
}

// Names on the unit that would not make safe local names never reach the caller as such.
TEST_P(InetOnServer, ListingsOfOddNamesStayPlain) {
    const std::string longName(200, 'L');
    fs::create_directories(root / "ODD");
    for (const std::string& name :
         std::vector<std::string>{"a b.wav", "line\nbreak.wav", "-rw-r--r-- 1 0 0 9 x", longName})
        WriteFile(root / "ODD" / name, "x");
    fs::create_directories(root / "ODD" / "sub dir");
    auto c = Connect();
    ASSERT_TRUE(c);
    std::vector<FtpFindData> list;
    InetError e;
    ASSERT_TRUE(c->List("ODD", &list, &e)) << e.message;
    std::vector<std::string> names;
    for (const auto& d : list) {
        names.push_back(d.name);
        EXPECT_EQ(d.name.find_first_of("/\\\r\n"), std::string::npos) << d.name;
        EXPECT_NE(d.name, "..");
    }
    for (const std::string& want :
         std::vector<std::string>{"a b.wav", "-rw-r--r-- 1 0 0 9 x", longName, "sub dir"})
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
}

// The browser's remote operations: rename, remove a folder, and a listing handed over as it
// arrives, which the receiver can stop.
TEST_P(InetOnServer, RenamesRemovesFoldersAndListsPieceByPiece) {
    fs::create_directories(root / "BIG" / "EMPTY");
    for (int i = 0; i < 3000; ++i) WriteFile(root / "BIG" / ("f" + std::to_string(i) + ".wav"), "");
    auto c = Connect();
    ASSERT_TRUE(c);
    InetError e;
    ASSERT_TRUE(c->SetCurrentDirectory("BIG", &e)) << e.message;
    ASSERT_TRUE(c->Rename("f1.wav", "renamed.wav", &e)) << e.message;
    EXPECT_TRUE(fs::exists(root / "BIG" / "renamed.wav"));
    EXPECT_FALSE(fs::exists(root / "BIG" / "f1.wav"));
    EXPECT_FALSE(c->Rename("missing.wav", "x.wav", &e));
    EXPECT_FALSE(c->Rename("renamed.wav", "../out.wav", &e));
    ASSERT_TRUE(c->RemoveDirectory("EMPTY", &e)) << e.message;
    EXPECT_FALSE(fs::exists(root / "BIG" / "EMPTY"));
    size_t total = 0, batches = 0;
    int64_t skipped = -1;
    ASSERT_TRUE(c->ListEach(
        "",
        [&](std::vector<FtpFindData>& entries) {
            total += entries.size();
            ++batches;
            return true;
        },
        &skipped, &e))
        << e.message;
    EXPECT_EQ(total, 3000u);
    EXPECT_GT(batches, 1u);
    EXPECT_EQ(skipped, 0);
    // Stopped after the first piece: the listing ends as cancelled, the connection goes on.
    EXPECT_FALSE(c->ListEach("", [](std::vector<FtpFindData>&) { return false; }, nullptr, &e));
    EXPECT_EQ(e.code, kInetOperationCancelled);
    std::vector<FtpFindData> list;
    ASSERT_TRUE(c->List("", &list, &e)) << e.message;
    EXPECT_EQ(list.size(), 3000u);
}

// Changing into the folder the connection is already in still asks the server: after a pause
// longer than the reply time-out (what a Refresh of the shown folder does) it neither fails at
// once as timed out nor reports the reply of the listing before it, and a folder removed on the
// server meanwhile is refused with the server's words.
TEST_P(InetOnServer, ChangingIntoTheSameFolderAsksTheServer) {
    fs::create_directories(root / "SUB");
    WriteFile(root / "SUB" / "a.wav", "a");
    session.SetOption(kOptReceiveTimeout, 2000);
    auto c = Connect();
    ASSERT_TRUE(c);
    InetError e;
    ASSERT_TRUE(c->SetCurrentDirectory("SUB", &e)) << e.message;
    std::vector<FtpFindData> list;
    ASSERT_TRUE(c->List("", &list, &e)) << e.message;
    ASSERT_EQ(c->LastResponse().substr(0, 3), "226");
    // The pause itself is the condition: the reply time-out counted from the listing's last
    // command has run out when the next operation starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    EXPECT_TRUE(c->SetCurrentDirectory(c->GetCurrentDirectory(), &e)) << e.message;
    EXPECT_EQ(c->LastResponse().substr(0, 3), "250") << c->LastResponse();
    ASSERT_TRUE(c->List("", &list, &e)) << e.message;
    EXPECT_EQ(list.size(), 1u);

    fs::remove_all(root / "SUB");
    EXPECT_FALSE(c->SetCurrentDirectory(c->GetCurrentDirectory(), &e));
    EXPECT_EQ(e.code, kInetExtendedError);
    EXPECT_EQ(c->LastResponse().substr(0, 3), "550") << c->LastResponse();
}

INSTANTIATE_TEST_SUITE_P(Inet, InetOnServer, ::testing::Values(Kind::Py, Kind::Vsftpd),
                         [](const auto& info) {
                             return std::string(info.param == Kind::Py ? "pyftpdlib" : "vsftpd");
                         });

// ---------------------------------------------------------------------------------------------

TEST(Inet, LogonAndAddressFailuresMapToTheirNumbers) {
    TempDir root;
    PyFtpServer server(root.path());
    ASSERT_TRUE(server.running());
    InetSession session;
    session.SetOption(kOptConnectTimeout, 2000);
    session.SetOption(kOptReceiveTimeout, 2000);
    const struct {
        std::string host;
        int port;
        const char* password;
        int code;
    } cases[] = {
        {"127.0.0.1", server.port(), "wrong", kInetIncorrectPassword},
        {"127.0.0.1", FreePort(), "secret", kInetCannotConnect},
        {"127.0.0.1/x@evil", server.port(), "secret", kInetNameNotResolved},
        {"127.0.0.1", 0, "secret", kInetNameNotResolved},
    };
    for (const auto& c : cases) {
        InetError e;
        EXPECT_FALSE(session.OpenFtp(c.host, c.port, "unit", c.password, true, &e)) << c.host;
        EXPECT_EQ(e.code, c.code) << c.host << ":" << c.port;
        EXPECT_EQ(e.message, InetErrorText(c.code));
    }
}

// A PASV reply naming another address: the data connection still goes to the control peer.
TEST(Inet, DataConnectionGoesOnlyToTheControlPeer) {
    TempDir root;
    PyOptions o;
    o.masquerade = "192.0.2.7";
    PyFtpServer server(root.path(), o);
    ASSERT_TRUE(server.running());
    const std::string data = Pattern(5000, 9);
    WriteFile(root / "r.wav", data);
    InetSession session;
    session.SetOption(kOptConnectTimeout, 2000);
    session.SetOption(kOptDataReceiveTimeout, 2000);
    InetError e;
    auto c = session.OpenFtp("127.0.0.1", server.port(), "unit", "secret", true, &e);
    ASSERT_TRUE(c) << e.message;
    auto f = c->OpenFile("r.wav", false, &e);
    ASSERT_TRUE(f) << e.message;
    std::string got(data.size() + 10, '\0');
    EXPECT_EQ(f->Read(reinterpret_cast<uint8_t*>(got.data()), int64_t(got.size()), &e),
              int64_t(data.size()));
    got.resize(data.size());
    EXPECT_TRUE(got == data);
}

// A server that stops sending: the read ends by the data time-out, or at once by the cancel event.
TEST(Inet, StalledReadEndsByTimeOutOrCancel) {
    TempDir root;
    WriteFile(root / "r.wav", Pattern(20000));
    PyOptions o;
    o.fault = "stall-data";
    PyFtpServer server(root.path(), o);
    ASSERT_TRUE(server.running());
    for (bool cancel : {false, true}) {
        talvo::Event kill(true, false);
        InetSession session;
        session.SetOption(kOptConnectTimeout, 2000);
        session.SetOption(kOptReceiveTimeout, 2000);
        // With cancel, the time-out is long enough that only the cancel can end the wait.
        session.SetOption(kOptDataReceiveTimeout, cancel ? 600000 : 1000);
        session.SetCancelObject(&kill);
        InetError e;
        auto c = session.OpenFtp("127.0.0.1", server.port(), "unit", "secret", true, &e);
        ASSERT_TRUE(c) << e.message;
        auto f = c->OpenFile("r.wav", false, &e);
        ASSERT_TRUE(f) << e.message;
        std::vector<uint8_t> buf(20000);
        std::atomic<int64_t> got{-2};
        InetError readError;
        std::thread reader([&] { got = f->Read(buf.data(), int64_t(buf.size()), &readError); });
        // Whenever the cancel comes, the read ends (its time-out alone would take minutes).
        if (cancel) kill.set();
        reader.join();
        // Half the file came before the stall: a read cut short is a failure, not an end.
        EXPECT_EQ(got.load(), -1) << cancel;
        EXPECT_EQ(readError.code, cancel ? kInetOperationCancelled : kInetTimeout);
        EXPECT_EQ(f->Read(buf.data(), 100, &e), -1) << cancel;
        EXPECT_EQ(e.code, cancel ? kInetOperationCancelled : kInetTimeout);
    }
}

}  // namespace

/*
 * Runs CFtpPlayThread against loopback FTP servers and checks what the requesting side sees: the
 * bytes, the status lines, the error boxes and the retry prompts. The fixture writes a recording,
 * fills in a reader's settings, starts it and asks for the open. The test then waits with
 * WaitOpened and pulls data through ReadBlock. Status lines come as messages to the Owner, while
 * error texts come through a callback that stores them under a lock. RequestClose ends a reader in
 * order, and Abort breaks off a pending wait.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <mutex>
#include <thread>

#include "ftp/ftp_play_thread.h"
#include "ftp/test_servers.h"
#include "ftp/transfer_thread.h"

using namespace ftptest;
namespace fs = std::filesystem;

namespace {

// The main window's side: the reader's status lines and its boxes.
struct Owner {
    talvo::MessageReceiver rx;
    // Has no lock of its own, unlike boxes: the message handler fills it, and the tests read it
    // after WaitLine.
    std::vector<std::string> lines;
    std::mutex boxLock;
    std::vector<std::string> boxes;
    Owner() {
        rx.map().on(UM_TRANSFER_STATUS, [this](talvo::Message& m) {
            if (auto* t = m.payload.get<QString>()) lines.push_back(t->toStdString());
        });
    }
    // qWaitFor keeps the event loop running between checks, so queued messages can still be
    // handled. Returns false if the line has not come within 10 seconds.
    bool WaitLine(const std::string& s) {
        return QTest::qWaitFor(
            [&] { return std::find(lines.begin(), lines.end(), s) != lines.end(); }, 10000);
    }
    // Returns a copy, so the caller can examine it without holding the lock. Must not be called
    // with boxLock held, since std::mutex is not recursive.
    std::vector<std::string> Boxes() {
        std::lock_guard lock(boxLock);
        return boxes;
    }
};

class PlayReader : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "SDC_DISK" / "CHANNEL02");
        data = Pattern(10000, 8);
        WriteFile(root / "SDC_DISK" / "CHANNEL02" / "rec.wav", data);
    }
    // Returns with the open only requested; the caller learns the outcome from WaitOpened. The
    // checks inside are EXPECT because ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<CFtpPlayThread> Reader(int port, const QString& remote,
                                           std::function<void(CFtpPlayThread&)> tweak = {}) {
        auto r = std::make_unique<CFtpPlayThread>();
        r->m_strHost = "127.0.0.1";
        r->m_nPort = port;
        r->m_strUser = "unit";
        r->m_strPassword = "secret";
        r->m_strRemote = remote;
        r->m_bPassive = true;
        r->m_nTimeout = 3000;
        r->m_pOwner = owner.rx.target();
        r->m_errorBox = [this](const QString& text) {
            std::lock_guard lock(owner.boxLock);
            owner.boxes.push_back(text.toStdString());
        };
        // Comes after the defaults so that it can override them, and before Start so that the
        // thread begins with the final settings.
        if (tweak) tweak(*r);
        EXPECT_TRUE(r->Start());
        EXPECT_TRUE(r->RequestOpen());
        return r;
    }

    TempDir root;
    std::string data;
    // Must outlive the readers, whose error callback writes into it; they are locals of the test
    // bodies and so are destroyed first.
    Owner owner;
};

TEST_F(PlayReader, DeliversTheRecordingBlockByBlockThenCloses) {
    PyFtpServer server(root.path());
    ASSERT_TRUE(server.running());
    auto r = Reader(server.port(), "/SDC_DISK/CHANNEL02/rec.wav");
    ASSERT_TRUE(r->WaitOpened(10000));
    std::string got;
    std::vector<int64_t> sizes;
    uint8_t block[4096];
    // The starting 4096 only lets the loop begin. Of 10000 bytes, two full blocks take 8192, the
    // third read gets the remaining 1808, and the 0 at the end of the file stops the loop. A -1
    // would stop it too and show up in sizes.
    for (int64_t n = 4096; n > 0;) {
        n = r->ReadBlock(block, 4096, 10000);
        sizes.push_back(n);
        if (n > 0) got.append(reinterpret_cast<char*>(block), size_t(n));
    }
    EXPECT_EQ(sizes, (std::vector<int64_t>{4096, 4096, 1808, 0}));
    EXPECT_TRUE(got == data);
    EXPECT_FALSE(r->HasError());

    r->RequestClose();
    ASSERT_TRUE(r->Join(10000));
    // A read after the close is refused: the stop event is set.
    EXPECT_EQ(r->ReadBlock(block, 4096, 1000), -1);
    const std::string p = "ftpPlay /SDC_DISK/CHANNEL02/rec.wav ";
    // Finished is the last line expected, so once it is here the whole list can be compared in
    // order.
    ASSERT_TRUE(owner.WaitLine(p + "Finished"));
    EXPECT_EQ(owner.lines,
              (std::vector<std::string>{p + "Initializing", p + "Connecting", p + "Opening",
                                        p + "Close", p + "Cancelled", p + "Finished"}));
    EXPECT_TRUE(owner.Boxes().empty());
}

TEST_F(PlayReader, FailuresAreSaidOnceAndEndTheWait) {
    PyFtpServer server(root.path());
    ASSERT_TRUE(server.running());
    const struct {
        const char* remote;
        const char* text;  // the start of the text shown
    } cases[] = {
        {"/SDC_DISK/CHANNEL02/missing.wav", "Unable to open remote file missing.wav"},
        {"/NO_DIR/rec.wav", "550"},
    };
    for (const auto& c : cases) {
        // Both cases share one Owner, so what the previous reader left must go before boxes are
        // counted again.
        owner.lines.clear();
        {
            std::lock_guard lock(owner.boxLock);
            owner.boxes.clear();
        }
        auto r = Reader(server.port(), c.remote);
        EXPECT_FALSE(r->WaitOpened(10000)) << c.remote;
        EXPECT_TRUE(r->HasError());
        ASSERT_EQ(owner.Boxes().size(), 1u) << c.remote;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(owner.Boxes()[0].rfind(c.text, 0), 0u) << owner.Boxes()[0];
        // Further reads fail at once.
        uint8_t b[16];
        EXPECT_EQ(r->ReadBlock(b, 16, 10000), -1);
    }
}

TEST_F(PlayReader, AReadOfNothingIsABadParameter) {
    PyFtpServer server(root.path());
    ASSERT_TRUE(server.running());
    auto r = Reader(server.port(), "/SDC_DISK/CHANNEL02/rec.wav");
    ASSERT_TRUE(r->WaitOpened(10000));
    uint8_t b[1];
    // An empty request gives -1 and not 0, which would look like the end of the recording.
    EXPECT_EQ(r->ReadBlock(b, 0, 10000), -1);
    EXPECT_TRUE(r->HasError());
    EXPECT_EQ(owner.Boxes(), std::vector<std::string>{"Bad Param Calling"});
}

// A server that stops sending mid-file, and one that is not there at all (retries with a long
// delay): Abort ends the requester's wait and the reader at once.
TEST_F(PlayReader, AbortEndsEveryWait) {
    WriteFile(root / "SDC_DISK" / "CHANNEL02" / "big.wav", Pattern(1 << 20));
    PyOptions o;
    o.fault = "stall-data";
    PyFtpServer stalled(root.path(), o);
    ASSERT_TRUE(stalled.running());

    // Ten minutes, as for the read below, so a timeout cannot be what ends the wait; only Abort
    // can do so in reasonable time.
    auto r = Reader(stalled.port(), "/SDC_DISK/CHANNEL02/big.wav",
                    [](CFtpPlayThread& t) { t.m_nTimeout = 600000; });
    ASSERT_TRUE(r->WaitOpened(10000));
    std::vector<uint8_t> buf(1 << 20);
    // Starts at -2, so a result that was never stored cannot pass for the expected -1.
    std::atomic<int64_t> got{-2};
    std::thread reader([&] { got = r->ReadBlock(buf.data(), int64_t(buf.size()), 600000); });
    r->Abort();
    reader.join();
    EXPECT_EQ(got.load(), -1);
    r.reset();  // joins the reader's thread

    auto gone = Reader(FreePort(), "/SDC_DISK/CHANNEL02/rec.wav", [](CFtpPlayThread& t) {
        t.m_nRetries = 3;
        t.m_nRetryDelay = 600;
    });
    std::atomic<int> opened{-1};
    std::thread opener([&] { opened = gone->WaitOpened(600000) ? 1 : 0; });
    gone->Abort();
    opener.join();
    EXPECT_EQ(opened.load(), 0);
}

// Between connection attempts the user sees the countdown with the attempt and the failure; the
// countdown running out tries again, Cancel ends the open with the last failure.
TEST_F(PlayReader, RetryCountdownShowsTheAttemptAndCancelEndsTheOpen) {
    PyFtpServer server(root.path());
    ASSERT_TRUE(server.running());
    const struct {
        int port;
        const char* password;
        const char* text;  // the start of the countdown's failure text
    } cases[] = {
        {server.port(), "wrong", "ERROR: Incorrect Login Name"},
        {FreePort(), "secret", "ERROR: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        struct Prompt {
            QString title, text;
            int seconds;
        };
        // Declared before the reader, as is prompts, because its prompt callback uses both by
        // reference until the reader is destroyed.
        std::mutex lock;
        std::vector<Prompt> prompts;
        auto r = Reader(c.port, "/SDC_DISK/CHANNEL02/rec.wav", [&](CFtpPlayThread& t) {
            t.m_strPassword = c.password;
            t.m_nRetries = 3;
            t.m_nRetryDelay = 600;  // the answers below end every countdown at once
            t.m_retryPrompt = [&](const QString& title, const QString& text, int seconds,
                                  std::function<void(bool)> answer) {
                std::lock_guard g(lock);
                prompts.push_back({title, text, seconds});
                // The size is 1 after the first prompt, so the answer is true and a second attempt
                // follows. At the second prompt it is 2, so the answer is false and the open ends
                // with the third attempt unused.
                answer(prompts.size() == 1);  // the first runs out, the second is cancelled
            };
        });
        EXPECT_FALSE(r->WaitOpened(60000));
        std::lock_guard g(lock);
        ASSERT_EQ(prompts.size(), 2u);
        EXPECT_EQ(prompts[0].title, "Failed to connect to 127.0.0.1 (Attempt 1 of 3)");
        EXPECT_EQ(prompts[1].title, "Failed to connect to 127.0.0.1 (Attempt 2 of 3)");
        EXPECT_TRUE(prompts[1].text.startsWith(c.text)) << prompts[1].text.toStdString();
        EXPECT_FALSE(prompts[1].text.endsWith('\n'));
        EXPECT_EQ(prompts[0].seconds, 600);
        EXPECT_EQ(owner.Boxes().size(), 1u);
        // Taken only after Boxes() has returned, since that call locks the same mutex and would
        // deadlock here.
        std::lock_guard b(owner.boxLock);
        owner.boxes.clear();
    }
}

}  // namespace

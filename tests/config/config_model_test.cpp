// The model against the simulated unit: the description over HTTP, fields read and written with
// the CRC update and the reboot rule, a failing page, and *.tvf save and load.
#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/config_app.h"
#include "link_test_support.h"
#include "platform/registry.h"
#include "setup_test_support.h"
#include "support/child_process.h"
#include "temp_env.h"

namespace fs = std::filesystem;
using namespace talvo::config;
using talvo::config::test::FakeClock;
using talvo::config::test::TakeClock;
using talvo::config::test::RecordingBuilder;
using talvo::config::test::TempEnv;

namespace {

// Answers every question with IDYES at once, so no test can block on a dialog. Messages and error
// dialogs go into one list in the order they appear, so a check on boxes.size() counts both kinds.
struct Ui : IConfigUi {
    std::vector<QString> boxes;
    int MessageBox(Box, const QString& text) override {
        boxes.push_back(text);
        return IDYES;
    }
    void ErrorDialog(const QString& text) override { boxes.push_back(text); }
    void Beep() override {}
};

struct Status : IStatusWindow {
    std::vector<QString> texts;
    void SetStatusText(const QString& t) override { texts.push_back(t); }
};

// A page of byte fields, read and written through the application.
struct FieldPage : IConfigPage {
    CTalvoConfigApp* app;
    std::string name;
    // The address also fixes the page's size: value gets one zero byte for each byte of length, so
    // {300, 4, 2} starts as four zeros. A test that replaces value must keep that length, because
    // StoreFields sends value.size() bytes.
    FieldAddress field;
    std::vector<uint8_t> value;
    bool modified = false, reboot = false;
    FieldPage(CTalvoConfigApp* a, std::string n, FieldAddress f, bool r = false)
        : app(a), name(std::move(n)), field(f), value(f.length), reboot(r) {}
    Kind PageKind() const override { return Kind::Dynamic; }
    std::string PageName() const override { return name; }
    // size goes in as the length of the buffer, and the same pointer is open to ReadField for its
    // own result, which is not looked at here. fromImage is passed straight on and picks the
    // configuration image instead of the unit.
    bool LoadFields(bool fromImage) override {
        int size = static_cast<int>(value.size());
        return app->ReadField(field, value.data(), &size, fromImage);
    }
    bool IsModified() const override { return modified; }
    bool StoreFields(bool, bool toImage, bool* rebootNeeded) override {
        if (!app->WriteField(field, value.data(), static_cast<int>(value.size()), toImage))
            return false;
        // The flag is only ever raised, never cleared, so a page that needs no reboot cannot
        // cancel the need of a page stored before it. A failed write returns earlier and leaves
        // the flag as it was.
        if (reboot) *rebootNeeded = true;
        return true;
    }
};

// Holds borrowed page pointers: the pages are locals of each test and must outlive the calls that
// walk the list. Selections and warnings are recorded for the tests to check.
struct Sheet : IConfigSheet {
    std::vector<IConfigPage*> pages;
    IConfigPage* selected = nullptr;
    int warnings = 0, begins = 0, ends = 0;
    std::vector<IConfigPage*> PageList() override { return pages; }
    void WriteBegins() override { ++begins; }
    void WriteEnds() override { ++ends; }
    void SelectPage(IConfigPage* p) override { selected = p; }
    bool RebootWarning(bool) override {
        ++warnings;
        return true;  // "don't show again" ticked
    }
};

// Runs the application against a simulator process of its own for each test. SetUp starts the
// simulator, learns its ports, stores the command port in the profile and only then initialises
// the application; the tests decide themselves whether to connect.
class ConfigModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        talvo::SetRegistryKey("Omrax\\Talvolog");
        talvo::SetProfileName("talvoConfig");
        fs::create_directories(env_.dir() + "/web");
        fs::copy_file(TALVO_SOURCE_DIR "/resources/setup.dat", env_.dir() + "/web/setup.dat");
        // Port 0 lets the system pick free ports, so parallel runs do not collide. The setup
        // folder is a private copy, which lets a test add broken descriptions without touching the
        // resources.
        ASSERT_TRUE(sim_.Start({"/usr/bin/python3", TALVO_SOURCE_DIR "/tools/unitsim/configsim.py",
                                "--port", "0", "--http-port", "0", "--setup-dir",
                                env_.dir() + "/web", "--unit-flags", "0x4001", "--report"}));
        // The simulator prints the HTTP line first and the command port second, and the two reads
        // depend on that order. Both prefixes are 15 characters long, hence substr(15) below; the
        // asserts stop the test before std::stoi could throw on other text.
        const std::string web = sim_.ReadLine(), cmd = sim_.ReadLine();
        ASSERT_EQ(web.rfind("configsim http ", 0), 0u) << web;
        ASSERT_EQ(cmd.rfind("configsim port ", 0), 0u) << cmd;
        httpPort_ = std::stoi(web.substr(15));
        talvo::WriteProfileInt("talvoConfig", "UnitPort", std::stoi(cmd.substr(15)));
        talvo::WriteProfileInt("talvoConfig", "LocalPort", 0);
        // The lambda looks the socket up when it is called, so the clock follows the link's
        // current socket rather than one taken here, before InitInstance has run.
        clock_->Attach(&sim_, [this] { return &app_.Link().Socket(); });
        std::istringstream in;
        ASSERT_TRUE(app_.InitInstance({"/a", "127.0.0.1"}, in));
        app_.m_strHost = "127.0.0.1";
        app_.SetStatusWindow(&status_);
        app_.SetSheet(&sheet_);
        app_.SetupParser().SetBuilder(&builder_);
        app_.SetSetupPause([] {});
    }
    void TearDown() override {
        // The application leaves while the simulator is still running, so anything it does with
        // the link on exit still has a peer.
        app_.ExitInstance();
        sim_.Stop();
    }
    // Compares whole texts, line breaks included, and searches everything shown since boxes was
    // last cleared.
    bool Saw(const std::string& text) const {
        for (const QString& b : ui_.boxes)
            if (b.toStdString() == text) return true;
        return false;
    }

    TempEnv env_;
    talvo::test::ChildProcess sim_;
    int httpPort_ = 0;
    Ui ui_;
    Status status_;
    Sheet sheet_;
    RecordingBuilder builder_;
    // Must stay declared before app_: the initialiser of app_ fills this pointer through
    // TakeClock, and a later declaration would reset it to null. With app_ last, it is also
    // destroyed first, while the window, sheet and builder it was given still exist.
    FakeClock* clock_ = nullptr;
    CTalvoConfigApp app_{&ui_, TakeClock(&clock_)};
};

TEST_F(ConfigModelTest, DescriptionComesFromTheUnitsWebServer) {
    app_.SetSetupFile("setup.dat");
    ASSERT_TRUE(app_.ConnectUnit());
    EXPECT_TRUE(app_.m_bDiskUtilityPermitted);
    // Nothing in the fixture tells the application the HTTP port, so finding it in the address
    // shows that connecting obtained it.
    EXPECT_EQ(app_.SetupLoader().Address(),
              "http://127.0.0.1:" + std::to_string(httpPort_) + "/setup.dat");
    EXPECT_EQ(app_.SetupLoader().DisplayName(), "http://../setup.dat");
    ASSERT_TRUE(app_.LoadSetupFile()) << (ui_.boxes.empty() ? "" : ui_.boxes.back().toStdString());
    // Six is the page count of resources/setup.dat, so a page added there changes this number and
    // the one in the next test.
    EXPECT_EQ(app_.SetupParser().Pages().size(), 6u);
    bool sawRequest = false;
    for (const QString& t : status_.texts) sawRequest |= t == "Request sent";
    EXPECT_TRUE(sawRequest);

}

// A request the web server refuses is an error naming the file and the answer; its body (here
// a description that would parse) is never read as one. A unit without the Russian
// description, by its status or by its own not-found text, gives the English one with a
// one-line notice and no error.
TEST_F(ConfigModelTest, RefusedRequestsAreNamedAndNeverParsed) {
    // 500 for every file, with a whole description as the body; setupr.dat answered 200 with
    // the unit's own not-found text.
    talvo::test::ChildProcess web;
    // The script prints its port with flush=True because Python buffers output to a pipe, and
    // ReadLine would otherwise wait while the server runs on. Its lines start at the left margin
    // because Python would reject an indented top level.
    ASSERT_TRUE(web.Start({"/usr/bin/python3", "-c", R"(
import http.server
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path.endswith("setupr.dat"):
            code, body = 200, b"Can't find setupr.dat\r\n"
        else:
            code, body = 500, b"$CHANELS:4:0:0:0\n$GROUP:1:FLAG:0:NAME:Oops\n$END\n"
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
s = http.server.HTTPServer(("127.0.0.1", 0), H)
print("web %d" % s.server_address[1], flush=True)
s.serve_forever()
)"}));
    const std::string line = web.ReadLine();
    ASSERT_EQ(line.rfind("web ", 0), 0u) << line;
    const auto failing = static_cast<uint16_t>(std::stoi(line.substr(4)));
    ASSERT_TRUE(app_.ConnectUnit());
    struct Case {
        const char* file;
        uint16_t port;
        const char* box;
    };
    const Case cases[] = {
        {"missing.dat", static_cast<uint16_t>(httpPort_),
         "File could not be opened\nERROR: The unit refused http://../missing.dat: HTTP 404 "
         "Not Found"},
        {"setup.dat", failing,
         "File could not be opened\nERROR: The unit refused http://../setup.dat: HTTP 500 "
         "Internal Server Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ui_.boxes.clear();
        app_.SetupLoader().SetFile(c.file, false, "", "127.0.0.1", c.port);
        EXPECT_FALSE(app_.LoadSetupFile());
        ASSERT_EQ(ui_.boxes.size(), 1u);
        EXPECT_EQ(ui_.boxes[0].toStdString(), c.box);
        // The 500 answer carries a group named Oops, which would have shown up here as a page had
        // the body been parsed.
        EXPECT_TRUE(builder_.pages.empty());
        EXPECT_FALSE(app_.RetryDefaultSetup());  // English is asked for: nothing to fall back to
    }

    // Russian: missing by status (the simulator's 404) or by the unit's text (200).
    app_.m_nLanguage = 1;
    // The first port gives a 404 and the second a 200 with the not-found text; both must fail
    // silently in LoadSetupFile and leave the notice to RetryDefaultSetup.
    for (const uint16_t port : {static_cast<uint16_t>(httpPort_), failing}) {
        SCOPED_TRACE(port);
        ui_.boxes.clear();
        app_.SetupLoader().SetFile("setupr.dat", false, "", "127.0.0.1", port);
        EXPECT_FALSE(app_.LoadSetupFile());
        // front() is evaluated only when the expectation fails, which means a box exists; on
        // success the streamed part is skipped.
        EXPECT_TRUE(ui_.boxes.empty()) << ui_.boxes.front().toStdString();
        ASSERT_TRUE(app_.RetryDefaultSetup());
        ASSERT_EQ(ui_.boxes.size(), 1u);
        EXPECT_EQ(ui_.boxes[0].toStdString(),
                  "The unit has no Russian description (setupr.dat): its English pages are "
                  "shown.");
        // The retry switches the loader to the English file. On the failing port, loading that
        // file would report HTTP 500, so the single box above also shows that no such load was
        // reported.
        EXPECT_EQ(app_.SetupLoader().FileName(), "setup.dat");
    }
    // The fallback's own file comes from the unit as usual.
    app_.SetupLoader().SetFile("setup.dat", false, "", "127.0.0.1", static_cast<uint16_t>(httpPort_));
    EXPECT_TRUE(app_.LoadSetupFile());
    EXPECT_EQ(app_.SetupParser().Pages().size(), 6u);
}

TEST_F(ConfigModelTest, LoaderFailuresAreReported) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the web server reads it. It lacks $END; the expected count of 03 is one more than its
    // two lines.
    std::ofstream(env_.dir() + "/web/cut.dat") << "$CHANELS:4:0:0:0\n$GROUP:1:FLAG:0:NAME:A\n";
    ASSERT_TRUE(app_.ConnectUnit());
    app_.SetupLoader().SetFile("cut.dat", false, "", "127.0.0.1", static_cast<uint16_t>(httpPort_));
    EXPECT_FALSE(app_.LoadSetupFile());
    EXPECT_TRUE(Saw("ERROR : Unexpected End Setup File\nhttp://../cut.dat\nProcessed Lines: 03"));
    // Nothing listens on the port: the client's text and "File could not be opened".
    app_.SetupLoader().SetFile("setup.dat", false, "", "127.0.0.1", 1);
    EXPECT_FALSE(app_.LoadSetupFile());
    ASSERT_FALSE(ui_.boxes.empty());
    // The fixed part is 32 characters: 24 for the sentence, one line break and 7 for "ERROR: ".
    // What follows is the client's own wording and is not compared.
    EXPECT_EQ(ui_.boxes.back().left(32), "File could not be opened\nERROR: ");
    // From the program folder.
    env_.Write("setup.dat", "$CHANELS:1:0:0:0\n$END\n");
    app_.SetupLoader().SetFile("setup.dat", true, env_.dir(), "ignored", 8080);
    EXPECT_EQ(app_.SetupLoader().DisplayName(), "file://../setup.dat");
    EXPECT_TRUE(app_.LoadSetupFile());
    app_.SetupLoader().SetFile("setup.dat", false, "", "unit", 8080);
    EXPECT_EQ(app_.SetupLoader().Address(), "http://unit:8080/setup.dat");
    // Port 0 leaves the port out of the address, while 8080 above is written into it.
    app_.SetupLoader().SetFile("setup.dat", false, "", "unit", 0);
    EXPECT_EQ(app_.SetupLoader().Address(), "http://unit/setup.dat");
}

TEST_F(ConfigModelTest, WriteUpdatesCrcAndWarnsOnce) {
    ASSERT_TRUE(app_.ConnectUnit());
    FieldPage first(&app_, "General", {300, 4, 2}, true);
    FieldPage wide(&app_, "Wide", {400, 120, 1});
    // The null entry makes loading and writing prove that they skip empty places in the list.
    sheet_.pages = {&first, nullptr, &wide};
    ASSERT_TRUE(app_.LoadAllPages(false, false));
    first.value = {1, 2, 3, 4};
    first.modified = true;
    ASSERT_TRUE(app_.WriteAllPages(false, false));
    EXPECT_EQ(sheet_.warnings, 1);
    EXPECT_TRUE(app_.m_bRebootSuppressed);
    // FieldPage never clears modified, so this second write again stores a page that needs a
    // reboot; only the remembered suppression keeps the count at 1.
    ASSERT_TRUE(app_.WriteAllPages(false, false));
    EXPECT_EQ(sheet_.warnings, 1);  // suppressed for the session
    // The unit took the bytes at 300 + 4 and its CRC matches again.
    first.value.assign(4, 0);
    ASSERT_TRUE(app_.LoadAllPages(false, false));
    EXPECT_EQ(first.value, (std::vector<uint8_t>{1, 2, 3, 4}));
    // Ui says yes to every question, so a CRC mismatch would end with defaults requested. The flag
    // staying false is therefore the proof that the write updated the CRC.
    ASSERT_TRUE(app_.CheckPassword(false));
    EXPECT_FALSE(app_.m_bDefaultsRequested);
}

TEST_F(ConfigModelTest, FailedWriteNamesThePageAndChangesNothing) {
    ASSERT_TRUE(app_.ConnectUnit());
    // 65534 + 4 goes past 65535, the last 16-bit address, so the write is refused. The page stands
    // first in the list so that the abort must also keep the valid page after it from being
    // written.
    FieldPage bad(&app_, "Broken", {65534, 4, 1});
    FieldPage after(&app_, "After", {300, 4, 1});
    after.value = {9, 9, 9, 9};
    bad.modified = after.modified = true;
    sheet_.pages = {&bad, &after};
    EXPECT_FALSE(app_.WriteAllPages(false, false));
    EXPECT_TRUE(Saw("ERROR : Can't write cmos field(65534:4:1)"));
    EXPECT_TRUE(Saw("ERROR : While write CMOS for page: \"Broken\"\nAll write operations aborted"));
    EXPECT_EQ(sheet_.selected, &bad);
    sheet_.pages = {&after};
    // 0xEE is neither the 9s that must not have been written nor the expected zeros, so the zeros
    // below can only come from the load.
    after.value.assign(4, 0xEE);
    ASSERT_TRUE(app_.LoadAllPages(true, false));
    EXPECT_EQ(after.value, (std::vector<uint8_t>(4, 0)));
    EXPECT_FALSE(app_.ReadField({0, 4, 1}, after.value.data(), nullptr, false));
    int size = 4;
    EXPECT_FALSE(app_.ReadField({0, 4, 1}, after.value.data(), &size, false));
    EXPECT_TRUE(Saw("ERROR : Bad item cmos field(0:4)"));
}

// No ConnectUnit here: saving and loading pass the pages through the configuration image and need
// no unit.
TEST_F(ConfigModelTest, TvfSaveAndLoadRoundTrip) {
    FieldPage small(&app_, "Small", {100, 4, 2});
    FieldPage large(&app_, "Large", {10100, 2, 1});
    small.value = {5, 6, 7, 8};
    large.value = {0xAA, 0xBB};
    sheet_.pages = {&small, &large};
    const std::string path = env_.dir() + "/unit.tvf";
    std::ofstream(path) << "old";
    ASSERT_TRUE(app_.SaveConfigFile(path));
    EXPECT_EQ(fs::file_size(path), CConfigImage::kTvfSize);
    EXPECT_TRUE(Saw("Config File Saved Success."));
    // Clearing both values first means that the bytes compared below must have come from the file.
    small.value.assign(4, 0);
    large.value.assign(2, 0);
    ASSERT_TRUE(app_.OpenConfigFile(path));
    // Two lines: the message breaks before its instruction.
    EXPECT_TRUE(Saw("Config File Load Success.\nPress <Apply> for Setting."));
    EXPECT_EQ(small.value, (std::vector<uint8_t>{5, 6, 7, 8}));
    EXPECT_EQ(large.value, (std::vector<uint8_t>{0xAA, 0xBB}));

    // A page that cannot store leaves the old file alone.
    FieldPage nowhere(&app_, "Nowhere", {500, 4, 1});
    sheet_.pages = {&nowhere};
    EXPECT_FALSE(app_.SaveConfigFile(path));
    // The failed save must not truncate or shorten the file written earlier, so its size is still
    // the full one.
    EXPECT_EQ(fs::file_size(path), CConfigImage::kTvfSize);
    std::ofstream(path, std::ios::binary) << std::string(100, 'x');
    EXPECT_FALSE(app_.OpenConfigFile(path));
    EXPECT_FALSE(app_.OpenConfigFile(env_.dir() + "/missing.tvf"));
    // Error 2 is ENOENT, the system's code for a file that does not exist.
    EXPECT_TRUE(Saw("ERROR : \nCan't open file " + env_.dir() + "/missing.tvf\n, error = 2\n"));
    std::string header(300, '\0');
    std::ofstream(path, std::ios::binary) << header;
    EXPECT_FALSE(app_.OpenConfigFile(path));
    EXPECT_TRUE(Saw("ERROR : Incorrect File Header"));
}

}  // namespace

#pragma once

// A whole configuration session against the simulated unit: the simulator with its trace of
// received frames, the program logged in as talvoView starts it, and the shown sheet.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/config_dialogs.h"
#include "config/config_sheet.h"
#include "config/my_dyn_dialog.h"
#include "config/page_tree_controls.h"
#include "config/prop_admin_passw.h"
#include "link_test_support.h"
#include "platform/registry.h"
#include "support/child_process.h"
#include "temp_env.h"

namespace talvo::config::test {

namespace fs = std::filesystem;

struct Ui : IConfigUi {
    std::vector<QString> boxes;
    // Answers given in turn to the boxes that ask; when none is left: Yes, or OK.
    std::vector<int> answers;
    int MessageBox(Box kind, const QString& text) override {
        boxes.push_back(text);
        if (!answers.empty() && kind != Box::Error && kind != Box::Info) {
            const int a = answers.front();
            answers.erase(answers.begin());
            return a;
        }
        if (kind == Box::AskError || kind == Box::Question) return IDYES;
        return IDOK;
    }
    void ErrorDialog(const QString& text) override { boxes.push_back(text); }
    void Beep() override {}
    bool Saw(const QString& part) const {
        for (const QString& b : boxes)
            if (b.contains(part)) return true;
        return false;
    }
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        talvo::SetRegistryKey("Omrax\\Talvolog");
        talvo::SetProfileName("talvoConfig");
        fs::create_directories(env_.dir() + "/web");
        fs::copy_file(TALVO_SOURCE_DIR "/resources/setup.dat", env_.dir() + "/web/setup.dat");
        std::ofstream(env_.dir() + "/web/help.htm")
            << "<html><body><h1>Unit help</h1><p>Set the address first.</p></body></html>";
    }
    void TearDown() override {
        app_.ExitInstance();
        sim_.Stop();
    }
    void StartUnit(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"/usr/bin/python3",
                                         TALVO_SOURCE_DIR "/tools/unitsim/configsim.py",
                                         "--port", "0", "--http-port", "0", "--setup-dir",
                                         env_.dir() + "/web", "--password", "pw", "--trace",
                                         trace_, "--report"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sim_.Start(args));
        const std::string web = sim_.ReadLine(), cmd = sim_.ReadLine();
        ASSERT_EQ(cmd.rfind("configsim port ", 0), 0u) << cmd;
        talvo::WriteProfileInt("talvoConfig", "UnitPort", std::stoi(cmd.substr(15)));
        talvo::WriteProfileInt("talvoConfig", "LocalPort", 0);
        clock_->Attach(&sim_, [this] { return &app_.Link().Socket(); });
    }
    // As talvoView starts the program: address and password on the command line, the
    // password itself on standard input.
    void Login() {
        std::istringstream in("pw\n");
        ASSERT_TRUE(app_.InitInstance({"/s", "/a", "127.0.0.1", "/w", "/pt", "-"}, in));
        app_.SetSetupPause([] {});
        ASSERT_TRUE(dialogs_.RunLogin(app_));
        ASSERT_TRUE(dialogs_.RunConnection(app_)) << Boxes();
        sheet_ = dialogs_.Sheet();
        sheet_->askRebootWarning = [this](bool) {
            ++warnings_;
            return false;
        };
        sheet_->show();
    }
    std::string Boxes() const {
        std::string all;
        for (const QString& b : ui_.boxes) all += b.toStdString() + " | ";
        return all;
    }
    // "code payload-length" of every frame the unit received since the last call.
    std::vector<std::string> NewFrames() {
        std::ifstream in(trace_);
        in.seekg(traceMark_);
        std::vector<std::string> frames;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string code, seq, length;
            words >> code >> seq >> length;
            frames.push_back(code + " " + length);
        }
        in.clear();
        in.seekg(0, std::ios::end);
        traceMark_ = in.tellg();
        return frames;
    }
    struct Frame {
        int code = 0;
        std::string payload;  // hex
    };
    // Every frame the unit received since the last call, with its payload.
    std::vector<Frame> NewPayloads() {
        std::ifstream in(trace_);
        in.seekg(traceMark_);
        std::vector<Frame> frames;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string seq, length, s1, s2;
            Frame f;
            words >> f.code >> seq >> length >> s1 >> s2 >> f.payload;
            if (f.payload == "-") f.payload.clear();
            frames.push_back(f);
        }
        in.clear();
        in.seekg(0, std::ios::end);
        traceMark_ = in.tellg();
        return frames;
    }
    // The field writes (command 56) since the last call: field header and data, as hex.
    std::vector<std::string> NewFieldWrites() {
        std::vector<std::string> writes;
        for (const Frame& f : NewPayloads())
            if (f.code == 56) writes.push_back(f.payload);
        return writes;
    }
    PageEntry* Entry(const QString& caption) const {
        for (const auto& e : sheet_->Entries())
            if (e->caption == caption) return e.get();
        return nullptr;
    }
    void Select(const QString& caption) {
        sheet_->Tree()->setCurrentItem(sheet_->ItemOf(Entry(caption)->Key()));
    }
    // The edit of the field at cmosField on the shown page "Unit".
    QLineEdit* UnitEdit(int cmosField) {
        return qobject_cast<QLineEdit*>(FieldControl(QStringLiteral("Unit"), cmosField));
    }
    CMyDynDialog* DynPage(const QString& caption) const {
        PageEntry* e = Entry(caption);
        return e ? dynamic_cast<CMyDynDialog*>(e->dyn.get()) : nullptr;
    }
    // The control of the field at cmosField, channel, on a page (created when not yet shown).
    QWidget* FieldControl(const QString& caption, int cmosField, int channel = 1) {
        CMyDynDialog* page = DynPage(caption);
        if (!page) return nullptr;
        Select(caption);
        for (int i = 0; i < page->ItemCount(); ++i)
            if (page->Item(i).cmosField == cmosField && page->Item(i).channel == channel)
                return page->Control(i);
        return nullptr;
    }
    // As the user types it (only typing marks a field changed).
    static void Type(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    std::string UnitText(int field, int length) {
        std::vector<char> bytes(length + 1, 0);
        int size = length;
        EXPECT_TRUE(app_.ReadField({field, length, 1}, bytes.data(), &size, false));
        return std::string(bytes.data());
    }
    CPropAdminPassw* Admin() const {
        return dynamic_cast<CPropAdminPassw*>(sheet_->Entries()[1]->page.get());
    }

    TempEnv env_;
    std::string trace_ = env_.dir() + "/trace.txt";
    std::streamoff traceMark_ = 0;
    talvo::test::ChildProcess sim_;
    Ui ui_;
    FakeClock* clock_ = nullptr;
    CTalvoConfigApp app_{&ui_, TakeClock(&clock_)};
    CWidgetDialogs dialogs_;
    CConfigSheet* sheet_ = nullptr;
    int warnings_ = 0;
};

}  // namespace talvo::config::test

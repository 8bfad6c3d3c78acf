// The Connection Profile page: editing the list, and its export and import.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <filesystem>

#include "app/options_values.h"
#include "app/prop_prog_connect.h"
#include "app/registry_xml.h"
#include "app/unit_connections.h"
#include "app/vornex_app.h"
#include "app_fixture.h"
#include "platform/registry.h"

using namespace talvo;

namespace {

// Drives the Connection Profile page on its own, with an application object that has a profile
// selected but whose main window is not started. Hooks replace the page's message box, file picker
// and e-mail lookup, so reports collect in m_reports and file choices come from m_file. A test
// fills the page with load, acts through child widgets found by object name or through the page's
// handlers, and compares the page's records with the rows on screen. Export and import tests must
// set m_file before they call the handler, because the picker reads it at that moment.
class ConnectionsPageTest : public AppFixture {
protected:
    void SetUp() override {
        // The base comes first: it points the registry store and the per-user folders into the
        // temporary folder, and selecting a profile before that could touch the settings of
        // whoever runs the test.
        AppFixture::SetUp();
        m_app.SelectProfile(0);
        m_page.SetApp(&m_app);
        m_page.report = [this](const QString& text) { m_reports.push_back(text); };
        // The hook reads m_file on each call rather than copying it, so a test can switch files
        // between two exports without setting the hook again.
        m_page.pickFile = [this](bool) { return QString::fromStdString(m_file); };
        m_page.emailAddress = [] { return std::string("me@example.org"); };
    }
    void load(int n, bool bandOrder = false) {
        OptionsValues v;
        for (int i = 0; i < n; ++i) {
            CMyDataConnection r;
            r.m_strName = "unit" + std::to_string(i);
            r.m_strAddress = "10.0.0." + std::to_string(i);
            r.m_strLogin = "user" + std::to_string(i);
            r.SetPassword("pw" + std::to_string(i));
            v.connections.push_back(r);
        }
        v.connectionsBandOrder = bandOrder;
        m_page.Load(v);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& r : m_page.List()) out.push_back(r.m_strName);
        return out;
    }
    // Reads the names from the widget, while names() reads them from the page's records. Comparing
    // the two catches a handler that updates one and forgets the other.
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        auto* list = m_page.findChild<QListWidget*>("profiles");
        for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
        return out;
    }
    QListWidget* list() { return m_page.findChild<QListWidget*>("profiles"); }
    QLineEdit* edit(const char* name) { return m_page.findChild<QLineEdit*>(name); }
    // QLineEdit emits textEdited only for edits by the user, not for setText, so the signal is
    // emitted by hand to let the page react as it does to typing.
    void type(const char* name, const QString& text) {
        edit(name)->setText(text);
        emit edit(name)->textEdited(text);
    }
    void select(int row) { list()->setCurrentRow(row); }

    CVornexApp m_app;
    // Declared after m_app so that it is destroyed before it: the page was given a pointer to the
    // application in SetUp.
    CPropProgConnect m_page;
    std::vector<QString> m_reports;
    std::string m_file;
};

TEST_F(ConnectionsPageTest, NewRenameDeleteAndMoveKeepListAndEntriesInStep) {
    load(5);
    EXPECT_FALSE(m_page.IsModified());
    EXPECT_EQ(m_page.InfoText(), "unit0");

    // Renaming the third keeps it third; the same name, or another entry's, only selects it.
    select(2);
    type("profileName", "renamed");
    m_page.OnUpdate();
    EXPECT_EQ(names(), (std::vector<std::string>{"unit0", "unit1", "renamed", "unit3", "unit4"}));
    EXPECT_EQ(shown(), names());
    // Differs from the existing unit1 only in case. That the third entry keeps its name shows that
    // names are compared without regard to case.
    type("profileName", "UNIT1");
    m_page.OnUpdate();
    EXPECT_EQ(names()[2], "renamed");
    type("profileName", "renamed");

    // New adds "noname" once; a second New selects it.
    m_page.OnNew();
    EXPECT_EQ(names().back(), "noname");
    // Moves the selection away from the new entry, so that its return to row 5 below can only be
    // the work of the second OnNew.
    select(0);
    m_page.OnNew();
    EXPECT_EQ(names().size(), 6u);
    EXPECT_EQ(list()->currentRow(), 5);

    // Deleting a middle entry selects the one that followed; the last, the new last one.
    select(1);
    m_page.OnDelete();
    // With unit1 gone from row 1, the entry after it, "renamed", has moved up into that row, so
    // the selected row number stays 1.
    EXPECT_EQ(names(), (std::vector<std::string>{"unit0", "renamed", "unit3", "unit4", "noname"}));
    EXPECT_EQ(list()->currentRow(), 1);
    select(4);
    m_page.OnDelete();
    // Row 4 was the last of five; four entries remain, so the selection falls back to row 3.
    EXPECT_EQ(list()->currentRow(), 3);

    // Moving takes the fields' edits along.
    select(1);
    type("address", "192.168.1.9");
    m_page.OnMove(-1);
    EXPECT_EQ(names(), (std::vector<std::string>{"renamed", "unit0", "unit3", "unit4"}));
    EXPECT_EQ(m_page.List()[0].m_strAddress, "192.168.1.9");
    EXPECT_EQ(shown(), names());
    m_page.OnMove(-1);  // already first
    EXPECT_EQ(names()[0], "renamed");
    EXPECT_TRUE(m_page.IsModified());

    // What the page hands the sheet carries the fields of the current record.
    type("profileDescription", "front desk");
    OptionsValues out;
    m_page.Store(&out);
    EXPECT_TRUE(out.connectionsModified);
    EXPECT_EQ(out.connections[size_t(m_page.Current())].m_strDescription, "front desk");
}

// The e-mail address is shown in clear while the box is ticked. Unticking must bring back user0
// and pw0 and also hide the password again, so the anonymous values may not have replaced the
// stored ones.
TEST_F(ConnectionsPageTest, AnonymousUsesTheFtpAddressAndRestoresTheStoredLogin) {
    load(2);
    auto* anonymous = m_page.findChild<QCheckBox*>("anonymous");
    // click() emits clicked as a user's click does; setChecked would change the box without that
    // signal.
    anonymous->click();
    EXPECT_EQ(edit("login")->text(), "anonymous");
    EXPECT_EQ(edit("password")->text(), "me@example.org");
    EXPECT_EQ(edit("password")->echoMode(), QLineEdit::Normal);
    anonymous->click();
    EXPECT_EQ(edit("login")->text(), "user0");
    EXPECT_EQ(edit("password")->text(), "pw0");
    EXPECT_EQ(edit("password")->echoMode(), QLineEdit::Password);
}

TEST_F(ConnectionsPageTest, LimitsAndNamesAreChecked) {
    load(kMaxUnits);
    EXPECT_FALSE(m_page.findChild<QPushButton*>("new")->isEnabled());
    // The second way to add an entry must respect the limit too, whether its button is disabled or
    // its handler refuses.
    m_page.findChild<QPushButton*>("listNew")->click();
    EXPECT_EQ(m_page.List().size(), size_t(kMaxUnits));

    load(1);
    type("profileName", "bad\tname");
    m_page.OnNew();
    EXPECT_EQ(m_page.List().size(), 1u) << "a name with a control character is refused";
    EXPECT_FALSE(m_page.Validate().isEmpty());
    // The name is made valid first, so that the description is the only reason left to refuse the
    // record.
    type("profileName", "ok");
    // The description alone takes up the whole limit at one byte a character, so with its other
    // fields the record is too long.
    type("profileDescription", QString(int(kMaxStoredRecordBytes), 'd'));
    m_page.OnNew();
    EXPECT_EQ(m_page.List().size(), 1u) << "a record too long to store is refused now";
}

TEST_F(ConnectionsPageTest, ExportThenImportGivesTheSameRecordsInOrder) {
    load(3);
    m_file = m_dir.file("Connections.xml");
    ASSERT_TRUE(m_page.OnExportAll()) << (m_reports.empty() ? "" : m_reports[0].toStdString());
    const auto exported = names();
    // Cuts the page down to one record, so that the three names expected below can only come from
    // the file.
    load(1);
    ASSERT_TRUE(m_page.OnImportAll()) << (m_reports.empty() ? "" : m_reports[0].toStdString());
    EXPECT_EQ(names(), exported);
    // Passwords have to survive the round trip as well: whatever form the file holds, the import
    // must give back the plain text.
    EXPECT_EQ(m_page.List()[2].m_strPassword, "pw2");
    EXPECT_EQ(shown(), exported);
    // Unlike load, an import counts as a change that still has to be stored.
    EXPECT_TRUE(m_page.IsModified());

    // A shorter list exported over it leaves no record of the longer one in the file.
    load(1);
    ASSERT_TRUE(m_page.OnExportAll());
    load(3);
    ASSERT_TRUE(m_page.OnImportAll());
    EXPECT_EQ(names(), (std::vector<std::string>{"unit0"}));
}

// A file that cannot be imported whole keeps the list and says why.
TEST_F(ConnectionsPageTest, RefusedImportsKeepThePreviousList) {
    load(2);
    m_file = m_dir.file("good.xml");
    ASSERT_TRUE(m_page.OnExportAll());
    const std::string good = readFile(m_file);
    // Edits the first occurrence only. A pattern that is not found fails the test, because the
    // unchanged text would be a valid file and the case would no longer test its own defect.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    // Cuts out the whole element of the second unit, since units are numbered from 0. The 2 added
    // to the end position takes in the two characters of the closing "/>".
    const std::string recordOne = good.substr(good.find("<v name=\"1\""),
                                              good.find("/>", good.find("<v name=\"1\"")) + 2 -
                                                  good.find("<v name=\"1\""));
    std::string longHex;
    // Builds pairs of hex digits separated by spaces, with no space before the first: "00 00 00".
    // The value comes to 100 bytes more than kMaxRecordBytes.
    for (size_t i = 0; i < kMaxRecordBytes + 100; ++i) longHex += i ? " 00" : "00";
    // Apart from the foreign document and the empty file, each text is the good export with one
    // edit, so a refusal can be traced to that defect. The cut inside a tag keeps eight characters
    // of it, up to and including the equals sign.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"not the export's format", "<?xml version=\"1.0\"?>\r\n<list><unit name=\"a\"/></list>\r\n"},
        {"truncated", good.substr(0, good.size() / 2)},
        {"cut inside a tag", good.substr(0, good.find("<v name=\"1\"") + 8)},
        {"a stray end tag", replaced(recordOne, recordOne + "</v>")},
        {"an end tag of another element", replaced(recordOne, recordOne + "</registry>")},
        {"a missing unit key", replaced(recordOne, "")},
        {"a unit key twice", replaced(recordOne, recordOne + "\r\n" + recordOne)},
        {"a record it cannot read", replaced(recordOne, "<v name=\"1\" value=\"01\" type=\"REG_BINARY\"/>")},
        {"an over-long value", replaced(recordOne, "<v name=\"1\" value=\"" + longHex +
                                                       "\" type=\"REG_BINARY\"/>")},
        // The name "unit1" with a tab in place of its "t".
        {"a name with a control character", replaced("75 6e 69 74 31", "75 6e 69 09 31")},
        {"an empty file", ""},
        // Documents that are not well-formed.
        {"a second tree after the root", good + "<registry><k name=\"HKEY_CURRENT_USER\"/></registry>\r\n"},
        {"an unquoted attribute", replaced("<v name=\"1\"", "<v name=1")},
        {"a '<' inside an attribute", replaced("<v name=\"1\"", "<v name=\"1<\"")},
        {"an attribute given twice", replaced("<v name=\"1\"", "<v name=\"1\" name=\"1\"")},
        {"another encoding declared",
         replaced("encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"")},
        {"a value that is not UTF-8", replaced("<v name=\"1\"", "<v name=\"\xe9\"")},
        // More units than the program takes, and a document far past any settings tree.
        {"too many units", replaced("<v name=\"NumUnit\" value=\"0x00000002",
                                    "<v name=\"NumUnit\" value=\"0x00010000")},
        {"past the key count", [&] {
             std::string keys;
             // Counting from 0 up to and including the limit gives one key too many. They go in as
             // siblings after the first closed key, so the document stays well-formed and only the
             // count is wrong.
             for (size_t i = 0; i <= kMaxImportedKeys; ++i)
                 keys += "<k name=\"k" + std::to_string(i) + "\"></k>\r\n";
             return replaced("</k>", "</k>\r\n" + keys);
         }()},
    };
    // The store as the run left it: a refused file must not change one byte of it.
    m_app.Settings().Set("Trace", 1);
    // Saving a setting gives the store file some content; without it the comparison after each
    // import would prove little.
    m_app.Settings().Save({"Trace"});
    const std::string storeFile = m_dir.file("cfg/registry.dat");
    const std::string before = readFile(storeFile);
    ASSERT_FALSE(before.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three units here against two in the good export: a list replaced even in part by the
        // file would not match the three names expected below.
        load(3);
        m_reports.clear();
        m_file = m_dir.file("bad.xml");
        writeFile(m_file, c.text);
        EXPECT_FALSE(m_page.OnImportAll());
        EXPECT_TRUE(readFile(storeFile) == before);
        EXPECT_EQ(names(), (std::vector<std::string>{"unit0", "unit1", "unit2"}));
        EXPECT_FALSE(m_page.IsModified());
        ASSERT_EQ(m_reports.size(), 1u);
        EXPECT_TRUE(m_reports[0].contains("was not imported")) << m_reports[0].toStdString();
    }
    // An unreadable file too.
    m_file = m_dir.file("missing.xml");
    m_reports.clear();
    EXPECT_FALSE(m_page.OnImportAll());
    EXPECT_EQ(m_reports.size(), 1u);
}

// Escape pressed while Export All runs ends it: no file, nothing reported.
TEST_F(ConnectionsPageTest, EscapeCancelsExport) {
    load(3);
    // Posted, not sent: the event waits in the queue until the export itself looks at the input.
    // The queue owns the event and deletes it, hence the plain new.
    QCoreApplication::postEvent(&m_page,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    // The input is looked at every 50th key the program exports: within 50 exports of one key
    // or more the Escape is seen.
    bool cancelled = false;
    for (int i = 0; i < 51 && !cancelled; ++i) {
        // A new name for each pass, so that m_file ends up naming the cancelled export and no file
        // from an earlier, completed pass can be mistaken for it.
        m_file = m_dir.file("Connections" + std::to_string(i) + ".xml");
        cancelled = !m_page.OnExportAll();
    }
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(std::filesystem::exists(m_file));
    EXPECT_TRUE(m_reports.empty());
    // The next export runs whole.
    EXPECT_TRUE(m_page.OnExportAll());
    EXPECT_TRUE(std::filesystem::exists(m_file));
}

TEST_F(ConnectionsPageTest, FailedExportLeavesNoFile) {
    load(2);
    // The target is a folder: the finished file cannot take its name.
    m_file = m_dir.file("taken");
    std::filesystem::create_directories(m_file);
    EXPECT_FALSE(m_page.OnExportAll());
    EXPECT_EQ(m_reports.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(m_file));
    // The target's own folder is searched, as an unfinished export would leave its temporary file
    // beside the target.
    for (const auto& e : std::filesystem::directory_iterator(m_dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace

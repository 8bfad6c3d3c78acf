// Every item kind of the sample description against the simulated unit: the value the unit
// holds is read and shown, the user sets it to its smallest, its largest and an out-of-range
// value, Apply writes it, and the bytes the unit received are the field header and the value
// as the pages encode it. Also: what is pending stays pending across a save to a file, and a
// field is never written with a value the page does not show.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QListWidget>
#include <QSlider>
#include <QTimeEdit>

#include <functional>

#include "config/auto_edit.h"
#include "config/my_dyn_dialog.h"
#include "config/page_controls.h"
#include "session_fixture.h"

using namespace talvo::config;
using talvo::config::test::SessionTest;

namespace {

// The 8-byte field header as hex: number, effective number, length, channel (16 bits each).
std::string Header(int field, int length, int channel = 1) {
    const int effective = field + (channel - 1) * length;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x%02x%02x%02x%02x", field & 0xFF, field >> 8,
                  effective & 0xFF, effective >> 8, length & 0xFF, length >> 8, channel & 0xFF,
                  channel >> 8);
    return buf;
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

// value bytes zero-filled to the field's length.
std::string Field(const std::string& value, int length) {
    std::string v = value;
    v.resize(length, '\0');
    return Hex(v);
}

class FieldsTest : public SessionTest {
protected:
    // The unit's block before the session: bytes at effective field numbers.
    void Preset(int at, const std::string& bytes) { image_.replace(at, bytes.size(), bytes); }
    void StartWithImage(std::vector<std::string> extra = {}) {
        const std::string path = env_.dir() + "/block.bin";
        std::ofstream(path, std::ios::binary) << image_;
        extra.insert(extra.end(), {"--image", path, "--unit-flags", "0x4001"});
        StartUnit(extra);
        Login();
    }
    // Apply; the field writes the unit received.
    std::vector<std::string> ApplyWrites() {
        NewPayloads();
        sheet_->Apply(false);
        return NewFieldWrites();
    }
    QString ValueBoxText(const QString& page, int field, int channel = 1) {
        CMyDynDialog* p = DynPage(page);
        for (int i = 1; i < p->ItemCount(); ++i)
            if (p->Item(i).cmosField == field && p->Item(i).channel == channel)
                return qobject_cast<QLineEdit*>(p->Control(i - 1))->text();
        return {};
    }

    std::string image_ = std::string(65536, '\0');
};

struct Edit {
    const char* what;
    std::function<void(QWidget*)> set;
    std::string bytes;  // the value's bytes as the unit must receive them; "" refused
};

struct Row {
    const char* page;
    int field, length, channel;
    std::string preset;                     // the unit's bytes
    std::function<QString(QWidget*)> shown;  // what the control shows of them
    QString expectShown;
    std::vector<Edit> edits;
};

QString EditText(QWidget* w) { return qobject_cast<QLineEdit*>(w)->text(); }

void TypeInto(QWidget* w, const QString& text) {
    auto* edit = qobject_cast<QLineEdit*>(w);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

void EraseText(QWidget* w) {
    auto* edit = qobject_cast<QLineEdit*>(w);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
}

void StepSpin(QWidget* w, int to) {
    auto* spin = qobject_cast<CSpinButton*>(w);
    spin->Step(to - spin->Pos());
}

void MoveSlider(QWidget* w, int to) { qobject_cast<QSlider*>(w)->setValue(to); }

std::string Le(uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
    return s;
}

TEST_F(FieldsTest, EveryItemKindReadShownEditedAndWrittenAsTheUnitGetsIt) {
    const std::vector<Row> rows = {
        // DIGIT: a two-byte number is never cut to two figures; what is typed stays, and a
        // number outside 1..65535 is refused at Apply.
        {"Unit",
         1040,
         2,
         1,
         Le(8021, 2),
         EditText,
         "8021",
         {{"smallest", [](QWidget* w) { TypeInto(w, "1"); }, Le(1, 2)},
          {"largest", [](QWidget* w) { TypeInto(w, "65535"); }, Le(65535, 2)},
          {"above the range", [](QWidget* w) { TypeInto(w, "70000"); }, ""},
          {"below the range", [](QWidget* w) { TypeInto(w, "0"); }, ""}}},
        // EDIT: the text, zero-filled; typing stops at the field's 20 bytes.
        {"Unit",
         210,
         20,
         1,
         "Desk",
         EditText,
         "Desk",
         {{"empty", EraseText, ""},
          {"longest", [](QWidget* w) { TypeInto(w, "ABCDEFGHIJKLMNOPQRSTUVW"); },
           "ABCDEFGHIJKLMNOPQRST"}}},
        // IPADR: typed with dots, stored little-endian.
        {"Unit",
         1000,
         4,
         1,
         Le(0xC0A80064, 4),
         [](QWidget* w) {
             auto* ip = qobject_cast<CIpAddressCtrl*>(w);
             return QStringLiteral("%1.%2.%3.%4")
                 .arg(ip->Part(0)->text(), ip->Part(1)->text(), ip->Part(2)->text(),
                      ip->Part(3)->text());
         },
         "192.168.0.100",
         {{"typed with dots",
           [](QWidget* w) {
               // Each key goes where the focus is, as the user's keys do.
               auto* ip = qobject_cast<CIpAddressCtrl*>(w);
               QApplication::setActiveWindow(ip->window());
               ip->Part(0)->setFocus();
               ip->Part(0)->selectAll();
               for (QChar c : QStringLiteral("192.0.2.50"))
                   QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
           },
           Le(0xC0000232, 4)},
          {"largest",
           [](QWidget* w) {
               auto* ip = qobject_cast<CIpAddressCtrl*>(w);
               for (int i = 0; i < 4; ++i) {
                   ip->Part(i)->setText("255");
                   emit ip->Edited();
               }
           },
           Le(0xFFFFFFFF, 4)}}},
        // SLIDER 0..15 in one byte.
        {"Recording",
         1120,
         1,
         2,
         "\x08",
         [](QWidget* w) { return QString::number(qobject_cast<QSlider*>(w)->value()); },
         "8",
         {{"smallest", [](QWidget* w) { MoveSlider(w, 0); }, Le(0, 1)},
          {"above the range: the largest", [](QWidget* w) { MoveSlider(w, 99); }, Le(15, 1)}}},
        // SPIN 1..3600 in two bytes.
        {"Recording",
         1130,
         2,
         3,
         Le(60, 2),
         [](QWidget* w) { return QString::number(qobject_cast<CSpinButton*>(w)->Pos()); },
         "60",
         {{"smallest", [](QWidget* w) { StepSpin(w, 1); }, Le(1, 2)},
          {"above the range: the largest", [](QWidget* w) { StepSpin(w, 9000); }, Le(3600, 2)}}},
        // Wide SPIN 0..20000 in four bytes.
        {"Recording",
         1140,
         4,
         1,
         Le(100, 4),
         [](QWidget* w) { return QString::number(qobject_cast<CSpinButton*>(w)->Pos()); },
         "100",
         {{"smallest", [](QWidget* w) { StepSpin(w, 0); }, Le(0, 4)},
          {"largest", [](QWidget* w) { StepSpin(w, 20000); }, Le(20000, 4)}}},
        // RADIOBOX of three choices: the index.
        {"Recording",
         1160,
         1,
         1,
         "\x01",
         [](QWidget* w) {
             auto* first = qobject_cast<QAbstractButton*>(w);
             const auto buttons = first->group() ? first->group()->buttons()
                                                 : QList<QAbstractButton*>{first};
             for (int i = 0; i < buttons.size(); ++i)
                 if (buttons[i]->isChecked()) return QString::number(i);
             return QStringLiteral("none");
         },
         "1",
         {{"first", [](QWidget* w) { qobject_cast<QAbstractButton*>(w)->click(); }, Le(0, 1)}}},
        // DIR edit: padded with blanks to its 8 bytes.
        {"Recording",
         1170,
         8,
         2,
         "CH2     ",
         EditText,
         "CH2",
         {{"short", [](QWidget* w) { TypeInto(w, "ab"); }, "AB      "},
          {"longest", [](QWidget* w) { TypeInto(w, "ABCDEFGHIJ"); }, "ABCDEFGH"}}},
        // COMBOBOX of the HI-FI inputs (letters): the index in one byte.
        {"HI-FI inputs",
         1210,
         1,
         2,
         "\x01",
         [](QWidget* w) { return qobject_cast<QComboBox*>(w)->currentText(); },
         "Mic",
         {{"first",
           [](QWidget* w) {
               auto* c = qobject_cast<QComboBox*>(w);
               c->setCurrentIndex(0);
               emit c->activated(0);
           },
           Le(0, 1)}}},
        // LISTBOX of the output page.
        {"Output",
         1220,
         1,
         1,
         "\x01",
         [](QWidget* w) { return qobject_cast<QListWidget*>(w)->currentItem()->text(); },
         "Monitor",
         {{"first", [](QWidget* w) { qobject_cast<QListWidget*>(w)->setCurrentRow(0); },
           Le(0, 1)}}},
        // MHEX edit: padded with "0" to its 4 bytes; an emptied key stays empty.
        {"Output",
         1230,
         4,
         1,
         "A1B2",
         EditText,
         "A1B2",
         {{"short", [](QWidget* w) { TypeInto(w, "f"); }, "F000"}, {"empty", EraseText, ""}}},
        // Password and hexadecimal password.
        {"Security",
         1300,
         20,
         1,
         "secret",
         EditText,
         "secret",
         {{"new", [](QWidget* w) { TypeInto(w, "pw2"); }, "pw2"}}},
        {"Security",
         1330,
         8,
         1,
         "12AB0000",
         EditText,
         "12AB0000",
         {{"short", [](QWidget* w) { TypeInto(w, "c"); }, "C0000000"}}},
    };
    for (const Row& r : rows)
        Preset(r.field + (r.channel - 1) * r.length, r.preset);
    StartWithImage();
    // The first Apply after login writes whatever the load defaulted; start from a quiet sheet.
    ApplyWrites();

    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.page) + " " + std::to_string(r.field));
        Select(QString::fromLatin1(r.page));
        QWidget* control = FieldControl(QString::fromLatin1(r.page), r.field, r.channel);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(r.shown(control), r.expectShown);
        for (const Edit& e : r.edits) {
            SCOPED_TRACE(e.what);
            e.set(control);
            const size_t boxes = ui_.boxes.size();
            const std::vector<std::string> writes = ApplyWrites();
            const std::string header = Header(r.field, r.length, r.channel);
            const bool refused = e.bytes.empty() && std::string(e.what) != "empty";
            if (refused) {
                // What was typed is still shown; a box says why, naming the field; nothing of
                // the field reached the unit.
                if (auto* edit = qobject_cast<CAutoEdit*>(control)) {
                    EXPECT_TRUE(edit->NumberOutOfRange());
                    EXPECT_TRUE(edit->property("outOfRange").toBool());
                    EXPECT_TRUE(ui_.boxes.back().contains("\"FTP port\"")) << Boxes();
                    EXPECT_TRUE(ui_.boxes.back().contains(edit->text())) << Boxes();
                }
                EXPECT_GT(ui_.boxes.size(), boxes);
                for (const std::string& w : writes) EXPECT_NE(w.substr(0, 16), header);
                sheet_->PageReload();
                continue;
            }
            ASSERT_EQ(writes.size(), 1u) << Boxes();
            EXPECT_EQ(writes[0], header + Field(e.bytes, r.length));
        }
    }
}

// An address part takes 0..255: a figure that would make more is refused where it is typed,
// with the reason; a part that holds more all the same (set in code) stops Apply, never wraps.
TEST_F(FieldsTest, IpAddressPartsTakeOctetsOnly) {
    Preset(1000, Le(0xC0A80064, 4));
    StartWithImage();
    ApplyWrites();
    auto* ip = qobject_cast<CIpAddressCtrl*>(FieldControl(QStringLiteral("Unit"), 1000));
    ASSERT_NE(ip, nullptr);
    QApplication::setActiveWindow(ip->window());
    ip->Part(0)->setFocus();
    ip->Part(0)->selectAll();
    QStringList refusals;
    QObject::connect(ip, &CIpAddressCtrl::Refused, ip, [&](const QString& m) { refusals << m; });
    for (QChar c : QStringLiteral("0.255.256.400"))
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    QStringList parts;
    for (int i = 0; i < 4; ++i) parts << ip->Part(i)->text();
    EXPECT_EQ(parts, QStringList({"0", "255", "25", "40"}));
    ASSERT_EQ(refusals.size(), 2);
    EXPECT_EQ(refusals[0], "256 is not a valid entry. Specify a value between 0 and 255.");
    EXPECT_EQ(refusals[1], "400 is not a valid entry. Specify a value between 0 and 255.");
    // A pasted part is checked as well.
    ip->Part(3)->selectAll();
    ip->Part(3)->insert(QStringLiteral("400"));
    EXPECT_EQ(ip->Part(3)->text(), "40");
    EXPECT_EQ(ApplyWrites(), (std::vector<std::string>{Header(1000, 4) + Hex(Le(0x00FF1928, 4))}));

    ip->Part(2)->setText(QStringLiteral("400"));
    emit ip->Edited();
    const size_t boxes = ui_.boxes.size();
    EXPECT_TRUE(ApplyWrites().empty());
    ASSERT_GT(ui_.boxes.size(), boxes);
    EXPECT_TRUE(ui_.boxes.back().contains(
        "\"IP address\": 400 is not a valid entry. Specify a value between 0 and 255."))
        << Boxes();
}

// DIGIT fields as wide as their widest value, sign included; negative ranges take a minus; a
// typed number outside the range stays as typed, marked, and Apply names the field and sends
// nothing at all.
TEST_F(FieldsTest, NumberFieldsShowTheirWidestValuesAndRefuseOutOfRange) {
    std::ofstream(env_.dir() + "/web/setup.dat")
        << std::ifstream(TALVO_SOURCE_DIR "/tests/fixtures/config/wide_numbers.dat").rdbuf();
    Preset(1040, Le(65535, 2));
    Preset(1044, Le(0xFFFFFFFF, 4));
    Preset(1048, Le(0x80000000u, 4));  // the range's own minimum, -2147483648
    Preset(1052, Le(static_cast<uint8_t>(-3), 1));
    Preset(1053, Le(static_cast<uint16_t>(-32768), 2));
    StartWithImage();
    ApplyWrites();
    Select(QStringLiteral("Numbers"));
    struct Shown {
        int field;
        QString text, widest;
    };
    const Shown shown[] = {{1040, "65535", "65535"},
                           {1044, "4294967295", "4294967295"},
                           {1048, "-2147483648", "-2147483648"},
                           {1052, "-3", "-10"},
                           {1053, "-32768", "-32768"}};
    for (const Shown& c : shown) {
        SCOPED_TRACE(c.field);
        auto* edit = qobject_cast<CAutoEdit*>(FieldControl(QStringLiteral("Numbers"), c.field));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), c.text);
        EXPECT_FALSE(edit->NumberOutOfRange());
        // The widest value fits whole inside the frame.
        const int room =
            edit->contentsRect().width() - edit->textMargins().left() - edit->textMargins().right();
        EXPECT_LE(QFontMetrics(edit->font()).horizontalAdvance(c.widest), room - 4);
    }
    auto* trim = qobject_cast<QLineEdit*>(FieldControl(QStringLiteral("Numbers"), 1052));
    trim->setFocus();
    TypeInto(trim, "-7");
    EXPECT_EQ(trim->text(), "-7");
    // A field without negative numbers takes no minus.
    auto* port = qobject_cast<CAutoEdit*>(FieldControl(QStringLiteral("Numbers"), 1040));
    TypeInto(port, "-5");
    EXPECT_EQ(port->text(), "5");
    EXPECT_EQ(ApplyWrites(), (std::vector<std::string>{Header(1040, 2) + Hex(Le(5, 2)),
                                                       Header(1052, 1) + Hex(Le(0xF9, 1))}));
    // The minimum of a signed 32-bit range is a number like any other.
    auto* offset = qobject_cast<CAutoEdit*>(FieldControl(QStringLiteral("Numbers"), 1048));
    TypeInto(offset, "-5");
    EXPECT_FALSE(offset->property("outOfRange").toBool());
    TypeInto(offset, "-2147483648");
    EXPECT_FALSE(offset->property("outOfRange").toBool());
    EXPECT_EQ(ApplyWrites(),
              (std::vector<std::string>{Header(1048, 4) + Hex(Le(0x80000000u, 4))}));
    // An empty field or a lone minus is no number: marked at once, as Apply refuses it.
    TypeInto(offset, "-");
    EXPECT_TRUE(offset->property("outOfRange").toBool());
    EraseText(offset);
    EXPECT_TRUE(offset->property("outOfRange").toBool());
    EXPECT_TRUE(ApplyWrites().empty());
    TypeInto(offset, "0");
    EXPECT_FALSE(offset->property("outOfRange").toBool());

    // The unit's value read back is the one written.
    sheet_->PageReload();
    EXPECT_EQ(trim->text(), "-7");

    TypeInto(trim, "-11");
    // A figure too many is shown, not dropped.
    TypeInto(port, "655350");
    EXPECT_EQ(port->text(), "655350");
    EXPECT_TRUE(port->NumberOutOfRange());
    TypeInto(port, "70000");
    EXPECT_EQ(port->text(), "70000");
    EXPECT_TRUE(port->property("outOfRange").toBool());
    const size_t boxes = ui_.boxes.size();
    EXPECT_TRUE(ApplyWrites().empty());
    ASSERT_GT(ui_.boxes.size(), boxes);
    EXPECT_TRUE(ui_.boxes.back().contains(
        "\"FTP port\": CMOS Field(1040:2:1) out of range[1..65535]: \"70000\""))
        << Boxes();
    EXPECT_EQ(port->text(), "70000");
    TypeInto(port, "21");
    EXPECT_FALSE(port->property("outOfRange").toBool());
    ui_.boxes.clear();
    EXPECT_TRUE(ApplyWrites().empty());
    EXPECT_TRUE(ui_.Saw("\"Trim\": CMOS Field(1052:1:1) out of range[-10..10]: \"-11\""))
        << Boxes();
}

TEST_F(FieldsTest, SavingToAFileLeavesWhatTheUnitStillNeedsPending) {
    Preset(1040, Le(21, 2));
    StartWithImage();
    ApplyWrites();
    Select(QStringLiteral("Unit"));
    TypeInto(UnitEdit(1040), QStringLiteral("8021"));
    sheet_->chooseFile = [this](bool) { return QString::fromStdString(env_.dir() + "/u.tvf"); };
    sheet_->OnSysCommand(kCmdSaveFile);
    ASSERT_TRUE(ui_.Saw(QStringLiteral("Config File Saved Success.")));
    EXPECT_TRUE(sheet_->ApplyButton()->isEnabled());
    EXPECT_EQ(ApplyWrites(), (std::vector<std::string>{Header(1040, 2) + Hex(Le(8021, 2))}));
}

TEST_F(FieldsTest, AnEmptyUnitGetsOnlyWhatItsPagesShow) {
    StartUnit({"--unit-flags", "0x4001"});
    Login();
    // Every field was out of range or not original: the first Apply writes every page.
    const std::vector<std::string> writes = ApplyWrites();
    ASSERT_FALSE(writes.empty()) << Boxes();
    for (const std::string& w : writes) {
        const int field = std::stoi(w.substr(2, 2) + w.substr(0, 2), nullptr, 16);
        // The keys show empty, so the unit gets them empty, never "0000...".
        if (field == 1330 || field == 1230) {
            EXPECT_EQ(w.substr(16).find_first_not_of('0'), std::string::npos) << w;
        }
    }
}

// Pages the user never opened write from their items, without making their windows; the unit
// must get the same bytes as from the made windows. The unit's block first holds nothing, then
// a pattern that puts list choices, radio choices, spins, dates and times out of range.
class NeverShownTest : public FieldsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NeverShownTest, PagesNeverShownWriteWhatTheirWindowsWould) {
    {
        if (GetParam())
            for (std::size_t i = 0; i < image_.size(); ++i)
                image_[i] = static_cast<char>((i * 37 + 11) & 0xFF);
        StartWithImage();
        const QDateTime fixed(QDate(2024, 5, 6), QTime(7, 8, 9));
        std::vector<CMyDynDialog*> pages;
        for (const auto& e : sheet_->Entries())
            if (auto* dyn = dynamic_cast<CMyDynDialog*>(e->dyn.get())) {
                dyn->SetTimeSource([fixed] { return fixed; });
                pages.push_back(dyn);
            }
        // Read with that time source; only the first page has its window, the others write
        // from their items.
        ASSERT_TRUE(app_.LoadAllPages(true, false)) << Boxes();
        NewPayloads();
        sheet_->Apply(true);
        const std::vector<std::string> fromItems = NewFieldWrites();
        ASSERT_FALSE(fromItems.empty()) << Boxes();
        // A page never shown holds no widget at all, not even a hidden one.
        int windows = 0;
        for (CMyDynDialog* page : pages) {
            windows += page->IsCreated() ? 1 : 0;
            EXPECT_EQ(page->Window() != nullptr, page->IsCreated()) << page->PageName();
        }
        EXPECT_LE(windows, 1);
        EXPECT_TRUE(sheet_->findChildren<CDynPageWindow*>().size() <= 1u);

        // The unit's block back as it was, read again, every window made, written again.
        for (CMyDynDialog* page : pages)
            for (int i = 0; i < page->ItemCount(); ++i) {
                const SetupItem& it = page->Item(i);
                if (it.cmosLength <= 0) continue;
                const FieldAddress f{it.cmosField, it.cmosLength, it.channel};
                ASSERT_TRUE(app_.WriteField(f, image_.data() + f.Effective(), it.cmosLength, false));
            }
        ASSERT_TRUE(app_.LoadAllPages(true, false)) << Boxes();
        for (CMyDynDialog* page : pages) sheet_->CreatePageHidden(page);
        NewPayloads();
        sheet_->Apply(true);
        EXPECT_EQ(NewFieldWrites(), fromItems) << Boxes();
    }
}

INSTANTIATE_TEST_SUITE_P(UnitBlocks, NeverShownTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Pattern" : "Empty"; });

}  // namespace

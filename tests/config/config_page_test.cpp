// Configuration pages offscreen: built from description lines, filled from the image, written
// back with each kind's encoding, change tracking and Apply, the clock, field-id actions, the
// validating edits' balloons, and every sample page grabbed into build/page_gallery.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

#include <fstream>

#include "config/auto_edit.h"
#include "config/page_controls.h"
#include "page_test_support.h"

using namespace talvo::config;
using talvo::config::test::ImageHost;
using talvo::config::test::PageBuilder;
using talvo::config::test::ParseInto;

namespace {

const std::vector<std::string> kMainPage = {
    "$GROUP:1:FLAG:0:DLGID:7:NAME:Main:HELP:Main page",
    "$1:SPIN:100:1:NAME:Level:DEFAULT:0:-10:10:HELP:\"Level help\"",
    "$2:SPIN:101:1:NAME:Count:DEFAULT:0:0:255:HELP:\"\"",
    "$3:COMBOBOX:102:1:NAME:Mode:VALUE:A|B|C|D:DEFAULT:0:HELP:\"\":FLDID:100",
    "$4:SPIN:103:1:NAME:Dep:DEFAULT:0:0:9:HELP:\"\"",
    "$5:CHECKBOX:1000:4:BIT:0:NAME:Bits:VALUE:Zero:DEFAULT:0:HELP:\"\"",
    "$6:CHECKBOX:1000:4:BIT:3:NAME:Bits:VALUE:Three:DEFAULT:0:HELP:\"\"",
    "$7:RADIOBOX:104:1:NAME:Choice:VALUE:One|Two|Three:DEFAULT:0:HELP:\"\"",
    "$8:DATE:1010:4:NAME:Date:HELP:\"\"",
    "$9:TIME:1014:3:NAME:Clock:HELP:\"\":RUN:1",
    "$10:EDIT:1020:4:NAME:Folder:DEFAULT:\"F0\":HELP:\"\":DIR:1:FLAG:1",
    "$11:EDIT:1040:4:NAME:Key:DEFAULT:\"\":HELP:\"\":MHEX:1:FLAG:0",
    "$12:EDIT:1050:8:NAME:Serial:DEFAULT:\"\":HELP:\"\":INFO:1",
    "$13:IPADR:1060:4:NAME:Addr:HELP:\"\":DEFAULT:C0A80064",
};

class ConfigPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_.Set(100, {0xFF});
        host_.Set(101, {0xFF});
        host_.Set(102, {1});
        host_.Set(103, {5});
        host_.Set(1000, {0, 0, 0, 0});
        host_.Set(104, {2});
        host_.Set(1010, {0, 0, 0, 0});
        host_.Set(1014, {10, 20, 30});
        const char* dirs[] = {"AA  ", "BB  ", "CC  ", "DD  "};
        for (int c = 1; c <= 4; ++c) host_.Set(1020, {dirs[c - 1], dirs[c - 1] + 4}, c);
        host_.Set(1040, {'1', 'F', ' ', ' '});
        host_.Set(1050, std::vector<uint8_t>(8, 0));
        host_.Set(1060, {0x64, 0x00, 0xA8, 0xC0});
    }
    // Parses, reads from the image and creates the page.
    CMyDynDialog& Build(const std::vector<std::string>& lines = kMainPage) {
        host_.Seal();
        EXPECT_TRUE(ParseInto(builder_, lines));
        CMyDynDialog& page = *builder_.pages.at(0);
        page.SetTimeSource([this] { return now_; });
        EXPECT_TRUE(page.LoadValues(false, true));
        page.CreatePage(nullptr);
        return page;
    }
    template <class W>
    W* Named(CMyDynDialog& page, int kind, int nth = 0) {
        for (int i = 0; i < page.ItemCount(); ++i)
            if (page.Item(i).desc.kind == kind && nth-- == 0) return qobject_cast<W*>(page.Control(i));
        return nullptr;
    }
    QString ValueBoxOf(CMyDynDialog& page, int nthSpin) {
        auto* spin = Named<CSpinButton>(page, IK_SPIN, nthSpin);
        const int id = spin->property(kDlgCtrlIdProperty).toInt();
        return qobject_cast<QLineEdit*>(page.ControlById(id - 1))->text();
    }

    ImageHost host_;
    PageBuilder builder_{&host_};
    QDateTime now_{QDate(2024, 5, 1), QTime(12, 0, 0)};
};

}  // namespace

TEST_F(ConfigPageTest, FillsEveryKindFromTheImage) {
    CMyDynDialog& page = Build();
    EXPECT_EQ(ValueBoxOf(page, 0), "-1");   // 0xFF in -10..10
    EXPECT_EQ(ValueBoxOf(page, 1), "255");  // 0xFF in 0..255
    EXPECT_EQ(Named<QComboBox>(page, IK_COMBOBOX)->currentIndex(), 1);
    EXPECT_FALSE(Named<QAbstractButton>(page, IK_CHECKBOX, 0)->isChecked());
    EXPECT_TRUE(Named<QAbstractButton>(page, IK_RADIO_ITEM, 1)->isChecked());
    EXPECT_EQ(Named<QDateTimeEdit>(page, IK_DATE)->date(), QDate(2000, 1, 1));
    EXPECT_EQ(Named<QDateTimeEdit>(page, IK_TIME)->time(), QTime(10, 20, 30));
    EXPECT_EQ(Named<QLineEdit>(page, IK_EDIT_DIR, 2)->text(), "CC");
    EXPECT_EQ(Named<QLineEdit>(page, IK_EDIT_MHEX)->text(), "1F");
    EXPECT_EQ(Named<QLineEdit>(page, IK_EDIT_INFO)->text(), "not available");
    EXPECT_EQ(Named<CIpAddressCtrl>(page, IK_IPADR)->Address(), 0xC0A80064u);
    EXPECT_EQ(Named<CSpinButton>(page, IK_SPIN, 0)->toolTip(), "Level help");
    // Filling is no change: Apply stays off.
    EXPECT_FALSE(page.IsModified());
    EXPECT_EQ(host_.applyEnabled, 0);
    EXPECT_TRUE(host_.questions.empty());
}

TEST_F(ConfigPageTest, WritesChangedItemsWithTheirEncodings) {
    CMyDynDialog& page = Build();
    Named<QAbstractButton>(page, IK_CHECKBOX, 0)->click();
    Named<QAbstractButton>(page, IK_CHECKBOX, 1)->click();
    EXPECT_TRUE(page.IsModified());
    EXPECT_GT(host_.applyEnabled, 0);
    host_.written.clear();
    bool reboot = false;
    ASSERT_TRUE(page.WriteValues(false, &reboot, true));
    ASSERT_EQ(host_.written.size(), 1u);  // only the bit word
    EXPECT_EQ(host_.Get(1000, 4), (std::vector<uint8_t>{9, 0, 0, 0}));
    // Writing everything: each kind's bytes.
    Named<QLineEdit>(page, IK_EDIT_DIR, 0)->setText("AB");
    ASSERT_TRUE(page.WriteValues(true, &reboot, true));
    EXPECT_EQ(host_.Get(1020, 4, 1), (std::vector<uint8_t>{'A', 'B', ' ', ' '}));
    EXPECT_EQ(host_.Get(1040, 4), (std::vector<uint8_t>{'1', 'F', '0', '0'}));
    EXPECT_EQ(host_.Get(100, 1), (std::vector<uint8_t>{0xFF}));
    EXPECT_EQ(host_.Get(1014, 3), (std::vector<uint8_t>{10, 20, 30}));
    EXPECT_EQ(host_.Get(1010, 4), (std::vector<uint8_t>{1, 1, 0xD0, 0x07}));
    EXPECT_EQ(host_.Get(104, 1), (std::vector<uint8_t>{2}));
    EXPECT_EQ(host_.Get(1060, 4), (std::vector<uint8_t>{0x64, 0x00, 0xA8, 0xC0}));
    // The information field goes into the image but never to the unit.
    EXPECT_EQ(host_.Get(1050, 8)[0], 'n');
    host_.written.clear();
    ASSERT_TRUE(page.WriteValues(true, &reboot, false));
    for (const FieldAddress& f : host_.written) EXPECT_NE(f.field, 1050);
}

TEST_F(ConfigPageTest, BadValuesAskOnceAndFallBackToDefaults) {
    host_.Set(104, {3});   // three choices: 0..2
    host_.Set(100, {32});  // outside -10..10 even as a signed byte
    host_.Set(102, {7});   // four list pieces
    CMyDynDialog& page = Build();
    ASSERT_EQ(host_.questions.size(), 3u);  // answered No: every bad value asks
    EXPECT_TRUE(host_.questions[0].startsWith("CMOS Field(100:1:1) out of range[-10..10]: 32\n"));
    EXPECT_TRUE(host_.questions[1].startsWith("CMOS Field(104:1:1) out of range[0..2]: 3\n"));
    EXPECT_TRUE(host_.questions[2].startsWith("CMOS Field(102:1:1) out of range[0..4]: 7\n"));
    EXPECT_TRUE(host_.badMet);
    EXPECT_FALSE(host_.defaultAll);
    EXPECT_EQ(Named<QComboBox>(page, IK_COMBOBOX)->currentIndex(), 0);
    EXPECT_TRUE(page.IsModified());  // the replaced list value enables Apply
    EXPECT_EQ(host_.applyEnabled, 1);
    // Yes once: the rest of the load stays silent.
    host_.questions.clear();
    host_.answerYes = true;
    ASSERT_TRUE(page.LoadValues(true, true));
    EXPECT_EQ(host_.questions.size(), 1u);
    EXPECT_TRUE(host_.defaultAll);
}

TEST_F(ConfigPageTest, UserChangesMarkThePageAndSpinsRewriteTheirBox) {
    CMyDynDialog& page = Build();
    auto* spin = Named<CSpinButton>(page, IK_SPIN, 0);
    spin->Step(1);
    EXPECT_EQ(ValueBoxOf(page, 0), "0");
    spin->Step(1);
    EXPECT_EQ(ValueBoxOf(page, 0), "+1");
    EXPECT_TRUE(page.IsModified());
    page.ClearModified();
    EXPECT_FALSE(page.IsModified());
    // Pushing values from a file marks every item for the next Apply.
    page.PushValues(true);
    EXPECT_TRUE(page.IsModified());
    for (int i = 0; i < page.ItemCount(); ++i) EXPECT_TRUE(page.Item(i).modified);
}

TEST_F(ConfigPageTest, FieldIdActionsOnlyOnPagesWithADialogId) {
    CMyDynDialog& page = Build();
    auto* combo = Named<QComboBox>(page, IK_COMBOBOX);
    EXPECT_FALSE(Named<CSpinButton>(page, IK_SPIN, 2)->isEnabled());  // selection 1, not 3
    combo->setCurrentIndex(3);
    emit combo->activated(3);
    EXPECT_TRUE(Named<CSpinButton>(page, IK_SPIN, 2)->isEnabled());

    std::vector<std::string> noId = kMainPage;
    noId[0] = "$GROUP:1:FLAG:0:NAME:Main:HELP:Main page";
    PageBuilder other(&host_);
    ASSERT_TRUE(ParseInto(other, noId));
    other.pages[0]->LoadValues(false, true);
    other.pages[0]->CreatePage(nullptr);
    EXPECT_TRUE(Named<CSpinButton>(*other.pages[0], IK_SPIN, 2)->isEnabled());
}

TEST_F(ConfigPageTest, LiveClockRunsFromItsBase) {
    CMyDynDialog& page = Build();
    EXPECT_TRUE(page.ClockRunning());
    auto* picker = Named<QDateTimeEdit>(page, IK_TIME);
    now_ = now_.addSecs(65);
    page.ClockTick();
    EXPECT_EQ(picker->time(), QTime(10, 21, 35));
    picker->setTime(QTime(8, 0, 0));  // the user picks a time: the clock restarts there
    now_ = now_.addSecs(5);
    page.ClockTick();
    EXPECT_EQ(picker->time(), QTime(8, 0, 5));
    EXPECT_TRUE(page.IsModified());
    page.StopClock();
    EXPECT_FALSE(page.ClockRunning());
}

TEST_F(ConfigPageTest, PasswordNeedsItsConfirmation) {
    const std::vector<std::string> lines = {
        "$GROUP:1:FLAG:0:NAME:Security",
        "$1:EDIT:1100:8:NAME:Password:DEFAULT:\"\":HELP:\"\":PASSW:1",
        "$2:EDIT:1100:8:NAME:Confirm:DEFAULT:\"\":HELP:\"\":PASSW:1",
    };
    CMyDynDialog& page = Build(lines);
    Named<QLineEdit>(page, IK_EDIT_PASSW, 0)->setText("one");
    Named<QLineEdit>(page, IK_EDIT_PASSW, 1)->setText("two");
    EXPECT_FALSE(page.WriteValues(true, nullptr, false));
    ASSERT_EQ(host_.errors.size(), 1u);
    EXPECT_EQ(host_.errors[0], "CMOS Password Field(1100:8:1) request valid confirmation");
    Named<QLineEdit>(page, IK_EDIT_PASSW, 1)->setText("one");
    EXPECT_TRUE(page.WriteValues(true, nullptr, false));
}

TEST_F(ConfigPageTest, ValidatingEditsShowBalloons) {
    CMyDynDialog& page = Build();
    QPushButton pageDefault(QStringLiteral("Page Default"), page.Window());
    pageDefault.setProperty(kDlgCtrlIdProperty, kIdPageDefault);
    page.ShowPage(true);
    page.Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.Window()));

    auto* hex = Named<CAutoEdit>(page, IK_EDIT_MHEX);
    hex->setFocus();
    hex->end(false);
    QTest::keyClicks(hex, "ag");
    EXPECT_EQ(hex->text(), "1FA");  // a inserted as A, g refused
    QTest::keyClick(hex, Qt::Key_Backspace);
    EXPECT_EQ(hex->text(), "1F");

    auto* dir1 = Named<CAutoEdit>(page, IK_EDIT_DIR, 0);
    dir1->setFocus();
    dir1->end(false);
    QTest::keyClick(dir1, Qt::Key_At, Qt::ShiftModifier);
    EXPECT_EQ(dir1->text(), "AA@");
    EXPECT_EQ(dir1->selectedText(), "@");
    EXPECT_TRUE(dir1->InfoWindow()->isVisible());
    EXPECT_EQ(dir1->InfoWindow()->Text(), " '@' - incorrect symbol ");
    EXPECT_EQ(host_.beeps, 1);

    // A folder name equal to the next channel's asks for a unique one, unless leaving it for
    // Page Default.
    dir1->setText("BB");
    pageDefault.setFocus();
    EXPECT_FALSE(dir1->InfoShown());
    dir1->setFocus();
    EXPECT_TRUE(dir1->InfoShown());
    EXPECT_EQ(dir1->InfoWindow()->Text(), " Request unique value ");
}

TEST(SamplePages, EveryPageBuildsWithoutOverlapsAndIsGrabbed) {
    ImageHost host;
    PageBuilder builder(&host);
    CSetupParser parser(&builder);
    parser.SetPause([] {});
    parser.SetUnitFlags(0x4001);
    parser.BeginLoad("setup.dat");
    std::ifstream in(TALVO_SOURCE_DIR "/resources/setup.dat");
    std::string line;
    while (std::getline(in, line) && parser.ParseSetupLine(line)) {}
    ASSERT_TRUE(parser.EndSeen()) << parser.Error();
    const QString folder = QStringLiteral(TALVO_BINARY_DIR "/page_gallery");
    QDir().mkpath(folder);
    ASSERT_FALSE(builder.pages.empty());
    for (std::size_t n = 0; n < builder.pages.size(); ++n) {
        CMyDynDialog& page = *builder.pages[n];
        page.CreatePage(nullptr);
        if (page.ItemCount() == 0) continue;  // a parent page without controls of its own
        page.ShowPage(true);
        const QRect area = page.Window()->rect();
        std::vector<QRect> placed;
        for (int i = 0; i < page.ItemCount(); ++i) {
            const QWidget* c = page.Control(i);
            ASSERT_NE(c, nullptr) << page.PageName() << " item " << i;
            EXPECT_TRUE(area.contains(c->geometry())) << page.PageName() << " item " << i;
            // Group columns are placed where the description's offsets and widths say.
            const int place = page.Item(i).desc.placement;
            if (place == kPlaceGroup || place == kPlaceGroupSpin) continue;
            for (const QRect& other : placed)
                EXPECT_FALSE(other.intersects(c->geometry()))
                    << page.PageName() << " item " << i << " overlaps";
            placed.push_back(c->geometry());
        }
        // A label's text stands on its field's line: its middle within a few pixels of the
        // middle of a one-line field (a list box is taller and is left out).
        const int line = QFontMetrics(page.Window()->font()).height();
        for (int i = 0; i + 1 < page.ItemCount(); ++i) {
            if (page.Item(i).desc.kind != IK_LABEL) continue;
            const auto* label = qobject_cast<const QLabel*>(page.Control(i));
            const QWidget* field = page.Control(i + 1);
            if (!label || !field || field->height() > 2 * line) continue;
            // Where a label draws its line of text, by its vertical alignment.
            const QRect text = label->contentsRect();
            const Qt::Alignment v = label->alignment() & Qt::AlignVertical_Mask;
            const int textMiddle = label->y() + (v == Qt::AlignTop      ? text.top() + line / 2
                                                 : v == Qt::AlignBottom ? text.bottom() - line / 2
                                                                        : text.center().y());
            const int fieldMiddle = field->y() + field->height() / 2;
            EXPECT_LE(std::abs(textMiddle - fieldMiddle), line / 8 + 1)
                << page.PageName() << " label " << label->text().toStdString();
        }
        const QString file = folder + QStringLiteral("/%1.png").arg(n);
        const QPixmap picture = page.Window()->grab();
        EXPECT_FALSE(picture.isNull()) << page.PageName();
        EXPECT_TRUE(picture.save(file, "PNG")) << file.toStdString();
    }
}

// The Units List dialog: its lines, and the messages its buttons post (copied page lists).

#include <gtest/gtest.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QPushButton>

#include <vector>

#include "controls/color_list_box.h"
#include "unitpanels/all_list_dialog.h"
#include "unitpanels/unit_panel_messages.h"

using namespace talvo;

namespace {

// hasList is kept apart from list because an absent payload and an empty list would both give an
// empty vector, and the case with nothing selected checks exactly that difference.
struct Posted {
    uint32_t id;
    uint64_t w;
    bool hasList;
    std::vector<int> list;
};

class UnitsListTest : public ::testing::Test {
protected:
    UnitsListTest() {
        // The list is copied out of the payload during the call, so the record does not depend on
        // how long the message itself lives. A message without a list gives a null pointer here
        // and is recorded with hasList false.
        m_receiver.setFallback([this](Message& m) {
            const std::vector<int>* list = m.payload.get<std::vector<int>>();
            posted.push_back({m.id, m.wParam, list != nullptr, list ? *list : std::vector<int>{}});
            return int64_t{0};
        });
    }
    std::unique_ptr<CAllListDialog> make(int units, int current) {
        UnitsListContent content;
        for (int i = 0; i < units; ++i)
            content.units.push_back({QStringLiteral("Unit%1").arg(i), i % 3 == 1});
        content.currentPage = current;
        content.description = [](int unit) { return QStringLiteral("  desc %1").arg(unit); };
        return std::make_unique<CAllListDialog>(m_receiver.target(), std::move(content));
    }
    // Only the selection changes: clearSelection and a plain Select leave the current line where
    // it was. The tests rely on this to have a current line with nothing selected.
    void select(CAllListDialog& dlg, std::initializer_list<int> lines) {
        QItemSelectionModel* s = dlg.List()->selectionModel();
        s->clearSelection();
        for (int line : lines)
            s->select(dlg.List()->model()->index(line, 0), QItemSelectionModel::Select);
    }
    // The buttons post rather than send, so the queue has to be delivered before the record is
    // read. The exchange leaves posted empty, so each check sees only what came after the previous
    // one.
    std::vector<Posted> take() {
        QCoreApplication::sendPostedEvents();
        return std::exchange(posted, {});
    }

    // Declared before the receiver and so destroyed after it, since the receiver's fallback writes
    // into this vector.
    std::vector<Posted> posted;
    MessageReceiver m_receiver;
};

TEST_F(UnitsListTest, LinesColoursAndTheCurrentPage) {
    auto dlg = make(40, 9);
    EXPECT_EQ(dlg->windowTitle(), "Units List");
    EXPECT_EQ(dlg->List()->model()->rowCount(), 41);
    EXPECT_EQ(dlg->LineText(0), "  All");
    EXPECT_EQ(dlg->LineText(3), "  Unit2");
    EXPECT_FALSE(dlg->IsLineGreen(0));
    EXPECT_TRUE(dlg->IsLineGreen(2));  // unit 1 is monitored
    EXPECT_FALSE(dlg->IsLineGreen(3));
    EXPECT_TRUE(dlg->IsLineBold(9));
    EXPECT_FALSE(dlg->IsLineBold(0));
    EXPECT_EQ(dlg->List()->currentIndex().row(), 9);
    EXPECT_TRUE(dlg->List()->selectionModel()->selectedRows().isEmpty());
    dlg->resize(dlg->sizeHint());
    dlg->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->TopLine(), 5);  // the current line stands fifth from the top
    for (int id : {1, 2, 1219, 1220, 1221, 1222}) EXPECT_NE(dlg->Button(id), nullptr) << id;
}

TEST_F(UnitsListTest, ButtonsPostTheSelectedPagesAsTheirOwnCopy) {
    auto dlg = make(8, 2);
    struct Case {
        int button;
        uint32_t message;
    };
    const Case cases[] = {{1219, UM_LIST_MONITOR_ON},
                          {1220, UM_LIST_MONITOR_OFF},
                          {1221, UM_LIST_LOAD_LOG},
                          {1222, UM_LIST_CLEAR_LOG}};
    for (const Case& c : cases) {
        // Selected out of order on purpose: the message must carry the lines ascending, 1, 4, 7,
        // with their count 3 in wParam.
        select(*dlg, {7, 1, 4});
        dlg->Button(c.button)->click();
        const auto got = take();
        ASSERT_EQ(got.size(), 1u) << c.button;
        EXPECT_EQ(got[0].id, c.message);
        EXPECT_EQ(got[0].w, 3u);
        EXPECT_EQ(got[0].list, (std::vector<int>{1, 4, 7}));
    }
    // Nothing selected: the current line alone, without a list; the dialog stays open.
    select(*dlg, {});
    dlg->Button(1221)->click();
    auto got = take();
    ASSERT_EQ(got.size(), 1u);
    // Without a list wParam changes its meaning: it is the current line itself, here 2, and not a
    // count.
    EXPECT_EQ(got[0].w, 2u);
    EXPECT_FALSE(got[0].hasList);
    EXPECT_EQ(dlg->result(), 0);
    // A press after the list changed carries the new lines; the earlier message kept its own.
    select(*dlg, {0, 3});
    dlg->OnMonitorOn();
    got = take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].list, (std::vector<int>{0, 3}));
}

TEST_F(UnitsListTest, OkTakesTheCurrentLineExitNothing) {
    auto dlg = make(4, 3);
    dlg->List()->setCurrentIndex(dlg->List()->model()->index(0, 0));
    dlg->Button(1)->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(dlg->CurrentIndex(), 0);

    auto other = make(4, 3);
    other->Button(2)->click();
    EXPECT_EQ(other->result(), QDialog::Rejected);
    EXPECT_EQ(other->CurrentIndex(), -1);
    EXPECT_TRUE(take().empty());
}

}  // namespace

// The unit panels through the real main frame: Unit Parameters from a unit bar, the Units List
// and what its buttons do, the log pane's tabs and captions, and the bars of many units.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>

#include "controls/color_list_box.h"
#include "frame_fakes.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/unit_bar_area.h"
#include "mainwnd/units_part.h"
#include "temp_profile.h"
#include "unitpanels/all_list_dialog.h"
#include "unitpanels/ch_led.h"
#include "unitpanels/unit_bar.h"
#include "unitpanels/unit_params_dlg.h"

namespace {

class FrameUnitPanelsTest : public ::testing::Test {
protected:
    FrameUnitPanelsTest() : host(&journal) {}
    void create(int units, int channels = 4) {
        for (int i = 0; i < units; ++i) {
            FrameUnitProfile p;
            p.name = i == 0 ? QStringLiteral("North") : i == 1 ? QStringLiteral("South")
                                                               : QStringLiteral("U%1").arg(i);
            p.description = i == 1 ? QStringLiteral("  Hall") : QString();
            p.address = QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1);
            host.profiles.push_back(p);
        }
        frame = std::make_unique<CMainFrame>(&host, [this, channels](int unit) {
            auto l = std::make_unique<FakeUnitLink>(unit, &journal, &host);
            l->channels = channels;
            links.push_back(l.get());
            return l;
        });
        ASSERT_EQ(frame->OnCreate(), 0);
    }
    void monitor(int unit) { frame->SendMessage(WM_UNIT_CONNECTSTATE, uint64_t(unit), 1); }
    void pump() { QCoreApplication::sendPostedEvents(); }
    bool journalHas(const std::string& line) {
        return std::find(journal.begin(), journal.end(), line) != journal.end();
    }
    CChildView* view() { return frame->LogView(); }
    int page() {
        int p = -1;
        view()->GetCurrentPage(&p, nullptr);
        return p;
    }

    TempProfile profile;
    std::vector<std::string> journal;
    FakeFrameHost host;
    std::vector<FakeUnitLink*> links;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(FrameUnitPanelsTest, ParametersFromTheUnitBarByChannelCount) {
    create(2, 12);
    links[1]->channels = 32;
    for (FakeUnitLink* l : links) {
        l->model = 164;
        l->paramsKnown = true;
        l->modelNumber = 6;
        l->cpuLoad = 12;
        l->dcLevel = 40;
        l->paramsSequence = 1;
    }
    host.values["bParamsAutoRefresh"] = 1;
    std::vector<std::string> opened;
    frame->Units().runUnitParamsDialog = [&](talvo::CUnitParamsDlg& dlg) {
        opened.push_back(dlg.Layout().className);
        EXPECT_TRUE(dlg.IsRefreshRunning());
        EXPECT_EQ(dlg.CpuLoadTextShown(), " 12");
        EXPECT_EQ(dlg.ChannelText(1), " 20");
        if (opened.size() == 1) {
            EXPECT_EQ(dlg.ModelText(), "VXN2 - 66");  // a half split of 12 channels
            // Once a second the unit is asked for a fresh block, which then shows.
            journal.clear();
            for (int i = 0; i < 4; ++i) dlg.OnTimerTick();
            EXPECT_EQ(journal, std::vector<std::string>{"unit 0: request time"});
            links[0]->cpuLoad = 99;
            ++links[0]->paramsSequence;
            dlg.OnTimerTick();
            EXPECT_EQ(dlg.CpuLoadTextShown(), " 99");
            // The box's choice is stored for every later dialog.
            dlg.AutoRefreshBox()->click();
            EXPECT_EQ(host.values["bParamsAutoRefresh"], 0);
        } else {
            EXPECT_FALSE(dlg.AutoRefreshBox()->isChecked());
        }
    };
    // A unit that is not monitored opens nothing.
    frame->Units().GetUnitBar(0)->OnCommand(talvo::ID_UNIT_PARAMS);
    pump();
    EXPECT_TRUE(opened.empty());
    monitor(0);
    monitor(1);
    frame->Units().GetUnitBar(0)->OnCommand(talvo::ID_UNIT_PARAMS);
    pump();
    frame->Units().GetUnitBar(1)->OnCommand(talvo::ID_UNIT_PARAMS);
    pump();
    EXPECT_EQ(opened, (std::vector<std::string>{"CUnitParamsDlg12", "CUnitParamsDlg32"}));
    // A link that is down: nothing opens.
    links[0]->connected = false;
    frame->SendMessage(UM_UNIT_PARAMETERS, 0);
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(FrameUnitPanelsTest, UnitsListActsOnItsLinesAndBringsAPageToTheFront) {
    create(3);
    monitor(1);
    view()->AddEventRow(1, "north event", QDateTime::currentDateTime(), 2);
    view()->AddEventRow(2, "south event", QDateTime::currentDateTime(), 2);
    const int allRows = view()->RowCount(0);
    const int southRows = view()->RowCount(2);
    view()->SelectPage(3, -1);

    int runs = 0;
    frame->Units().runUnitsListDialog = [&](talvo::CAllListDialog& dlg) {
        ++runs;
        EXPECT_EQ(dlg.LineText(2), "  South");
        EXPECT_TRUE(dlg.IsLineGreen(2));
        EXPECT_FALSE(dlg.IsLineGreen(1));
        EXPECT_TRUE(dlg.IsLineBold(3));
        QItemSelectionModel* s = dlg.List()->selectionModel();
        auto select = [&](std::initializer_list<int> lines) {
            s->clearSelection();
            for (int l : lines) s->select(dlg.List()->model()->index(l, 0), QItemSelectionModel::Select);
        };
        // Monitor On for North and U2; the page shown before comes back.
        journal.clear();
        select({1, 3});
        dlg.OnMonitorOn();
        QCoreApplication::processEvents();
        EXPECT_TRUE(journalHas("unit 0: connect 0"));
        EXPECT_TRUE(journalHas("unit 2: connect 2"));
        EXPECT_FALSE(journalHas("unit 1: connect 1"));  // already monitored
        EXPECT_EQ(page(), 3);
        // Clear Log on a unit line empties that unit's grids only.
        select({1});
        dlg.OnClearLog();
        QCoreApplication::processEvents();
        EXPECT_EQ(view()->RowCount(1), 0);
        EXPECT_EQ(view()->RowCount(2), southRows);
        EXPECT_EQ(view()->RowCount(0), allRows);
        // Monitor Off with All among the lines: every monitored unit off, the rest not read.
        monitor(0);
        journal.clear();
        select({0, 2});
        dlg.OnMonitorOff();
        QCoreApplication::processEvents();
        EXPECT_TRUE(journalHas("unit 0: disconnect"));
        EXPECT_TRUE(journalHas("unit 1: disconnect"));
        // OK with South's line brings its page to the front.
        dlg.List()->setCurrentIndex(dlg.List()->model()->index(2, 0));
        dlg.OnOK();
        return dlg.result();
    };
    EXPECT_TRUE(frame->OnCommand(ID_UNITS_LIST));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(page(), 2);
    EXPECT_TRUE(view()->CaptionText().contains("South"));

    // Exit selects nothing.
    frame->Units().runUnitsListDialog = [](talvo::CAllListDialog& dlg) {
        dlg.reject();
        return dlg.result();
    };
    frame->OnCommand(ID_UNITS_LIST);
    EXPECT_EQ(page(), 2);
}

TEST_F(FrameUnitPanelsTest, TabsCaptionsAndTooltips) {
    create(2);
    QTabBar* pages = view()->PageBar();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->count(), 3);
    EXPECT_EQ(pages->tabText(0), "All");
    EXPECT_EQ(pages->tabToolTip(0), "Total");
    EXPECT_EQ(pages->tabText(2), "South");
    EXPECT_EQ(pages->tabToolTip(2), "Hall");  // leading blanks removed
    EXPECT_EQ(pages->tabToolTip(1), "(none description)");
    EXPECT_EQ(view()->GetSelectionCaption(), "All / Total");
    EXPECT_EQ(view()->CaptionText(), "Logging:  All / Total");

    // A click on a unit tab rebuilds the caption and marks that unit's bar.
    pages->setCurrentIndex(2);
    // Until the unit reports its channels the profile's count stands (none set: 32).
    EXPECT_EQ(view()->CaptionText(), "Logging:  South / Hall  (ch 1..32)");
    EXPECT_EQ(frame->Units().SelectedUnit(), 1);
    // The unit page's own tab: the unit's name, its channels as the tooltip, which follows the
    // channel count the unit reports.
    QTabBar* unitTab = view()->UnitBar(1);
    EXPECT_EQ(unitTab->count(), 1);
    EXPECT_EQ(unitTab->tabText(0), "South");
    links[1]->channels = 16;
    monitor(1);
    EXPECT_EQ(unitTab->tabToolTip(0), "ch 1..16");
    EXPECT_EQ(view()->CaptionText(), "Logging:  South / Hall  (ch 1..16)");
    // A channel sub-page beyond the unit grid leaves the page as it is.
    frame->SendMessage(UM_SELECT_CHANNEL, (uint64_t(1) << 16) | 2);
    int p = -1, sub = -1;
    view()->GetCurrentPage(&p, &sub);
    EXPECT_EQ(p, 2);
    EXPECT_EQ(sub, 0);
}

TEST_F(FrameUnitPanelsTest, OneUnitStandsAloneWithItsChannelCaption) {
    create(1, 8);
    EXPECT_EQ(view()->PageBar(), nullptr);
    ASSERT_NE(view()->UnitBar(0), nullptr);
    EXPECT_EQ(view()->UnitBar(0)->tabText(0), "North");
    monitor(0);
    EXPECT_EQ(view()->GetSelectionCaption(), "(ch 1..8)");
    EXPECT_TRUE(view()->CaptionText().endsWith("North  (ch 1..8)"));
}

// A unit bar's Report and a channel's Hear+ are features this version does not offer: the
// application says so instead of the click doing nothing.
TEST_F(FrameUnitPanelsTest, ReportAndHearPlusSayTheyAreNotOffered) {
    create(1, 8);
    monitor(0);
    talvo::CUnitBar* bar = frame->Units().GetUnitBar(0);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->Led(0), nullptr);
    journal.clear();
    bar->OnCommand(talvo::ID_UNIT_REPORT);
    EXPECT_EQ(journal, std::vector<std::string>{"host: not offered"});
    journal.clear();
    bar->Led(0)->OnCommand(talvo::ID_CH_HEAR_PLUS);
    EXPECT_EQ(journal, std::vector<std::string>{"host: not offered"});
}

TEST_F(FrameUnitPanelsTest, TwoHundredUnitsScrollInOneArea) {
    create(200, 32);
    CUnitBarArea* area = frame->Units().UnitBarArea();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->BarCount(), 200);
    EXPECT_EQ(view()->PageBar()->count(), 201);
    EXPECT_EQ(frame->Units().GetUnitBar(199)->Layout(), talvo::UnitBarLayout::Matrix);
    frame->resize(1280, 860);
    frame->show();
    QCoreApplication::processEvents();
    // The window keeps its height; the bars beyond the area's rows are scrolled to.
    EXPECT_LE(frame->height(), 1000);
    QScrollArea* scroll = area->ScrollArea();
    EXPECT_LT(scroll->viewport()->height(), 400);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    talvo::CUnitBar* last = frame->Units().GetUnitBar(199);
    // Only the bars in view make their clock texts.
    EXPECT_TRUE(frame->Units().GetUnitBar(0)->IsInView());
    EXPECT_FALSE(last->IsInView());
    scroll->ensureWidgetVisible(last);
    QCoreApplication::processEvents();
    const QRect shown(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << shown.y();
    EXPECT_TRUE(last->IsInView());
    EXPECT_FALSE(frame->Units().GetUnitBar(0)->IsInView());
    // The toggle hides and shows the area. Hidden, no bar is in view; shown again, a bar shows
    // at once the clock and state it was sent meanwhile.
    scroll->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    talvo::CUnitBar* first = frame->Units().GetUnitBar(0);
    ASSERT_TRUE(first->IsInView());
    const QDateTime desk(QDate(2024, 5, 1), QTime(10, 0));
    first->SetClockForTest([&] { return desk; });
    monitor(0);
    links[0]->clock = desk;
    frame->SendMessage(WM_UNIT_STATUS, 0);
    EXPECT_TRUE(first->ClockButtonText().startsWith("10:00  01.05.24"))
        << first->ClockButtonText().toStdString();
    frame->OnCommand(ID_TOGGLE_UNIT_BARS);
    EXPECT_TRUE(area->isHidden());
    QCoreApplication::processEvents();
    EXPECT_FALSE(first->IsInView());
    links[0]->clock = desk.addSecs(7 * 60);
    frame->SendMessage(WM_UNIT_STATUS, 0);
    // The colon blinks with the frame's second beat, which may come while the events are
    // processed (a loaded machine): either beat is right.
    auto shows = [&](const char* hourMinute) {
        const QString pattern = QStringLiteral("^%1  01\\.05\\.24").arg(hourMinute);
        return QRegularExpression(pattern).match(first->ClockButtonText()).hasMatch();
    };
    EXPECT_TRUE(shows("10[: ]00")) << first->ClockButtonText().toStdString();
    frame->OnCommand(ID_TOGGLE_UNIT_BARS);
    EXPECT_FALSE(area->isHidden());
    QCoreApplication::processEvents();
    EXPECT_TRUE(first->IsInView());
    EXPECT_TRUE(shows("10[: ]07")) << first->ClockButtonText().toStdString();
}

TEST(CallLogPaneLimit, MoreThanTwoHundredUnitsGetNoPages) {
    CChildView view(201, false, nullptr, CallLogSettings{});
    EXPECT_EQ(view.PageBar(), nullptr);
    EXPECT_EQ(view.PageGrid(0), nullptr);
    view.AddEventRow(0, "x", QDateTime(), 2);  // nothing breaks
}

}  // namespace

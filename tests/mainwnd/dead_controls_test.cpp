// No dead controls: every enabled item of the real main window reaches a handler. The walk reads
// the frame's command registry and message table, the unit bars' and channel indicators' routes
// and the call-log grid's command table; what the walk finds enabled must be served by them.
// Items whose target is not built yet must be disabled (mainwnd/not_built_yet.h).

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <QWidgetAction>

#include <cstring>
#include <set>

#include "archive/total_log_record.h"
#include "controls/command_registry.h"
#include "controls/st_button.h"
#include "frame_fakes.h"
#include "mainwnd/call_log_requests.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/log_grid_view.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/not_built_yet.h"
#include "mainwnd/tray_icon.h"
#include "mainwnd/tray_part.h"
#include "mainwnd/units_part.h"
#include "support/app_closing_guard.h"
#include "temp_profile.h"
#include "unitpanels/ch_led.h"
#include "unitpanels/unit_bar.h"
#include "unitpanels/unit_bar_rules.h"

namespace {

// A finished call on channel 1 with a recording.
QByteArray FinishedCall(const char* incoming, const char* name) {
    uint8_t b[kLiveRecordBytes] = {};
    b[4] = 3;
    b[6] = 1;
    b[8] = 0x41;
    std::memcpy(b + 9, incoming, std::strlen(incoming));
    std::memset(b + 29, ' ', 35);
    std::memcpy(b + 29, "CHANNEL1", 8);
    std::memcpy(b + 41, "20240501", 8);
    std::memcpy(b + 53, name, std::strlen(name));
    std::memcpy(b + 61, "WAV", 3);
    return QByteArray(reinterpret_cast<const char*>(b), sizeof b);
}

struct Layout {
    const char* name;
    bool monitorMode;
    int units;  // above 12: the matrix layout
};

class DeadControls : public ::testing::TestWithParam<Layout> {
protected:
    DeadControls() : host(&journal) {}

    void SetUp() override {
        const Layout& layout = GetParam();
        // Everything the settings can allow is allowed, so the most items are enabled.
        host.values[SettingKey::MonitorMode] = layout.monitorMode ? 1 : 0;
        frame = MakeConnectedFrame(host, journal, layout.units);
        ASSERT_TRUE(frame);
        for (const QToolBar* bar : frame->findChildren<QToolBar*>())
            barToggles.insert(bar->toggleViewAction());
    }
    void TearDown() override {
        frame.reset();
        g_bAppClosing.store(0);
    }

    void dead(const QString& where, const QAction* a, const char* why) {
        found.push_back((where + " > " + a->text() + ": " + why).toStdString());
    }

    // A frame menu or bar: each enabled item carries a command the registry runs.
    void walkFrameActions(const QList<QAction*>& actions, const QString& where) {
        for (QAction* a : actions) {
            if (a->isSeparator() || !a->isVisible()) continue;
            if (QMenu* sub = a->menu()) {
                walkFrameMenu(sub, where + " > " + a->text());
                continue;
            }
            if (!a->isEnabled()) continue;
            const int id = talvo::ActionCommandId(a);
            if (id == 0) {
                // A bar's own show/hide item, or a control living in a bar (slider, combo box).
                if (barToggles.count(a) || qobject_cast<QWidgetAction*>(a)) continue;
                dead(where, a, "carries no command");
            } else if (!frame->Commands().hasHandler(id)) {
                dead(where, a, "its command has no handler");
            } else {
                ++reached;
            }
        }
    }
    void walkFrameMenu(QMenu* menu, const QString& where) {
        emit menu->aboutToShow();  // the update pass runs as the menu opens
        walkFrameActions(menu->actions(), where);
    }

    // A unit bar's or channel indicator's menu: each enabled item posts a message the frame
    // handles, or a command it runs.
    void walkUnitMenu(QMenu* menu, const QString& where, bool channel) {
        for (QAction* a : menu->actions()) {
            if (a->isSeparator() || !a->isVisible()) continue;
            if (QMenu* sub = a->menu()) {
                walkUnitMenu(sub, where + " > " + a->text(), channel);
                continue;
            }
            if (!a->isEnabled()) continue;
            const int id = talvo::ActionCommandId(a);
            const talvo::UnitCommandRoute route =
                channel ? talvo::UnitCommandRoute{talvo::ChannelCommandMessage(id), 0}
                        : talvo::UnitCommandRouteOf(id);
            if (!route.message && !route.frameCommand)
                dead(where, a, "goes nowhere");
            else if (route.message && !frame->HandlesMessage(route.message))
                dead(where, a, "its message has no handler in the frame");
            else if (route.frameCommand && !frame->Commands().hasHandler(route.frameCommand))
                dead(where, a, "its frame command has no handler");
            else
                ++reached;
        }
    }

    void walkRowPopup(CLogGridView* view, const QString& where) {
        QMenu menu;
        view->FillRowPopup(&menu);
        for (QAction* a : menu.actions()) {
            if (a->isSeparator() || !a->isEnabled()) continue;
            if (!CLogGridView::ServesCommand(a->data().toInt()))
                dead(where, a, "the grid does not serve its command");
            else
                ++reached;
        }
    }

    TempProfile profile;
    std::vector<std::string> journal;
    FakeFrameHost host;
    std::unique_ptr<CMainFrame> frame;
    std::set<const QAction*> barToggles;
    std::vector<std::string> found;
    int reached = 0;
};

TEST_P(DeadControls, EveryEnabledItemReachesAHandler) {
    // Menus, bars and the tray menu.
    int before = reached;
    for (QAction* top : frame->menuBar()->actions())
        if (top->menu()) walkFrameMenu(top->menu(), top->text());
    frame->UpdateCommandUI();
    for (QToolBar* bar : frame->findChildren<QToolBar*>())
        if (!qobject_cast<talvo::CUnitBar*>(bar))
            walkFrameActions(bar->actions(), bar->windowTitle());
    walkFrameMenu(frame->Tray().GetTrayIcon()->Menu(), "tray");
    EXPECT_GT(reached - before, 20) << "the frame's menus and bars offered too little";

    // Every unit bar's buttons and its own menu, every channel indicator's menu.
    before = reached;
    for (int unit = 0; unit < frame->Units().GetUnitCount(); ++unit) {
        talvo::CUnitBar* bar = frame->Units().GetUnitBar(unit);
        const QString where = QString("unit bar %1").arg(unit);
        for (talvo::CButtonST* button : bar->findChildren<talvo::CButtonST*>()) {
            if (QMenu* menu = button->PrepareMenu()) {
                const bool channel =
                    dynamic_cast<talvo::CChLed*>(button) || dynamic_cast<talvo::CChLedM*>(button);
                walkUnitMenu(menu, where + (channel ? " channel " : " ") + button->text(), channel);
            }
        }
        bar->ApplyUnitMenuRules(bar->BarMenu(), true);
        walkUnitMenu(bar->BarMenu(), where + " menu", false);
    }
    EXPECT_GT(reached - before, frame->Units().GetUnitCount() * 3)
        << "the unit bars offered too little";

    // The call log's row popup, for one row and for several. Monitor mode's log pane is its
    // caption alone: no rows, so no row popup.
    CChildView* log = frame->LogView();
    log->UpdateLiveCall(0, 0, FinishedCall("c1", "100001"));
    log->UpdateLiveCall(0, 0, FinishedCall("c2", "100002"));
    log->SelectPage(0, -1);
    CLogGridView* view = log->CurrentGridView();
    if (GetParam().monitorMode) {
        EXPECT_EQ(view, nullptr);
    } else {
        ASSERT_NE(view, nullptr);
        ASSERT_GE(view->Grid()->Rows(), 2);
        before = reached;
        view->selectRow(0);
        walkRowPopup(view, "row popup");
        view->selectAll();
        walkRowPopup(view, "rows popup");
        EXPECT_GT(reached - before, 4) << "the row popups offered too little";
    }

    std::string report;
    for (const std::string& f : found) report += "\n  " + f;
    EXPECT_TRUE(found.empty()) << "enabled items that do nothing:" << report;
}

// An entry of the not-built list whose message the frame now handles is stale: delete it, so
// the items that reach it are enabled again.
TEST_P(DeadControls, NotBuiltListHoldsOnlyUnservedMessages) {
    for (uint32_t message : NotBuiltYet::Messages())
        EXPECT_FALSE(frame->HandlesMessage(message))
            << "message " << message << " has a handler now: delete it from not_built_yet.h";
}

INSTANTIATE_TEST_SUITE_P(Layouts, DeadControls,
                         ::testing::Values(Layout{"normal", false, 2}, Layout{"monitor", true, 2},
                                           Layout{"matrix", false, 13}),
                         [](const auto& info) { return std::string(info.param.name); });

// A right click on a unit bar's button opens that button's menu only: the bar below must not
// open its own menu on top of it.
TEST(UnitBarMenu, RightClickOpensOneMenu) {
    OneUnitFrame unit("unit0", "10.0.0.1", 0);
    CMainFrame& frame = *unit.frame;
    const talvo::test::AppClosingGuard closing;
    ASSERT_EQ(frame.OnCreate(), 0);
    frame.show();
    frame.SendMessage(WM_UNIT_CONNECTSTATE, 0, 1);  // the unit button shows once connected
    frame.OnTimer(CMainFrame::kTimer2);
    QApplication::processEvents();
    talvo::CUnitBar* bar = frame.Units().GetUnitBar(0);
    auto openMenus = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMenu*>(w) && w->isVisible()) ++n;
        return n;
    };
    for (talvo::CButtonST* button : {bar->UnitButton(), bar->OnOffButton()}) {
        ASSERT_TRUE(button->isVisible());
        // Through the window, as the desktop delivers it: the press, then the context menu.
        const QPoint at = button->mapTo(&frame, button->rect().center());
        QTest::mousePress(frame.windowHandle(), Qt::RightButton, {}, at);
        QApplication::processEvents();
        EXPECT_EQ(openMenus(), 1) << button->text().toStdString();
        EXPECT_TRUE(button->Menu()->isVisible());
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMenu*>(w)) w->hide();
    }
    // Beside the buttons the bar offers its own menu.
    QContextMenuEvent beside(QContextMenuEvent::Mouse, QPoint(bar->width() - 2, 2),
                             bar->mapToGlobal(QPoint(bar->width() - 2, 2)));
    QApplication::sendEvent(bar, &beside);
    EXPECT_TRUE(bar->BarMenu()->isVisible());
    bar->BarMenu()->hide();
}

}  // namespace

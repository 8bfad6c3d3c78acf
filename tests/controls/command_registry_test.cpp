#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QToolBar>

#include <memory>
#include <vector>

#include "controls/command_registry.h"

namespace {

constexpr uint32_t kCommand = 0x0111;
constexpr int kToggle = 100;
constexpr int kGuarded = 101;
constexpr int kStateOnly = 102;

// A registry with a check item, a command behind an enable rule and a state-only entry.
class CommandRegistryTest : public ::testing::Test {
protected:
    CommandRegistryTest() {
        commands.add(
            kToggle, [this] { on = !on; }, {}, [this] { return on; });
        commands.add(
            kGuarded, [this] { ++runs; }, [this] { return allowed; });
        commands.add(kStateOnly, {}, {}, [] { return true; });
    }
    talvo::CommandRegistry commands{kCommand};
    bool on = false;
    bool allowed = false;
    int runs = 0;
};

TEST_F(CommandRegistryTest, ExecuteFollowsRegistrationAndEnableRule) {
    struct Case {
        int id;
        bool allowed;
        bool ran;
    } cases[] = {{kGuarded, false, false},
                 {kGuarded, true, true},
                 {kStateOnly, true, false},
                 {999, true, false},
                 {kToggle, false, true}};
    for (const Case& c : cases) {
        allowed = c.allowed;
        EXPECT_EQ(commands.execute(c.id), c.ran) << c.id << "/" << c.allowed;
    }
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(on);
    EXPECT_TRUE(commands.isCheckItem(kToggle));
    EXPECT_FALSE(commands.isCheckItem(kGuarded));
    // Registering an id again replaces its handler.
    commands.add(kGuarded, [this] { runs += 10; });
    EXPECT_TRUE(commands.execute(kGuarded));
    EXPECT_EQ(runs, 11);
    commands.remove(kGuarded);
    EXPECT_FALSE(commands.contains(kGuarded));
}

TEST_F(CommandRegistryTest, CommandGoesWithItsOwner) {
    auto owner = std::make_unique<QObject>();
    int ownerRuns = 0;
    commands.add(200, {[&] { ++ownerRuns; }, {}, {}, owner.get()});
    EXPECT_TRUE(commands.execute(200));
    owner.reset();
    EXPECT_FALSE(commands.contains(200));
    EXPECT_FALSE(commands.execute(200));
    EXPECT_EQ(ownerRuns, 1);
}

TEST_F(CommandRegistryTest, MessageMapRunsCommandsThenTheUpdate) {
    talvo::MessageReceiver receiver;
    int updates = 0;
    commands.attach(receiver.map(), [&] { ++updates; });
    allowed = true;
    EXPECT_TRUE(receiver.target().post(kCommand, kGuarded));
    EXPECT_TRUE(receiver.target().post(kCommand, 999));  // unknown: nothing runs, still updated
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(updates, 2);
}

TEST_F(CommandRegistryTest, BoundActionsPostAndTakeTheirState) {
    talvo::MessageReceiver receiver;
    commands.attach(receiver.map());
    QMenu menu;
    QAction* toggle = commands.bind(menu.addAction("Toggle"), kToggle, receiver.target());
    QAction* guarded = commands.bind(menu.addAction("Guarded"), kGuarded, receiver.target());
    QAction* stateOnly = commands.bind(menu.addAction("State"), kStateOnly, receiver.target());
    QAction* unknown = commands.bind(menu.addAction("Later"), 999, receiver.target());
    QAction* plain = menu.addAction("Plain");
    commands.updateBound();
    EXPECT_TRUE(toggle->isCheckable());
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(guarded->isEnabled());
    EXPECT_FALSE(guarded->isCheckable());
    EXPECT_TRUE(stateOnly->isChecked());
    EXPECT_TRUE(unknown->isEnabled());  // unregistered ids are left as they were made
    EXPECT_EQ(talvo::ActionCommandId(unknown), 999);
    EXPECT_EQ(talvo::ActionCommandId(plain), 0);

    toggle->trigger();  // posts; runs when the queue is served
    EXPECT_FALSE(on);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(on);
    allowed = true;
    commands.updateActions(&menu);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(guarded->isEnabled());
    // A deleted action drops out of the bound list.
    delete guarded;
    commands.updateBound();
    EXPECT_TRUE(toggle->isChecked());
}

// The timer's pass keeps current what shows without opening a menu, and what a shortcut runs; an
// item of a closed menu takes its state as the menu opens.
TEST_F(CommandRegistryTest, TheShownPassLeavesClosedMenusToTheirOpening) {
    talvo::MessageReceiver receiver;
    QMenu menu;
    QToolBar bar;
    QAction* inMenu = commands.bind(menu.addAction("In menu"), kGuarded, receiver.target());
    QAction* withKey = commands.bind(menu.addAction("With key"), kGuarded, receiver.target());
    withKey->setShortcut(QKeySequence("Ctrl+G"));
    QAction* onBar = commands.bind(bar.addAction("On bar"), kGuarded, receiver.target());
    QAction* both = commands.bind(menu.addAction("Both"), kGuarded, receiver.target());
    bar.addAction(both);
    const struct {
        QAction* action;
        bool followsTimer;
    } cases[] = {{inMenu, false}, {withKey, true}, {onBar, true}, {both, true}};
    commands.updateBound();
    allowed = true;
    commands.updateShown();
    for (const auto& c : cases)
        EXPECT_EQ(c.action->isEnabled(), c.followsTimer) << c.action->text().toStdString();
    // The menu opens: its update brings the item up to date, and while it is open the timer's
    // pass keeps it so.
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(menu.isVisible());
    commands.updateActions(&menu);
    EXPECT_TRUE(inMenu->isEnabled());
    allowed = false;
    commands.updateShown();
    EXPECT_FALSE(inMenu->isEnabled());
    menu.hide();
    allowed = true;
    commands.updateShown();
    EXPECT_FALSE(inMenu->isEnabled());
    EXPECT_TRUE(onBar->isEnabled());
}

}  // namespace

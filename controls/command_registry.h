#pragma once

// Commands by id, in place of one switch per window: each window registers its commands (handler,
// enable rule, check rule) once; the command message of a message map runs them, and the
// update-UI pass gives every bound menu item and tool button its enabled and checked state.
// GUI thread only.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/messages.h"

class QAction;
class QMenu;

namespace talvo {

class CommandRegistry {
public:
    using Handler = std::function<void()>;
    using Rule = std::function<bool()>;

    struct Command {
        Handler run;     // none: the command shows state only and runs nothing
        Rule enabled;    // none: always enabled
        Rule checked;    // none: not a check item
        QObject* owner;  // when given, the command goes with it
    };

    // commandMessage: the message id that carries a command id in wParam.
    explicit CommandRegistry(uint32_t commandMessage) : m_message(commandMessage) {}
    CommandRegistry(const CommandRegistry&) = delete;
    CommandRegistry& operator=(const CommandRegistry&) = delete;

    // One entry per id: registering an id again replaces it (a window made anew).
    void add(int id, Command command);
    void add(int id, Handler run, Rule enabled = {}, Rule checked = {}) {
        add(id, Command{std::move(run), std::move(enabled), std::move(checked), nullptr});
    }
    void remove(int id) { m_commands.erase(id); }
    bool contains(int id) const { return find(id) != nullptr; }
    // Registered with something to run (not only a state shown).
    bool hasHandler(int id) const {
        const Command* c = find(id);
        return c && c->run;
    }

    // Runs a registered, enabled command; false when it did not run. A disabled command does not
    // run even when posted by hand, as from a greyed item.
    bool execute(int id) const;
    bool isEnabled(int id) const;
    // Whether the command is a check item, and its state.
    bool isCheckItem(int id) const;
    bool isChecked(int id) const;

    // The map's command message runs the command; afterwards (run or not) `after` is called.
    void attach(MessageMap& map, Handler after = {});

    // The action carries the id and, when triggered, posts the command to target; the bound
    // actions are the ones updateBound refreshes.
    QAction* bind(QAction* action, int id, const MessageTarget& target);
    void updateBound();
    // The pass of a periodic timer: the bound actions a person sees without opening a menu (tool
    // bar buttons, items of an open menu) and those with a shortcut. An item that is only in
    // closed menus is left to the update its menu runs as it opens (updateActions).
    void updateShown();
    // Update-UI pass: every action below root (and root itself when an action) with a registered
    // id takes its enabled and checked state; actions of unregistered ids are left alone.
    void updateActions(QObject* root) const;
    void updateAction(QAction* action) const;

    uint32_t commandMessage() const { return m_message; }

private:
    struct Entry {
        Command command;
        QPointer<QObject> owner;
    };
    const Command* find(int id) const;

    uint32_t m_message;
    std::map<int, Entry> m_commands;
    struct Bound {
        QPointer<QAction> action;
        // The menu the action was made in, when it was made in one.
        QPointer<QMenu> menu;
    };
    // Whether the action shows only in its closed menu and has no shortcut.
    static bool onlyInClosedMenu(const Bound& bound);
    std::vector<Bound> m_bound;
};

// The command id an action carries (0 when none).
int ActionCommandId(const QAction* action);
void SetActionCommandId(QAction* action, int id);

}  // namespace talvo

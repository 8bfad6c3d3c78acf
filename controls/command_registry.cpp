#include "controls/command_registry.h"

#include <QAction>
#include <QHash>
#include <QMenu>

namespace talvo {

namespace {
// The ids by action, not in a dynamic property: the update pass reads every bound action's id
// twice a second, and a property look-up by name walks the action's whole meta-object first.
// GUI thread only, as the actions are.
QHash<const QAction*, int>& actionIds() {
    static QHash<const QAction*, int> ids;
    return ids;
}
}  // namespace

int ActionCommandId(const QAction* action) {
    if (!action) return 0;
    const auto it = actionIds().constFind(action);
    return it != actionIds().cend() ? *it : 0;
}

void SetActionCommandId(QAction* action, int id) {
    auto& ids = actionIds();
    if (!ids.contains(action))
        QObject::connect(action, &QObject::destroyed, [action] { actionIds().remove(action); });
    ids.insert(action, id);
}

void CommandRegistry::add(int id, Command command) {
    QObject* owner = command.owner;
    m_commands[id] = Entry{std::move(command), owner};
}

const CommandRegistry::Command* CommandRegistry::find(int id) const {
    const auto it = m_commands.find(id);
    if (it == m_commands.end()) return nullptr;
    // An owner that is gone takes its command with it.
    if (it->second.command.owner && !it->second.owner) return nullptr;
    return &it->second.command;
}

bool CommandRegistry::isEnabled(int id) const {
    const Command* c = find(id);
    return c && (!c->enabled || c->enabled());
}

bool CommandRegistry::isCheckItem(int id) const {
    const Command* c = find(id);
    return c && c->checked;
}

bool CommandRegistry::isChecked(int id) const {
    const Command* c = find(id);
    return c && c->checked && c->checked();
}

bool CommandRegistry::execute(int id) const {
    const Command* c = find(id);
    if (!c || !c->run || (c->enabled && !c->enabled())) return false;
    // A copy: the handler may register again and replace its own entry.
    const Handler run = c->run;
    run();
    return true;
}

void CommandRegistry::attach(MessageMap& map, Handler after) {
    map.on(m_message, [this, after = std::move(after)](Message& msg) {
        execute(static_cast<int>(msg.wParam));
        if (after) after();
    });
}

QAction* CommandRegistry::bind(QAction* action, int id, const MessageTarget& target) {
    SetActionCommandId(action, id);
    m_bound.push_back({action, qobject_cast<QMenu*>(action->parent())});
    // The id is read when triggered: a button may change its command (Play becomes Pause).
    QObject::connect(action, &QAction::triggered, action, [action, target, message = m_message] {
        target.post(message, static_cast<uint64_t>(ActionCommandId(action)));
    });
    return action;
}

void CommandRegistry::updateAction(QAction* action) const {
    const int id = ActionCommandId(action);
    const Command* c = id ? find(id) : nullptr;
    if (!c) return;
    action->setEnabled(!c->enabled || c->enabled());
    if (c->checked) {
        action->setCheckable(true);
        action->setChecked(c->checked());
    }
}

void CommandRegistry::updateBound() {
    std::erase_if(m_bound, [](const Bound& b) { return b.action.isNull(); });
    for (const Bound& b : m_bound) updateAction(b.action.data());
}

bool CommandRegistry::onlyInClosedMenu(const Bound& b) {
    if (!b.menu || b.menu->isVisible()) return false;
    // A shortcut runs the action with every menu closed: its enabled state must be current.
    if (!b.action->shortcuts().isEmpty()) return false;
    // Also placed elsewhere since (a tool bar): kept current.
    const QList<QObject*> places = b.action->associatedObjects();
    return places.size() == 1 && places.front() == b.menu;
}

void CommandRegistry::updateShown() {
    std::erase_if(m_bound, [](const Bound& b) { return b.action.isNull(); });
    for (const Bound& b : m_bound)
        if (!onlyInClosedMenu(b)) updateAction(b.action.data());
}

void CommandRegistry::updateActions(QObject* root) const {
    if (!root) return;
    if (auto* self = qobject_cast<QAction*>(root)) updateAction(self);
    for (QAction* a : root->findChildren<QAction*>()) updateAction(a);
}

}  // namespace talvo

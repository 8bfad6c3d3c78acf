/*
 * Builds popup menus from nested item lists and adjusts them by rules. LoadUnitMenu gets the list
 * for a menu id from itemsOf, and fill turns it into actions and submenus, using each command id
 * to tag the action and to find its status tip and icon. FindCommand later relies on that tag, and
 * ApplyMenuRules uses it to enable, grey, check or remove items. Removal changes the menu
 * permanently, so an item that is to return needs a newly loaded menu.
 */
#include "unitpanels/unit_menus.h"

#include <QAction>
#include <QMenu>

#include <vector>

#include "controls/command_registry.h"
#include "unitpanels/unit_icons.h"
#include "unitpanels/unit_panel_strings.h"

namespace talvo {

namespace {

// One menu item: a command, a separator (id 0, no text) or a popup (id 0 with children).
struct Item {
    int id;
    const char* text;
    // A vector of the still incomplete Item is allowed since C++17; it lets popups nest to any
    // depth.
    std::vector<Item> popup;
};

const std::vector<Item>& bitrateItems() {
    static const std::vector<Item> items = {{ID_BITRATE_NONE, "no &Limit", {}},
                                            {ID_BITRATE_2_4, "  &2.4 kBit/sec", {}},
                                            {ID_BITRATE_32, "  &32 kBit/sec", {}},
                                            {ID_BITRATE_64, "  &64 kBit/sec", {}},
                                            {ID_BITRATE_128, "12&8 kBit/sec", {}}};
    return items;
}

// The restricted form leaves out the local path and unit settings commands. special must be
// complete before it goes into items, because the Item takes a copy.
std::vector<Item> opsItems(bool restricted) {
    std::vector<Item> special;
    if (!restricted) special.push_back({ID_LOCAL_PATH, "&Local Path..", {}});
    special.insert(special.end(), {{ID_UNIT_DISK_FLUSH, "&Disk Flushing", {}},
                                   {ID_UNIT_PARAMS, "&Parameters..", {}},
                                   {0, nullptr, {}},
                                   {0, "Audio Bitrate Limit", bitrateItems()}});
    std::vector<Item> items = {{ID_UNIT_FTP, "&FTP", {}}, {ID_UNIT_WWW, "&WWW", {}}};
    if (!restricted) items.push_back({ID_UNIT_CONFIG, "&Unit Settings...", {}});
    items.insert(items.end(), {{0, nullptr, {}}, {0, "&Special", special}});
    return items;
}

// In the restricted form the Local Path popup remains, but with Properties alone.
std::vector<Item> unitItems(bool restricted) {
    std::vector<Item> local = {{ID_LOCAL_PROPERTIES, "&Properties", {}}};
    if (!restricted) {
        local.insert(local.end(), {{ID_LOCAL_PATH, "P&ath..", {}},
                                   {0, nullptr, {}},
                                   {ID_LOCAL_LOG_RECREATE, "Log &Recreate..", {}},
                                   {ID_LOCAL_DECRYPT_ALL, "All &Decrypt..", {}},
                                   {ID_LOCAL_ERASE_ALL, "All &Erase..", {}}});
    }
    std::vector<Item> items = {{ID_UNIT_MONITOR_TOGGLE, "Unit &Monitoring on/off", {}},
                               {0, nullptr, {}},
                               {ID_UNIT_FTP, "&FTP", {}},
                               {ID_UNIT_WWW, "&WWW", {}}};
    if (!restricted) items.push_back({ID_UNIT_CONFIG, "&Unit Settings...", {}});
    items.push_back({0, "&Local Path", local});
    return items;
}

std::vector<Item> monitorItems() {
    return {{ID_UNIT_FTP, "&FTP", {}},
            {ID_UNIT_CONFIG, "&Unit Settings...", {}},
            {0, nullptr, {}},
            {0,
             "&Special",
             {{ID_UNIT_DISK_FLUSH, "&Disk Flushing", {}},
              {ID_UNIT_PARAMS, "&Parameters..", {}},
              {0, nullptr, {}},
              {0, "Audio Bitrate Limit", bitrateItems()}}}};
}

std::vector<Item> itemsOf(int menuId) {
    switch (menuId) {
        case IDR_UNIT_OPS:
        case IDR_UNIT_OPS_RESTRICTED:
            return opsItems(menuId == IDR_UNIT_OPS_RESTRICTED);
        case IDR_UNIT:
        case IDR_UNIT_RESTRICTED:
            return unitItems(menuId == IDR_UNIT_RESTRICTED);
        case IDR_UNIT_MONITOR:
            return monitorItems();
        case IDR_CHANNEL:
        case IDR_CHANNEL_RESTRICTED:
            // Qt shows the text after a tab in the shortcut column; it is only a label and binds
            // no key.
            return {{ID_CH_EXAMINE, "&Examine \tCtrl+Left Mouse", {}},
                    {ID_CH_RECORD_START, "&Start record \t", {}},
                    {ID_CH_RECORD_STOP, "S&top record \t", {}}};
        case IDR_CHANNEL_MONITOR:
            return {{ID_CH_RECORD_START, "Remote: &Start record", {}},
                    {ID_CH_RECORD_STOP, "Remote: S&top record", {}}};
        default:
            return {};
    }
}

void fill(QMenu* menu, const std::vector<Item>& items, bool icons) {
    for (const Item& item : items) {
        // The text is tested before the id, because separators and popups both have id 0 and only
        // a separator has null text.
        if (!item.text) {
            menu->addSeparator();
        } else if (item.id == 0) {
            fill(menu->addMenu(QString::fromUtf8(item.text)), item.popup, icons);
        } else {
            QAction* a = menu->addAction(QString::fromUtf8(item.text));
            SetActionCommandId(a, item.id);
            // The prompt is the first line of the command's string.
            const QString prompt = UnitPanelString(static_cast<uint32_t>(item.id));
            if (!prompt.isEmpty()) a->setStatusTip(prompt.section(QLatin1Char('\n'), 0, 0));
            if (icons) a->setIcon(MenuCommandIcon(item.id));
            // Bitrate items are checkable from the start but stay unchecked until a rule sets
            // them.
            if (BitrateCodeForCommand(item.id) >= 0) a->setCheckable(true);
        }
    }
}

}  // namespace

// The caller owns the menu; its submenus belong to it and go with it. An empty item list is how
// itemsOf reports an unknown id.
std::unique_ptr<QMenu> LoadUnitMenu(int menuId, bool icons) {
    const std::vector<Item> items = itemsOf(menuId);
    if (items.empty()) return nullptr;
    auto menu = std::make_unique<QMenu>();
    fill(menu.get(), items, icons);
    return menu;
}

// Searches depth first and returns the first match. The null test also ends the recursion, since a
// plain item has no submenu.
QAction* FindCommand(QMenu* menu, int command) {
    if (!menu) return nullptr;
    for (QAction* a : menu->actions()) {
        if (ActionCommandId(a) == command) return a;
        if (QAction* found = FindCommand(a->menu(), command)) return found;
    }
    return nullptr;
}

namespace {
// Finds the menu or submenu that lists the action directly, because removeAction works only on
// that one. menu must not be null.
QMenu* ownerOf(QMenu* menu, QAction* action) {
    if (menu->actions().contains(action)) return menu;
    for (QAction* a : menu->actions()) {
        if (QMenu* sub = a->menu()) {
            if (QMenu* found = ownerOf(sub, action)) return found;
        }
    }
    return nullptr;
}
}  // namespace

// Rules run in order, and one whose command is not in the menu is skipped, so a rule set may name
// more commands than a given menu holds. With a null menu nothing is found and nothing happens.
void ApplyMenuRules(QMenu* menu, const MenuRules& rules) {
    for (const ItemRule& rule : rules) {
        QAction* a = FindCommand(menu, rule.command);
        if (!a) continue;
        if (rule.action == ItemAction::Remove) {
            // Removed for good: the menu is kept between openings.
            if (QMenu* owner = ownerOf(menu, a)) owner->removeAction(a);
            // removeAction only detaches the action. Deletion waits for the event loop, so the
            // object outlives any handler still using it.
            a->deleteLater();
            continue;
        }
        // Keep leaves the enabled state as it was; any value other than Enable that gets here
        // greys the item.
        if (rule.action != ItemAction::Keep) a->setEnabled(rule.action == ItemAction::Enable);
        // An empty checked leaves the mark alone. Items that fill did not make checkable become so
        // here, as the mark shows only on a checkable action.
        if (rule.checked) {
            a->setCheckable(true);
            a->setChecked(*rule.checked);
        }
    }
}

}  // namespace talvo

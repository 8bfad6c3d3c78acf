#pragma once

// The unit bar's and channel indicators' popup menus, built from item tables; every item carries
// its command id (ActionCommandId). Rules are applied to a menu just before it opens.

#include <memory>

#include "unitpanels/unit_bar_rules.h"

class QAction;
class QMenu;

namespace talvo {

// Menu ids.
constexpr int IDR_UNIT_OPS = 208;
constexpr int IDR_UNIT_OPS_RESTRICTED = 394;
constexpr int IDR_UNIT = 348;
constexpr int IDR_UNIT_RESTRICTED = 395;
constexpr int IDR_UNIT_MONITOR = 390;
constexpr int IDR_CHANNEL = 202;
constexpr int IDR_CHANNEL_RESTRICTED = 393;
constexpr int IDR_CHANNEL_MONITOR = 391;

// The menu of that id (null for an unknown id); icons: the items' 16 x 16 pictures.
std::unique_ptr<QMenu> LoadUnitMenu(int menuId, bool icons);
// The item of a command anywhere in the menu or its popups, or null.
QAction* FindCommand(QMenu* menu, int command);
// Enables, greys, removes and checks the items the menu holds.
void ApplyMenuRules(QMenu* menu, const MenuRules& rules);

}  // namespace talvo

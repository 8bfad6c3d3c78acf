#pragma once

// Targets that are not built yet. A menu item, button or tab that reaches one of them stays
// disabled, so nothing enabled does nothing. When a target is built, delete its entry here: the
// dead-control test (tests/mainwnd/dead_controls_test.cpp) fails while an entry's message has a
// handler, and while an enabled item reaches no handler and has no entry.

#include <QString>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "mainwnd/frame_commands.h"
#include "unitpanels/unit_panel_messages.h"

namespace NotBuiltYet {

// Frame commands (menus, bars, tray menu) whose handler has nothing to run yet.
inline const std::vector<int>& Commands() {
    static const std::vector<int> ids = {
    };
    return ids;
}

// Messages the unit bars post to the frame that no frame handler takes yet.
inline const std::vector<uint32_t>& Messages() {
    static const std::vector<uint32_t> ids = {
    };
    return ids;
}

// File-browser tabs (their captions) whose pane is still a placeholder.
inline const std::vector<QString>& Tabs() {
    static const std::vector<QString> captions = {
    };
    return captions;
}

inline bool Command(int id) {
    return std::ranges::find(Commands(), id) != Commands().end();
}
inline bool Message(uint32_t id) {
    return std::ranges::find(Messages(), id) != Messages().end();
}
inline bool Tab(const QString& caption) {
    return std::ranges::find(Tabs(), caption) != Tabs().end();
}

}  // namespace NotBuiltYet

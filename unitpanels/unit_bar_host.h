#pragma once

// What a unit bar needs of the main frame: where to post, the settings its menus read, the
// unit's model as its link reports it, and a few frame services. The frame implements it.

#include <QColor>

#include <string_view>

#include "platform/messages.h"

namespace talvo {

struct UnitModelInfo {
    int model = 0;
    bool known = false;  // the link accepted a time packet with a known model code
};

class IUnitBarHost {
public:
    virtual ~IUnitBarHost() = default;
    virtual MessageTarget MainWindow() = 0;
    // Settings by key ("MenuFTP", "MenuLocalOp"); unknown keys read as 0.
    virtual int GetSetting(std::string_view key) = 0;
    virtual UnitModelInfo GetUnitModel(int unit) = 0;
    // The unit works from its local log copy while it is not monitored.
    virtual bool UseUnitLocalLog(int unit) { return (void)unit, false; }
    // Entries of the colour table; invalid: the bar's own colours.
    virtual QColor GetAppBkColor(int entry) { return (void)entry, QColor(); }
    virtual QColor GetAppFgColor(int entry) { return (void)entry, QColor(); }
    virtual void NotifyFunctionInaccessible() {}
    // Settings access granted: the bars start with their full menus.
    virtual bool IsFullMenu() { return true; }
    // Whether the frame takes this message yet; the items that post one it does not are greyed.
    virtual bool ServesMessage(uint32_t message) { return (void)message, true; }
};

}  // namespace talvo

#pragma once

// What the frame's popups, captions and play-command texts show, as plain functions: the menus
// change as they open (the unit, channel, monitor and FTP-server popups), the play commands carry
// the play list's place while one runs.

#include <QString>

class QAction;
class QMenu;

// The state a popup's rules read when it opens.
struct MenuRuleState {
    int unitCount = 0;
    int selectedUnit = -1;     // 0-based, -1 none
    int selectedChannel = 0;   // 1-based, 0 none
    int channelCount = 0;      // of the unit in question
    bool perChannelMenu = true;  // the channel items are listed
    bool unitMonitored = false;  // the unit in question
    QString (*unitName)(const void* ctx, int unit) = nullptr;
    const void* ctx = nullptr;
    QString name(int unit) const { return unitName ? unitName(ctx, unit) : QString(); }
};

// The action of a command id directly in the menu, or null.
QAction* FindMenuCommand(const QMenu* menu, int id);
// Applies the rules of the popups recognised by their items; false when the popup is none of
// them. Hidden items come back when the state allows them again, so the rules run at every open.
bool ApplyFrameMenuRules(QMenu* popup, const MenuRuleState& state);

// The play commands' suffix while a play list of count items runs at index (0-based); empty
// where the command gets none.
QString PlayCommandSuffix(int id, int index, int count);
// A command string's status prompt (before the first '\n') or tooltip (after it, or the whole).
QString CommandPrompt(const QString& string, bool tooltip);

// "ftp://<host><folder>" of the FTP browser's connection, or "ftp://not_connected".
QString FtpCaption(const QString& host, const QString& folder, bool connected);
// The position slider's width for a frame width: the frame width less the slider's left edge
// and 27, at least 0.
int PositionSliderWidth(int frameWidth, int sliderLeft);

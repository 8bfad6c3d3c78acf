#pragma once

// The channel indicators' rules as plain functions: the picture of a channel state, the matrix's
// own pictures and geometry, tooltips, channel texts and the channel menu.

#include <QString>

#include <optional>

#include "unitpanels/unit_bar_rules.h"

namespace talvo {

// Picture of a connected channel (line state 0..5, listen 0..2); none outside the ranges.
std::optional<int> ChLedIcon(int line, int listen, bool write, bool monitor);
// Idle picture (not connected).
inline int ChLedIdleIcon(bool monitor) {
    return monitor ? 369 : 203;
}
// The matrix draws its own pictures of heard channels.
int MatrixSubstitute(int icon);
// Ctrl picture of a connected channel in that line state; none in states 2 and 3.
std::optional<int> ChLedCtrlIcon(int line, bool monitor);

// The number a caption gives: -1 when empty, decimal when it starts with a figure, else the
// first character's code - 32 (A gives 33).
int ChannelNumberFromCaption(const QString& caption);
// "%d" up to 32, else the letter ("%c" of number + 32).
QString ChannelNumberText(int number);
// Tooltip: channel text, label (name, number text or "noname"), state, write and speak marks.
QString ChannelTooltip(const QString& channelText, const QString& name, const QString& number,
                       int line, int listen, bool write);
// A channel text from the unit: cut at maxLength and at a zero character, trimmed.
QString ChannelTextFromUnit(const QString& text, int maxLength);

// Cells per row for a cell count (4, 8, 12 or 16).
int MatrixColumns(int cells);
// The cell under a point relative to the grid origin, or -1.
int MatrixCellAt(int x, int y, int columns, int cells);
// The item text with the cell number put before its tab (an earlier marker removed first).
QString RewriteMenuItemChannel(const QString& text, int number);

// Channel menu rules; hasChannel false: a matrix without a hot cell.
MenuRules ChannelMenuRules(bool hasChannel, bool connected, bool write);

}  // namespace talvo

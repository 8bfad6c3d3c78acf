#pragma once

// The unit bar's pictures, drawn in code and kept once per id: channel indicators (16 x 16, and
// 32 x 32 for the monitor layout), the matrix cells, the on/off, operation and real-time record
// buttons, and the menu items' icons. GUI thread only.

#include <QPixmap>

namespace talvo {

// The picture of an icon id; a null picture for an id that has none.
QPixmap UnitIcon(int id);
// The 16 x 16 icon of a menu command, or a null picture.
QPixmap MenuCommandIcon(int command);

}  // namespace talvo

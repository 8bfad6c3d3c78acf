#pragma once

// The flasher's pictures, drawn here: the program (128), About (131) and the five steps (133 to
// 137: connect, select, update, reboot, exit).

#include <QIcon>
#include <QPixmap>

namespace talvo::flasher {

enum FlasherIconId : int {
    IDR_MAINFRAME = 128,
    IDI_ABOUT = 131,
    IDI_CONNECT = 133,
    IDI_SELECT = 134,
    IDI_UPDATE = 135,
    IDI_REBOOT = 136,
    IDI_EXIT = 137,
};

// The picture at `size` pixels square; grey when not enabled.
QPixmap FlasherIcon(int id, int size, bool enabled = true);
// The program's icon in its usual sizes.
QIcon FlasherAppIcon();

}  // namespace talvo::flasher

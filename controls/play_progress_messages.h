#pragma once
// The two player reports the play-to-file progress box takes as well as the main frame: the
// frame passes them on to the box, so one name serves both receivers.
#include <cstdint>

#include "platform/messages.h"

constexpr uint32_t WM_PLAYER_STOPPED = WM_USER + 0x02;  // posted
constexpr uint32_t UM_PLAY_POSITION = WM_USER + 0x19;   // the position, in percent to the box

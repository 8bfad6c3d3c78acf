#pragma once

// Messages between the unit bars, their channel indicators and the main frame. wParam "unit" is
// the 0-based unit index, "unit << 16 | channel" packs the 0-based channel in the low 16 bits.

#include <cstdint>

#include "platform/messages.h"

constexpr uint32_t UM_SELECT_CHANNEL = WM_USER + 0x0A;         // unit << 16 | channel
constexpr uint32_t UM_UNIT_SETTINGS = WM_USER + 0x0B;          // unit
constexpr uint32_t UM_CHANNEL_SETTINGS = WM_USER + 0x0C;       // unit << 16 | channel
constexpr uint32_t UM_SELECT_UNIT = WM_USER + 0x0D;            // unit
constexpr uint32_t UM_UNIT_MONITOR = WM_USER + 0x0E;           // unit; 1 on, 0 off
constexpr uint32_t UM_UNIT_FTP = WM_USER + 0x17;               // unit
constexpr uint32_t UM_UNIT_WWW = WM_USER + 0x20;               // unit
constexpr uint32_t UM_BUTTON_MENU_INIT = WM_USER + 0x64;       // the popup menu
constexpr uint32_t UM_CHANNEL_EXAMINE = WM_USER + 0x88;        // unit << 16 | channel; 1 stop
constexpr uint32_t UM_CHANNEL_RECORD = WM_USER + 0x89;         // unit << 16 | channel; 0 start, 1 stop
constexpr uint32_t UM_CHANNEL_WORKSTATE = WM_USER + 0x8A;      // unit << 16 | channel; 0 work, 1 idle
constexpr uint32_t UM_UNIT_DISK_FLUSH = WM_USER + 0x93;        // unit
constexpr uint32_t UM_UNIT_BUTTON = WM_USER + 0x94;            // unit
constexpr uint32_t UM_UNIT_PARAMETERS = WM_USER + 0x96;        // unit
constexpr uint32_t UM_UNIT_LOCAL_PATH = WM_USER + 0x98;        // unit
constexpr uint32_t UM_UNIT_MENU_INIT = WM_USER + 0x99;         // the popup menu
constexpr uint32_t UM_UNIT_ERASE_ALL = WM_USER + 0x9D;         // unit
constexpr uint32_t UM_UNIT_DECRYPT_ALL = WM_USER + 0x9E;       // unit
constexpr uint32_t UM_UNIT_LOG_RECREATE = WM_USER + 0x9F;      // unit
constexpr uint32_t UM_UNIT_LOCAL_PROPERTIES = WM_USER + 0xA0;  // unit
constexpr uint32_t UM_UNIT_BITRATE = WM_USER + 0xA3;           // unit
constexpr uint32_t UM_UNIT_RTAUDIO = WM_USER + 0xA5;           // unit
constexpr uint32_t UM_MENU_ACCESS = WM_USER + 0xA6;            // to a bar: 1 full menus, 0 restricted
constexpr uint32_t UM_LED_MENU_ACCESS = WM_USER + 0xA7;        // to an indicator: the same

// Units List dialog to the main frame: wParam the count of selected lines with their page numbers
// as an owned std::vector<int> payload, or wParam the one current line without a payload.
constexpr uint32_t UM_LIST_CLEAR_LOG = WM_APP + 0x11;
constexpr uint32_t UM_LIST_LOAD_LOG = WM_APP + 0x12;
constexpr uint32_t UM_LIST_MONITOR_ON = WM_APP + 0x13;
constexpr uint32_t UM_LIST_MONITOR_OFF = WM_APP + 0x14;

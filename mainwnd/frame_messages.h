#pragma once

// The main frame's message table: every message that other parts send or post to the frame, with
// its fixed number. Parameters: "unit" is the 0-based unit index, "unit << 16 | channel" packs the
// unit in the high and the 0-based channel in the low 16 bits.

#include <cstdint>

#include "ftp/transfer_messages.h"
#include "mainwnd/frame_commands.h"
#include "platform/messages.h"
#include "playback/play_messages.h"
#include "unitlink/unit_messages.h"
#include "unitpanels/unit_panel_messages.h"

// Unit link (command socket): WM_UNIT_CONNECTSTATE .. WM_UNIT_AUTHERROR, in unit_messages.h.

// Unit panels and the Units List dialog.
constexpr uint32_t UM_SELECT_ALL_UNITS = WM_USER + 0x16;   // selects the all-units tab
// UM_LIST_CLEAR_LOG .. UM_LIST_MONITOR_OFF (the Units List dialog) in unit_panel_messages.h.

// Call log and frame.
constexpr uint32_t UM_TRAY_NOTIFY = WM_USER;               // icon id; mouse message
constexpr uint32_t UM_UNIT_NOP = WM_USER + 0x24;           // returns 1, changes nothing
constexpr uint32_t UM_REBAR_BANDS_MOVED = WM_USER + 0x25;  // end of a band drag
constexpr uint32_t UM_START_FTPS_PROXY = WM_USER + 0xA4;
constexpr uint32_t UM_INCORRECT_LOGIN = WM_USER + 0xA8;
constexpr uint32_t UM_NOTHING_REFRESHED = WM_USER + 0xA9;
constexpr uint32_t UM_GRID_FTP_PLAY = WM_USER + 0x66;          // flags; request or play list
constexpr uint32_t UM_GRID_FTP_PLAY_TO_FILE = WM_USER + 0x67;  // request
constexpr uint32_t UM_GRID_FTP_DOWNLOAD = WM_USER + 0x68;      // request
constexpr uint32_t UM_GRID_FTP_DOWNLOAD_TO = WM_USER + 0x69;   // request
// MCIWNDM_NOTIFYMODE (play_messages.h) returns 0 and changes nothing.

// Audio playback, DSP and signal tools (the playback panel's reports are in play_messages.h).
// WM_PLAYER_RT_REOPEN, WM_PLAYER_RT_CLOSED and WM_SIGNALGEN_PLAY in play_messages.h.
constexpr uint32_t UM_TIME_PITCH_ENABLE = WM_USER + 0x91;  // enable flag
constexpr uint32_t UM_PLAY_FILE = WM_APP + 0x0C;           // options; path
constexpr uint32_t UM_ARCHIVE_RUN = WM_APP + 0x0E;         // icon; program text

// FTP access, transfers and local archive.
// UM_TRANSFER_STATUS (text), UM_DOWNLOAD_DONE, UM_UPLOAD_DONE and UM_TASK_DONE (trace level;
// text) in transfer_messages.h.
constexpr uint32_t UM_FTP_DOWNLOAD_FINISHED = WM_USER + 0x85;  // error code; file name
constexpr uint32_t UM_FTP_UPLOAD_FINISHED = WM_USER + 0x8E;    // error code; file name
constexpr uint32_t UM_TASK_INFO_TEXT = WM_USER + 0xA2;         // text

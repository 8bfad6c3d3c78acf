#pragma once

// Notifications that a unit link posts to the main window; wParam is always the unit index.

#include <cstdint>

#include "platform/messages.h"

// Notifications to the main window.
// lParam 1 after CONNECT was answered, 0 on disconnect.
constexpr uint32_t WM_UNIT_CONNECTSTATE = WM_USER + 0x0F;
// lParam 0: a valid time packet was taken (clock, free space, buffer values are new).
constexpr uint32_t WM_UNIT_STATUS = WM_USER + 0x10;
// lParam 0: the link starts a reconnect.
constexpr uint32_t WM_UNIT_RECONNECT = WM_USER + 0x11;
// lParam: one of UnitLinkState.
constexpr uint32_t WM_UNIT_STATE = WM_USER + 0x12;
// lParam: 0-based channel whose state word was received or changed.
constexpr uint32_t WM_UNIT_CHANNELSTATE = WM_USER + 0x13;
// lParam: 0-based channel whose information arrived (never for the unit record).
constexpr uint32_t WM_UNIT_CHANNELINFO = WM_USER + 0x14;
// lParam: (record type << 16) + 0-based channel; the record waits in the channel's log ring.
constexpr uint32_t WM_UNIT_LOGRECORD = WM_USER + 0x15;
// lParam 0: the unit answered BUSY (at most one warning until four acknowledgements).
constexpr uint32_t WM_UNIT_BUSY = WM_USER + 0x1F;
// lParam 0: the unit refused the login (once per connection).
constexpr uint32_t WM_UNIT_AUTHERROR = WM_USER + 0x22;

// lParam values of WM_UNIT_STATE.
enum UnitLinkState : int {
    UNIT_STATE_CONNECTED = 0,
    UNIT_STATE_CONNECTING = 1,
    UNIT_STATE_LINK_LOST = 3,
};

// The thread messages of a unit's real-time audio thread (WM_RTAUDIO_*) and the audio target
// are in rt_audio_socket.h and rt_audio_thread.h.

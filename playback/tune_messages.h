#pragma once

// Messages of the DSP tuning window; all posted, none sent.

#include <cstdint>

#include "platform/messages.h"

constexpr uint32_t WM_TUNE_SHOW = WM_USER + 900;         // lParam unused
constexpr uint32_t WM_TUNE_HIDE = WM_USER + 901;
constexpr uint32_t WM_TUNE_QUIT = WM_USER + 902;         // close allowed, then the window ends
constexpr uint32_t WM_TUNE_INIT = WM_USER + 903;         // centre the window
constexpr uint32_t WM_TUNE_CPULOAD = WM_USER + 904;      // wParam percent
constexpr uint32_t WM_TUNE_LIMITERLEVEL = WM_USER + 905; // wParam level, 0 not limiting
constexpr uint32_t WM_TUNE_EQBANDS = WM_USER + 906;      // wParam band count; lParam 1 rate % 1000 == 0
constexpr uint32_t WM_TUNE_COMPRESSOR = WM_USER + 907;   // wParam on (low byte of the flag)

// Message ids of the playback engine, its outputs and its reports to the main frame and the
// application. Payloads travel as owned values (see each id).
#pragma once

#include <QThread>

#include <cstdint>

#include "controls/play_progress_messages.h"
#include "platform/messages.h"

// Thread messages of the engine.
constexpr uint32_t WM_PLAYER_PLAY =
    WM_USER + 0x12D;  // wParam request word; payload std::string path
constexpr uint32_t WM_PLAYER_STOP = WM_USER + 0x12E;
constexpr uint32_t WM_PLAYER_SET_OUTPUTS = WM_USER + 0x12F;  // payload OutputPair
constexpr uint32_t WM_PLAYER_QUIT = WM_USER + 0x130;
constexpr uint32_t WM_PLAYER_SEEK = WM_USER + 0x131;  // lParam ms
constexpr uint32_t WM_PLAYER_GET_POS = WM_USER + 0x132;
constexpr uint32_t WM_PLAYER_WORKER_DONE = WM_USER + 0x133;  // wParam worker id
constexpr uint32_t WM_PLAYER_PAUSE = WM_USER + 0x134;
constexpr uint32_t WM_PLAYER_RESUME = WM_USER + 0x135;
constexpr uint32_t WM_PLAYER_SPEED = WM_USER + 0x136;    // lParam 16.16
constexpr uint32_t WM_PLAYER_REVERSE = WM_USER + 0x137;  // wParam non-zero = backwards
constexpr uint32_t WM_PLAYER_TEMPO = WM_USER + 0x138;    // lParam 16.16
constexpr uint32_t WM_PLAYER_RATE = WM_USER + 0x139;     // lParam Hz
constexpr uint32_t WM_PLAYER_NEXT_SPEECH = WM_USER + 0x13A;
constexpr uint32_t WM_PLAYER_CODEC_MODE = WM_USER + 0x13B;

// Reports to the notify window (the main frame).
// WM_PLAYER_STOPPED (posted) is in controls/play_progress_messages.h.
constexpr uint32_t WM_PLAYER_ERROR = WM_USER + 0x1C;    // sent; wParam 0x30; payload std::string
constexpr uint32_t WM_PLAYER_STATUS = WM_USER + 0x1D;   // posted; wParam level; payload std::string
constexpr uint32_t WM_PLAYER_FILE_INFO = WM_USER + 0x21;  // posted; payload std::string or none
constexpr uint32_t WM_PLAYER_RT_REOPEN = WM_USER + 0x23;  // sent; wParam unit index
// Posted by the live source when it closes; wParam unit, lParam channel.
constexpr uint32_t WM_PLAYER_RT_CLOSED = WM_USER + 0x8B;
constexpr uint32_t WM_PLAYER_BUSY = WM_USER + 0x90;       // posted; wParam 1 busy, 0 idle
// Posted by the pre-listen window to its owner; wParam 0, lParam the new mode. The main frame
// accepts it too, and changes nothing (returns 0).
constexpr uint32_t MCIWNDM_NOTIFYMODE = WM_USER + 0xC8;
// Posted by the signal generator's dialog; wParam 0 play, 1 stop.
constexpr uint32_t WM_SIGNALGEN_PLAY = WM_USER + 0x8F;
// Reports of the playback panel and the mixer to the main frame.
constexpr uint32_t UM_VOLUME_CHANGED = WM_USER + 0x18;    // lParam new volume
// UM_PLAY_POSITION (the position slider follows) is in controls/play_progress_messages.h.
constexpr uint32_t UM_PLAY_STATUS_TEXT = WM_USER + 0x1A;  // payload std::string position text
constexpr uint32_t UM_PLAY_FILE_NAME = WM_USER + 0x1B;    // payload std::string idle text
constexpr uint32_t UM_PLAY_STATE = WM_USER + 0x1E;        // wParam 0 started, 1 stopped
// Sent by the file output (payload std::shared_ptr<PlayToFileRequest>); answered by the frame.
constexpr uint32_t WM_PLAYTOFILE_TARGET = WM_USER + 0x86;
// Posted by the file output (payload PlayToFileProgress).
constexpr uint32_t WM_PLAYTOFILE_PROGRESS = WM_USER + 0x87;
constexpr uint32_t WM_COMMAND = 0x0111;                   // posted; wParam the command id
constexpr uint32_t ID_WAV_PROTECT_PASSWORD = 32955;
// Thread message to the application.
constexpr uint32_t WM_PLAYER_FORMAT_CHANGED = WM_USER + 0x44C;

constexpr uint64_t kErrorBoxFlags = 0x30;  // exclamation icon, OK button

// Status levels.
constexpr int kStatusPlain = 0;
constexpr int kStatusInfo = 2;
constexpr int kStatusError = 3;

// Thread messages of the output threads.
constexpr uint32_t WM_OUTPUT_START = WM_USER + 0x258;
constexpr uint32_t WM_OUTPUT_END = WM_USER + 0x259;
constexpr uint32_t WM_OUTPUT_DATA = WM_USER + 0x25A;
constexpr uint32_t WM_OUTPUT_QUIT = WM_USER + 0x25B;
constexpr uint32_t WM_OUTPUT_SPEED = WM_USER + 0x25C;
constexpr uint32_t WM_OUTPUT_VOLUME = WM_USER + 0x25D;
constexpr uint32_t WM_OUTPUT_RESET = WM_USER + 0x25E;  // wParam ThisThreadId() of the caller

// The calling thread's id, as WM_OUTPUT_RESET carries it.
inline uint64_t ThisThreadId() {
    return uint64_t(reinterpret_cast<uintptr_t>(QThread::currentThreadId()));
}
constexpr uint32_t WM_OUTPUT_GET_POS = WM_USER + 0x25F;
constexpr uint32_t WM_OUTPUT_PAUSE = WM_USER + 0x261;
constexpr uint32_t WM_OUTPUT_RESTART = WM_USER + 0x262;
constexpr uint32_t WM_OUTPUT_TEMPO = WM_USER + 0x263;
constexpr uint32_t WM_OUTPUT_RATE = WM_USER + 0x264;

// Play request word (wParam of WM_PLAYER_PLAY).
enum PlaySourceType : int {
    kSourceFile = 0,
    kSourceFile1 = 1,
    kSourceFtp = 2,
    kSourceLive = 3,
    kSourceSignalGen = 4,
};
constexpr uint64_t PlayRequestWord(int sourceType, bool toFile, bool feedBoth, bool noPrompt) {
    return uint64_t(sourceType & 0xFFF) | uint64_t(toFile) << 15 | uint64_t(feedBoth) << 14 |
           uint64_t(noPrompt) << 13;
}

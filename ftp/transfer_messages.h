#pragma once

// The transfer messages: what a transfer or archive task worker tells its owner (the transfer
// manager), and what the transfer manager passes on to the main frame under the same number
// (wParam: the worker's Id() from a worker, the trace level from the manager). One definition
// each, below every sender and receiver.

#include <cstdint>

#include "platform/messages.h"

constexpr uint32_t UM_TRANSFER_STATUS = WM_USER + 0x82;  // status text (QString payload)
constexpr uint32_t UM_DOWNLOAD_DONE = WM_USER + 0x83;    // a download ended
constexpr uint32_t UM_UPLOAD_DONE = WM_USER + 0x84;      // an upload ended
constexpr uint32_t UM_FTP_DOWNLOAD_DONE = WM_USER + 0x8C;
constexpr uint32_t UM_FTP_UPLOAD_DONE = WM_USER + 0x8D;
constexpr uint32_t UM_COPY_STATUS = WM_USER + 0x92;
// The archive task worker's (archive/erase_thread.h).
constexpr uint32_t UM_TASK_STATUS = WM_USER + 0x9A;  // status text
constexpr uint32_t UM_TASK_DONE = WM_USER + 0x9B;    // the task ended
constexpr uint32_t UM_TASK_INFO = WM_USER + 0xA1;    // the Info summary text

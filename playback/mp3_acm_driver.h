// MP3 in WAVE files written by other programs (format 0x55 without a recording tag) decoded
// through the codec registry by the system's own MP3 decoder. Qt-free.
#pragma once

#include <cstdint>

#include "platform/acm.h"

// Adds the decoder to the codec registry once; later calls do nothing.
void RegisterMp3AcmDriver();

// The frame size in bytes the decoder's window is sized for: the format block's block size
// when it names one (MPEG layer-3 format, id 1), else the largest frame the byte rate allows.
// 0 when the format gives neither.
int64_t Mp3AcmFrameBytes(const talvo::acm::Format& source);

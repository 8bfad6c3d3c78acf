// The live MP3 decoder every unit audio link builds on its first MP3 frame: libmad through
// codecs/mp3_decoder, one state per link.
#pragma once

#include "unitlink/rt_audio_frame.h"

// Installs it through the audio links' decoder factory (once, at start-up).
void InstallRTAudioMp3Decoder();

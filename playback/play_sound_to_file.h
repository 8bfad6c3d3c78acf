#pragma once

// The play-to-file output thread: writes the played blocks into a WAVE file.

#include "playback/play_sound_base.h"

class CPlaySoundToFile : public CPlaySoundBase {
public:
    CPlaySoundToFile();
    ~CPlaySoundToFile() override;
};

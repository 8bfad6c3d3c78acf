#include "playback/play_sound_to_file.h"

CPlaySoundToFile::CPlaySoundToFile() : CPlaySoundBase(8000) {}

CPlaySoundToFile::~CPlaySoundToFile() {
    StopThread();
}

#include "playback/play_sound.h"

#include "platform/wave.h"

CPlaySound::CPlaySound(int sampleRate) : CPlaySoundBase(sampleRate) {}

CPlaySound::~CPlaySound() {
    StopThread();
}

void CPlaySound::CloseOutput() {
    m_hWaveOut.reset();
    CPlaySoundBase::CloseOutput();
}

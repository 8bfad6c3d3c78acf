#pragma once

// The sound-device output thread. It opens the device named by the application's wave-device
// choice when a playback starts.

#include <memory>

#include "playback/play_sound_base.h"

namespace talvo {
class WaveOut;
}

class CPlaySound : public CPlaySoundBase {
public:
    explicit CPlaySound(int sampleRate = 8000);
    ~CPlaySound() override;

protected:
    void CloseOutput() override;

private:
    std::unique_ptr<talvo::WaveOut> m_hWaveOut;  // null while closed
};

// The sound-device output thread: plays the engine's blocks on the selected wave-output
// device, at most three in flight, with pause, speed, tempo, rate and position.
#pragma once

#include <functional>
#include <memory>

#include "playback/play_sound_base.h"

class CPlaySound : public CPlaySoundBase {
public:
    // deviceIndex answers the device to open at each start (-1 the wave mapper); the
    // application passes its GetWaveDeviceIndex (CWaveDevice::GetWaveOutId). Empty: the
    // wave mapper.
    explicit CPlaySound(int rate = 8000, std::function<int()> deviceIndex = {});
    ~CPlaySound() override;
    // The same, set before Start.
    void SetDeviceSelector(std::function<int()> deviceIndex) {
        m_deviceIndex = std::move(deviceIndex);
    }

protected:
    int ExitInstance(int code) override;
    void CloseOutput() override { onEnd(); }

private:
    int openDevice();
    void closeDevice();  // reset, settle, close (handle cleared)
    void onStart(talvo::Message& m);
    int64_t onEnd();
    void onData(talvo::Message& m);
    void onDone(talvo::Message& m);
    bool reopen(int64_t rate);
    void setFormatRate(int64_t rate);

    std::function<int()> m_deviceIndex;
    std::unique_ptr<talvo::WaveOut> m_hWaveOut;
};

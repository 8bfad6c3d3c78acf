#pragma once

// Sound output on ALSA: the output devices by name, opening and closing one, and the beep.
// The device "null" is always offered, so programs and tests run without a sound card.
// TALVO_WAVE_DEVICE names the device that stands for the system default ("default" otherwise);
// TALVO_BEEP_DEVICE the one beeps go to (the default device otherwise).

#include <memory>
#include <string>
#include <vector>

namespace talvo {

// Names of the PCM devices that can play, as ALSA lists them, with "null" always among them.
std::vector<std::string> waveOutDeviceNames();
// The device that stands for the system default.
std::string defaultWaveOutDevice();

class WaveOut {
public:
    WaveOut();
    ~WaveOut();
    WaveOut(const WaveOut&) = delete;
    WaveOut& operator=(const WaveOut&) = delete;

    // Opens the device for 16-bit signed samples; false with error() on failure.
    bool open(const std::string& name, int rate = 8000, int channels = 1);
    void close();
    bool isOpen() const;
    const std::string& name() const { return m_name; }
    const std::string& error() const { return m_error; }

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
    std::string m_name;
    std::string m_error;
};

// A sine tone of frequency Hz for durationMs milliseconds; returns when it has played (at once
// when no device can be opened).
void waveBeep(int frequency, int durationMs);

}  // namespace talvo

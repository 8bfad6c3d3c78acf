#include "platform/wave.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace talvo {

namespace {

std::string envOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string(fallback);
}

}  // namespace

std::vector<std::string> waveOutDeviceNames() {
    std::vector<std::string> names;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) == 0 && hints) {
        for (void** h = hints; *h; ++h) {
            char* name = snd_device_name_get_hint(*h, "NAME");
            char* io = snd_device_name_get_hint(*h, "IOID");
            // IOID is absent for devices that do both directions.
            if (name && (!io || std::string(io) == "Output") &&
                std::find(names.begin(), names.end(), name) == names.end())
                names.emplace_back(name);
            free(name);
            free(io);
        }
        snd_device_name_free_hint(hints);
    }
    if (std::find(names.begin(), names.end(), "null") == names.end()) names.emplace_back("null");
    return names;
}

std::string defaultWaveOutDevice() {
    return envOr("TALVO_WAVE_DEVICE", "default");
}

struct WaveOut::Handle {
    snd_pcm_t* pcm = nullptr;
    ~Handle() {
        if (pcm) snd_pcm_close(pcm);
    }
};

WaveOut::WaveOut() = default;
WaveOut::~WaveOut() = default;

bool WaveOut::open(const std::string& name, int rate, int channels) {
    close();
    m_error.clear();
    auto handle = std::make_unique<Handle>();
    int rc = snd_pcm_open(&handle->pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (rc < 0) {
        handle->pcm = nullptr;
        m_error = snd_strerror(rc);
        return false;
    }
    rc = snd_pcm_set_params(handle->pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                            unsigned(channels), unsigned(rate), 1, 200000);
    if (rc < 0) {
        m_error = snd_strerror(rc);
        return false;
    }
    m_handle = std::move(handle);
    m_name = name;
    return true;
}

void WaveOut::close() {
    m_handle.reset();
    m_name.clear();
}

bool WaveOut::isOpen() const {
    return m_handle != nullptr;
}

void waveBeep(int frequency, int durationMs) {
    const std::string device = envOr("TALVO_BEEP_DEVICE", defaultWaveOutDevice().c_str());
    snd_pcm_t* pcm = nullptr;
    if (durationMs <= 0 || snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return;
    constexpr int kRate = 8000;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                           100000) == 0) {
        std::vector<int16_t> samples(size_t(kRate) * size_t(durationMs) / 1000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(8000 * std::sin(2 * M_PI * frequency * double(i) / kRate));
        snd_pcm_sframes_t done = snd_pcm_writei(pcm, samples.data(), samples.size());
        if (done < 0) snd_pcm_recover(pcm, int(done), 1);
        snd_pcm_drain(pcm);
    }
    snd_pcm_close(pcm);
}

}  // namespace talvo

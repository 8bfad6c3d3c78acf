#pragma once

// The signal generator as a media source: an endless, unseekable stream of 32-bit float samples
// (mono) made from the generator settings, which are re-read for every block so that a change in
// the Signal Generation dialog is heard on the next block.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dsp/signal_gen.h"
#include "playback/base_io.h"

class CMultimediaSignalGenIO : public CMultimediaIO {
public:
    // onRate: the rate of the settings changed (the engine switches the output to it).
    CMultimediaSignalGenIO(const SignalGenSettings& settings, std::function<void(int)> onRate);
    ~CMultimediaSignalGenIO() override;

    bool Open(const std::string& path, uint32_t flags) override;
    bool Close() override;
    bool CanSeek() override { return false; }
    bool SetupBuffer() override { return true; }
    int64_t GetSize() override { return -1; }
    bool IsRealTime() override { return true; }
    bool IsFloat() override { return m_bFloat; }
    const WaveFormat* GetFormat() override;
    int32_t GetCodecMode() override { return 0; }

    // The seed of the noise at the next open (default: the time in seconds).
    void SetSeed(uint32_t seed) {
        m_seed = seed;
        m_bSeeded = true;
    }
    // Bytes produced into buffer (the rest of count is zeroed).
    int64_t FillBuffer(uint8_t* buffer, int64_t count);

private:
    class IoProc;
    void OnOpen();

    const SignalGenSettings& m_settings;
    std::function<void(int)> m_onRate;
    CSignalGenerator m_gen;
    int m_nSampleRate = 48000;
    WaveFormat m_format;
    bool m_bFloat = false;
    bool m_bSeeded = false;
    uint32_t m_seed = 0;
};

#pragma once

// The live-channel source: plays what a unit receives on a channel right now. It reads 16-bit PCM
// from the unit's real-time audio ring through the application's forwarders; it never starts or
// stops the unit's audio link, except that closing it tells the main frame that the channel's
// playback ended (exactly once per source).

#include <cstdint>
#include <memory>

#include "playback/base_io.h"

// The application's forwarders to a unit's live audio. Any thread; a unit outside the unit list,
// or one without a link or audio socket, gives -1 from the read, false from the connection test
// and 0 from the rate and the coding. A read of a linked unit fills the whole request (an underrun
// is covered by the ring), so it never blocks and never comes back short.
class ILiveAudioForwarders {
public:
    virtual ~ILiveAudioForwarders() = default;
    virtual bool IsUnitAudioConnected(int unit) = 0;
    virtual void ResetUnitAudio(int unit) = 0;
    virtual int64_t ReadUnitAudio(int unit, int channel, uint8_t* buffer, int64_t count) = 0;
    virtual int GetUnitAudioSampleRate(int unit) = 0;
    virtual int GetUnitAudioCoding(int unit) = 0;
    // Posts WM_PLAYER_RT_CLOSED (unit, channel) to the main window; never waits.
    virtual void PostRealTimeClosed(int unit, int channel) = 0;
};

class CMultimediaRealTimeIO : public CMultimediaIO {
public:
    static constexpr int64_t kBufferBytes = 1280;

    explicit CMultimediaRealTimeIO(std::shared_ptr<ILiveAudioForwarders> app);
    // Posts the close when the stream never closed.
    ~CMultimediaRealTimeIO() override;

    void SetChannel(int unit, int channel);
    int GetUnit() const { return m_nUnit; }
    int GetChannel() const { return m_nChannel; }

    bool Open(const std::string& path, uint32_t flags) override;
    bool Close() override;
    int64_t GetSize() override { return -1; }
    bool CanSeek() override { return false; }
    bool IsRealTime() override { return true; }
    bool SetupBuffer() override;
    const WaveFormat* GetFormat() override;
    int32_t GetCodecMode() override;

private:
    class IoProc;
    void PostClosed();
    static WaveFormat PcmFormat(int rate);

    std::shared_ptr<ILiveAudioForwarders> m_app;
    int m_nUnit = -1;
    int m_nChannel = -1;
    int m_nSampleRate = 8000;
    WaveFormat m_format = PcmFormat(8000);
};

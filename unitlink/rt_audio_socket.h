#pragma once

// The real-time audio link of one unit: a datagram socket connected to the unit's audio port,
// run by the unit's audio thread. It decodes the frames it receives into a ring of 16-bit PCM that
// the playback engine's live source reads, and while a channel is listened to it sends a
// keep-alive every second, from which newer units learn where to send the audio.

#include <QString>

#include <atomic>
#include <cstdint>

#include "controls/timer.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "unitlink/my_trafic_socket.h"
#include "unitlink/rt_audio_frame.h"
#include "unitlink/rt_audio_ring.h"

// Thread messages of a unit's audio thread.
constexpr uint32_t WM_RTAUDIO_STOP = WM_USER + 1000;
constexpr uint32_t WM_RTAUDIO_CONNECT = WM_USER + 1001;  // payload: RTAudioTarget, or none
constexpr uint32_t WM_RTAUDIO_DISCONNECT = WM_USER + 1002;
constexpr uint32_t WM_RTAUDIO_KEEPALIVE = WM_USER + 1003;
constexpr uint32_t WM_RTAUDIO_RECONNECT = WM_USER + 1004;  // payload: RTAudioTarget, or none

class CMyRTAudioSocket : public CMyTraficSocket, public CSharedTimer, private IRTAudioNotify {
public:
    static constexpr int kSocketBufferFrames = 8;
    static constexpr int kKernelChargeFactor = 4;  // see Connect
    static constexpr int kMinBufferSize = 0x20000;
    static constexpr int32_t kKeepAlivePeriodMs = 1000;

    // `owner` is the queue of the thread that runs the socket: the keep-alive timer posts there.
    // The keep-alive timers of all units share one thread.
    explicit CMyRTAudioSocket(talvo::MessageTarget owner);
    ~CMyRTAudioSocket() override;

    // --- owner thread ---
    // Connects to host:port for the unit; errors are reported to the user. True when connected
    // (also when it already was).
    bool Connect(int unit, const QString& host, int port);
    void Disconnect();
    // Sends the keep-alive when connected and listening.
    void SendKeepAlive();

    // --- any thread ---
    // A channel of this unit is listened to; switching on sends a keep-alive at once.
    void SetListening(bool on);
    bool IsListening() const { return listening_.load(); }
    // Fills exactly `length` bytes of 16-bit PCM and returns `length` (see CRTAudioRing).
    int64_t ReadAudio(int64_t source, uint8_t* dest, int64_t length, double gain = 1.0) {
        return ring_.ReadAudio(source, dest, length, gain);
    }
    void ResetBuffer() { ring_.ResetBuffer(); }
    bool IsConnected() const { return connected_.load(); }
    int GetLocalPort() const { return localPort_.load(); }
    int GetSampleRate() const { return stream_.GetSampleRate(); }
    int GetCoding() const { return stream_.GetCoding(); }
    int64_t GetBufferedBytes() const { return ring_.Count(); }
    int64_t GetKeepAlivesSent() const { return keepAlivesSent_.load(); }

    // The timer's callback (every second on the shared timer thread): asks the owner thread to send
    // a keep-alive while the link is connected and listened to (an idle link costs no message).
    // Public so that the keep-alive rule can be driven without waiting.
    void OnTimer() override;

    // For checks on the owner thread.
    const CRTAudioStream::Counters& counters() const { return stream_.counters(); }

protected:
    void OnData(int length) override;

private:
    void SetRealTimeRate(int unit, int rate) override;
    void QueryRealTimeCodec(int unit) override;

    const talvo::MessageTarget owner_;
    CRTAudioRing ring_;
    CRTAudioStream stream_;
    talvo::ReportRateLimit badDatagramTrace_{1000};
    int unit_ = -1;
    std::atomic<bool> connected_{false};
    std::atomic<bool> listening_{false};
    std::atomic<bool> closing_{false};
    std::atomic<int> localPort_{0};
    std::atomic<int64_t> keepAlivesSent_{0};
};

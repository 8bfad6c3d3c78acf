#pragma once

// The real-time audio thread of one unit: a message queue of its own that owns the unit's audio
// socket. The user-interface thread drives it with the WM_RTAUDIO_* thread messages; the playback
// engine reads the socket's ring directly (under the ring's lock). The queues of all units are
// served by one shared system thread: a unit's work is a few microseconds per datagram, and a
// thread per unit cost hundreds of idle threads when many units are monitored.

#include <QString>

#include "platform/messages.h"
#include "unitlink/rt_audio_socket.h"

// What the audio thread is told to connect to. Travels as an owned copy with the message.
struct RTAudioTarget {
    int unit = -1;
    int port = 1007;
    QString host;
};

class CRTAudioThead : public talvo::CMsgThread {
public:
    // The highest priority, so that decoded audio is ready before the engine's reader asks.
    static constexpr QThread::Priority kPriority = QThread::TimeCriticalPriority;

    CRTAudioThead();
    ~CRTAudioThead() override;

    // Starts the queue on the shared audio thread (made at kPriority); false when already started.
    bool StartThread() { return StartShared(kSharedThreadName, kPriority); }
    static constexpr const char* kSharedThreadName = "rt-audio";

    // Posts with an owned copy of the target (none: the message connects to nothing).
    bool PostConnect(const RTAudioTarget* target) { return PostTarget(WM_RTAUDIO_CONNECT, target); }
    bool PostReconnect(const RTAudioTarget* target) {
        return PostTarget(WM_RTAUDIO_RECONNECT, target);
    }
    bool PostDisconnect() { return PostThreadMessage(WM_RTAUDIO_DISCONNECT); }
    bool PostStop() { return PostThreadMessage(WM_RTAUDIO_STOP); }

    // The socket: its any-thread accessors (ring reads, listening, rate, coding, port,
    // connected) may be called from any thread; everything else runs on this thread.
    CMyRTAudioSocket& Socket() { return socket_; }
    const CMyRTAudioSocket& Socket() const { return socket_; }

protected:
    int ExitInstance(int loopExitCode) override;

private:
    bool PostTarget(uint32_t id, const RTAudioTarget* target);
    void ConnectTo(talvo::Message& msg);

    CMyRTAudioSocket socket_;
};

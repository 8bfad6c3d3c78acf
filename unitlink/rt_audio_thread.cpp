/*
 * Turns the WM_RTAUDIO_* messages into calls on the audio socket, so that connecting and
 * disconnecting run on the thread that serves the queue, in the order they were posted. The target
 * travels inside the message.
 */
#include "unitlink/rt_audio_thread.h"

using namespace talvo;

CRTAudioThead::CRTAudioThead() : socket_(target()) {
    messages().on(WM_RTAUDIO_STOP, [this](Message&) {
        socket_.Disconnect();
        PostQuit();
    });
    messages().on(WM_RTAUDIO_CONNECT, [this](Message& m) { ConnectTo(m); });
    messages().on(WM_RTAUDIO_DISCONNECT, [this](Message&) { socket_.Disconnect(); });
    messages().on(WM_RTAUDIO_KEEPALIVE, [this](Message&) { socket_.SendKeepAlive(); });
    messages().on(WM_RTAUDIO_RECONNECT, [this](Message& m) {
        // The old link is dropped even when the message carries no target, so such a reconnect
        // leaves the socket disconnected.
        socket_.Disconnect();
        ConnectTo(m);
    });
}

CRTAudioThead::~CRTAudioThead() {
    // The socket's timer posts here; it stops before the thread so nothing is left half-sent.
    socket_.CSharedTimer::Stop();
    StopThread();
}

bool CRTAudioThead::PostTarget(uint32_t id, const RTAudioTarget* target) {
    return PostThreadMessage(id, 0, 0, target ? Payload::of(RTAudioTarget(*target)) : Payload());
}

void CRTAudioThead::ConnectTo(Message& m) {
    if (const RTAudioTarget* t = m.payload.get<RTAudioTarget>())
        socket_.Connect(t->unit, t->host, t->port);
}

int CRTAudioThead::ExitInstance(int loopExitCode) {
    socket_.Disconnect();
    return loopExitCode;
}

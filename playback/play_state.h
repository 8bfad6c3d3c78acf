// The state of one recording: what was asked for, what its head and the pipeline's set-up
// found, and the read position its worker shares with the engine's seeks.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/riff.h"
#include "playback/recording_tag.h"

class CBaseIO;

// A play request as the engine took it.
struct PlayRequest {
    std::string path;     // the source name opened
    std::string request;  // the name as asked (header diagnostics name it)
    int sourceType = 0;
    bool toFile = false;
    bool feedBoth = false;
    bool noPrompt = false;
};

// What the head, the password test and the pipeline's set-up found. Written on the engine thread
// while a recording is prepared; its worker gets a copy, so no worker reads the engine's.
struct RecordingState {
    WaveFormat wfx;
    WaveFormatExt wfxExt;
    RecordingTag tag{};
    std::array<uint8_t, 128> cryptTag{};
    std::array<uint8_t, 8> key{};
    bool hasTag = false;
    bool enciphered = false;
    bool flac = false;
    bool mp3 = false;
    bool ownMp3 = false;
    bool realTime = false;
    bool isFloat = false;
    bool canSeek = true;
    bool convert = false;  // decoded by the converter; positions count its 16-bit output
    int bits = 16;         // bits per sample that positions count
    int64_t fileSize = -1;
    int64_t dataSize = 0;
    int64_t dataOffset = 0;
    int64_t dataPos = 0;    // source offset of the first data byte
    int64_t pcmTotal = -1;  // output bytes of the whole recording, -1 unknown
    int64_t lengthMs = 0;
    int64_t bitRate = 0;
    int64_t blockBytes = 0;   // bytes per block handed to the outputs
    int64_t secondBytes = 0;  // the block size before the audio-cache setting scales it
    int tailBlocks = 2;       // silent blocks after the data
    std::string fileInfo;
};

// The read position of one recording. The engine seeks and its worker reads through it, so every
// field (and the converter's buffer counters) is used only inside With, under the cursor's lock.
struct ReadPosition {
    CBaseIO* source = nullptr;  // null once the engine has let the recording go
    int64_t pcmPos = 0;         // output bytes from the start of the data
    int64_t posMs = 0;
    uint32_t rate = 0;  // the source's sample rate; a live source's may change while it plays
};

class CReadCursor {
public:
    template <class F>
    decltype(auto) With(F&& f) {
        std::lock_guard lock(m_lock);
        return f(m_pos);
    }

private:
    std::mutex m_lock;
    ReadPosition m_pos;
};

#pragma once

// The play-to-file output thread: writes the played blocks (decoded, through the DSP chain) into
// a 16-bit PCM WAVE file with the recording's tag. As the engine's primary output it writes as
// fast as the engine decodes (play to file); as the secondary output it records a live channel
// while it is heard.
//
// The file is written under a temporary name in the target's folder and renamed to the target
// only when it is complete, so a failed write never leaves half a file under the chosen name.
// A file never grows past what its 32-bit sizes can hold: the output continues into a new file.

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "playback/play_sound_base.h"
#include "playback/wav_writer.h"

// Sent (payload std::shared_ptr<PlayToFileRequest>) to the notify window: the frame fills in
// accepted and name while the output waits.
struct PlayToFileRequest {
    bool accepted = false;
    std::string name;  // in: the proposed name; out: the full target path
    bool feedBoth = false;
    bool noPrompt = false;
    // out: the user confirmed replacing an existing file of that name.
    bool overwrite = false;
};

// Posted (payload PlayToFileProgress) when a play to file starts writing.
struct PlayToFileProgress {
    std::string source;
    std::string target;
};

// What the output reads of the application; set before Start.
struct PlayToFileSettings {
    // The monitoring layout as loaded at start-up.
    std::function<bool()> monitorMode = [] { return false; };
    // The live channel being heard (0-based); automatic names use it + 1.
    std::function<int()> liveChannel = [] { return 0; };
    std::function<std::tm()> now;
    // Gives the finished file its final name beside the temporary one (tests stand in for file
    // systems without hard links); 0 or -1 with errno, as link(2).
    std::function<int(const char* from, const char* to)> link = [](const char* a, const char* b) {
        return ::link(a, b);
    };
    // In the monitoring layout a file is closed and a new one started past this many data
    // bytes (the unit's own file size).
    int64_t monitorSplitBytes = 0x3E800000;
    // Every file is closed and continued past this many data bytes: the RIFF sizes are 32 bits.
    int64_t maxDataBytes = int64_t(0xFFFFFFFFu) - 0x10000;
};

class CPlaySoundToFile : public CPlaySoundBase {
public:
    CPlaySoundToFile();
    ~CPlaySoundToFile() override;

    PlayToFileSettings settings;

    // Path of the target (the final name) of the current or last file.
    std::string Target() const;
    // Whether a file is being written (any thread).
    bool IsWriting() const { return m_bOpen && !m_bAborted; }

    // "Can't play itself" when target is the source: same file (device and inode), or the same
    // path when neither exists.
    static bool IsSameFile(const std::string& source, const std::string& target);
    // The proposed name for a source path: without ".tmp..." and without its extension.
    static std::string ProposedName(const std::string& source);
    // The error text of a given-up file.
    static std::string AbortText(int code);
    // The next free name beside path: "name (2).wav", "name (3).wav" ...
    static std::string NextFreeName(const std::string& path);

protected:
    void CloseOutput() override;

private:
    int64_t onStart(talvo::Message& m);
    // Steps 1 to 12 of a start; continuation: a new file after the size limit (no slot).
    bool startFile(bool continuation);
    void onData(talvo::Message& m);
    int64_t onEnd();
    void continueFile();
    enum class FinishResult { Done, WriteFailed, NameFailed };
    FinishResult finishFile();
    void giveUp(int code);
    void failStart();
    void sendError(const std::string& text);
    bool createFile();

    std::shared_ptr<OutputStartRecord> m_pStart;
    talvo::MessageTarget m_pEngine;
    mutable std::mutex m_targetLock;
    std::string m_strTarget;
    std::string m_strSource;
    std::string m_strTemp;  // the file being written
    bool m_bOverwrite = false;
    // A long recording continues into a new file with its next block.
    bool m_bContinue = false;
    bool m_bAskNext = false;
    std::string m_strPrevious;
    int64_t m_dwWritten = 0;
    std::atomic<bool> m_bAborted{false};
    std::unique_ptr<CWavWriter> m_hFile;
};

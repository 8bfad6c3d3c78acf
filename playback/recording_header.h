// Reading the head of a recording from a media source: which kind it is (by its name), the
// RIFF WAVE chunk walk with the repair rules of recordings still being written, the FLAC and
// MP3 heads, the tag and the cipher tag. Qt-free. Counts, password test and decoder set-up
// build on the result.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "playback/base_io.h"
#include "playback/recording_tag.h"

enum class RecordingKind { Wave, Flac, Mp3 };

// By the request's name, case-insensitive: ".flac"/".fla" (or a ".tmp"/".temp" whose name
// holds ".fla") is FLAC; ".mp3" (or a path holding ".mp3" and ".tmp"/".temp") is MP3.
RecordingKind IdentifyRecording(const std::string& name);

inline constexpr int64_t kEndlessCount = 2147483647;
inline constexpr uint16_t kWaveFormatFlac = 0x54;

struct RecordingHeader {
    RecordingKind kind = RecordingKind::Wave;
    WaveFormat wfx;
    WaveFormatExt wfxExt;
    int64_t sampleCount = -1;  // -1 unknown
    int64_t dataSize = 0;
    int64_t dataOffset = 0;
    bool dataFound = false;
    bool repaired = false;
    RecordingTag tag{};
    bool hasTag = false;
    std::array<uint8_t, 128> cryptTag{};  // first 32 bytes: ZazavaRadTag
    bool enciphered = false;
    std::array<uint8_t, kFlacHeadBytes> flacHead{};  // for a decoder that cannot seek back
    bool formatFound = false;  // a "fmt " chunk was read (WAVE)
    bool hiddenMark = false;   // a "PHCD" chunk: the recording is not to be shown

    // Set when the head is refused: the error box text and the level-3 status line.
    std::string errorText;
    std::string diagnostic;

    const ZazavaRadTag& cipherTag() const {
        return *reinterpret_cast<const ZazavaRadTag*>(cryptTag.data());
    }
};

using TraceSink = std::function<void(const std::string&)>;

// Reads the head from the source's current position (just opened). False with errorText and
// diagnostic set when the recording is refused; never reads outside what the source holds.
bool ReadRecordingHeader(CBaseIO& source, const std::string& requestName, const std::string& path,
                         int64_t fileSize, RecordingHeader& out, const TraceSink& trace);

// The same walk as the file lists, the sound-file dialogs and the file-manager extensions read
// it: nothing is refused for the player's reasons (a "PHCD" mark and a repaired file without a
// tag are noted), and a FLAC head shorter than the player needs is read as far as it goes
// (zeros beyond). True when the head was read: a RIFF WAVE whose chunks all lie inside it, or a
// FLAC head; then hasTag, tag, enciphered, wfx, sampleCount and dataSize say what it holds.
// This is the one reader of the recording tag; everything that shows a tag reads it here.
bool ExamineRecording(CBaseIO& source, RecordingKind kind, int64_t fileSize, RecordingHeader& out,
                      const TraceSink& trace);

// ExamineRecording over the file at path (relative to dirFd, or AT_FDCWD for any path), the
// kind by its name: only a regular file is read (a FIFO or device never blocks the caller), its
// head in one buffered read. *fileSize, when given, receives the file's size. False when it
// cannot be opened or its head not read.
bool ExamineRecordingFile(int dirFd, const std::string& path, RecordingHeader& out,
                          int64_t* fileSize = nullptr);

// Formats the decoders accept (the set-up refuses a mismatch).
bool IsValidPcmFormat(const WaveFormat& f, bool testBlockAlign);
bool IsValidGsmFormat(const WaveFormatExt& f);
bool IsValidM2400Format(const WaveFormatExt& f);
bool IsValidG721Format(const WaveFormatExt& f);
bool IsValidG722Format(const WaveFormatExt& f);

// Texts of the play line: the details of a format (its name: FormatTagName).
std::string FormatDetailsText(const WaveFormat& f);
// "m:ss.t" with the tenths rounded up (at most 9).
std::string FormatPlayDuration(int64_t ms);
// "0 KB", "1 KB", "%d KB", "%d,%03d KB", rounded up.
std::string FormatPlaySize(int64_t bytes);

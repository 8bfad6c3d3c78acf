#pragma once

// Writes a RIFF WAVE file: "fmt " (16 bytes for PCM, else 18 + cbSize), "fact" (0xFFFFFFFF until
// the file is completed), the recording tag as "talv", then "data". Used by the play-to-file
// output and the archive's Decrypt task. The file is created new (an existing file or link of
// that name is refused); Finish fixes the sizes, writes the sample count, flushes the file to
// disk and closes it. Samples are gathered in a buffer of the writer's own, so a block costs no
// system call until the buffer is full.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/riff.h"
#include "playback/recording_tag.h"

// Error codes of the writer, numbered as the multimedia-file errors the messages are keyed on.
enum WavWriterError : int {
    kWavOk = 0,
    kWavErrFailed = 1,
    kWavErrFileNotFound = 257,
    kWavErrCannotOpen = 259,
    kWavErrCannotWrite = 262,
    kWavErrPathNotFound = 267,
    kWavErrAccessDenied = 268,
    kWavErrSharingViolation = 269,
    kWavErrNetworkError = 270,
    kWavErrTooManyOpenFiles = 271,
    kWavErrInvalidFile = 272,
};

// The error code of a failed open (errno).
int WavErrorFromErrno(int err);

class CWavWriter {
public:
    // The data buffer with the big-buffer flag (recording while listening) and without it.
    static constexpr int64_t kBigBuffer = 131072;
    static constexpr int64_t kDefaultBuffer = 8192;

    CWavWriter() = default;
    ~CWavWriter();
    CWavWriter(const CWavWriter&) = delete;
    CWavWriter& operator=(const CWavWriter&) = delete;

    // extra: fmt.cbSize extension bytes (only read for a format other than PCM).
    bool Create(const std::string& path, const WaveFormat& fmt, const uint8_t* extra, mode_t mode,
                bool bigBuffer = false);
    bool WriteTag(const RecordingTag& tag);
    bool BeginData();
    // All bytes or false.
    bool Write(const uint8_t* data, int64_t count);
    bool Finish(uint32_t sampleCount);
    bool IsOpen() const { return m_stream.isOpen(); }
    // Closes without finishing (the caller removes the file).
    void Close();
    // Data bytes written so far (buffered ones included).
    int64_t DataBytes() const { return m_dataBytes; }
    // The code of the last failure (kWavOk when none).
    int LastError() const { return m_error; }
    // The last Create made the file (it may have failed after that).
    bool Created() const { return m_created; }

private:
    bool WriteAll(const uint8_t* data, int64_t count);
    bool Flush();
    bool Fail(int code);

    RiffStream m_stream;
    int m_fd = -1;  // owned by the stream; kept for the flush
    RiffChunk m_riff, m_data;
    int64_t m_factOffset = 0;
    std::vector<uint8_t> m_buffer;
    int64_t m_bufferUsed = 0;
    int64_t m_dataBytes = 0;
    int m_error = kWavOk;
    bool m_created = false;
};

#pragma once

// Writes a RIFF WAVE file for the Decrypt task: "fmt " (16 bytes for PCM, else 18 + cbSize),
// "fact", the recording tag as "talv", then "data". The file is created new (an existing file
// or link of that name is refused); Finish fixes the sizes, writes the sample count, flushes it
// to disk and closes it.

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/riff.h"
#include "playback/recording_tag.h"

class CWavWriter {
public:
    CWavWriter() = default;
    ~CWavWriter();
    CWavWriter(const CWavWriter&) = delete;
    CWavWriter& operator=(const CWavWriter&) = delete;

    // extra: fmt.cbSize extension bytes (only read for a format other than PCM).
    bool Create(const std::string& path, const WaveFormat& fmt, const uint8_t* extra, mode_t mode);
    bool WriteTag(const RecordingTag& tag);
    bool BeginData();
    // All bytes or false.
    bool Write(const uint8_t* data, int64_t count);
    bool Finish(uint32_t sampleCount);
    bool IsOpen() const { return m_stream.isOpen(); }
    // Closes without finishing (the caller removes the file).
    void Close();

private:
    bool WriteAll(const uint8_t* data, int64_t count);

    RiffStream m_stream;
    int m_fd = -1;  // owned by the stream; kept for the flush
    RiffChunk m_riff, m_data;
    int64_t m_factOffset = 0;
};

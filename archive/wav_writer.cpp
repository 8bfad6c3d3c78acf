/*
 * Builds the file chunk by chunk on one RIFF stream. The calls must come in the order Create,
 * WriteTag, BeginData, Write as often as needed, Finish, because each chunk starts where the last
 * one ended. Create leaves the RIFF chunk open and BeginData the data chunk; Finish closes both,
 * then goes back to fill in the sample count.
 */
#include "archive/wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/byte_order.h"

namespace {

constexpr uint32_t kWave = MakeFourCC('W', 'A', 'V', 'E');
constexpr uint32_t kFmt = MakeFourCC('f', 'm', 't', ' ');
constexpr uint32_t kFact = MakeFourCC('f', 'a', 'c', 't');
constexpr uint32_t kData = MakeFourCC('d', 'a', 't', 'a');

}  // namespace

CWavWriter::~CWavWriter() {
    Close();
}

void CWavWriter::Close() {
    m_stream.close();
    m_fd = -1;
}

// A short write counts as failure, so callers need only test the bool.
bool CWavWriter::WriteAll(const uint8_t* data, int64_t count) {
    return m_stream.write(data, count) == count;
}

bool CWavWriter::Create(const std::string& path, const WaveFormat& fmt, const uint8_t* extra,
                        mode_t mode) {
    Close();
    // O_EXCL makes the open fail if the name exists.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    if (!m_stream.open(std::make_unique<RiffFdIoProc>(fd), kRiffReadWrite)) return false;
    m_fd = fd;
    m_riff = RiffChunk{};
    m_riff.fccType = kWave;
    if (m_stream.createChunk(m_riff, kRiffCreateRiff) != kRiffOk) return false;
    RiffChunk ck;
    ck.ckid = kFmt;
    if (m_stream.createChunk(ck, 0) != kRiffOk) return false;
    uint8_t head[WaveFormat::kBytes];
    fmt.store(head);
    const bool pcm = fmt.wFormatTag == kWaveFormatPcm;
    // PCM stops before cbSize; another format with cbSize 2 writes 18 + 2 = 20 bytes.
    if (!WriteAll(head, pcm ? 16 : WaveFormat::kBytes)) return false;
    if (!pcm && fmt.cbSize > 0 && !WriteAll(extra, fmt.cbSize)) return false;
    if (m_stream.ascend(ck, 0) != kRiffOk) return false;
    ck = RiffChunk{};
    ck.ckid = kFact;
    if (m_stream.createChunk(ck, 0) != kRiffOk) return false;
    // Known only once the chunk exists; Finish seeks here to overwrite the four zero bytes.
    m_factOffset = ck.dataOffset;
    const uint8_t zero[4] = {};
    return WriteAll(zero, 4) && m_stream.ascend(ck, 0) == kRiffOk;
}

bool CWavWriter::WriteTag(const RecordingTag& tag) {
    RiffChunk ck;
    ck.ckid = kFourccTalv;
    return m_stream.createChunk(ck, 0) == kRiffOk &&
           WriteAll(reinterpret_cast<const uint8_t*>(&tag), kRecordingTagBytes) &&
           m_stream.ascend(ck, 0) == kRiffOk;
}

bool CWavWriter::BeginData() {
    m_data = RiffChunk{};
    m_data.ckid = kData;
    return m_stream.createChunk(m_data, 0) == kRiffOk;
}

bool CWavWriter::Write(const uint8_t* data, int64_t count) {
    return IsOpen() && WriteAll(data, count);
}

bool CWavWriter::Finish(uint32_t sampleCount) {
    if (!IsOpen()) return false;
    // Inner chunk first: the RIFF size must cover the finished data chunk.
    if (m_stream.ascend(m_data, 0) != kRiffOk || m_stream.ascend(m_riff, 0) != kRiffOk)
        return false;
    uint8_t count[4];
    talvo::putLe32(count, sampleCount);
    if (m_stream.seek(m_factOffset, 0) != m_factOffset || !WriteAll(count, 4)) return false;
    // Must precede Close, which gives up the descriptor.
    const bool synced = ::fsync(m_fd) == 0;
    Close();
    return synced;
}

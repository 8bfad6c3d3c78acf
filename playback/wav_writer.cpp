/*
 * Writes a WAVE file chunk by chunk over a RIFF stream. Create makes the file with its format and
 * sample count chunks, WriteTag adds the tag, BeginData opens the data chunk, Write fills it
 * through a memory buffer, and Finish drains the buffer, closes the chunks and patches the count.
 * The calls must keep that order, because a chunk begins where the stream stands. Closing without
 * Finish, as the destructor does, drops the bytes still buffered.
 */
#include "playback/wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/byte_order.h"

namespace {

constexpr uint32_t kWave = MakeFourCC('W', 'A', 'V', 'E');
constexpr uint32_t kFmt = MakeFourCC('f', 'm', 't', ' ');
constexpr uint32_t kFact = MakeFourCC('f', 'a', 'c', 't');
constexpr uint32_t kData = MakeFourCC('d', 'a', 't', 'a');

}  // namespace

// An errno without a case of its own, such as EEXIST from the exclusive open in Create, becomes
// kWavErrCannotOpen.
int WavErrorFromErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return kWavErrPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return kWavErrAccessDenied;
        case EBUSY:
        case ETXTBSY:
            return kWavErrSharingViolation;
        case EMFILE:
        case ENFILE:
            return kWavErrTooManyOpenFiles;
        case ENETDOWN:
        case ENETUNREACH:
        case EHOSTDOWN:
        case ETIMEDOUT:
            return kWavErrNetworkError;
        case EISDIR:
        case ELOOP:
            return kWavErrInvalidFile;
        default:
            return kWavErrCannotOpen;
    }
}

CWavWriter::~CWavWriter() {
    Close();
}

void CWavWriter::Close() {
    m_stream.close();
    m_fd = -1;
    m_bufferUsed = 0;
}

// Returns false so that a failing step can record its code and leave in one expression, as in
// "done || Fail(code)".
bool CWavWriter::Fail(int code) {
    m_error = code;
    return false;
}

bool CWavWriter::WriteAll(const uint8_t* data, int64_t count) {
    return m_stream.write(data, count) == count || Fail(kWavErrCannotWrite);
}

bool CWavWriter::Create(const std::string& path, const WaveFormat& fmt, const uint8_t* extra,
                        mode_t mode, bool bigBuffer) {
    Close();
    m_error = kWavOk;
    m_dataBytes = 0;
    m_created = false;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return Fail(WavErrorFromErrno(errno));
    // Set as soon as the open succeeds, so that after a later failure the caller can still tell a
    // file made here from one that was there before.
    m_created = true;
    if (!m_stream.open(std::make_unique<RiffFdIoProc>(fd), kRiffReadWrite))
        return Fail(kWavErrCannotOpen);
    m_fd = fd;
    m_buffer.assign(size_t(bigBuffer ? kBigBuffer : kDefaultBuffer), 0);
    m_riff = RiffChunk{};
    m_riff.fccType = kWave;
    if (m_stream.createChunk(m_riff, kRiffCreateRiff) != kRiffOk) return Fail(kWavErrFailed);
    RiffChunk ck;
    ck.ckid = kFmt;
    if (m_stream.createChunk(ck, 0) != kRiffOk) return Fail(kWavErrFailed);
    uint8_t head[WaveFormat::kBytes];
    fmt.store(head);
    const bool pcm = fmt.wFormatTag == kWaveFormatPcm;
    // PCM stores the first 16 bytes alone; other formats store the whole head and then the
    // extension, so a cbSize of 32 makes a chunk of 50 bytes.
    if (!WriteAll(head, pcm ? 16 : WaveFormat::kBytes)) return false;
    if (!pcm && fmt.cbSize > 0 && !WriteAll(extra, fmt.cbSize)) return false;
    if (m_stream.ascend(ck, 0) != kRiffOk) return Fail(kWavErrFailed);
    ck = RiffChunk{};
    ck.ckid = kFact;
    if (m_stream.createChunk(ck, 0) != kRiffOk) return Fail(kWavErrFailed);
    // Kept so that Finish can come back and overwrite these four bytes with the real count.
    m_factOffset = ck.dataOffset;
    const uint8_t unknown[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    return WriteAll(unknown, 4) && (m_stream.ascend(ck, 0) == kRiffOk || Fail(kWavErrFailed));
}

bool CWavWriter::WriteTag(const RecordingTag& tag) {
    RiffChunk ck;
    ck.ckid = kFourccTalv;
    return (m_stream.createChunk(ck, 0) == kRiffOk || Fail(kWavErrFailed)) &&
           WriteAll(reinterpret_cast<const uint8_t*>(&tag), kRecordingTagBytes) &&
           (m_stream.ascend(ck, 0) == kRiffOk || Fail(kWavErrFailed));
}

bool CWavWriter::BeginData() {
    m_data = RiffChunk{};
    m_data.ckid = kData;
    return m_stream.createChunk(m_data, 0) == kRiffOk || Fail(kWavErrFailed);
}

bool CWavWriter::Flush() {
    if (m_bufferUsed == 0) return true;
    const int64_t n = m_bufferUsed;
    // Reset before the write, so the buffer counts as empty even when the write fails.
    m_bufferUsed = 0;
    return WriteAll(m_buffer.data(), n);
}

bool CWavWriter::Write(const uint8_t* data, int64_t count) {
    if (!IsOpen()) return Fail(kWavErrFailed);
    const int64_t room = int64_t(m_buffer.size());
    while (count > 0) {
        // A full buffer is written when more data arrives, not at once. With an 8192 byte buffer,
        // 10000 bytes fill it, flush it and leave 1808 waiting.
        if (m_bufferUsed == room && !Flush()) return false;
        const int64_t n = std::min(count, room - m_bufferUsed);
        std::memcpy(m_buffer.data() + m_bufferUsed, data, size_t(n));
        m_bufferUsed += n;
        m_dataBytes += n;
        data += n;
        count -= n;
    }
    return true;
}

bool CWavWriter::Finish(uint32_t sampleCount) {
    if (!IsOpen()) return Fail(kWavErrFailed);
    if (!Flush()) return false;
    // The inner data chunk is closed before the RIFF chunk around it. The count is patched after
    // both, since the seek leaves the end of the file.
    if (m_stream.ascend(m_data, 0) != kRiffOk || m_stream.ascend(m_riff, 0) != kRiffOk)
        return Fail(kWavErrCannotWrite);
    uint8_t count[4];
    talvo::putLe32(count, sampleCount);
    if (m_stream.seek(m_factOffset, 0) != m_factOffset || !WriteAll(count, 4)) return false;
    // The sync needs the descriptor, so it precedes the close. The close runs even if the sync
    // fails, and both must succeed.
    const bool synced = ::fsync(m_fd) == 0;
    const bool closed = m_stream.close();
    m_fd = -1;
    return (synced && closed) || Fail(kWavErrCannotWrite);
}

// Reading the tag of a WAVE or FLAC recording for the file-manager extensions, through the
// program's one recording reader (playback/recording_header): every read is bounded by the
// file's size, and a lying chunk size ends the walk instead of reading past the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "playback/base_io.h"
#include "playback/recording_header.h"
#include "shellext/tag_info.h"

namespace talvo::shellext {
namespace {

// The bytes of a buffer as a byte source of the reader.
class MemoryIoProc final : public RiffIoProc {
public:
    MemoryIoProc(const uint8_t* data, std::size_t size) : m_data(data), m_size(int64_t(size)) {}
    int64_t ioRead(uint8_t* buf, int64_t count) override {
        const int64_t n = std::clamp<int64_t>(m_size - m_pos, 0, count);
        if (n > 0) std::memcpy(buf, m_data + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    int64_t ioSeek(int64_t offset, int origin) override {
        const int64_t base = origin == 0 ? 0 : origin == 1 ? m_pos : m_size;
        if (base + offset < 0) return -1;
        m_pos = base + offset;
        return m_pos;
    }

private:
    const uint8_t* m_data;
    int64_t m_size;
    int64_t m_pos = 0;
};

class ByteSource : public CMultimediaIO {
public:
    // Buffered: the chunk walk's small reads come from one read of the head.
    bool openOver(std::unique_ptr<RiffIoProc> proc) {
        return OpenProc(std::move(proc), kRiffRead | kRiffAllocBuf);
    }
};

constexpr uint64_t kMinimumFileSize = 147;  // 146 bytes or less cannot hold a recording

void decodeTag(const RecordingHeader& h, TagInfo& info, bool forProperties) {
    const auto* tag = reinterpret_cast<const uint8_t*>(&h.tag);
    if (forProperties)
        DecodeTagForProperties(tag, info);
    else
        DecodeTagForColumns(tag, info);
}

bool readSource(CBaseIO& src, uint64_t size, bool flac, bool forProperties, TagInfo& info) {
    if (size < kMinimumFileSize) return false;
    info.valid = info.hasTag = info.crypto = false;
    if (forProperties) info.fileSize = size;
    RecordingHeader h;
    const bool read = ExamineRecording(src, flac ? RecordingKind::Flac : RecordingKind::Wave,
                                       int64_t(size), h, nullptr);
    if (flac) {
        if (!read) return true;
        info.valid = true;
        info.formatTag = kFormatTagFlac;
        info.bits = 0;
        if (forProperties) {
            info.sampleRate = h.wfx.nSamplesPerSec;
            info.sampleCount = uint32_t(h.sampleCount);
        }
        if (h.hasTag) {
            info.bits = 16;
            decodeTag(h, info, forProperties);
            info.crypto = h.enciphered;
        }
        return true;
    }
    if (!read || !h.formatFound) return true;
    info.valid = true;
    if (h.hasTag) decodeTag(h, info, forProperties);
    info.crypto = h.enciphered;
    const WaveFormat& f = h.wfx;
    info.formatTag = f.wFormatTag;
    info.bits = 0;
    const uint32_t tag = f.wFormatTag;
    if (f.nSamplesPerSec != 0 && f.nChannels != 0 && tag != 49 && tag != 83 && tag != 85)
        info.bits = static_cast<uint32_t>(uint64_t{f.nAvgBytesPerSec} * 8 / f.nSamplesPerSec /
                                          f.nChannels);
    if (forProperties) info.sampleCount = static_cast<uint32_t>(h.sampleCount);
    return true;
}

bool readPath(const std::string& path, bool forProperties, TagInfo& info) {
    // Never blocks on a FIFO or device: only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    ByteSource src;
    if (!src.openOver(std::make_unique<RiffFdIoProc>(fd))) return false;
    return readSource(src, uint64_t(st.st_size), IsFlacExtension(path), forProperties, info);
}

}  // namespace

bool ReadTagForColumns(const std::string& path, TagInfo& info) {
    return readPath(path, false, info);
}

bool ReadTagForProperties(const std::string& path, TagInfo& info) {
    return readPath(path, true, info);
}

bool ReadTagFromBytes(const uint8_t* data, std::size_t size, bool flac, bool forProperties,
                      TagInfo& info) {
    if (size < kMinimumFileSize) return false;
    ByteSource src;
    if (!src.openOver(std::make_unique<MemoryIoProc>(data, size))) return false;
    return readSource(src, size, flac, forProperties, info);
}

}  // namespace talvo::shellext

// Reading the tag of a WAVE or FLAC recording. Every read is bounded by the file's size: a lying
// chunk size ends the walk instead of reading past the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/byte_order.h"
#include "shellext/tag_info.h"

namespace talvo::shellext {
namespace {

// Random access to the bytes of a file or of a buffer.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Bytes copied; fewer than n at the end of the source.
    virtual std::size_t readAt(uint64_t offset, uint8_t* out, std::size_t n) const = 0;
};

class MemorySource : public ByteSource {
public:
    MemorySource(const uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    uint64_t size() const override { return m_size; }
    std::size_t readAt(uint64_t offset, uint8_t* out, std::size_t n) const override {
        if (offset >= m_size) return 0;
        const std::size_t count = std::min<uint64_t>(n, m_size - offset);
        std::memcpy(out, m_data + offset, count);
        return count;
    }

private:
    const uint8_t* m_data;
    std::size_t m_size;
};

class FileSource : public ByteSource {
public:
    explicit FileSource(const std::string& path) {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        struct stat st {};
        if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) close();
        if (m_fd >= 0) m_size = static_cast<uint64_t>(st.st_size);
    }
    ~FileSource() override { close(); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    uint64_t size() const override { return m_size; }
    std::size_t readAt(uint64_t offset, uint8_t* out, std::size_t n) const override {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t got =
                ::pread(m_fd, out + done, n - done, static_cast<off_t>(offset + done));
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

private:
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    int m_fd = -1;
    uint64_t m_size = 0;
};

constexpr uint64_t kMinimumFileSize = 147;  // 146 bytes or less cannot hold a recording
constexpr std::size_t kFlacHead = 256;

bool hasFourcc(const uint8_t* p, const char* fourcc) {
    return std::memcmp(p, fourcc, 4) == 0;
}

void decodeTag(const uint8_t* tag, TagInfo& info, bool forProperties) {
    if (forProperties)
        DecodeTagForProperties(tag, info);
    else
        DecodeTagForColumns(tag, info);
}

bool readFlac(const ByteSource& src, bool forProperties, TagInfo& info) {
    // Zero-filled: a short file holding "talv" decodes zeros past its end, never stale bytes.
    std::array<uint8_t, kFlacHead> head{};
    const std::size_t want = std::min<uint64_t>(kFlacHead, src.size());
    if (src.readAt(0, head.data(), want) != want || !hasFourcc(head.data(), "fLaC")) return false;
    info.formatTag = kFormatTagFlac;
    info.bits = 0;
    if (forProperties) {
        info.sampleRate = (uint32_t{head[18]} << 12) | (uint32_t{head[19]} << 4) | (head[20] >> 4);
        info.sampleCount = (uint32_t{head[22]} << 24) | (uint32_t{head[23]} << 16) |
                           (uint32_t{head[24]} << 8) | head[25];
    }
    if (hasFourcc(head.data() + 90, "talv")) {
        info.bits = 16;
        decodeTag(head.data() + 94, info, forProperties);
        if (hasFourcc(head.data() + 226, "crwv")) info.crypto = true;
    }
    return true;
}

struct WaveFormat {
    uint16_t tag = 0, channels = 0;
    uint32_t samplesPerSec = 0, avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    bool hasExtra = false;
    uint16_t samplesPerBlock = 0;  // first u16 of the extra bytes
};

struct WaveWalk {
    WaveWalk(const ByteSource& source, bool properties, TagInfo& tagInfo)
        : src(source), forProperties(properties), info(tagInfo) {}
    const ByteSource& src;
    bool forProperties;
    TagInfo& info;
    uint64_t riffEnd = 0;
    bool repaired = false;
    bool corrupt = false;
    bool formatFound = false;
    bool dataSeen = false;
    bool factSeen = false;
    uint64_t dataSize = 0;
    uint32_t factCount = kSampleCountNone;
    WaveFormat format;
};

bool readExact(const ByteSource& src, uint64_t offset, uint8_t* out, std::size_t n) {
    return src.readAt(offset, out, n) == n;
}

void readFormat(WaveWalk& w, uint64_t at, uint32_t size) {
    uint8_t f[18];
    if (!readExact(w.src, at, f, sizeof f)) {
        w.corrupt = true;
        return;
    }
    w.format.tag = getLe16(f);
    w.format.channels = getLe16(f + 2);
    w.format.samplesPerSec = getLe32(f + 4);
    w.format.avgBytesPerSec = getLe32(f + 8);
    w.format.blockAlign = getLe16(f + 12);
    const uint16_t extra = size >= 18 ? getLe16(f + 16) : 0;
    if (extra != 0 && uint64_t{extra} == uint64_t{size} - 18) {
        uint8_t x[32];
        const std::size_t n = std::min<std::size_t>(extra, sizeof x);
        if (!readExact(w.src, at + 18, x, n)) {
            w.corrupt = true;
            return;
        }
        w.format.hasExtra = true;
        w.format.samplesPerBlock = n >= 2 ? getLe16(x) : 0;
    }
    w.formatFound = true;
}

// Reads up to 128 bytes of a "talv" or "crwv" chunk.
bool readTagChunk(WaveWalk& w, uint64_t at, uint32_t size, uint8_t* out) {
    if (size > 0x7FFFFFFF) return false;  // a negative size in the signed field
    return readExact(w.src, at, out, std::min<uint32_t>(size, kTagBytes));
}

void readChunk(WaveWalk& w, const uint8_t* id, uint64_t at, uint32_t size) {
    if (hasFourcc(id, "fmt ")) {
        readFormat(w, at, size);
    } else if (hasFourcc(id, "data") && !w.dataSeen) {
        w.dataSeen = true;
        w.dataSize = size;
        if (size == 0 && w.repaired && at < w.src.size()) w.dataSize = w.src.size() - at;
    } else if (hasFourcc(id, "talv")) {
        uint8_t tag[kTagBytes] = {};
        if (!readTagChunk(w, at, size, tag))
            w.corrupt = true;
        else
            decodeTag(tag, w.info, w.forProperties);
    } else if (hasFourcc(id, "fact") && !w.factSeen) {
        w.factSeen = true;
        uint8_t count[4];
        if (!readExact(w.src, at, count, 4))
            w.corrupt = true;
        else
            w.factCount = getLe32(count);
    } else if (hasFourcc(id, "crwv")) {
        uint8_t cipher[kTagBytes];
        if (!readTagChunk(w, at, size, cipher))
            w.corrupt = true;
        else
            w.info.crypto = true;
    }
}

// Finds the RIFF chunk of form "WAVE" among the top-level chunks; false when there is none.
bool findRiffWave(WaveWalk& w, uint64_t* bodyStart) {
    const uint64_t fileSize = w.src.size();
    for (uint64_t pos = 0; pos + 12 <= fileSize;) {
        uint8_t h[12];
        if (!readExact(w.src, pos, h, sizeof h)) return false;
        uint64_t size = getLe32(h + 4);
        if (hasFourcc(h, "RIFF") && hasFourcc(h + 8, "WAVE")) {
            if (size == 0 && fileSize > 8) {
                size = fileSize - 8;
                w.repaired = true;
            }
            *bodyStart = pos + 12;
            w.riffEnd = pos + 8 + size;
            return size >= 4;
        }
        pos += 8 + size + (size & 1);
    }
    return false;
}

void walkChunks(WaveWalk& w, uint64_t pos) {
    while (!w.corrupt && pos + 8 <= w.riffEnd) {
        uint8_t h[8];
        if (!readExact(w.src, pos, h, sizeof h)) return;  // no further chunk
        const uint32_t size = getLe32(h + 4);
        const uint64_t body = pos + 8;
        if (body + size > w.riffEnd) {
            w.corrupt = true;
            return;
        }
        readChunk(w, h, body, size);
        pos = body + size + (size & 1);
    }
}

void computeSampleCount(WaveWalk& w) {
    w.info.sampleCount = w.factCount;
    if (w.factCount != 0 || !w.repaired || w.format.tag == 1) return;
    // A cut-short compressed recording: count from the data size. A zero block align counts
    // nothing rather than dividing by zero.
    const uint16_t align = w.format.blockAlign;
    if (align == 0) return;
    if (align < 5)
        w.info.sampleCount = static_cast<uint32_t>(w.dataSize / align);
    else if (w.format.hasExtra)
        w.info.sampleCount = static_cast<uint32_t>(w.dataSize / align * w.format.samplesPerBlock);
}

bool readWave(const ByteSource& src, bool forProperties, TagInfo& info) {
    WaveWalk w(src, forProperties, info);
    uint64_t body = 0;
    if (!findRiffWave(w, &body)) return false;
    walkChunks(w, body);
    if (w.corrupt || !w.formatFound) return false;
    info.formatTag = w.format.tag;
    info.bits = 0;
    const uint32_t tag = w.format.tag;
    if (w.format.samplesPerSec != 0 && w.format.channels != 0 && tag != 49 && tag != 83 &&
        tag != 85)
        info.bits = static_cast<uint32_t>(uint64_t{w.format.avgBytesPerSec} * 8 /
                                          w.format.samplesPerSec / w.format.channels);
    if (forProperties) computeSampleCount(w);
    return true;
}

bool readSource(const ByteSource& src, bool flac, bool forProperties, TagInfo& info) {
    if (src.size() < kMinimumFileSize) return false;
    info.valid = info.hasTag = info.crypto = false;
    if (forProperties) info.fileSize = src.size();
    info.valid = flac ? readFlac(src, forProperties, info) : readWave(src, forProperties, info);
    return true;
}

bool readPath(const std::string& path, bool forProperties, TagInfo& info) {
    const FileSource file(path);
    if (!file.isOpen()) return false;
    return readSource(file, IsFlacExtension(path), forProperties, info);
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
    return readSource(MemorySource(data, size), flac, forProperties, info);
}

}  // namespace talvo::shellext

// Buffered RIFF reading and writing: a stream over a file or over a caller's byte source, with
// descend/ascend into chunks, chunk search and chunk creation with size fix-up on ascend.
// Qt-free; sizes and offsets are 64-bit while the format keeps its 32-bit fields.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

inline constexpr uint32_t kFourccRiff = MakeFourCC('R', 'I', 'F', 'F');
inline constexpr uint32_t kFourccList = MakeFourCC('L', 'I', 'S', 'T');

// Open flags (same bit meaning as the multimedia-file calls the callers were written for).
enum : uint32_t {
    kRiffRead = 0x0,
    kRiffWrite = 0x1,
    kRiffReadWrite = 0x2,
    kRiffCreate = 0x1000,
    kRiffAllocBuf = 0x10000,
};

// Descend, ascend and create flags.
enum : uint32_t {
    kRiffFindChunk = 0x10,
    kRiffFindRiff = 0x20,
    kRiffFindList = 0x40,
    kRiffCreateRiff = 0x20,
    kRiffCreateList = 0x40,
    kRiffChunkDirty = 0x10000000,  // set in RiffChunk::flags by CreateChunk
};

// Results: 0 or one of these error numbers.
enum RiffResult : uint32_t {
    kRiffOk = 0,
    kRiffErrCannotOpen = 259,
    kRiffErrCannotRead = 261,
    kRiffErrCannotWrite = 262,
    kRiffErrCannotSeek = 263,
    kRiffErrChunkNotFound = 265,
};

// One chunk: id, size as stored, form type of RIFF/LIST, offset of the data (just behind the
// size field, so a RIFF chunk's type is the first 4 data bytes).
struct RiffChunk {
    uint32_t ckid = 0;
    uint32_t cksize = 0;
    uint32_t fccType = 0;
    int64_t dataOffset = 0;
    uint32_t flags = 0;

    int64_t end() const { return dataOffset + int64_t(cksize); }
};

// The 18-byte wave format header of a RIFF WAVE "fmt " chunk (cbSize included), held in
// native integers; load/store convert from and to the little-endian file bytes.
struct WaveFormat {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;

    static constexpr int kBytes = 18;
    static WaveFormat load(const uint8_t* p);
    void store(uint8_t* p) const;
};

inline constexpr uint16_t kWaveFormatPcm = 1;

// Raw byte source under a RiffStream (a file, a transfer, a live ring ...).
class RiffIoProc {
public:
    virtual ~RiffIoProc() = default;
    // Bytes read, 0 at the end, -1 on error.
    virtual int64_t ioRead(uint8_t* buf, int64_t count) = 0;
    // Bytes written or -1; the default refuses writing.
    virtual int64_t ioWrite(const uint8_t*, int64_t) { return -1; }
    // New position or -1 when the source cannot seek. origin: 0 start, 1 current, 2 end.
    virtual int64_t ioSeek(int64_t offset, int origin) = 0;
};

// A byte source over an open file descriptor, which it owns and closes.
class RiffFdIoProc final : public RiffIoProc {
public:
    explicit RiffFdIoProc(int fd) : fd_(fd) {}
    ~RiffFdIoProc() override;
    int64_t ioRead(uint8_t* buf, int64_t count) override;
    int64_t ioWrite(const uint8_t* buf, int64_t count) override;
    int64_t ioSeek(int64_t offset, int origin) override;

private:
    int fd_;
};

class RiffStream {
public:
    RiffStream() = default;
    ~RiffStream();
    RiffStream(const RiffStream&) = delete;
    RiffStream& operator=(const RiffStream&) = delete;

    // Opens a file; kRiffCreate truncates/creates (mode 0600 for new files). Closes first.
    bool open(const std::string& path, uint32_t flags);
    // Opens over a byte source of the caller's. Closes first.
    bool open(std::unique_ptr<RiffIoProc> proc, uint32_t flags);
    // Flushes and releases the source; false when a pending write failed.
    bool close();
    bool isOpen() const { return proc_ != nullptr; }

    // Read buffer of the given size (0 switches buffering off).
    void setBuffer(int64_t size);

    int64_t read(uint8_t* buf, int64_t count);  // bytes read, 0 at end, -1 error
    int64_t write(const uint8_t* buf, int64_t count);
    // New position or -1. A source that cannot seek still moves forward (by reading) and
    // back inside the buffered bytes.
    int64_t seek(int64_t offset, int origin);
    int64_t tell() const { return pos_; }
    // False when the underlying source cannot seek.
    bool seekable() const { return seekable_; }

    // Reads the next chunk header from the current position into ck. With kRiffFindChunk /
    // kRiffFindRiff / kRiffFindList it skips chunks until ck.ckid (and for RIFF/LIST ck.fccType)
    // matches. A parent bounds the search. Leaves the position at the chunk's data (behind the
    // form type for RIFF/LIST).
    uint32_t descend(RiffChunk& ck, const RiffChunk* parent, uint32_t flags);
    // Moves behind the chunk (padded to an even size). A chunk made by createChunk gets its
    // size written and an odd chunk a pad byte first.
    uint32_t ascend(RiffChunk& ck, uint32_t flags);
    // Writes a chunk header (size 0 for now) at the current position; kRiffCreateRiff or
    // kRiffCreateList also writes ck.fccType.
    uint32_t createChunk(RiffChunk& ck, uint32_t flags);

private:
    int64_t rawSeek(int64_t pos);
    bool skipForward(int64_t target);
    void dropBuffer();

    std::unique_ptr<RiffIoProc> proc_;
    bool seekable_ = false;
    int64_t pos_ = 0;     // logical position
    int64_t rawPos_ = 0;  // position of the source
    std::vector<uint8_t> buf_;
    int64_t bufStart_ = 0;
    int64_t bufLen_ = 0;
    bool bufferOn_ = false;
};

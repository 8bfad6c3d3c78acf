/*
 * Reads, writes and walks RIFF chunks over a file descriptor or another RiffIoProc. pos_ is the
 * position callers see, rawPos_ where the source stands; rawSeek brings the two into line before a
 * transfer. Reading pairs descend, which stops inside a chunk, with ascend, which moves past it.
 * Writing pairs createChunk with an ascend that fills in the size, inner chunks before outer ones.
 */
#include "platform/riff.h"

#include "platform/byte_order.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr int64_t kDefaultBuffer = 4096;

}  // namespace

RiffFdIoProc::~RiffFdIoProc() {
    ::close(fd_);
}

// Repeats short reads, as from a pipe, so a count below the one asked for means end of file or an
// error after some bytes; -1 means an error before the first byte.
int64_t RiffFdIoProc::ioRead(uint8_t* buf, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_, buf + done, size_t(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0 ? done : -1;
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t RiffFdIoProc::ioWrite(const uint8_t* buf, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, buf + done, size_t(count - done));
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure, since repeating it might never end.
        if (n <= 0) return -1;
        done += n;
    }
    return done;
}

int64_t RiffFdIoProc::ioSeek(int64_t offset, int origin) {
    const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    const off_t r = ::lseek(fd_, off_t(offset), whence);
    return r < 0 ? -1 : int64_t(r);
}

// `p` must hold 18 bytes, little-endian whatever the host: 0x10 0x00 at offset 14 gives 16 bits
// per sample.
WaveFormat WaveFormat::load(const uint8_t* p) {
    auto u16 = [p](int o) { return uint16_t(p[o] | p[o + 1] << 8); };
    WaveFormat f;
    f.wFormatTag = u16(0);
    f.nChannels = u16(2);
    f.nSamplesPerSec = talvo::getLe32(p + 4);
    f.nAvgBytesPerSec = talvo::getLe32(p + 8);
    f.nBlockAlign = u16(12);
    f.wBitsPerSample = u16(14);
    f.cbSize = u16(16);
    return f;
}

void WaveFormat::store(uint8_t* p) const {
    auto put16 = [p](int o, uint16_t v) {
        p[o] = uint8_t(v);
        p[o + 1] = uint8_t(v >> 8);
    };
    put16(0, wFormatTag);
    put16(2, nChannels);
    talvo::putLe32(p + 4, nSamplesPerSec);
    talvo::putLe32(p + 8, nAvgBytesPerSec);
    put16(12, nBlockAlign);
    put16(14, wBitsPerSample);
    put16(16, cbSize);
}

RiffStream::~RiffStream() {
    close();
}

bool RiffStream::open(const std::string& path, uint32_t flags) {
    close();
    int oflags = O_RDONLY;
    if (flags & kRiffWrite) oflags = O_WRONLY;
    if (flags & kRiffReadWrite) oflags = O_RDWR;
    if (flags & kRiffCreate) oflags |= O_CREAT | O_TRUNC;
    const int fd = ::open(path.c_str(), oflags | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    return open(std::make_unique<RiffFdIoProc>(fd), flags);
}

bool RiffStream::open(std::unique_ptr<RiffIoProc> proc, uint32_t flags) {
    close();
    if (!proc) return false;
    proc_ = std::move(proc);
    // A seek by zero finds the start position and shows whether the source can seek at all; a pipe
    // fails here and its positions count from 0.
    const int64_t p = proc_->ioSeek(0, 1);
    seekable_ = p >= 0;
    pos_ = rawPos_ = seekable_ ? p : 0;
    if (flags & kRiffAllocBuf) setBuffer(kDefaultBuffer);
    return true;
}

bool RiffStream::close() {
    proc_.reset();
    dropBuffer();
    buf_.clear();
    bufferOn_ = false;
    pos_ = rawPos_ = 0;
    return true;
}

void RiffStream::setBuffer(int64_t size) {
    dropBuffer();
    bufferOn_ = size > 0;
    buf_.assign(size_t(std::max<int64_t>(size, 0)), 0);
}

void RiffStream::dropBuffer() {
    bufStart_ = bufLen_ = 0;
}

int64_t RiffStream::rawSeek(int64_t pos) {
    // Needing no seek when already in place is what lets a pipe be read in sequence.
    if (pos == rawPos_) return pos;
    if (!seekable_ || !proc_) return -1;
    const int64_t r = proc_->ioSeek(pos, 0);
    if (r >= 0) rawPos_ = r;
    return r;
}

int64_t RiffStream::read(uint8_t* out, int64_t count) {
    if (!proc_ || count < 0) return -1;
    int64_t done = 0;
    while (done < count) {
        // Serve from the buffer when the position lies in it.
        if (pos_ >= bufStart_ && pos_ < bufStart_ + bufLen_) {
            const int64_t n = std::min(count - done, bufStart_ + bufLen_ - pos_);
            std::memcpy(out + done, buf_.data() + (pos_ - bufStart_), size_t(n));
            done += n;
            pos_ += n;
            continue;
        }
        if (rawSeek(pos_) < 0) return done > 0 ? done : -1;
        const int64_t want = count - done;
        // Requests of at least the buffer's size bypass it. With a 4096-byte buffer, reading 8
        // bytes at 0 of a long file loads 4096: rawPos_ becomes 4096, and the next pass copies 8
        // and moves pos_ to 8.
        if (!bufferOn_ || want >= int64_t(buf_.size())) {
            const int64_t n = proc_->ioRead(out + done, want);
            if (n < 0) return done > 0 ? done : -1;
            rawPos_ += n;
            pos_ += n;
            done += n;
            if (n < want) break;
            continue;
        }
        const int64_t n = proc_->ioRead(buf_.data(), int64_t(buf_.size()));
        if (n < 0) return done > 0 ? done : -1;
        bufStart_ = rawPos_;
        bufLen_ = n;
        rawPos_ += n;
        // End of data; without this exit the loop would ask again for ever.
        if (n == 0) break;
    }
    return done;
}

int64_t RiffStream::write(const uint8_t* data, int64_t count) {
    if (!proc_ || count < 0) return -1;
    // The write may change bytes held in the buffer, so it is dropped. After a buffered read the
    // source can stand ahead of pos_, hence the seek.
    dropBuffer();
    if (rawSeek(pos_) < 0) return -1;
    const int64_t n = proc_->ioWrite(data, count);
    if (n < 0) return -1;
    rawPos_ += n;
    pos_ += n;
    return n;
}

bool RiffStream::skipForward(int64_t target) {
    uint8_t scratch[512];
    while (pos_ < target) {
        const int64_t n = read(scratch, std::min<int64_t>(target - pos_, sizeof scratch));
        if (n <= 0) return false;
    }
    return true;
}

int64_t RiffStream::seek(int64_t offset, int origin) {
    if (!proc_) return -1;
    int64_t target;
    if (origin == 0) {
        target = offset;
    } else if (origin == 1) {
        target = pos_ + offset;
    } else {
        if (!seekable_) return -1;
        const int64_t end = proc_->ioSeek(0, 2);
        if (end < 0) return -1;
        // The source has really moved to its end, so rawPos_ must follow, or rawSeek would wrongly
        // skip a needed seek.
        rawPos_ = end;
        target = end + offset;
    }
    if (target < 0) return -1;
    if ((target >= bufStart_ && target <= bufStart_ + bufLen_ && bufLen_ > 0) || seekable_) {
        pos_ = target;
        return pos_;
    }
    // Sources that cannot seek go forward by reading and discarding; a target behind pos_ and
    // outside the buffer fails.
    if (target >= pos_ && skipForward(target)) return pos_;
    return -1;
}

uint32_t RiffStream::descend(RiffChunk& ck, const RiffChunk* parent, uint32_t flags) {
    if (!proc_) return kRiffErrCannotRead;
    const int64_t parentEnd = parent ? parent->end() : INT64_MAX;
    const uint32_t wantId = (flags & kRiffFindRiff)   ? kFourccRiff
                            : (flags & kRiffFindList) ? kFourccList
                                                      : ck.ckid;
    const bool search = flags & (kRiffFindChunk | kRiffFindRiff | kRiffFindList);
    const bool wantType = flags & (kRiffFindRiff | kRiffFindList);
    for (;;) {
        if (pos_ + 8 > parentEnd) return kRiffErrChunkNotFound;
        uint8_t head[8];
        const int64_t n = read(head, 8);
        if (n < 0) return kRiffErrCannotRead;
        if (n < 8) return kRiffErrChunkNotFound;
        RiffChunk found;
        found.ckid = talvo::getLe32(head);
        found.cksize = talvo::getLe32(head + 4);
        // Taken before the type is read: in RIFF and LIST chunks the data starts at the type and
        // cksize includes its four bytes, although the stream is left after them.
        found.dataOffset = pos_;
        if (found.ckid == kFourccRiff || found.ckid == kFourccList) {
            uint8_t type[4];
            if (read(type, 4) != 4) return kRiffErrCannotRead;
            found.fccType = talvo::getLe32(type);
        }
        // Without a find flag the next chunk is taken whatever its id; RIFF and LIST searches also
        // need the type given in ck.
        const bool match =
            !search || (found.ckid == wantId && (!wantType || found.fccType == ck.fccType));
        if (match) {
            ck = found;
            return kRiffOk;
        }
        // Skip the whole chunk, padded to an even size.
        const int64_t next = found.end() + (found.cksize & 1);
        // The minus one lets the last chunk lack its pad byte: with the parent ending at 101, next
        // may be 102, and the following pass stops at the bounds check.
        if (next - 1 > parentEnd || seek(next, 0) < 0) return kRiffErrChunkNotFound;
    }
}

uint32_t RiffStream::ascend(RiffChunk& ck, uint32_t /*flags*/) {
    if (!proc_) return kRiffErrCannotSeek;
    // For a chunk being written, pos_ must stand at the end of its data, as the size is measured
    // from there. Five bytes give cksize 5 plus a pad byte the size leaves out, so the next chunk
    // starts at dataOffset + 6.
    if (ck.flags & kRiffChunkDirty) {
        const int64_t end = pos_;
        const int64_t size = end - ck.dataOffset;
        if (size < 0 || size > int64_t(UINT32_MAX)) return kRiffErrCannotWrite;
        ck.cksize = uint32_t(size);
        if (size & 1) {
            const uint8_t pad = 0;
            if (write(&pad, 1) != 1) return kRiffErrCannotWrite;
        }
        const int64_t after = pos_;
        uint8_t sz[4];
        talvo::putLe32(sz, ck.cksize);
        // The size field is the four bytes before the data; patching it needs a source that can
        // seek back.
        if (seek(ck.dataOffset - 4, 0) < 0 || pos_ != ck.dataOffset - 4) return kRiffErrCannotSeek;
        if (write(sz, 4) != 4) return kRiffErrCannotWrite;
        if (seek(after, 0) < 0) return kRiffErrCannotSeek;
        ck.flags &= ~kRiffChunkDirty;
        return kRiffOk;
    }
    const int64_t next = ck.end() + (ck.cksize & 1);
    if (pos_ == next) return kRiffOk;
    if (seek(next, 0) != next) return kRiffErrCannotSeek;
    return kRiffOk;
}

uint32_t RiffStream::createChunk(RiffChunk& ck, uint32_t flags) {
    if (!proc_) return kRiffErrCannotWrite;
    if (flags & kRiffCreateRiff) ck.ckid = kFourccRiff;
    if (flags & kRiffCreateList) ck.ckid = kFourccList;
    uint8_t head[12];
    talvo::putLe32(head, ck.ckid);
    talvo::putLe32(head + 4, ck.cksize);
    talvo::putLe32(head + 8, ck.fccType);
    const int64_t len = (flags & (kRiffCreateRiff | kRiffCreateList)) ? 12 : 8;
    const int64_t start = pos_;
    if (write(head, len) != len) return kRiffErrCannotWrite;
    // The type of a RIFF or LIST chunk, at start + 8, thus counts as data. The size written above
    // is provisional; the dirty flag makes ascend replace it.
    ck.dataOffset = start + 8;
    ck.flags |= kRiffChunkDirty;
    return kRiffOk;
}

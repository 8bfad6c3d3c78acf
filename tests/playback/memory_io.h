// Byte sources over memory for the tests: seekable or not, optionally failing reads.
#pragma once

#include "platform/riff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// A read and write position over a shared byte vector. Several instances can use the same bytes,
// each with its own position.
class MemoryIoProc : public RiffIoProc {
public:
    MemoryIoProc(std::shared_ptr<std::vector<uint8_t>> data, bool seekable)
        : data_(std::move(data)), seekable_(seekable) {}

    int64_t ioRead(uint8_t* buf, int64_t count) override {
        // Counts calls, including those at the end that return 0.
        ++reads;
        if (pos_ >= int64_t(data_->size())) return 0;
        // Reads come up short at the end: 20 bytes asked for at position 90 of 100 give 10.
        const int64_t n = std::min<int64_t>(count, int64_t(data_->size()) - pos_);
        std::memcpy(buf, data_->data() + pos_, size_t(n));
        pos_ += n;
        return n;
    }
    int64_t ioWrite(const uint8_t* buf, int64_t count) override {
        // Overwrites in place and grows the vector as needed; a gap left by seeking past the end
        // is filled with zeros.
        if (pos_ + count > int64_t(data_->size())) data_->resize(size_t(pos_ + count));
        std::memcpy(data_->data() + pos_, buf, size_t(count));
        pos_ += count;
        return count;
    }
    int64_t ioSeek(int64_t offset, int origin) override {
        if (!seekable_) return -1;
        // Origin 0 is the start, 1 the current position, anything else the end. A target before
        // the start fails and leaves the position unchanged; one past the end is accepted.
        const int64_t base = origin == 0 ? 0 : origin == 1 ? pos_ : int64_t(data_->size());
        if (base + offset < 0) return -1;
        pos_ = base + offset;
        return pos_;
    }

    int reads = 0;

private:
    std::shared_ptr<std::vector<uint8_t>> data_;
    bool seekable_;
    int64_t pos_ = 0;
};

inline std::shared_ptr<std::vector<uint8_t>> Bytes(std::vector<uint8_t> v = {}) {
    return std::make_shared<std::vector<uint8_t>>(std::move(v));
}

// Appends little-endian values and chunks when building inputs by hand.
struct ByteWriter {
    std::vector<uint8_t> out;
    ByteWriter& u8(uint8_t v) {
        out.push_back(v);
        return *this;
    }
    // Low byte first, and u32 builds on this: 0x12345678 becomes 78 56 34 12.
    ByteWriter& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    ByteWriter& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    ByteWriter& str(const char* s) {
        out.insert(out.end(), s, s + std::strlen(s));
        return *this;
    }
    ByteWriter& raw(const std::vector<uint8_t>& v) {
        out.insert(out.end(), v.begin(), v.end());
        return *this;
    }
    ByteWriter& chunk(const char* id, const std::vector<uint8_t>& body) {
        // The size field leaves out the pad byte that keeps chunks even: a 3-byte body is written
        // with size 3 but takes 12 bytes in all.
        str(id).u32(uint32_t(body.size())).raw(body);
        if (body.size() & 1) u8(0);
        return *this;
    }
};

#pragma once
// A recording held in memory as the converter's source (the benchmarks read the file once, so
// that only decoding is timed inside; the whole-process runner reads it the same way).
#include <algorithm>
#include <cstring>
#include <vector>

#include "playback/base_io.h"

class MemoryIO : public CBaseIO {
public:
    explicit MemoryIO(const std::vector<uint8_t>& b) : bytes_(b) {}
    bool Open(const std::string&, uint32_t) override { return true; }
    int64_t Read(uint8_t* buffer, int64_t count) override {
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, size() - pos_));
        std::memcpy(buffer, bytes_.data() + pos_, size_t(n));
        pos_ += n;
        return n;
    }
    int64_t Seek(int64_t offset, int origin) override {
        const int64_t to = (origin == 0 ? 0 : origin == 1 ? pos_ : size()) + offset;
        if (to < 0 || to > size()) return -1;
        return pos_ = to;
    }
    bool CanSeek() override { return true; }
    bool SetupBuffer() override { return true; }
    int64_t GetSize() override { return size(); }
    int64_t Tell() override { return pos_; }
    uint32_t Descend(RiffChunk&, const RiffChunk*, uint32_t) override { return 1; }
    uint32_t Ascend(RiffChunk&, uint32_t) override { return 1; }
    bool IsRealTime() override { return false; }
    bool IsFloat() override { return false; }
    const WaveFormat* GetFormat() override { return nullptr; }
    int32_t GetCodecMode() override { return 0; }

private:
    int64_t size() const { return int64_t(bytes_.size()); }
    const std::vector<uint8_t>& bytes_;
    int64_t pos_ = 0;
};

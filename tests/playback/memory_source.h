// A media source over memory (seekable or streamed), for the header and engine tests.
#pragma once

#include "playback/base_io.h"
#include "playback/memory_io.h"

// Puts the real CMultimediaIO reading code over bytes held in memory, so inputs can be built by
// hand.
class MemorySource : public CMultimediaIO {
public:
    MemorySource(std::vector<uint8_t> bytes, bool seekable)
        : bytes_(Bytes(std::move(bytes))), seekable_(seekable) {}

    // The path is ignored. Each open gets a new MemoryIoProc, which starts at position 0 over the
    // same bytes.
    bool Open(const std::string&, uint32_t flags) override {
        return OpenProc(std::make_unique<MemoryIoProc>(bytes_, seekable_), flags);
    }
    bool CanSeek() override { return seekable_; }
    // Known even when the source is not seekable, unlike FakeLive, which answers -1.
    int64_t GetSize() override { return int64_t(bytes_->size()); }

private:
    std::shared_ptr<std::vector<uint8_t>> bytes_;
    bool seekable_;
};

// A missing fixture gives an empty vector, just like an empty file, so a test should check the
// size.
inline std::vector<uint8_t> ReadFixture(const std::string& name) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen((std::string(TALVO_FIXTURES) + "/playback/" + name).c_str(), "rb")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

inline std::string FixturePath(const std::string& name) {
    return std::string(TALVO_FIXTURES) + "/playback/" + name;
}

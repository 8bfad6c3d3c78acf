// FLAC recordings: a stream read through the decoder's byte source, with a seek when the input
// asks for one.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/flac_decoder.h"
#include "fuzz/fuzz_input.h"

namespace {

// Serves the input from memory without copying it, so the data must outlive this object. pos_
// stays between 0 and size_, which keeps the pointer sum in Read within the data.
class Bytes : public talvo::FlacByteSource {
public:
    Bytes(const uint8_t* data, size_t size, bool seekable)
        : data_(data), size_(int64_t(size)), seekable_(seekable) {}
    int64_t Read(uint8_t* buffer, int64_t count) override {
        // With 300 bytes and pos_ at 258, a request for 100 gets 42; at the end, or for a negative
        // count, it gets 0.
        const int64_t n = std::max<int64_t>(0, std::min(count, size_ - pos_));
        std::memcpy(buffer, data_ + pos_, size_t(n));
        pos_ += n;
        return n;
    }
    int64_t Seek(int64_t offset) override {
        // An offset equal to size_ is allowed and makes the next Read return 0. A refused seek
        // leaves pos_ where it was.
        if (!seekable_ || offset < 0 || offset > size_) return -1;
        return pos_ = offset;
    }
    int64_t Tell() override { return pos_; }
    int64_t GetSize() override { return seekable_ ? size_ : -1; }

private:
    const uint8_t* data_;
    int64_t size_;
    bool seekable_;
    int64_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    talvo::fuzz::Input in{data, size};
    const uint8_t pick = in.TakeByte();
    Bytes source(in.data, in.size, pick & 1);
    talvo::FlacReaderState state;
    state.source = &source;
    if (talvo::FlacCreate(&state) != 0) {
        talvo::FlacDestroy(&state);
        return 0;
    }
    // The player hands over the head it has already read.
    if (pick & 2) {
        const int64_t head = std::min<int64_t>(in.size, 258);
        talvo::FlacSetHeader(&state, in.data, head);
        (void)source.Seek(head);
    }
    std::vector<uint8_t> out(8192);
    int64_t total = 0;
    // The cap bounds the work for one input: at most 64 fetches of 8192 bytes, or 524288 in all.
    for (int round = 0; round < 64; ++round) {
        const int64_t n = talvo::FlacFetch(&state, out.data(), int64_t(out.size()));
        TALVO_FUZZ_CHECK(n >= 0 && n <= int64_t(out.size()));
        if (n == 0) break;
        total += n;
        // One seek, after the third fetch, so decoding has to go on from a new position; a pick of
        // 4 asks for 388.
        if (round == 2 && (pick & 4)) (void)talvo::FlacSeek(&state, uint64_t(pick) * 97);
    }
    TALVO_FUZZ_CHECK(total >= 0);
    talvo::FlacDestroy(&state);
    return 0;
}

/*
 * Registers an MP3 decoder with the codec registry and adapts its calls to the registry's stream
 * interface. The registered entry carries openMp3, which sizes the decoder window with
 * Mp3AcmFrameBytes and returns an Mp3Stream owning the decoder state. Convert decodes into m_mono
 * and spreads the samples over the output channels; ConvertEnd does the same and then flushes the
 * window.
 */
#include "playback/mp3_acm_driver.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "codecs/mp3_decoder.h"

namespace {

using talvo::acm::Format;

// Little-endian. Extra bytes that end too early read as 0, which the caller takes as a value not
// given.
uint16_t word(const std::vector<uint8_t>& e, size_t at) {
    return e.size() >= at + 2 ? uint16_t(e[at] | e[at + 1] << 8) : 0;
}

// The decoder gives the first channel; a stereo source hears it on both sides.
class Mp3Stream : public talvo::acm::Stream {
public:
    Mp3Stream(talvo::Mp3StatePtr state, int64_t frameBytes, int channels)
        : m_state(std::move(state)), m_frameBytes(frameBytes), m_channels(channels) {}

    int64_t OutputSize(int64_t sourceBytes) const override {
        // At least one frame per frame size of input, 1152 samples at most per frame, plus
        // the frame the window still held.
        const int64_t frames = sourceBytes / std::max<int64_t>(m_frameBytes / 2, 1) + 2;
        // With m_frameBytes 144, a mono source of 288 bytes counts as 288 / 72 + 2 = 6 frames, or
        // 6 * 1152 * 2 = 13824 bytes.
        return frames * 1152 * 2 * m_channels;
    }

    bool Convert(const uint8_t* src, int64_t length, uint8_t* dst, int64_t capacity,
                 int64_t& used, int64_t& produced) override {
        used = produced = 0;
        // The decoder's limit is in mono samples, each of which takes two bytes per output
        // channel. A stereo capacity of 4608 bytes therefore allows 1152, and spread stays within
        // dst.
        const int64_t samples = capacity / (2 * m_channels);
        m_mono.resize(size_t(std::max<int64_t>(samples, 0)));
        int status = talvo::kMp3Ok;
        const int64_t n =
            talvo::Mp3DecodeFrame(m_state.get(), src, length, m_mono.data(), samples, &status);
        // A recoverable error does not end the conversion: whatever samples came out are still
        // delivered.
        if (status != talvo::kMp3Ok && status != talvo::kMp3Recoverable) return false;
        used = length;
        spread(n, reinterpret_cast<int16_t*>(dst));
        produced = n * 2 * m_channels;
        return true;
    }

    // The last bytes: the frame the window still holds plays too.
    bool ConvertEnd(const uint8_t* src, int64_t length, uint8_t* dst, int64_t capacity,
                    int64_t& used, int64_t& produced) override {
        if (!Convert(src, length, dst, capacity, used, produced)) return false;
        // The flush gets only the room Convert left, and its samples go behind those already
        // produced.
        const int64_t samples = (capacity - produced) / (2 * m_channels);
        m_mono.resize(size_t(std::max<int64_t>(samples, 0)));
        int status = talvo::kMp3Ok;
        const int64_t n = talvo::Mp3Flush(m_state.get(), m_mono.data(), samples, &status);
        spread(n, reinterpret_cast<int16_t*>(dst + produced));
        produced += n * 2 * m_channels;
        return true;
    }

    void Reset() override { talvo::Mp3Restart(m_state.get()); }

private:
    void spread(int64_t n, int16_t* out) const {
        // With two channels, mono sample 3 lands in out[6] and out[7].
        for (int64_t i = 0; i < n; ++i)
            for (int c = 0; c < m_channels; ++c) out[i * m_channels + c] = m_mono[size_t(i)];
    }

    talvo::Mp3StatePtr m_state;
    int64_t m_frameBytes;
    int m_channels;
    std::vector<int16_t> m_mono;
};

std::unique_ptr<talvo::acm::Stream> openMp3(const Format& source) {
    const int64_t frameBytes = Mp3AcmFrameBytes(source);
    if (frameBytes <= 0) return nullptr;
    auto state = talvo::Mp3Create();
    // A frame larger than the decoder's window cannot be played (above about 160 kbit/s).
    if (!state || !talvo::Mp3Init(state.get(), frameBytes)) return nullptr;
    return std::make_unique<Mp3Stream>(std::move(state), frameBytes, source.fmt.nChannels);
}

}  // namespace

int64_t Mp3AcmFrameBytes(const Format& source) {
    const auto& e = source.extra;
    // A named block size wins over the calculation below. Extra bytes too short to hold one give 0
    // and fall through to it.
    if (word(e, 0) == 1 && word(e, 6) > 0) return word(e, 6);
    const int64_t rate = source.fmt.nSamplesPerSec;
    const int64_t bitRate = int64_t(source.fmt.nAvgBytesPerSec) * 8;
    if (rate <= 0 || bitRate <= 0) return 0;
    // MPEG-1 frames hold 1152 samples, MPEG-2 and 2.5 frames 576; one padding byte more.
    const int64_t samples = rate >= 32000 ? 1152 : 576;
    // Multiplying before dividing keeps the precision: 128 kbit/s at 44100 Hz gives 144 * 128000 /
    // 44100 = 417, plus 1 makes 418.
    return samples / 8 * bitRate / rate + 1;
}

void RegisterMp3AcmDriver() {
    static std::once_flag once;
    // A thread that calls while another is still registering waits here, so the driver is present
    // when either returns.
    std::call_once(once, [] {
        talvo::acm::AddedDriver d;
        d.tag = talvo::acm::kTagMp3;
        d.name = "MPEG Layer-3";
        d.first.fmt.wFormatTag = talvo::acm::kTagMp3;
        d.first.fmt.nChannels = 1;
        d.first.fmt.nSamplesPerSec = 16000;
        d.first.fmt.nAvgBytesPerSec = 4000;
        d.first.fmt.nBlockAlign = 1;
        d.first.extra = {1, 0, 2, 0, 0, 0, 144, 0, 1, 0, 0x71, 0x05};
        // cbSize must match the extra bytes, so it is taken from them after they are set.
        d.first.fmt.cbSize = uint16_t(d.first.extra.size());
        d.open = openMp3;
        talvo::acm::AddDriver(std::move(d));
    });
}

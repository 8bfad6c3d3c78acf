/*
 * Presents a signal generator as a playback source: each read of the byte source goes to
 * FillBuffer, which has m_gen produce mono float samples. Open attaches the IoProc and then resets
 * the generator with a seed. The rate is looked up again on each fill, and a change is reported
 * through m_onRate before samples at the new rate are made.
 */
#include "playback/multimedia_signal_gen_io.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/debug_trace.h"

// The byte source under the stream: every read is generated; a seek only moves the counter.
class CMultimediaSignalGenIO::IoProc final : public RiffIoProc {
public:
    explicit IoProc(CMultimediaSignalGenIO& owner) : owner_(owner) {}
    int64_t ioRead(uint8_t* buf, int64_t count) override {
        const int64_t n = owner_.FillBuffer(buf, count);
        if (n != -1) offset_ += n;
        return n;
    }
    int64_t ioSeek(int64_t offset, int origin) override {
        talvo::debugTrace("MMIOM_SEEK off=%d par=%d", int(offset), origin);
        if (origin == 0 && offset == offset_) return offset_;
        if (origin == 0) offset_ = offset;
        else if (origin == 1) offset_ += offset;
        else if (origin == 2) offset_ = -1 - offset;
        return offset_;
    }

private:
    CMultimediaSignalGenIO& owner_;
    int64_t offset_ = 0;
};

CMultimediaSignalGenIO::CMultimediaSignalGenIO(const SignalGenSettings& settings,
                                               std::function<void(int)> onRate)
    : m_settings(settings), m_onRate(std::move(onRate)), m_gen(settings) {
    // Sets m_nSampleRate before the first read, so FillBuffer reports a rate only if it differs
    // from this one.
    GetFormat();
}

CMultimediaSignalGenIO::~CMultimediaSignalGenIO() {
    // The IoProc points back here, so the stream is closed before the generator and settings are
    // destroyed.
    CMultimediaSignalGenIO::Close();
}

bool CMultimediaSignalGenIO::Open(const std::string&, uint32_t flags) {
    CMultimediaSignalGenIO::Close();
    talvo::debugTrace("MMIOM_OPEN");
    if (!OpenProc(std::make_unique<IoProc>(*this),
                  flags & ~(kRiffWrite | kRiffReadWrite | kRiffCreate)))
        return false;
    // Reached only with an open stream: a failed open leaves the generator as it was.
    OnOpen();
    return true;
}

bool CMultimediaSignalGenIO::Close() {
    if (!m_hmmio.isOpen()) return true;
    talvo::debugTrace("MMIOM_CLOSE");
    m_hmmio.close();
    return true;
}

void CMultimediaSignalGenIO::OnOpen() {
    m_bFloat = true;
    // A given seed makes the signal repeatable. The clock counts whole seconds, so two openings
    // within one second get the same seed.
    m_gen.Reset(m_bSeeded ? m_seed : uint32_t(std::time(nullptr)));
}

const WaveFormat* CMultimediaSignalGenIO::GetFormat() {
    // The samples are floats (IsFloat); the record names the rate and the mono layout.
    const int rate = SignalGenRateFromIndex(m_settings.SGSampleRate);
    m_nSampleRate = rate;
    m_format = WaveFormat{};
    m_format.wFormatTag = kWaveFormatPcm;
    m_format.nChannels = 1;
    m_format.nSamplesPerSec = uint32_t(rate);
    m_format.nBlockAlign = 2;
    // Counted for the 16-bit record: 8000 Hz gives 16000 here, while the floats FillBuffer
    // delivers take 32000 bytes per second.
    m_format.nAvgBytesPerSec = uint32_t(rate) * 2;
    m_format.wBitsPerSample = 16;
    m_format.cbSize = 0;
    return &m_format;
}

int64_t CMultimediaSignalGenIO::FillBuffer(uint8_t* buffer, int64_t count) {
    // Only whole floats are made: a count of 10 gives 2 samples, the result is 8, and the last 2
    // bytes are zeroed.
    const int64_t samples = count / 4;
    int64_t produced = 0;
    if (samples > 0) {
        const int rate = SignalGenRateFromIndex(m_settings.SGSampleRate);
        if (rate != m_nSampleRate) {
            m_nSampleRate = rate;
            if (m_onRate) m_onRate(rate);
        }
        // The caller's buffer may be unaligned for floats: generate in place only when it is.
        const int n = int(std::min<int64_t>(samples, 1 << 24));
        // The cap on n keeps it within int and limits the temporary copy to 64 MB.
        if (reinterpret_cast<uintptr_t>(buffer) % alignof(float) == 0) {
            produced = m_gen.Generate(reinterpret_cast<float*>(buffer), n, rate);
        } else {
            std::vector<float> tmp(static_cast<size_t>(n));
            produced = m_gen.Generate(tmp.data(), n, rate);
            std::memcpy(buffer, tmp.data(), size_t(produced) * 4);
        }
        // A generator failure becomes an empty read with a zeroed buffer, not -1.
        if (produced < 0) produced = 0;
    }
    const int64_t bytes = produced * 4;
    // Clears what was not produced, so the caller finds silence there instead of old data. A count
    // of zero or less touches nothing.
    if (bytes < count) std::memset(buffer + bytes, 0, size_t(count - bytes));
    return bytes;
}

/*
 * Lets the engine read a unit's live audio like a file stream. SetChannel comes before Open, which
 * tests the link, resets the unit's audio and opens the stream over an IoProc that forwards reads
 * to m_app. Closing an open stream posts the end of playback and clears the unit and channel, so
 * SetChannel must be called after that Close and before the next Open.
 */
#include "playback/multimedia_real_time_io.h"

#include "platform/debug_trace.h"

// The byte source under the stream: the unit's ring. Seeking moves only the position counter;
// no audio is skipped (a live stream has no place to go to).
class CMultimediaRealTimeIO::IoProc final : public RiffIoProc {
public:
    explicit IoProc(CMultimediaRealTimeIO& owner) : owner_(owner) {}

    int64_t ioRead(uint8_t* buf, int64_t count) override {
        const int64_t n =
            owner_.m_app->ReadUnitAudio(owner_.m_nUnit, owner_.m_nChannel, buf, count);
        if (n != -1) offset_ += n;
        return n;
    }
    int64_t ioSeek(int64_t offset, int origin) override {
        talvo::debugTrace("MMIOM_SEEK off=%d par=%d\n", int(offset), origin);
        switch (origin) {
            case 0:
                offset_ = offset;
                break;
            case 1:
                offset_ += offset;
                break;
            case 2:
                offset_ = -1 - offset;
                break;
            default:
                break;
        }
        return offset_;
    }

private:
    CMultimediaRealTimeIO& owner_;
    int64_t offset_ = 0;
};

// Mono 16-bit samples take two bytes each, so 8000 Hz gives 16000 bytes per second.
WaveFormat CMultimediaRealTimeIO::PcmFormat(int rate) {
    WaveFormat f;
    f.wFormatTag = kWaveFormatPcm;
    f.nChannels = 1;
    f.nSamplesPerSec = uint32_t(rate);
    f.nAvgBytesPerSec = uint32_t(rate) * 2;
    f.nBlockAlign = 2;
    f.wBitsPerSample = 16;
    f.cbSize = 0;
    return f;
}

CMultimediaRealTimeIO::CMultimediaRealTimeIO(std::shared_ptr<ILiveAudioForwarders> app)
    : m_app(std::move(app)) {}

CMultimediaRealTimeIO::~CMultimediaRealTimeIO() {
    // IoProc refers back to this object, and the stream belongs to the base class, which is
    // destroyed later. It must be closed while m_app and the channel still exist.
    CMultimediaRealTimeIO::Close();
    // Covers a channel that was set but never opened. After a Close that posted, both numbers are
    // -1 and this does nothing.
    PostClosed();
}

void CMultimediaRealTimeIO::SetChannel(int unit, int channel) {
    m_nUnit = unit;
    m_nChannel = channel;
}

bool CMultimediaRealTimeIO::Open(const std::string&, uint32_t flags) {
    CMultimediaRealTimeIO::Close();
    talvo::debugTrace("MMIOM_OPEN\n");
    if (!m_app || !m_app->IsUnitAudioConnected(m_nUnit)) return false;
    // Playback starts with fresh audio.
    m_app->ResetUnitAudio(m_nUnit);
    return OpenProc(std::make_unique<IoProc>(*this),
                    flags & ~(kRiffWrite | kRiffReadWrite | kRiffCreate));
}

bool CMultimediaRealTimeIO::Close() {
    if (!m_hmmio.isOpen()) return true;
    talvo::debugTrace("MMIOM_CLOSE\n");
    m_hmmio.close();
    PostClosed();
    return true;
}

void CMultimediaRealTimeIO::PostClosed() {
    if (m_nUnit == -1 || m_nChannel == -1) return;
    if (m_app) m_app->PostRealTimeClosed(m_nUnit, m_nChannel);
    // Clearing the pair is what keeps a second call from posting again.
    m_nUnit = -1;
    m_nChannel = -1;
}

bool CMultimediaRealTimeIO::SetupBuffer() {
    // At 8000 Hz, 1280 bytes hold 80 ms of audio.
    m_hmmio.setBuffer(kBufferBytes);
    return true;
}

const WaveFormat* CMultimediaRealTimeIO::GetFormat() {
    const int rate = m_app ? m_app->GetUnitAudioSampleRate(m_nUnit) : 0;
    // Without a rate the last known format stays in force, at first 8000 Hz, so the result is
    // never null.
    if (rate > 0) {
        m_nSampleRate = rate;
        m_format = PcmFormat(rate);
    }
    return &m_format;
}

int32_t CMultimediaRealTimeIO::GetCodecMode() {
    return m_app ? m_app->GetUnitAudioCoding(m_nUnit) : 0;
}

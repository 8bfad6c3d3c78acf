/*
 * Controls the volume of one wave output device through its mixer. The constructor probes the
 * device, opens the mixer and reads the control's range; if that fails, volume reads give
 * 0xFFFFFFFF and writes are ignored. A mixer change is posted to the message receiver, whose
 * handler finds the control through gInstance and calls OnControlChange, which passes the new
 * value to the callback. As gInstance holds one pointer, one control at a time is notified.
 */
#include "playback/wave_output_volume.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/text_format.h"

namespace {

// The control the notifications report to: the last one whose mixer opened.
std::atomic<CWaveOutputVolume*> gInstance{nullptr};

}  // namespace

CWaveOutputVolume::CWaveOutputVolume(int deviceId, std::function<void(const std::string&)> trace)
    : m_trace(std::move(trace)) {
    // This format serves only to learn whether the device opens: 22050 mono samples of 2 bytes
    // make 44100 bytes a second.
    WaveFormat f;
    f.wFormatTag = kWaveFormatPcm;
    f.nChannels = 1;
    f.nSamplesPerSec = 22050;
    f.nAvgBytesPerSec = 44100;
    f.nBlockAlign = 2;
    f.wBitsPerSample = 16;
    std::unique_ptr<talvo::WaveOut> probe;
    const int r = talvo::WaveOut::Open(probe, deviceId, f, {});
    if (r != talvo::kWaveOk) {
        this->trace(
            talvo::FormatText<511>(".WaveOutputVolume: FAILURE: Could not open WaveOut Mapper. "
                                   "mmResult=%d\n",
                                   r));
        m_nStatus = 2;
        return;
    }
    probe.reset();
    m_window = std::make_unique<talvo::MessageReceiver>();
    m_window->map().on(MM_MIXM_CONTROL_CHANGE, [](talvo::Message& m) {
        // Looked up at delivery, so a message handled when no control is registered is dropped.
        if (CWaveOutputVolume* v = gInstance.load()) v->OnControlChange(uint32_t(m.lParam));
    });
    m_mixer = talvo::WaveMixer::Open(deviceId);
    if (!m_mixer) {
        this->trace(".WaveOutputVolume: FAILURE: Could not open Mixer. mmResult=1\n");
        m_window.reset();
        m_nStatus = 5;
        return;
    }
    const talvo::MessageTarget window = m_window->target();
    // The handler captures the target and not the control itself, so a report touches no member;
    // the control id travels in lParam.
    m_mixer->SetChangeHandler(
        [window](uint32_t id) { window.post(MM_MIXM_CONTROL_CHANGE, 0, int64_t(id)); });
    m_bMixerOpen = true;
    gInstance = this;

    this->trace(".WaveOutputVolume: Initializing for Source WaveOut Line ..\n");
    m_nChannels = m_mixer->Channels();
    m_nControlId = m_mixer->ControlId();
    m_nMinimum = m_mixer->Minimum();
    m_nMaximum = m_mixer->Maximum();
    m_nSteps = m_mixer->Steps();
    m_bLineReady = true;
    m_bAvailable = true;
    this->trace(".WaveOutputVolume: \"" + m_mixer->ShortName() +
                "\" Volume control for the WaveOut Source Line adopted.\n");
}

CWaveOutputVolume::~CWaveOutputVolume() {
    if (m_bMixerOpen) CloseMixer();
    // Clears the pointer only if it still names this control; a newer one stays registered.
    CWaveOutputVolume* self = this;
    gInstance.compare_exchange_strong(self, nullptr);
}

void CWaveOutputVolume::CloseMixer() {
    // The mixer goes first, because its change handler posts to the receiver.
    m_mixer.reset();
    m_window.reset();
    m_bLineReady = m_bMixerOpen = false;
}

uint32_t CWaveOutputVolume::GetValue() {
    if (!m_bAvailable) return 0xFFFFFFFFu;
    std::vector<uint32_t> v;
    if (!m_mixer->GetValues(v) || v.empty()) {
        trace(".WaveOutputVolume: FAILURE: Could not get volume. mmResult=1\n");
        return 0xFFFFFFFFu;
    }
    // The louder of the first two channels is the volume, so the side lowered by the balance
    // doesn't count: 1000 and 500 read as 1000.
    return m_nChannels > 1 && v.size() > 1 ? std::max(v[0], v[1]) : v[0];
}

void CWaveOutputVolume::SetValue(uint32_t value) {
    if (!m_bAvailable || value < m_nMinimum || value > m_nMaximum) return;
    std::vector<uint32_t> v(size_t(std::max(m_nChannels, 1)), value);
    if (m_nChannels > 1 && m_nBalance != 0) {
        // The cut grows with the balance up to the whole span at 20. With minimum 0, value 1000
        // and balance 10 it is 500, so channel 0 gets 500 and channel 1 keeps 1000.
        const float cut = float(std::abs(m_nBalance)) * float(value - m_nMinimum) / 20.0f;
        for (size_t i = 0; i < v.size(); ++i) {
            const bool even = i % 2 == 0;
            if ((m_nBalance > 0 && even) || (m_nBalance < 0 && !even))
                v[i] = uint32_t(float(value) - cut);
        }
    }
    if (!m_mixer->SetValues(v))
        trace(talvo::FormatText<511>(
            ".WaveOutputVolume: FAILURE: Could not set volume(%d) mmResult=1\n", int(value)));
}

void CWaveOutputVolume::SetCallback(Callback callback, uint64_t user) {
    m_callback = std::move(callback);
    m_user = user;
}

void CWaveOutputVolume::SetBalance(int balance) {
    m_nBalance = std::clamp(balance, -20, 20);
    // GetValue returns the side that isn't cut, so setting it again applies the new balance to the
    // same volume.
    const uint32_t v = GetValue();
    if (v != 0xFFFFFFFFu) SetValue(v);
}

void CWaveOutputVolume::SwitchLine(bool on) {
    if (!m_bLineReady) return;
    const char* dir = on ? "Enabling" : "Disabling";
    // The trace reports the mute control's value, so 0 stands for an enabled line.
    if (m_mixer->SetLineSwitch(on))
        trace(talvo::FormatText<511>(
            ".WaveOutputVolume: %s Line: WaveOut Line control \"%s\"(0x%X) has been set "
            "to %d.\n",
            dir, m_mixer->ShortName().c_str(), 0x20010002u /* the mute control */, on ? 0 : 1));
    else
        trace(talvo::FormatText<511>(
            ".WaveOutputVolume: WARNING: No controls were found for %s the line.\n",
            on ? "enabling" : "disabling"));
}

void CWaveOutputVolume::OnControlChange(uint32_t controlId) {
    if (controlId != m_nControlId) return;
    // The message carries just the control id, so the value is read afresh.
    const uint32_t v = GetValue();
    if (v != 0xFFFFFFFFu && m_callback) m_callback(v, m_user);
}

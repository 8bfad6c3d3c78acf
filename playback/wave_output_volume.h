// The volume control of the chosen wave-output device: the device's mixer control, or the
// program's own software volume where the device has none; balance as attenuation of one
// side, a line switch, and a change notification on the creating (user-interface) thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/messages.h"
#include "platform/wave.h"

// How the application holds its volume control; deleting through it runs the control's own
// clean-up.
class IVolumeControl {
public:
    using Callback = std::function<void(uint32_t value, uint64_t user)>;
    virtual ~IVolumeControl() = default;
    virtual bool IsAvailable() const = 0;
    virtual void Enable() = 0;
    virtual void Disable() = 0;
    virtual uint32_t GetStep() const = 0;
    virtual uint32_t GetMinimum() const = 0;
    virtual uint32_t GetMaximum() const = 0;
    virtual uint32_t GetValue() = 0;
    virtual void SetValue(uint32_t value) = 0;
    virtual void SetCallback(Callback callback, uint64_t user) = 0;
};

// Sent to the control's receiver when the mixer reports a change (lParam the control id).
constexpr uint32_t MM_MIXM_CONTROL_CHANGE = 0x3D1;

class CWaveOutputVolume : public IVolumeControl {
public:
    // Opens everything for the device (-1 the wave mapper). Create it on the user-interface
    // thread: the change notifications arrive there. Debug lines go to trace.
    explicit CWaveOutputVolume(int deviceId, std::function<void(const std::string&)> trace = {});
    ~CWaveOutputVolume() override;

    bool IsAvailable() const override { return m_bAvailable; }
    void Enable() override { SwitchLine(true); }
    void Disable() override { SwitchLine(false); }
    uint32_t GetStep() const override { return m_bAvailable ? m_nSteps : 0xFFFFFFFFu; }
    uint32_t GetMinimum() const override { return m_bAvailable ? m_nMinimum : 0xFFFFFFFFu; }
    uint32_t GetMaximum() const override { return m_bAvailable ? m_nMaximum : 0xFFFFFFFFu; }
    uint32_t GetValue() override;
    void SetValue(uint32_t value) override;
    void SetCallback(Callback callback, uint64_t user) override;
    void SetBalance(int balance);
    int GetBalance() const { return m_nBalance; }
    // 0 no failure; 2 the device could not be opened; 5 the mixer could not be opened.
    int GetStatus() const { return m_nStatus; }
    int GetChannels() const { return m_nChannels; }
    // The device has a mixer control of its own (else the software volume serves).
    bool IsHardware() const { return m_mixer && m_mixer->IsHardware(); }

    void SwitchLine(bool on);
    void OnControlChange(uint32_t controlId);

private:
    void trace(const std::string& s) const {
        if (m_trace) m_trace(s);
    }
    void CloseMixer();

    std::function<void(const std::string&)> m_trace;
    int m_nStatus = 0;
    bool m_bMixerOpen = false;
    bool m_bLineReady = false;
    bool m_bAvailable = false;
    std::unique_ptr<talvo::WaveMixer> m_mixer;
    uint32_t m_nControlId = 0;
    int m_nChannels = 0;
    int m_nBalance = 0;
    uint32_t m_nMinimum = 0xFFFFFFFFu;
    uint32_t m_nMaximum = 0xFFFFFFFFu;
    uint32_t m_nSteps = 0;
    Callback m_callback;
    uint64_t m_user = 0;
    std::unique_ptr<talvo::MessageReceiver> m_window;
};

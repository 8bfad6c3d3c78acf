#pragma once

// What the DSP tuning panels need of the application: the chain's settings and the few calls a
// change needs besides the stored value. The application implements it; tests fake it.

struct DspSettings;

class ITuneHost {
public:
    virtual ~ITuneHost() = default;
    virtual DspSettings& Dsp() = 0;
    // Recomputes whether any stage of the chain is on.
    virtual void UpdateDspActive() = 0;
    // Redesigns the equaliser from its settings.
    virtual void RefreshEqualizer() = 0;
    // The engine recomputes its read-block size before its next read.
    virtual void SetPlayEngineFlag() = 0;
    // The readings shown on the panels (the application forwards them to the tuning window).
    virtual void ShowDspCpuLoad(int percent) = 0;
    virtual void ShowLimiterLevel(int level) = 0;
};

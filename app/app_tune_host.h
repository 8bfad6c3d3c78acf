#pragma once

// The application behind the DSP tuning panels and the Signal Generation dialog, and the place
// both windows are made and wired to the main frame.

#include "playback/tune_host.h"

class CVornexApp;
class CMainFrame;

class CAppTuneHost : public ITuneHost {
public:
    explicit CAppTuneHost(CVornexApp& app) : m_app(app) {}
    DspSettings& Dsp() override;
    void UpdateDspActive() override;
    void RefreshEqualizer() override;
    void SetPlayEngineFlag() override;
    void ShowDspCpuLoad(int percent) override;
    void ShowLimiterLevel(int level) override;

    // Makes the tuning window (hidden, owned by the frame) and plugs it into the frame's tuning
    // link; sets the frame's Signal Generation dialog.
    void AttachTo(CMainFrame& frame);

private:
    CVornexApp& m_app;
};

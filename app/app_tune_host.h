#pragma once

// The application behind the DSP tuning panels and the Signal Generation dialog, and the place
// both windows are made and wired to the main frame.

#include "platform/messages.h"
#include "playback/tune_host.h"

class CVornexApp;
class CPlaybackPart;
class QWidget;

class CAppTuneHost : public ITuneHost {
public:
    explicit CAppTuneHost(CVornexApp& app) : m_app(app) {}
    DspSettings& Dsp() override;
    void UpdateDspActive() override;
    void RefreshEqualizer() override;
    void SetPlayEngineFlag() override;
    void ShowDspCpuLoad(int percent) override;
    void ShowLimiterLevel(int level) override;

    // Makes the tuning window (hidden, owned by the frame's window) and plugs it into the
    // playback part's tuning link; sets the part's Signal Generation dialog, which reports to
    // the frame's target.
    void AttachTo(QWidget* window, const talvo::MessageTarget& frame, CPlaybackPart& playback);

private:
    CVornexApp& m_app;
};

// The DSP tuning window, each of its panels alone, the Signal Generation dialog and the
// pre-listen window.

#include <memory>

#include "controls/static_text.h"
#include "dsp/dsp_settings.h"
#include "gallery_sections.h"
#include "playback/audio_module_dlg.h"
#include "playback/pre_listen_wnd.h"
#include "playback/signal_gen_dlg.h"
#include "playback/soud_tune_frame.h"
#include "playback/tune_host.h"

namespace {

// Stands in for the real owner of the tuning panels: the settings it hands out are real, so a
// panel can read and change them, while the notifications do nothing.
class SampleTuneHost : public ITuneHost {
public:
    DspSettings& Dsp() override { return dsp; }
    void UpdateDspActive() override {}
    void RefreshEqualizer() override {}
    void SetPlayEngineFlag() override {}
    void ShowDspCpuLoad(int) override {}
    void ShowLimiterLevel(int) override {}
    DspSettings dsp;
};

// The frame is built on a reference to the host, so the host is declared first: members are
// destroyed in reverse order and the frame goes before it.
struct TuneSample {
    SampleTuneHost host;
    std::unique_ptr<CSoudTuneFrame> frame;
};

GallerySample tuneWindow() {
    auto s = std::make_shared<TuneSample>();
    // Settings are filled before the frame is constructed, so its panels find these values from
    // the start.
    s->host.dsp.Set(DspSettings::CompressorProc, 1);
    s->host.dsp.Set(DspSettings::Limiter, 1);
    const int curve[] = {6, 4, 3, 1, 0, 0, 0, 0, 3, 6};
    // The curve holds cuts as positive numbers and the sign is turned here: band 0 gets -6, band 3
    // gets -1, bands 4 to 7 stay at 0. This relies on the ten band ids following GraphicEQBand0
    // without gaps.
    for (int i = 0; i < 10; ++i) s->host.dsp.Set(DspSettings::GraphicEQBand0 + i, -curve[i]);
    s->frame = std::make_unique<CSoudTuneFrame>(s->host);
    GallerySample sample;
    sample.window = s->frame.get();
    sample.owner = s;
    // The host ignores ShowDspCpuLoad, so the readout text is put in by hand. The cast is
    // unchecked: panel 0 has to be the master panel. Capturing the shared pointer keeps the frame
    // alive for as long as this callback exists.
    sample.shown = [s] {
        if (auto* master = static_cast<CAudioMasterDlg*>(s->frame->FindPanel(0)))
            master->CpuReadout()->setText(QStringLiteral("cpu:3%"));
    };
    return sample;
}

// One panel of the window, alone.
GalleryFactory panel(int kind) {
    // The kind is captured by value and each call builds its own host and panel, so samples share
    // no settings.
    return [kind] {
        struct S {
            SampleTuneHost host;
            std::unique_ptr<CAudioModuleDlg> dlg;
        };
        auto s = std::make_shared<S>();
        switch (kind) {
            case CSoudTuneFrame::kMaster: s->dlg = std::make_unique<CAudioMasterDlg>(s->host); break;
            case CSoudTuneFrame::kFiltration: s->dlg = std::make_unique<CAudioFiltrDlg>(s->host); break;
            case CSoudTuneFrame::kEqualizer: s->dlg = std::make_unique<CAudioGraphicEQDlg>(s->host); break;
            case CSoudTuneFrame::kCompressor: s->dlg = std::make_unique<CAudioCompressDlg>(s->host); break;
            case CSoudTuneFrame::kLimiter: s->dlg = std::make_unique<CAudioLimiterDlg>(s->host); break;
            // kTimeScale arrives here, as would any kind without a case of its own.
            default: s->dlg = std::make_unique<CAudioTimePitchDlg>(s->host); break;
        }
        s->dlg->setWindowTitle(QStringLiteral("Duvi Zudada - ") + s->dlg->objectName());
        GallerySample sample;
        sample.window = s->dlg.get();
        sample.owner = s;
        return sample;
    };
}

GallerySample signalGen() {
    struct S {
        SignalGenSettings settings;
        std::unique_ptr<CSignalGenDlg> dlg;
    };
    auto s = std::make_shared<S>();
    // Set before the dialog is constructed from these settings.
    s->settings.SGNoise = 1;
    s->settings.SGNoiseType = 1;
    s->settings.SGNoiseDB = 100;
    s->settings.SGTone1 = 1;
    s->dlg = std::make_unique<CSignalGenDlg>(s->settings, talvo::MessageTarget());
    GallerySample sample;
    sample.window = s->dlg.get();
    sample.owner = s;
    return sample;
}

// The pre-listen window on its own, a recording open and moved on a little.
GallerySample preListen() {
    auto wnd = std::make_shared<CPreListenWnd>();
    // On failure an empty sample is returned and the window object is released with its last
    // shared pointer. GetWindow is used only past this point.
    if (!wnd->Create(nullptr, kPreListenNotifyMode, QRect(0, 0, 380, 28))) return {};
    wnd->Open(QStringLiteral(TALVO_SAMPLE_RECORDING));
    QWidget* window = wnd->GetWindow();
    window->setWindowTitle(QStringLiteral("talvoView"));
    window->hide();  // the gallery shows it
    GallerySample sample;
    sample.window = window;
    sample.owner = wnd;
    return sample;
}

}  // namespace

void RegisterPlaybackGallery(GalleryRegistry& registry) {
    registry.Add(QStringLiteral("SoundTuning"), tuneWindow);
    const struct {
        const char* name;
        int kind;
    } panels[] = {{"TuneMaster", CSoudTuneFrame::kMaster},
                  {"TuneFiltration", CSoudTuneFrame::kFiltration},
                  {"TuneEqualizer", CSoudTuneFrame::kEqualizer},
                  {"TuneCompressor", CSoudTuneFrame::kCompressor},
                  {"TuneLimiter", CSoudTuneFrame::kLimiter},
                  {"TuneVarySpeech", CSoudTuneFrame::kTimeScale}};
    // The factory copies the kind, so the local table need not outlive this call.
    for (const auto& p : panels) registry.Add(QString::fromLatin1(p.name), panel(p.kind));
    registry.Add(QStringLiteral("SignalGeneration"), signalGen);
    registry.Add(QStringLiteral("PreListen"), preListen);
}

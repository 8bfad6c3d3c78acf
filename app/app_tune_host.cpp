/*
 * Passes the tuning panels' calls on to the application object, its settings and its hosts, and
 * keeps no state but the reference to the application. AttachTo is the one step with work of its
 * own: it links the tuning window and the signal generator dialog to the playback part.
 */
#include "app/app_tune_host.h"

#include "app/app_hosts.h"
#include "app/vornex_app.h"
#include "dsp/dsp_settings.h"
#include "mainwnd/playback_part.h"
#include "playback/signal_gen_dlg.h"
#include "playback/soud_tune_frame.h"

DspSettings& CAppTuneHost::Dsp() {
    return m_app.Settings().Dsp();
}
void CAppTuneHost::UpdateDspActive() {
    m_app.UpdateDspActive();
}
void CAppTuneHost::RefreshEqualizer() {
    m_app.RefreshEqualizer();
}
void CAppTuneHost::SetPlayEngineFlag() {
    m_app.SetPlayEngineFlag();
}
void CAppTuneHost::ShowDspCpuLoad(int percent) {
    m_app.Hosts().ShowDspCpuLoad(percent);
}
void CAppTuneHost::ShowLimiterLevel(int level) {
    m_app.Hosts().ShowLimiterLevel(level);
}

void CAppTuneHost::AttachTo(QWidget* window, const talvo::MessageTarget& frame,
                            CPlaybackPart& playback) {
    // A window of the GUI thread in place of a thread of its own; the link posts to its queue.
    auto* tune = new CSoudTuneFrame(*this, window);
    playback.SetTuningThread(tune->target());
    // The dialog is made afresh for each call and blocks until it closes. The function keeps this
    // and a copy of the frame's target, so this host must live as long as the playback part may
    // call it.
    playback.runSignalGenDialog = [this, frame](QWidget* parent) {
        CSignalGenDlg dlg(m_app.SignalGen(), frame, parent);
        dlg.exec();
    };
}

#pragma once

// The application object as the lower layers see it: the services the playback engine, the FTP
// workers, the archive tasks and the unit links call. Calls that may come from worker threads
// read atomics or copies, or hand the work to the GUI thread.

#include <memory>

#include "archive/archive_services.h"
#include "dsp/audio_dsp.h"
#include "ftp/ftp_settings.h"
#include "playback/play_pipeline.h"
#include "playback/playback_seams.h"
#include "mainwnd/trace_view.h"
#include "mainwnd/tune_link.h"
#include "unitlink/unit_link_services.h"

class CVornexApp;

class CAppHosts : public IPlaybackServices,
                  public IFtpAppServices,
                  public IArchiveAppServices,
                  public IPlayPipelineHost,
                  public talvo::IUnitLinkHost,
                  public IDspEvents {
public:
    explicit CAppHosts(CVornexApp& app);

    // The tuning thread's line, shared with the main frame; made once, so that workers may
    // post through it at any time.
    std::shared_ptr<CTuneLink> TuneLink() const { return m_tuneLink; }
    // DSP chain (the thread that resets it): the equaliser's usable bands.
    void ForwardDspLevel(int bandCount, bool rateIsMultipleOf1000) override;

    // Playback engine (engine thread).
    std::string GetZazavaRadPassword() const override;
    std::array<uint16_t, 4> GetWavCheckBlock() const override;
    int GetAudioCache() const override;
    int GetPackHardWare() const override;
    int GetLiveUnit() const override;
    int GetLiveChannel() const override;
    int GetTimePitchSlider() const override;
    void SetTimePitch(int value, bool notify, bool enable) override;
    void SetTimeBase(bool valid, int64_t secondsOfDay, int64_t lengthSeconds) override;
    void ShowDspCpuLoad(int percent) override;
    void ShowLimiterLevel(int level) override;
    void DspSetSpeed(float speed) override;
    void DspSetSampleRate(int rate) override;
    void DspEndOfRecording() override;
    void TraceDebug(const std::string& line) override;

    // FTP workers.
    FtpSettings GetFtpSettings() const override;
    void SetBusy() override;

    // Archive tasks.
    void ErrorMessageBox(const QString& text) override;

    // Playback worker (read once per block on the worker thread).
    int GetWaveDeviceIndex() const override;
    bool ShowLevelBefore() const override;
    bool RMSLevel() const override;
    bool DCLevelRemove() const override;
    bool LimiterOn() const override;
    bool DspActive() const override;
    void PanelSeekTo(int64_t ms) override;

    // Unit links.
    bool IsTraceShown(int level) override;
    void TraceLevelMessage(int level, const QString& line) override;
    // GUI thread: the lines still waiting go to the frame now.
    void FlushTrace();
    int ErrorDialog(const QString& text, BoxClosed closed = {}) override;
    int SocketErrorCode(int wsaError, const QString& context, BoxClosed closed = {}) override;
    void SetRealTimeRate(int unit, int rate) override;
    void QueryRealTimeCodec(int unit) override;
    bool GetUnitLinkProfile(int unit, talvo::UnitLinkProfile* out) override;
    talvo::UnitLinkSettings GetLinkSettings() override;

private:
    CVornexApp& m_app;
    const std::shared_ptr<CTuneLink> m_tuneLink = std::make_shared<CTuneLink>();
    // The links' trace lines, a batch at a time: each unit traces a few lines a second.
    CTraceInbox m_traceInbox;
};

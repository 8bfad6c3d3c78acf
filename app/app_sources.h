#pragma once

// The media sources of the playback engine as the application builds them: files, recordings
// played straight from a unit over FTP (on the FTP play reader), a unit's live channel (on the
// unit links' live audio) and the rest of the playback layer's sources.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ftp/ftp_settings.h"
#include "platform/messages.h"
#include "playback/multimedia_ftp_io.h"
#include "playback/multimedia_real_time_io.h"
#include "playback/source_factory.h"

class CFtpPlayThread;
class QWidget;

// What the sources take from the application; every call may come from the engine's threads.
struct AppSourceHooks {
    std::function<int()> liveUnit, liveChannel;
    std::function<FtpSettings()> ftpSettings;
    // The main window: the live source's close and the FTP reader's status lines go there.
    std::function<talvo::MessageTarget()> mainWindow;
    // Shows an FTP reader's failure in a box on the GUI thread.
    std::function<void(const QString&)> errorBox;
    // Shows an FTP reader's retry countdown on the GUI thread (see CFtpPlayThread).
    std::function<void(const QString& title, const QString& text, int seconds,
                       std::function<void(bool)> answer)>
        retryPrompt;
    // The signal generator's settings and its rate changes (any thread).
    const SignalGenSettings* signalGen = nullptr;
    std::function<void(int)> signalGenRate;
};

// The retry countdown of the FTP play reader as a modal countdown dialog over the window `parent`
// gives (asked on the GUI thread), shown on the GUI thread; the answer is true when the
// countdown ran out.
void ShowFtpRetryCountdown(std::function<QWidget*()> parent, const QString& title,
                           const QString& text, int seconds, std::function<void(bool)> answer);

// The FTP play reader started for one recording.
class CAppFtpPlayReader : public IFtpPlayReader {
public:
    // Bounds of the waits beyond the reader's own time-outs.
    static constexpr uint32_t kSlackMs = 5000;

    CAppFtpPlayReader(const FtpPlayConnect& params, talvo::MessageTarget owner,
                      std::function<void(const QString&)> errorBox,
                      decltype(AppSourceHooks::retryPrompt) retryPrompt = {});
    ~CAppFtpPlayReader() override;
    bool Started() const { return m_bStarted; }

    bool WaitOpened() override;
    int64_t ReadBlock(uint8_t* buffer, int64_t count) override;
    void RequestClose() override;
    void Abort() override;

private:
    std::unique_ptr<CFtpPlayThread> m_thread;
    uint32_t m_openBoundMs = 0;
    uint32_t m_readBoundMs = 0;
    bool m_bStarted = false;
};

// The unit links' live audio behind the live source.
class CAppLiveAudio : public ILiveAudioForwarders {
public:
    explicit CAppLiveAudio(std::function<talvo::MessageTarget()> mainWindow)
        : m_mainWindow(std::move(mainWindow)) {}
    bool IsUnitAudioConnected(int unit) override;
    void ResetUnitAudio(int unit) override;
    int64_t ReadUnitAudio(int unit, int channel, uint8_t* buffer, int64_t count) override;
    int GetUnitAudioSampleRate(int unit) override;
    int GetUnitAudioCoding(int unit) override;
    void PostRealTimeClosed(int unit, int channel) override;

private:
    std::function<talvo::MessageTarget()> m_mainWindow;
};

class CAppSources : public ISourceFactory {
public:
    explicit CAppSources(AppSourceHooks hooks);
    std::unique_ptr<CBaseIO> CreateSource(int sourceType) override;
    // Any thread: every FTP source still waiting on its server gives up now (Stop, Exit).
    void AbortFtpWaits();

    // The reader factory the FTP sources use (tests put their own).
    void SetReaderFactory(FtpPlayReaderFactory factory) { m_readerFactory = std::move(factory); }

private:
    AppSourceHooks m_hooks;
    CPlaybackSources m_base;
    std::shared_ptr<CAppLiveAudio> m_live;
    FtpPlayReaderFactory m_readerFactory;
    std::mutex m_lock;
    std::vector<std::weak_ptr<std::function<void()>>> m_aborts;
};

#pragma once

// The playback panel: the one object behind the play and sound bars. It starts a playback in the
// engine (through the player commands) or in an external player, stops, pauses, seeks and skips,
// and keeps the texts of the play status window: status (file name), position and length, and
// the format line. It draws nothing: texts go to the main frame (SetPlayTexts on the GUI thread,
// posted messages from its timer thread), which moves the sliders and the status window.

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "controls/timer.h"
#include "platform/messages.h"

// What the panel uses of the application (the player command interface, the mixer, the settings)
// and of the main frame. GUI thread unless said otherwise.
class IWinAmpHost {
public:
    virtual ~IWinAmpHost() = default;

    // ---- Player commands.
    virtual bool PlayFile(const std::string& path, int sourceType, bool toFile, bool feedBoth,
                          bool option) = 0;
    // Pumps messages until the engine started (true) or stopped first (false).
    virtual bool WaitPlayEngineIdle() = 0;
    virtual void StopPlay() = 0;
    virtual void SignalPlayStop() = 0;
    virtual void PausePlay() = 0;
    virtual void ResumePlay() = 0;
    virtual void SeekPlay(int64_t ms) = 0;
    virtual void SkipToNextSpeech() = 0;
    // Any thread (the panel's timer reads it).
    virtual int64_t GetPlayPosition() = 0;
    virtual int64_t GetPlayLength() = 0;
    virtual bool IsPlaySeekable() = 0;
    virtual void ResetPlayLevels() = 0;
    // Any thread: (RMS or average << 8) | peak, 1 dB steps, 127 full scale.
    virtual uint16_t GetPlayLevel() = 0;
    virtual int GetPlaySampleRate() = 0;
    virtual bool IsPlayCompressed() = 0;
    virtual int64_t GetPlayBitRate() = 0;
    virtual int GetPlayChannels() = 0;
    virtual int GetPlayCodecInfo() = 0;
    virtual int GetPlayBitsPerSample() = 0;

    // ---- Mixer (volume in the mixer's units, balance -20..20); no mixer: false / 0.
    virtual bool HasVolume() = 0;
    virtual uint32_t GetVolumeMinimum() = 0;
    virtual uint32_t GetVolumeMaximum() = 0;
    virtual uint32_t GetVolumeValue() = 0;
    virtual void SetVolumeValue(uint32_t value) = 0;
    virtual int GetBalance() = 0;
    virtual void SetBalance(int balance) = 0;

    // ---- Settings.
    virtual int GetSoundApi() = 0;
    virtual bool GetAbsTime() = 0;
    virtual std::string GetPlayerBuff() = 0;
    virtual std::string GetPlayerRT() = 0;
    virtual int GetTimePitchSlider() = 0;
    virtual void SetTimePitch(int value, bool notify, bool enable) = 0;
    // Host, user and remote path of the FTP recording to play (never the password).
    virtual void GetFtpPlayParams(std::string* host, std::string* user, std::string* path) = 0;

    // ---- Main frame.
    // The current main window (empty before it exists).
    virtual talvo::MessageTarget MainWindow() = 0;
    virtual void TraceSound(int level, const QString& text) = 0;
    virtual void SetPlayTexts(const QString& status, const QString& position, const QString& format,
                              const QString& list) = 0;
    virtual void SetPositionRealTime(bool realTime) = 0;
    virtual void PumpMessages() = 0;
    virtual void ErrorBox(const QString& text) = 0;
    virtual void DebugTrace(const std::string& line) = 0;
    // Starts an external player; false with the reason when it could not be started.
    virtual bool StartProgram(const QString& program, const QStringList& args,
                              const QString& folder, QString* error) = 0;
};

// An external player's program and arguments.
struct PlayerCommandLine {
    QString program;
    QStringList args;
    QString folder;  // empty: none
};

// The player command for a path: local files (type 0, 1) from PlayerBuff, FTP (type 2) from
// PlayerRT; "%1" becomes one argument (the path, or the ftp URL without the password). The
// Windows players that old settings may name open in the desktop's handler instead.
PlayerCommandLine BuildPlayerCommand(const std::string& setting, const std::string& path,
                                     int sourceType, const std::string& ftpHost,
                                     const std::string& ftpUser, const std::string& ftpPath);

// A time as the panel shows it; mode 0 position (with the time of day when absTime and the
// time base are on), 1 length.
std::string WinAmpFormatTime(int mode, int64_t ms, uint32_t baseSeconds, bool absTime,
                             bool timeBaseOn);
// The format line ("8kHz 128kbps mono").
std::string WinAmpFormatLine(int sampleRate, int64_t bitRate, bool compressed, int channels,
                             int codec, int bits);
// The position slider's value (0..512) of a position in a recording of the given length.
int WinAmpSliderValue(int64_t positionMs, int64_t lengthMs);
// The file name shown for a path: name and extension, cut at ".tmp" and its last extension when
// it holds ".tmp" after the first character.
std::string WinAmpStatusName(const std::string& path);

class CWinAmp : public CTimer {
public:
    static constexpr int kSliderRange = 512;
    static constexpr int kRefreshMs = 50;

    explicit CWinAmp(IWinAmpHost& host);
    ~CWinAmp() override;

    bool Play(const std::string& path, const std::string& listText, int sourceType, bool toFile,
              bool feedBoth, bool option);
    bool Stop();
    void Pause();
    void Resume();
    void ClearPauseMark();
    void SkipToNextSpeech();
    // Worker thread: the engine's jump to a time.
    bool SeekTo(int64_t ms);
    void DragSlider(int value);
    bool SeekFromSlider(int value);
    // Any thread.
    int GetSliderPosition();
    int GetVolume();
    void SetVolume(int value);
    int GetBalance();
    void SetBalance(int value);
    void RefreshFormat();
    void OnPlayEnd() { Stop(); }
    // Engine thread.
    void SetTimeBase(bool on, uint32_t start, uint32_t duration);
    bool IsTimeBaseOn();
    uint32_t GetTimeBaseStart() const { return m_timeBaseStart; }
    uint32_t GetTimeBaseDuration() const { return m_timeBaseDuration; }
    uint16_t GetLevel() { return m_host.GetPlayLevel(); }
    bool IsPlaying() const { return m_bPlaying; }
    bool IsPaused() const { return m_bPaused; }
    bool IsSeekable() const { return m_bSeekable; }
    bool IsIdle() const { return m_bIdleShown; }
    void StopUpdates() { CTimer::Stop(); }
    // Sends the idle text (the main frame asks for it once its status window exists).
    void ShowIdle() { ShowTexts(true); }
    // One periodic refresh (the timer runs it every 50 ms while playing).
    void RefreshTick();
    void Refresh(bool full);

    // The texts as last set (for the frame and tests).
    QString StatusText() const;
    QString FormatText() const;
    QString ListText() const;
    QString LengthText() const;
    int64_t GetLength() const { return m_nLength; }
    int GetRequestSourceType() const { return m_nRequestSource; }

    IWinAmpHost& Host() { return m_host; }

protected:
    void OnTimer() override { RefreshTick(); }

private:
    void ShowTexts(bool full);
    std::string FormatPosition(int64_t p);
    void UpdateFormatText();
    void PlayExternal(const std::string& path, int sourceType);
    int64_t EnginePosition();
    void SeekAndResume(int64_t ms);
    void post(uint32_t id, uint64_t wParam = 0, talvo::Payload payload = {});

    IWinAmpHost& m_host;
    talvo::MessageTarget m_target;  // the main window as of the last Play

    mutable std::mutex m_textLock;  // the strings below; the timer thread reads them
    std::string m_strList, m_strStatus, m_strLength, m_strFormat, m_strPosition;
    std::string m_strLastName, m_strLastPath;
    int m_nLastSource = -1;

    std::atomic<int> m_nRequestSource{-1};
    std::atomic<bool> m_bClosing{false};
    std::optional<int> m_appliedVolume, m_appliedBalance;
    std::atomic<bool> m_bSeekable{true};
    std::atomic<bool> m_bPlaying{false};
    std::atomic<int64_t> m_nLength{0};
    std::atomic<int64_t> m_nShownPos{-1};
    std::atomic<bool> m_bDragging{false};
    std::atomic<int64_t> m_nDragPos{0};
    std::atomic<int64_t> m_nPosBeforeSeek{0};
    std::atomic<int> m_nSeekSettle{0};
    std::atomic<bool> m_bIdleShown{false};
    std::atomic<bool> m_bPaused{false};
    std::atomic<uint32_t> m_timeBaseStart{0};
    std::atomic<uint32_t> m_timeBaseDuration{0};
    std::atomic<bool> m_bTimeBaseOn{false};
};

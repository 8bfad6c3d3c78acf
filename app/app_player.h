#pragma once

// The playback panel's view of the application: the player commands, the mixer of the chosen
// output device, the playback settings, and the main frame's texts and traces.

#include <memory>

#include "playback/win_amp.h"

class CVornexApp;
class CWaveOutputVolume;

class CAppPlayer : public IWinAmpHost {
public:
    explicit CAppPlayer(CVornexApp& app);
    ~CAppPlayer() override;

    bool PlayFile(const std::string& path, int sourceType, bool toFile, bool feedBoth,
                  bool option) override;
    bool WaitPlayEngineIdle() override;
    void StopPlay() override;
    void SignalPlayStop() override;
    void PausePlay() override;
    void ResumePlay() override;
    void SeekPlay(int64_t ms) override;
    void SkipToNextSpeech() override;
    int64_t GetPlayPosition() override;
    int64_t GetPlayLength() override;
    bool IsPlaySeekable() override;
    void ResetPlayLevels() override;
    uint16_t GetPlayLevel() override;
    int GetPlaySampleRate() override;
    bool IsPlayCompressed() override { return true; }
    int64_t GetPlayBitRate() override;
    int GetPlayChannels() override;
    int GetPlayCodecInfo() override;
    int GetPlayBitsPerSample() override;

    bool HasVolume() override;
    uint32_t GetVolumeMinimum() override;
    uint32_t GetVolumeMaximum() override;
    uint32_t GetVolumeValue() override;
    void SetVolumeValue(uint32_t value) override;
    int GetBalance() override;
    void SetBalance(int balance) override;

    int GetSoundApi() override;
    bool GetAbsTime() override;
    std::string GetPlayerBuff() override;
    std::string GetPlayerRT() override;
    int GetTimePitchSlider() override;
    void SetTimePitch(int value, bool notify, bool enable) override;
    void GetFtpPlayParams(std::string* host, std::string* user, std::string* path) override;

    talvo::MessageTarget MainWindow() override;
    void TraceSound(int level, const QString& text) override;
    void SetPlayTexts(const QString& status, const QString& position, const QString& format,
                      const QString& list) override;
    void SetPositionRealTime(bool realTime) override;
    void PumpMessages() override;
    void ErrorBox(const QString& text) override;
    void DebugTrace(const std::string& line) override;
    bool StartProgram(const QString& program, const QStringList& args, const QString& folder,
                      QString* error) override;

    // Drops the mixer (a new output device was chosen).
    void ResetMixer();
    // The chosen device's volume control, opened on first use; null when it has none.
    CWaveOutputVolume* mixer();

private:

    CVornexApp& m_app;
    std::unique_ptr<CWaveOutputVolume> m_mixer;
    bool m_bMixerTried = false;
};

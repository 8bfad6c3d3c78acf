#pragma once

// The application object of talvoView: start-up and shut-down, the settings object with the unit
// list, colours and secrets beside it, the player commands, the message-box override.
//
// Threads: only the GUI thread writes the members. Numbers that worker threads read are atomics;
// strings are copied on the GUI thread before a worker gets them.

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "controls/colour_table.h"
#include "dsp/signal_gen.h"
#include "platform/messages.h"
#include "platform/setting_keys.h"
#include "unitlink/my_data_connection.h"
#include "unitlink/my_trafic_socket.h"

class CAppHosts;
class CAppTransfers;
class CAppPlayer;
class CWinAmp;
class CAudioDSP;
class CAppFrameHost;
class CAppTuneHost;
class CMainFrame;
class CCJInstanceCheck;
class CPlaySound;
class CPlaySoundToFile;
class QMainWindow;
namespace talvo {
class WaveOut;
}

using AppInt = std::atomic<int32_t>;


// What the application needs of the playback engine thread. The engine posts its reports itself;
// the application only posts commands and reads a few published fields.
class IPlayEngine {
public:
    virtual ~IPlayEngine() = default;
    virtual bool PostThreadMessage(uint32_t id, uint64_t wParam = 0, int64_t lParam = 0) = 0;
    // Posts set-outputs and play with an owned copy of the path.
    virtual bool PlayFile(const std::string& path, int sourceType, bool toFile, bool option14,
                          bool option13) = 0;
    virtual bool IsPlaying() const = 0;
    virtual bool IsStopped() const = 0;
    virtual void ClearStopped() = 0;
    virtual int64_t GetPositionMs() const = 0;
    virtual int GetPlayState() const = 0;
    virtual bool IsCompressed() const = 0;
    virtual int GetSampleRate() const = 0;
    virtual int64_t GetBitRate() const = 0;
    virtual int GetChannels() const = 0;
    virtual int GetCodecInfo() const = 0;
    virtual int GetBitsPerSample() const = 0;
    virtual bool WaitWorkerDone() = 0;
    virtual void RequestBlockResize() = 0;
    virtual void SetNotifyWnd(const talvo::MessageTarget& wnd) = 0;
    // The current recording's length, whether its source can seek, and the level meter.
    virtual int64_t GetLengthMs() const { return 0; }
    virtual bool IsSeekable() const { return false; }
    virtual uint16_t GetLevel() { return 0; }
    virtual void ResetLevels() {}
    // Waits for the engine thread to end; false when the time ran out.
    virtual bool Join(uint32_t timeoutMs) = 0;
};

// Command line of talvoView.
class CVornexCommandLineInfo {
public:
    // param: what follows "-" or "/" for a flag, the whole argument otherwise.
    void ParseParam(const std::string& param, bool flag, bool last);
    // Parses argv[1..]; "-x" and "/x" are flags.
    void ParseCommandLine(const std::vector<std::string>& args);

    bool m_bClearProfile = false;
    bool m_bExitNow = false;
    bool m_bShowHelp = false;
    bool m_bShowFullWindow = false;
    bool m_bRestart = false;
    int m_nProfile = 0;
    bool m_bEmpty = true;  // no argument at all
};

extern const char* const kCommandLineHelp;

// Exit code of a start whose profile another instance runs (that one was asked to come forward).
constexpr int kExitProfileInUse = 3;

// Results of DoMessageBox and its type flags (the message-box kit's values).
enum : uint32_t {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_ICONSTOP = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DONOTSHOWAGAIN = 0x01000000,  // offer "Don't show this message again"
    MB_DONOTASKAGAIN = 0x02000000,   // offer "Don't ask this question again"
};
enum : int { IDOK = 1, IDCANCEL = 2, IDRETRY = 4, IDYES = 6, IDNO = 7 };
// The answer of a box that was not shown: Cancel, else No, else OK.
int CancelAnswer(uint32_t type);

class CVornexApp {
public:
    CVornexApp();
    ~CVornexApp();
    CVornexApp(const CVornexApp&) = delete;
    CVornexApp& operator=(const CVornexApp&) = delete;

    // ---- Start-up and shut-down.
    // args: argv[1..]. FALSE ends the program (ExitInstance must still run) with
    // StartupExitCode().
    bool InitInstance(const std::vector<std::string>& args);
    // The event loop after a successful start-up; its exit code.
    int Run();
    // 0 after -? or -R, kExitProfileInUse when another instance has the profile, 128 + the
    // signal when SIGTERM or SIGINT cut start-up short, else 1 (the reason was shown).
    int StartupExitCode() const;
    int ExitInstance();
    // The Exit sequence's part of the application: the settings are saved, then the
    // program is marked as closing. Runs when the event loop is asked to quit.
    void OnAppExit();

    QString GetAppTitle() const;
    std::string GetRegistryKey() const;
    QString GetProfileSuffix() const;
    int GetProfileNumber() const { return m_nProfile; }
    // Selects the profile and points the profile functions at its key (tests call it directly).
    void SelectProfile(int profile);
    void ClearRegistryProfile();
    void CleanTempFiles();
    void DeleteTempFiles(const std::string& mask);
    // 0 ready, 1 no sound device, other values: the volume cannot be set up.
    int InitSoundDevice();
    void CreatePlaybackThreads();
    void CreatePlayEngine();
    // The engine factory: set when the playback engine is linked in; without one there is no
    // engine and every player command does nothing.
    using PlayEngineFactory = std::function<std::unique_ptr<IPlayEngine>(CVornexApp&)>;
    void SetPlayEngineFactory(PlayEngineFactory factory) { m_engineFactory = std::move(factory); }

    // ---- Settings (GUI thread): the table's rows, then the unit list, colours and secrets.
    CAppSettings& Settings() { return m_settings; }
    const CAppSettings& Settings() const { return m_settings; }
    void LoadAppSettings();
    // The settings the exit sequence saves, in one batch (not the FTP page's values); the
    // store's result (an inner batch gives only whether the store could be locked).
    long SaveAllSettings();
    // Tells the user (box and standard error) that the exit save failed; the exit code then
    // says failure.
    void ReportSettingsNotSaved(const std::string& why);
    // A store that cannot be written is told once (its path and why), at the first lost change.
    void installSaveFailureReport();
    // "Section\Value" of every stored value that had the wrong type at the last load.
    const std::vector<std::string>& GetLoadProblems() const { return m_loadProblems; }

    void SetLogLoadMode(int mode);
    bool UpdateDspActive();
    void RefreshEqualizer();
    void SetPlayEngineFlag();
    void SelectWaveDevice(int index);
    void PassVolumeToDsp();
    void ScheduleNextTimeSync();
    // Enabling needs a non-empty password; the verifier replaces the stored value.
    bool SetAccessPassword(bool enabled, const std::string& password);
    bool CheckAccessPasswordInput(const std::string& password) const;
    bool HasAccessPassword() const { return !m_sPropPass.empty(); }

    // ---- Accessors.
    std::string GetPlugDir() const { return m_settings.Str(SettingKey::PlugDir); }
    std::string GetArchiveDir() const { return m_settings.Str(SettingKey::ArchiveDir); }
    std::string GetTempDir() const { return m_settings.Str(SettingKey::TMPDir); }
    std::string GetToolsPath() const { return m_settings.Str(SettingKey::ToolsDir); }
    void SetPlugDir(const std::string& s) { m_settings.SetStr(SettingKey::PlugDir, s); }
    void SetArchiveDir(const std::string& s) { m_settings.SetStr(SettingKey::ArchiveDir, s); }
    void SetTempDir(const std::string& s) { m_settings.SetStr(SettingKey::TMPDir, s); }
    void SetToolsPath(const std::string& s) { m_settings.SetStr(SettingKey::ToolsDir, s); }
    int GetLanguage() const { return m_settings.Int(SettingKey::Language); }
    void SetLanguage(int l) { m_settings.Set(SettingKey::Language, l); }
    int GetLocalLogRegen() const { return m_settings.Int(SettingKey::LocalLogRegen); }
    void SetLocalLogRegen(int v) { m_settings.Set(SettingKey::LocalLogRegen, v); }
    int GetLogLoadMode() const { return m_settings.Int(SettingKey::LogLoadMode); }
    int GetTimePitchSlider() const { return m_settings.Int(SettingKey::TimePitchSlider); }
    bool IsWindowsNT5() const { return true; }
    std::string GetZazavaRadPassword() const;
    void SetZazavaRadPassword(const std::string& password);
    void SetBusy() { m_bLoginFailed = 1; }
    void ClearBusy() { m_bLoginFailed = 0; }
    bool IsBusy() const { return m_bLoginFailed != 0; }
    uint32_t GetAppFgColor(int n) const;
    uint32_t GetAppBkColor(int n) const;
    QString GetLanguageDll() const { return m_languageBundle; }
    int GetWaveDeviceIndex() const { return m_nWaveDeviceId; }
    int GetWaveDeviceCount() const { return int(m_waveDevices.size()); }
    std::string GetWaveDeviceName(int index) const;
    // The output device name to open for list entry `index` (entry 0: the default device).
    std::string GetWaveOpenName(int index) const;
    CAudioDSP* GetAudioDsp() const { return m_pAudioDSP.get(); }
    // The playback panel (none before start-up made it).
    CWinAmp* GetWinAmp() const { return m_pWinAmp.get(); }
    CAppPlayer* GetPlayer() const { return m_player.get(); }
    IPlayEngine* GetPlayEngine() const { return m_pPlayEngine.get(); }
    CPlaySound* GetSoundOutput() const { return m_pPlaySound.get(); }
    CPlaySoundToFile* GetFileOutput() const { return m_pPlaySoundToFile.get(); }
    const std::shared_ptr<CPlaySound>& SoundOutputShared() const { return m_pPlaySound; }
    const std::shared_ptr<CPlaySoundToFile>& FileOutputShared() const { return m_pPlaySoundToFile; }
    bool HasManyUnits() const { return m_units.size() > 12; }
    bool IsSocketReady() const { return m_socketInit.IsStarted(); }
    QMainWindow* GetMainWnd() const;
    CMainFrame* GetMainFrame() const { return m_pMainFrame.get(); }
    CAppTransfers* Transfers() const { return m_transfers.get(); }
    uint32_t GetVolumeMaximum() const { return m_nVolumeMax; }
    uint32_t GetVolumeMinimum() const { return m_nVolumeMin; }
    // The main window is to be shown maximised when it is opened again.
    bool WasMaximised() const { return m_bWasMaximised != 0; }
    // The application thread's queue (engine reports such as the format change).
    talvo::MessageTarget AppTarget() const;

    // What the lower layers call (playback engine, FTP workers, archive tasks, unit links).
    CAppHosts& Hosts() { return *m_hosts; }
    // The check block of the WAV password test (SoundSetting "WavCheckBlock", four hexadecimal
    // words); a placeholder until the maker's value is set.
    std::array<uint16_t, 4> GetWavCheckBlock() const;

    // ---- Services (app services file).
    int DoMessageBox(const QString& prompt, uint32_t type, uint32_t helpId = 0);
    // Tests replace the dialog; the hook gets the prompt and the type and returns the button. For
    // a box that offers "don't show again" the hook's answer counts as given with it ticked.
    using MessageBoxHook = std::function<int(const QString& prompt, uint32_t type)>;
    void SetMessageBoxHook(MessageBoxHook hook) { m_messageBoxHook = std::move(hook); }
    bool HasMessageBoxHook() const { return static_cast<bool>(m_messageBoxHook); }
    void NotifyFunctionInaccessible();

    // ---- Player commands (GUI thread; do nothing without an engine).
    bool PlayFile(const std::string& path, int sourceType, bool toFile, bool option14,
                  bool option13);
    bool WaitPlayEngineIdle();
    void SignalPlayStop();
    void StopPlay();
    void SeekPlay(int64_t ms);
    void PausePlay();
    void ResumePlay();
    void SetPlaySpeed(int32_t factor);
    void SetPlayReverse(bool reverse);
    void SkipToNextSpeech();
    int64_t GetPlayPosition();
    int GetPlayState() const;
    bool IsPlayCompressed() const;
    int GetPlaySampleRate() const;
    int64_t GetPlayBitRate() const;
    int GetPlayChannels() const;
    int GetPlayCodecInfo() const;
    int GetPlayBitsPerSample() const;
    void SetTimePitch(int value, bool notify, bool enable);
    void SetSignalGenRate(int rate);
    void SetRealTimeRate(int unit, int rate);
    void QueryRealTimeCodec(int unit);
    void OnPlayerNotify();
    // The frame's current playback source kind (3 live channel, 4 signal generator); the
    // playback panel sets it.
    AppInt m_nCurrentSourceKind{0};
    // The signal generator's block (section "AppSetting"); the generator reads it per block.
    SignalGenSettings& SignalGen() { return m_signalGen; }
    SignalGenSettings m_signalGen;

    // Section "ColourSetting".
    AppColourTable m_colours{};
    CustomColourTable m_customColours{};
    const int m_nFtpPort = 21;

    // Members that are never stored.
    AppInt m_bPerUnitTables{0};
    AppInt m_bTablesPerChannel{0};
    uint32_t m_nVolumeMax = 0xFFFFFFFF, m_nVolumeMin = 0xFFFFFFFF;
    int m_nWaveDeviceListIndex = 0;
    int m_bWasMaximised = 0;
    int64_t m_nextTimeSync = 0;
    AppInt m_bShellExtRegistered{0};
    AppInt m_bLoginFailed{0};
    AppInt m_nLiveUnit{0}, m_nLiveChannel{0};
    std::string m_strReLoginName, m_strReLoginPassword;
    int m_nReLoginReconnect = 1, m_bReLoginOverride = 0;
    AppInt m_bMatrixIndicators{0};

    // The unit-profile list.
    std::vector<CMyDataConnection> m_units;

    // Start-up state.
    CVornexCommandLineInfo m_cmdInfo;
    std::string m_strProgramFolder;
    std::string m_strProfileTempDir;  // the only folder start-up cleans

    // How long Exit waits for each thread to end.
    uint32_t m_nQuitWaitMs = 5000;
    // Test seam: runs the welcome dialog in place of its modal loop.
    std::function<void(class CWelcomeDlg&)> m_runWelcome;
    // Test seam: runs the About dialog in place of its modal loop.
    std::function<void(class CAboutDlg&)> m_runAbout;
    // Injected seams (tests): the names of the output devices (entry 0 excluded).
    std::function<std::vector<std::string>()> m_listWaveDevices;

private:
    void initColourDefaults();
    void loadColours(SettingsReader& r);
    void saveColours();
    void loadWavCheckBlock(SettingsReader& r);
    // InitInstance's steps in their order; each false ends the start-up.
    bool startProcess(const std::vector<std::string>& args);
    bool readCommandLine(const std::vector<std::string>& args);
    bool loadProfile();
    bool checkInstanceAndSettings();
    bool createAudio();
    bool createWindows();
    void setFolderDefaults();
    void createMainFrame();
    void showWelcomeOrSplash();
    void loadLanguage();
    void setupAppReceiver();
    void installTerminateHandler();
    bool startupInterrupted();

    int m_nProfile = 0;
    CAppSettings m_settings;
    std::vector<std::string> m_loadProblems;
    // The access password's verifier ("sPropPass"), kept apart from the plain settings.
    std::string m_sPropPass;
    mutable std::mutex m_secretLock;
    std::string m_strZazavaRadPassword;
    std::string m_strPlayPath;
    std::vector<std::string> m_waveDevices;  // entry 0 is the default device
    std::atomic<int> m_nWaveDeviceId{-1};  // read by the playback worker
    QString m_languageBundle;
    bool m_bWindowClassRegistered = false;
    bool m_bFrameCreated = false;
    int m_nStartupExitCode = 1;

    std::array<uint16_t, 4> m_wavCheckBlock{};
    std::unique_ptr<CAppHosts> m_hosts;
    PlayEngineFactory m_engineFactory;
    MessageBoxHook m_messageBoxHook;
    bool m_bSettingsNotSaved = false;  // the exit save failed: the exit code says so
    bool m_bSettingsNotSavedShown = false;  // its box was shown this run
    CMySocketInit m_socketInit;
    std::unique_ptr<CCJInstanceCheck> m_instanceCheck;
    std::unique_ptr<talvo::WaveOut> m_soundDevice;
    std::unique_ptr<CAudioDSP> m_pAudioDSP;
    std::unique_ptr<CAppPlayer> m_player;
    std::unique_ptr<CWinAmp> m_pWinAmp;
    // Shared with the engine, which holds them as its outputs while it plays.
    std::shared_ptr<CPlaySound> m_pPlaySound;
    std::shared_ptr<CPlaySoundToFile> m_pPlaySoundToFile;
    std::unique_ptr<IPlayEngine> m_pPlayEngine;
    // The engine's sources (owned by the engine link), for Stop and Exit to end their waits.
    class CAppSources* m_pAppSources = nullptr;
    std::unique_ptr<CAppFrameHost> m_frameHost;
    std::unique_ptr<CAppTuneHost> m_tuneHost;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    std::unique_ptr<CAppTransfers> m_transfers;  // after the frame: it reports to the frame
    std::unique_ptr<talvo::MessageReceiver> m_appReceiver;
};

extern CVornexApp theApp;

// Restart of the program by itself: the new instance gets "/N --Restart" and the profile
// switch, and waits until this one has ended. RestartProgram only books the restart (false when
// the program cannot be run again); once this run has ended and saved everything, main replaces
// the process by the new run (PendingRestart), so the process id and its parent stay.
bool IsRestartCommandLine(const std::vector<std::string>& args);
void WaitForRestartMutex();
void ReleaseRestartMutex();
bool RestartProgram(const QString& arguments);
std::optional<QStringList> PendingRestart();

// Tempo factor (16.16) of a time-pitch slider value: -10 -> 0.75, 0 -> 1.0, +10 -> 1.5.
int32_t TempoFromSlider(int value);
// Adds the application's texts to the string table (once).
void RegisterAppStrings();

// Time helpers of the log query dates (local time).
int64_t SetTimeToDayStart(int64_t t);
int64_t SetTimeToDayEnd(int64_t t);

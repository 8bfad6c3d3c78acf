// Start-up, shut-down, command line, profiles, sound device and threads of the application.

#include "app/vornex_app.h"

#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QFileInfo>
#include <QMessageBox>

#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <cstdlib>
#include <ctime>

#include "app/app_frame_host.h"
#include "app/app_hosts.h"
#include "app/app_player.h"
#include "app/app_services.h"
#include "app/app_sources.h"
#include "app/app_transfers.h"
#include "app/app_tune_host.h"
#include "app/cj_instance_check.h"
#include "app/play_engine_link.h"
#include "app/splash_wnd.h"
#include "app/unit_connections.h"
#include "app/welcome_dlg.h"
#include "controls/message_pump.h"
#include "dsp/audio_dsp.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transfer_part.h"
#include "mainwnd/tray_part.h"
#include "mainwnd/units_part.h"
#include "mainwnd/win_place.h"
#include "platform/debug_trace.h"
#include "platform/gui_session.h"
#include "platform/named_lock.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/registry_key.h"
#include "platform/setting_keys.h"
#include "platform/strings.h"
#include "platform/terminate_signal.h"
#include "platform/ui_translator.h"
#include "platform/wave.h"
#include "playback/play_messages.h"
#include "playback/play_sound.h"
#include "playback/play_sound_to_file.h"
#include "playback/pre_listen_wnd.h"
#include "playback/source_factory.h"
#include "playback/wave_device.h"
#include "playback/wave_output_volume.h"
#include "playback/win_amp.h"
#include "unitlink/rt_audio_mp3.h"

using namespace talvo;

CVornexApp theApp;

namespace {

constexpr char kAppName[] = "TalvoView";                       // string 57344
constexpr char kRegistryKey[] = "Omrax\\Talvolog\\talvoView";  // string 129

const StringEntry kAppStrings[] = {
    {129, kRegistryKey}, {131, "Application  Request More Color (16bit or over)"},
    {1036, "ERROR : "},  {15000, "Unknown"},
    {57344, kAppName},
    {33814, "Significant Part of System Configuration Changed.\nRestart is Required.\nRestart Now?"},
    {33815, "NOT "},
    {33816, "If you set %suse Settings Access Password to: \"%s\" ?   \nPlease Confirm Change."},
    {33840, "Selected Items"}, {33841, "Recording Items"}, {33842, "Flash Memory Items"},
    {33843, "Play Status Background"}, {33844, "Play Status RMS Level"},
    {33845, "Play Status Peak Level "}, {33846, "Play Status Overshoot Level"},
    {33847, "Unit Indication"}, {33848, "Unit Indication Highlight"}, {33849, "Disk Flushing"},
    {33850, "Disk Flushing Highlight"},
};

// The restart lock stays held until this process ends; a restarted instance waits for it.
std::unique_ptr<NamedLock>& restartLock() {
    static std::unique_ptr<NamedLock> lock;
    return lock;
}

// The arguments of the run that replaces this one once it has ended.
std::optional<QStringList>& pendingRestart() {
    static std::optional<QStringList> args;
    return args;
}

}  // namespace

void RegisterAppStrings() {
    static std::once_flag once;
    std::call_once(once, [] { registerStrings(kAppStrings); });
}

const char* const kCommandLineHelp =
    "Command Line: TalvoView [-option]\n options:\n  -d   (d=1..9), select registry profile "
    "number\n  -R   clear registry pofile\n  -N   force open full Window (not tray)\n  -?   help "
    "message\n\nSample:   TalvView -1\n- select regitry profile 1\n";

// ---- Command line.

void CVornexCommandLineInfo::ParseParam(const std::string& param, bool flag, bool /*last*/) {
    if (!flag || param.empty()) return;
    debugTrace("====%s====", param.c_str());
    const char c = char(toupper(static_cast<unsigned char>(param[0])));
    if (c == '?') {
        m_bShowHelp = true;
        m_bExitNow = true;
    } else if (c >= '1' && c <= '9') {
        m_nProfile = c - '0';
    } else if (c == 'R') {
        m_bClearProfile = true;
    } else if (c == 'N') {
        m_bShowFullWindow = true;
    } else if (param == "-Restart") {
        m_bRestart = true;
    }
}

void CVornexCommandLineInfo::ParseCommandLine(const std::vector<std::string>& args) {
    m_bEmpty = args.empty();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool flag = !a.empty() && (a[0] == '-' || a[0] == '/');
        ParseParam(flag ? a.substr(1) : a, flag, i + 1 == args.size());
    }
}

bool IsRestartCommandLine(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (a.find("--Restart") != std::string::npos) return true;
    return false;
}

void WaitForRestartMutex() {
    NamedLock lock("TALVOVIEW_RESTART");
    // In steps, so that SIGTERM or SIGINT still ends a start that waits.
    while (!terminateSignal()) {
        if (lock.lock(std::chrono::milliseconds(200))) {
            lock.unlock();
            return;
        }
    }
}

void ReleaseRestartMutex() {
    // The lock is released when the process ends (as the mutex of the previous instance would).
}

bool RestartProgram(const QString& arguments) {
    auto& lock = restartLock();
    if (!lock) lock = std::make_unique<NamedLock>("TALVOVIEW_RESTART");
    if (!lock->tryLock()) {
        // Another restart is under way.
        if (lock->lock(std::chrono::milliseconds(-1))) lock->unlock();
        return false;
    }
    QString why;
    if (!canRunSelfAgain(&why)) {
        debugTrace("restart: %s", why.toUtf8().constData());
        lock->unlock();
        return false;
    }
    QStringList args{QStringLiteral("/N"), QStringLiteral("--Restart")};
    if (!arguments.isEmpty()) args << arguments.split(' ', Qt::SkipEmptyParts);
    pendingRestart() = args;
    return true;
}

std::optional<QStringList> PendingRestart() {
    // A signal that asked the program to end wins over a restart booked before it.
    if (terminateSignal() != 0) return std::nullopt;
    return pendingRestart();
}

// ---- The object.

CVornexApp::CVornexApp() : m_hosts(std::make_unique<CAppHosts>(*this)) {
    initColourDefaults();
    m_wavCheckBlock = kDefaultWavCheckBlock;
    const int64_t now = time(nullptr);
    m_settings.Set(SettingKey::QueryDatFrom, SetTimeToDayStart(now));
    m_settings.Set(SettingKey::QueryDatTo, SetTimeToDayEnd(now));
    m_settings.ForgetChanges();
}

CVornexApp::~CVornexApp() = default;

QString CVornexApp::GetAppTitle() const {
    QString title = QString::fromLatin1(kAppName);
    if (m_nProfile != 0) title += QString::number(m_nProfile);
    return title;
}

std::string CVornexApp::GetRegistryKey() const {
    std::string key = kRegistryKey;
    if (m_nProfile != 0) key.append("_").append(std::to_string(m_nProfile));
    return key;
}

QString CVornexApp::GetProfileSuffix() const {
    return m_nProfile != 0 ? QStringLiteral("-%1").arg(m_nProfile) : QString();
}

void CVornexApp::SelectProfile(int profile) {
    m_nProfile = profile;
    SetRegistryKey(GetRegistryKey());
    SetProfileName(kAppName);
}

QMainWindow* CVornexApp::GetMainWnd() const {
    return m_pMainFrame.get();
}

std::string CVornexApp::GetZazavaRadPassword() const {
    std::lock_guard lock(m_secretLock);
    return m_strZazavaRadPassword;
}

void CVornexApp::SetZazavaRadPassword(const std::string& password) {
    std::lock_guard lock(m_secretLock);
    m_strZazavaRadPassword = password;
}

std::array<uint16_t, 4> CVornexApp::GetWavCheckBlock() const {
    std::lock_guard lock(m_secretLock);
    return m_wavCheckBlock;
}

std::string CVornexApp::GetWaveDeviceName(int index) const {
    return index >= 0 && index < int(m_waveDevices.size()) ? m_waveDevices[size_t(index)]
                                                           : std::string();
}

std::string CVornexApp::GetWaveOpenName(int index) const {
    return index == 0 ? defaultWaveOutDevice() : GetWaveDeviceName(index);
}

talvo::MessageTarget CVornexApp::AppTarget() const {
    return m_appReceiver ? m_appReceiver->target() : talvo::MessageTarget();
}

void CVornexApp::setFolderDefaults() {
    m_strProgramFolder = programDir();
    m_strProfileTempDir =
        profileTempDir(m_nProfile == 0 ? std::string() : "profile-" + std::to_string(m_nProfile));
    m_settings.SetStr(SettingKey::ToolsDir, m_strProgramFolder);
    m_settings.SetStr(SettingKey::PlugDir, m_strProgramFolder + "/Plugins");
    m_settings.SetStr(SettingKey::ArchiveDir, archiveDir());
    m_settings.SetStr(SettingKey::TMPDir, m_strProfileTempDir);
}

void CVornexApp::ClearRegistryProfile() {
    CRegistryKey key;
    if (key.Open(HKEY_CURRENT_USER, "Software\\" + GetRegistryKey()) == ERROR_SUCCESS)
        key.RecurseDeleteKey(GetAppTitle().toStdString());
}

void CVornexApp::DeleteTempFiles(const std::string& mask) {
    // Only "*<ending>" masks, and only in this profile's private folder.
    if (m_strProfileTempDir.empty() || mask.size() < 2 || mask[0] != '*') return;
    const std::string ending = mask.substr(1);
    std::vector<std::string> files;
    if (DIR* dir = opendir(m_strProfileTempDir.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() <= ending.size() ||
                name.compare(name.size() - ending.size(), ending.size(), ending) != 0)
                continue;
            const std::string path = m_strProfileTempDir + "/" + name;
            struct stat st {};
            if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(path);
        }
        closedir(dir);
    }
    for (const auto& f : files) unlink(f.c_str());
}

void CVornexApp::CleanTempFiles() {
    DeleteTempFiles("*.tmp");
    DeleteTempFiles("*.tmp.wav");
    DeleteTempFiles("*.part");  // downloads cut off by the end of an earlier run
}

void CVornexApp::loadLanguage() {
    const int language = m_settings.Int(SettingKey::Language);
    if (language == 0) return;
    static const char* const codes[] = {"", "ru", "gr", "fr", "sp"};
    const QString code =
        QString::fromLatin1(language >= 1 && language <= 4 ? codes[language] : "nn");
    // Beside the program, or in the installed data folder (the program's folder can be
    // overridden, as every per-user folder can).
    const QString path = QString::fromStdString(programDataDir()) + QStringLiteral("/TV") + code +
                         QStringLiteral(".lang");
    switch (loadLanguageBundle(path)) {
        case BundleStatus::Loaded:
            m_languageBundle = path;
            installUiTranslator();
            debugTrace("language bundle %s", path.toUtf8().constData());
            break;
        case BundleStatus::VersionMismatch:
            ErrorMessageBox("Incorrect Language DLL version: %s\nUse Default Library",
                            path.toUtf8().constData());
            m_settings.Set(SettingKey::Language, 0);
            m_settings.Save({SettingKey::Language});
            break;
        case BundleStatus::Missing:
        case BundleStatus::Unreadable:
            ErrorMessageBox("Language support %s not found.\nUse Default English Library.",
                            QFileInfo(path).fileName().toUtf8().constData());
            break;
    }
}

int CVornexApp::InitSoundDevice() {
    m_soundDevice = std::make_unique<WaveOut>();
    // Opened once to prove the device is there; the output thread opens it for each playback.
    if (!m_soundDevice->open(GetWaveOpenName(m_nWaveDeviceListIndex))) {
        m_soundDevice.reset();
        // Without the default device there is no sound output at all; a chosen device that
        // cannot be opened is reported and the program goes on.
        return m_nWaveDeviceListIndex == 0 ? 1 : 2;
    }
    m_soundDevice->close();
    // The control of the chosen device; its range is the volume's range.
    CWaveOutputVolume* control = nullptr;
    if (m_player) {
        m_player->ResetMixer();
        control = m_player->mixer();
    }
    m_nVolumeMax = control ? control->GetMaximum() : 0xFFFF;
    m_nVolumeMin = control ? control->GetMinimum() : 0;
    const uint32_t v = uint32_t(m_settings.Int(SettingKey::SoundVolume));
    // The minimum itself is a muted output the user chose, kept across a restart.
    if (v > m_nVolumeMax || v < m_nVolumeMin)
        m_settings.Set(SettingKey::SoundVolume, m_nVolumeMax / 3 * 2);
    // The saved volume and balance are the output's from the start.
    if (control) {
        control->SetBalance(m_settings.Int(SettingKey::SoundBalance));
        control->SetValue(uint32_t(m_settings.Int(SettingKey::SoundVolume)));
    }
    PassVolumeToDsp();
    return 0;
}

void CVornexApp::SelectWaveDevice(int index) {
    // Live listening holds the old device: it stops before the device changes.
    if (m_pMainFrame) m_pMainFrame->OnCommand(ID_STOP_PLAY);
    if (index < 0 || index >= GetWaveDeviceCount()) index = 0;
    m_nWaveDeviceListIndex = index;
    // The default device is stored as "".
    m_settings.SetStr(SettingKey::WaveDevice,
                      index == 0 ? std::string() : GetWaveDeviceName(index));
    m_nWaveDeviceId = index == 0 ? -1 : index - 1;
    InitSoundDevice();
}

void CVornexApp::CreatePlaybackThreads() {
    m_pPlaySound = std::make_shared<CPlaySound>(8000, [this] { return GetWaveDeviceIndex(); });
    if (!m_pPlaySound->Start(QThread::TimeCriticalPriority)) m_pPlaySound.reset();
    m_pPlaySoundToFile = std::make_shared<CPlaySoundToFile>();
    // The layout this run started in; the live channel is read as each file starts.
    const bool monitor = m_settings.On(SettingKey::MonitorMode);
    m_pPlaySoundToFile->settings.monitorMode = [monitor] { return monitor; };
    m_pPlaySoundToFile->settings.liveChannel = [this] { return int(m_nLiveChannel); };
    if (!m_pPlaySoundToFile->Start(m_settings.On(SettingKey::MonitorMode)
                                       ? QThread::TimeCriticalPriority
                                       : QThread::InheritPriority))
        m_pPlaySoundToFile.reset();
}

void CVornexApp::CreatePlayEngine() {
    // The file dialogs' pre-listen windows play on the program's device, with its password.
    SetPreListenHooks({[this] { return GetWaveDeviceIndex(); },
                       [this] { return m_hosts->GetZazavaRadPassword(); },
                       [this] { return m_hosts->GetWavCheckBlock(); }});
    if (m_engineFactory) {
        m_pPlayEngine = m_engineFactory(*this);
        return;
    }
    std::unique_ptr<IRecordingPipeline> pipeline;
    if (m_pAudioDSP) pipeline = std::make_unique<CPlayPipeline>(*m_hosts, *m_pAudioDSP);
    AppSourceHooks hooks;
    hooks.liveUnit = [this] { return m_hosts->GetLiveUnit(); };
    hooks.liveChannel = [this] { return m_hosts->GetLiveChannel(); };
    hooks.ftpSettings = [this] { return m_hosts->GetFtpSettings(); };
    // Reports of the sources go to the application's queue, which hands them to the frame.
    hooks.mainWindow = [target = AppTarget()] { return target; };
    hooks.errorBox = [this](const QString& text) { m_hosts->ErrorMessageBox(text); };
    hooks.retryPrompt = [this](const QString& title, const QString& text, int seconds,
                               std::function<void(bool)> answer) {
        ShowFtpRetryCountdown([this]() -> QWidget* { return GetMainWnd(); }, title, text, seconds,
                              std::move(answer));
    };
    hooks.signalGen = &m_signalGen;
    hooks.signalGenRate = [this](int rate) { SetSignalGenRate(rate); };
    auto sources = std::make_unique<CAppSources>(std::move(hooks));
    CAppSources* sourcesView = sources.get();
    auto link = std::make_unique<CPlayEngineLink>(*this, *m_hosts, std::move(sources),
                                                  std::move(pipeline));
    if (link->Start()) {
        m_pPlayEngine = std::move(link);
        m_pAppSources = sourcesView;
    }
}

void CVornexApp::setupAppReceiver() {
    m_appReceiver = std::make_unique<MessageReceiver>();
    m_appReceiver->map().on(WM_PLAYER_FORMAT_CHANGED, [this](Message&) { OnPlayerNotify(); });
    // The engine's sources report here from their threads; the frame may be gone by then.
    for (uint32_t id : {UM_TRANSFER_STATUS, WM_PLAYER_RT_CLOSED})
        m_appReceiver->map().on(id, [this](Message& m) {
            if (CMainFrame* frame = GetMainFrame()) frame->target().post(std::move(m));
        });
}

void CVornexApp::createMainFrame() {
    m_frameHost = std::make_unique<CAppFrameHost>(*this);
    m_pMainFrame = std::make_unique<CMainFrame>(m_frameHost.get());
    m_pMainFrame->OnCreate();
    if (!m_tuneHost) m_tuneHost = std::make_unique<CAppTuneHost>(*this);
    m_tuneHost->AttachTo(m_pMainFrame.get(), m_pMainFrame->target(), m_pMainFrame->Playback());
    m_transfers = std::make_unique<CAppTransfers>(m_pMainFrame->Transfers(), *m_hosts, m_settings);
    // The Connections page lists the units in the order of their bars once the user moved them.
    SetUnitBandOrderProvider([this]() -> std::optional<std::vector<int>> {
        if (!m_pMainFrame || !m_pMainFrame->Units().IsUnitOrderChanged()) return std::nullopt;
        return m_pMainFrame->Units().GetUnitBandOrder();
    });
    CWinPlace().Restore("WinSettings", m_pMainFrame.get());
    if (m_instanceCheck)
        m_instanceCheck->SetActivateHandler(
            [this] {
                // A shown window keeps the state it has now; a hidden one the state it had.
                const bool shown = m_pMainFrame->isVisible() && !m_pMainFrame->isMinimized();
                m_pMainFrame->BringToFront(shown ? m_pMainFrame->isMaximized()
                                                 : m_bWasMaximised != 0);
            });
}

bool CVornexApp::InitInstance(const std::vector<std::string>& args) {
    return startProcess(args) && readCommandLine(args) && loadProfile() &&
           checkInstanceAndSettings() && createAudio() && createWindows();
}

// The process's own set-up: texts, reports, signals, the restarted instance's wait and sockets.
bool CVornexApp::startProcess(const std::vector<std::string>& args) {
    RegisterAppStrings();
    InstallErrorReportHook();
    installSaveFailureReport();
    m_nStartupExitCode = kExitFailed;
    if (QCoreApplication::instance()) installTerminateHandler();
    SetUnitLinkHost(m_hosts.get());
    InstallRTAudioMp3Decoder();  // live MP3 channels are heard, not silent
    if (IsRestartCommandLine(args)) WaitForRestartMutex();
    if (terminating()) return false;

    if (m_socketInit.Startup() != 0) {
        DoMessageBox(loadString(103), MB_OK | MB_ICONSTOP);
        return false;
    }
    return true;
}

bool CVornexApp::readCommandLine(const std::vector<std::string>& args) {
    m_cmdInfo = CVornexCommandLineInfo();
    m_cmdInfo.ParseCommandLine(args);
    if (m_cmdInfo.m_bShowHelp)
        DoMessageBox(QString::fromLatin1(kCommandLineHelp), MB_OK | MB_ICONINFORMATION);
    if (m_cmdInfo.m_bExitNow) {
        m_nStartupExitCode = kExitOk;
        return false;
    }
    return true;
}

// The selected profile: its settings and folders, "-R", the language.
bool CVornexApp::loadProfile() {
    SelectProfile(m_cmdInfo.m_nProfile);
    setFolderDefaults();
    LoadAppSettings();
    {
        // Where the unit tools are looked for (installed: the program's own bin folder).
        const std::string config = m_settings.Str(SettingKey::ToolsDir) + "/talvoConfig";
        debugTrace("talvoConfig %s: %s", access(config.c_str(), X_OK) == 0 ? "found" : "missing",
                   config.c_str());
    }
    for (const char* key : {SettingKey::PlugDir, SettingKey::ArchiveDir, SettingKey::TMPDir}) {
        const std::string dir = m_settings.Str(key);
        if (!dir.empty()) mkdir(dir.c_str(), 0700);
    }

    if (m_cmdInfo.m_bClearProfile) {
        ClearRegistryProfile();
        m_cmdInfo.m_bExitNow = true;
        DoMessageBox(QStringLiteral("Registry Entryes Cleared"), MB_OK | MB_ICONINFORMATION);
        m_nStartupExitCode = kExitOk;
        return false;
    }
    loadLanguage();
    return !startupInterrupted();
}

// One instance per profile; then what of the settings could not be read, and the leftovers of
// an earlier run.
bool CVornexApp::checkInstanceAndSettings() {
    m_instanceCheck = std::make_unique<CCJInstanceCheck>();
    if (!m_instanceCheck->Check(GetAppTitle(), true)) {
        m_nStartupExitCode = kExitProfileInUse;
        return false;
    }
    // A hand-edited store: say what could not be read (the defaults are used for it).
    const std::string storeError = RegistryStore::instance().loadError();
    if (!storeError.empty() || !m_loadProblems.empty()) {
        QString text = QStringLiteral("Some settings could not be read; defaults are used:");
        if (!storeError.empty()) text += "\n" + QString::fromStdString(storeError);
        for (size_t i = 0; i < m_loadProblems.size() && i < 20; ++i)
            text += "\n" + QString::fromStdString(m_loadProblems[i]);
        if (m_loadProblems.size() > 20) text += QStringLiteral("\n...");
        DoMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
        if (startupInterrupted()) return false;
    }
    m_bWindowClassRegistered = true;
    CleanTempFiles();
    return true;
}

// The wave devices, the DSP chain, the playback panel and the sound device, then the playback
// threads and the engine.
bool CVornexApp::createAudio() {
    m_waveDevices =
        MakeWaveOutDeviceList(m_listWaveDevices ? m_listWaveDevices() : waveOutDeviceNames());
    m_nWaveDeviceListIndex =
        FindWaveOutDeviceIn(m_waveDevices, m_settings.Str(SettingKey::WaveDevice));
    m_nWaveDeviceId = m_nWaveDeviceListIndex == 0 ? -1 : m_nWaveDeviceListIndex - 1;
    if (m_nWaveDeviceListIndex == 0)
        m_settings.SetStr(SettingKey::WaveDevice, "");  // the default device

    m_pAudioDSP = std::make_unique<CAudioDSP>(m_settings.Dsp());
    m_pAudioDSP->SetEvents(m_hosts.get());
    if (!m_pAudioDSP->CreateModules()) {
        debugTrace("Error: Dont' create AudioDSP");
        m_pAudioDSP.reset();
        return false;
    }

    m_player = std::make_unique<CAppPlayer>(*this);
    m_pWinAmp = std::make_unique<CWinAmp>(*m_player);

    const int sound = InitSoundDevice();
    if (sound == 1) {
        DoMessageBox(QStringLiteral("ERROR: Sound Device not Found.\nProgramm Load Aborted. "),
                     MB_OK | MB_ICONSTOP);
        startupInterrupted();
        return false;
    }
    if (sound != 0) {
        DoMessageBox(QStringLiteral("ERROR: Unable init volume wave setting."),
                     MB_OK | MB_ICONSTOP);
        if (startupInterrupted()) return false;
    }

    setupAppReceiver();
    CreatePlaybackThreads();
    CreatePlayEngine();
    return true;
}

// The main window, the welcome or splash window, and the window shown or the tray.
bool CVornexApp::createWindows() {
    m_bWasMaximised = CWinPlace::GetShowCmd("WinSettings") == CWinPlace::SW_SHOWMAXIMIZED;
    // Every start-up box so far has reached standard error when there is no display; the
    // window cannot.
    if (!hasDisplay()) {
        DoMessageBox(QStringLiteral("No display: talvoView needs a desktop session (DISPLAY or "
                                    "WAYLAND_DISPLAY); without one, start it under xvfb-run."),
                     MB_OK | MB_ICONSTOP);
        return false;
    }
    createMainFrame();
    m_bFrameCreated = true;
    DeleteProfileSection("MessageBoxes");
    showWelcomeOrSplash();
    if (m_pPlayEngine && m_pMainFrame) m_pPlayEngine->SetNotifyWnd(m_pMainFrame->target());
    srand(unsigned(time(nullptr)));

    // Exit saves every section before the windows go.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, m_pMainFrame.get(),
                     [this] { OnAppExit(); });
    // The program starts in the tray; without a tray the window is shown instead.
    if (m_cmdInfo.m_bShowFullWindow || m_settings.On(SettingKey::ShowMainWin) ||
        !m_pMainFrame->Tray().EnableTray())
        m_pMainFrame->OnOpenMainWindow();
    return true;
}

// A start without arguments shows the welcome dialog until its check box was ticked, and the
// splash window after that; a start with any argument shows neither.
void CVornexApp::showWelcomeOrSplash() {
    const bool welcome = m_settings.On(SettingKey::Welcome);
    if (m_cmdInfo.m_bEmpty && GetProfileInt("AppSetting", "StartTip", 0) == 0) {
        if (welcome) m_pMainFrame->Tray().ShowStartNotice(30);
        CWelcomeDlg dlg;
        if (m_runWelcome)
            m_runWelcome(dlg);
        else
            dlg.DoModal();
        WriteProfileInt("AppSetting", "StartTip", dlg.m_bDontShow);
        return;
    }
    if (welcome) m_pMainFrame->Tray().ShowStartNotice(10);
    CSplashWnd::EnableSplashScreen(m_settings.On(SettingKey::Splash) && m_cmdInfo.m_bEmpty);
    CSplashWnd::ShowSplashScreen(m_pMainFrame.get());
}

// SIGTERM or SIGINT while a start-up box was open: start-up ends there, and the settings it has
// loaded are saved as Exit would save them.
bool CVornexApp::startupInterrupted() {
    if (!terminating()) return false;
    SaveAllSettings();
    return true;
}

int CVornexApp::StartupExitCode() const {
    if (const int signal = terminating()) return exitCodeForSignal(signal);
    // A box that could not be shown (no display) is a failure even where the box said "done".
    if (m_nStartupExitCode == kExitOk && boxWasLost()) return kExitFailed;
    return m_nStartupExitCode;
}

int CVornexApp::Run() {
    // A signal during the last steps of start-up: Exit at once, as the event loop would.
    if (terminating() && m_pMainFrame) {
        m_pMainFrame->OnExit();
        return kExitOk;
    }
    return QApplication::exec();
}

void CVornexApp::installTerminateHandler() {
    installQuitOnTerminate([this](int signal) {
        // Running: the Exit command (settings saved, units disconnected); the event loop then
        // ends normally. During start-up the start-up code stops at its next check.
        if (m_pMainFrame && m_bFrameCreated) {
            m_pMainFrame->OnExit();
            return int(kExitOk);
        }
        return exitCodeForSignal(signal);
    });
}

void CVornexApp::OnAppExit() {
    // The unit list is stored where it is edited (the connections page), so a record that could
    // not be read stays in the store for the user to mend. The frame's exit sequence has saved
    // (or reported) everything already when it ran.
    if (g_bAppClosing) return;
    if (SaveAllSettings() != ERROR_SUCCESS)
        ReportSettingsNotSaved(RegistryStore::instance().lastError());
    g_bAppClosing = 1;
}

int CVornexApp::ExitInstance() {
    m_bFrameCreated = false;
    RegistryStore::setSaveFailureHandler(nullptr);
    installQuitOnTerminate(nullptr);  // nothing left to exit but the process
    CSplashWnd::HideSplash();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The exit's save could not lock the store (another process holds it) and the user was told:
    // the windows' own saves as they close try once, without waiting for the lock again.
    if (m_bSettingsNotSaved) RegistryStore::setLockTimeout(0);
    if (m_pWinAmp) m_pWinAmp->StopUpdates();
    m_transfers.reset();
    SetUnitBandOrderProvider(nullptr);
    m_pMainFrame.reset();
    // Quit each thread and wait a bounded time; a thread that does not end is left to the
    // process exit rather than blocking it (kept in a list that is never destroyed).
    static auto& abandoned = *new std::vector<std::shared_ptr<void>>;
    if (m_pAppSources) m_pAppSources->AbortFtpWaits();
    if (m_pPlayEngine) {
        m_pPlayEngine->PostThreadMessage(WM_PLAYER_QUIT);
        if (!m_pPlayEngine->Join(m_nQuitWaitMs))
            abandoned.push_back(std::shared_ptr<IPlayEngine>(std::move(m_pPlayEngine)));
        m_pPlayEngine.reset();
        m_pAppSources = nullptr;
    }
    auto quitOutput = [this](auto& output) {
        if (!output) return;
        output->PostThreadMessage(WM_OUTPUT_QUIT);
        if (!output->Join(m_nQuitWaitMs)) abandoned.push_back(output);
        output.reset();
    };
    SetPreListenHooks({});
    quitOutput(m_pPlaySound);
    quitOutput(m_pPlaySoundToFile);
    m_soundDevice.reset();
    m_pWinAmp.reset();
    m_player.reset();
    m_pAudioDSP.reset();
    m_appReceiver.reset();
    m_bWindowClassRegistered = false;
    if (!m_languageBundle.isEmpty()) {
        unloadLanguageBundle();
        m_languageBundle.clear();
    }
    m_instanceCheck.reset();
    if (&UnitLinkHost() == m_hosts.get()) SetUnitLinkHost(nullptr);
    m_hosts->FlushTrace();  // its timer must not outlive the application
    ReleaseRestartMutex();
    if (m_bSettingsNotSaved) RegistryStore::setLockTimeout(10000);
    return m_bSettingsNotSaved ? 1 : 0;
}

// ---- Message boxes.

namespace {

std::string messageKey(const QString& prompt) {
    // FNV-1a of the text names its remembered answer.
    uint32_t h = 2166136261u;
    for (char c : prompt.toUtf8()) h = (h ^ uint8_t(c)) * 16777619u;
    char name[16];
    snprintf(name, sizeof name, "%08X", h);
    return name;
}

}  // namespace

int CVornexApp::DoMessageBox(const QString& englishPrompt, uint32_t type, uint32_t /*helpId*/) {
    const bool canRemember = (type & (MB_DONOTSHOWAGAIN | MB_DONOTASKAGAIN)) != 0;
    const std::string key = messageKey(englishPrompt);
    if (canRemember) {
        const int remembered = GetProfileInt("MessageBoxes", key, 0);
        if (remembered != 0) return remembered;
    }
    // Remembered answers stay keyed by the English text, whatever the language.
    const QString prompt = talvo::translated(englishPrompt);
    debugTrace("box: %s", prompt.toUtf8().constData());
    if (!m_messageBoxHook && !showBoxOrPrint(GetAppTitle(), prompt)) return CancelAnswer(type);
    int result = IDOK;
    bool remember = false;
    if (m_messageBoxHook) {
        result = m_messageBoxHook(prompt, type);
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QWidget* parent = QApplication::activeWindow();
        if (!parent && m_pMainFrame && m_pMainFrame->isVisible()) parent = m_pMainFrame.get();
        QMessageBox box(parent);
        box.setProperty(talvo::kBoxTracedProperty, true);  // traced above
        box.setWindowTitle(GetAppTitle());
        box.setText(prompt);
        switch (type & 0xF0) {
            case MB_ICONSTOP:
                box.setIcon(QMessageBox::Critical);
                break;
            case MB_ICONQUESTION:
                box.setIcon(QMessageBox::Question);
                break;
            case MB_ICONEXCLAMATION:
                box.setIcon(QMessageBox::Warning);
                break;
            case MB_ICONINFORMATION:
                box.setIcon(QMessageBox::Information);
                break;
            default:
                break;
        }
        struct B {
            QMessageBox::StandardButton b;
            int id;
        };
        std::vector<B> buttons;
        switch (type & 0xF) {
            case MB_OKCANCEL:
                buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
                break;
            case MB_YESNOCANCEL:
                buttons = {{QMessageBox::Yes, IDYES},
                           {QMessageBox::No, IDNO},
                           {QMessageBox::Cancel, IDCANCEL}};
                break;
            case MB_YESNO:
                buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
                break;
            case MB_RETRYCANCEL:
                buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
                break;
            default:
                buttons = {{QMessageBox::Ok, IDOK}};
                break;
        }
        QMessageBox::StandardButtons set;
        for (auto& b : buttons) set |= b.b;
        box.setStandardButtons(set);
        QCheckBox* check = nullptr;
        if (canRemember) {
            check = new QCheckBox((type & MB_DONOTASKAGAIN)
                                      ? QStringLiteral("Don't ask this question again")
                                      : QStringLiteral("Don't show this message again"));
            box.setCheckBox(check);
        }
        const int pressed = box.exec();
        result = IDCANCEL;
        for (auto& b : buttons)
            if (b.b == pressed) result = b.id;
        remember = check && check->isChecked();
    }
    if (m_messageBoxHook && canRemember) remember = true;  // a test hook answers "ticked"
    if (canRemember && remember && result != IDCANCEL) WriteProfileInt("MessageBoxes", key, result);
    return result;
}

int CancelAnswer(uint32_t type) {
    switch (type & 0xF) {
        case MB_OKCANCEL:
        case MB_YESNOCANCEL:
        case MB_RETRYCANCEL:
            return IDCANCEL;
        case MB_YESNO:
            return IDNO;
        default:
            return IDOK;
    }
}

void CVornexApp::NotifyFunctionInaccessible() {
    DoMessageBox(QStringLiteral("Function Inaccessible\nBeta Version"), MB_OK | MB_ICONEXCLAMATION);
}

// ---- Player commands.

bool CVornexApp::PlayFile(const std::string& path, int sourceType, bool toFile, bool option14,
                          bool option13) {
    if (!m_pPlayEngine) return false;
    m_strPlayPath = path;
    m_pPlayEngine->ClearStopped();
    return m_pPlayEngine->PlayFile(path, sourceType, toFile, toFile ? false : option14,
                                   toFile ? false : option13);
}

bool CVornexApp::WaitPlayEngineIdle() {
    if (!m_pPlayEngine) return false;
    // Ends on playback start, on a refused recording, on application shut-down or after 30 s;
    // events keep flowing while it waits.
    Event never;
    for (int step = 0; step < 3000 && !m_pPlayEngine->IsPlaying() && !m_pPlayEngine->IsStopped() &&
                       !g_bAppClosing;
         ++step)
        WaitWithMessageLoopEx(&never, 10, nullptr, nullptr);
    return m_pPlayEngine->IsPlaying();
}

void CVornexApp::SignalPlayStop() {
    if (m_pPlayEngine) m_pPlayEngine->WaitWorkerDone();
}

void CVornexApp::StopPlay() {
    // A recording read from a unit that stalls must not hold the stop up.
    if (m_pAppSources) m_pAppSources->AbortFtpWaits();
    if (m_pPlayEngine && m_pPlayEngine->IsPlaying())
        m_pPlayEngine->PostThreadMessage(WM_PLAYER_STOP);
}

void CVornexApp::SeekPlay(int64_t ms) {
    if (m_pPlayEngine) m_pPlayEngine->PostThreadMessage(WM_PLAYER_SEEK, 0, ms);
}

void CVornexApp::PausePlay() {
    if (m_pPlayEngine) m_pPlayEngine->PostThreadMessage(WM_PLAYER_PAUSE);
}

void CVornexApp::ResumePlay() {
    if (m_pPlayEngine) m_pPlayEngine->PostThreadMessage(WM_PLAYER_RESUME);
}

void CVornexApp::SetPlaySpeed(int32_t factor) {
    if (m_pPlayEngine) m_pPlayEngine->PostThreadMessage(WM_PLAYER_SPEED, 0, factor);
}

void CVornexApp::SetPlayReverse(bool reverse) {
    if (m_pPlayEngine) m_pPlayEngine->PostThreadMessage(WM_PLAYER_REVERSE, reverse ? 1 : 0);
}

void CVornexApp::SkipToNextSpeech() {
    if (m_pPlayEngine) m_pPlayEngine->PostThreadMessage(WM_PLAYER_NEXT_SPEECH);
}

int64_t CVornexApp::GetPlayPosition() {
    if (!m_pPlayEngine) return 0;
    m_pPlayEngine->PostThreadMessage(WM_PLAYER_GET_POS);
    return m_pPlayEngine->GetPositionMs();
}

int CVornexApp::GetPlayState() const {
    return m_pPlayEngine ? m_pPlayEngine->GetPlayState() : 0;
}
bool CVornexApp::IsPlayCompressed() const {
    return m_pPlayEngine && m_pPlayEngine->IsCompressed();
}
int CVornexApp::GetPlaySampleRate() const {
    return m_pPlayEngine ? m_pPlayEngine->GetSampleRate() : 0;
}
int64_t CVornexApp::GetPlayBitRate() const {
    return m_pPlayEngine ? m_pPlayEngine->GetBitRate() : 0;
}
int CVornexApp::GetPlayChannels() const {
    return m_pPlayEngine ? m_pPlayEngine->GetChannels() : 0;
}
int CVornexApp::GetPlayCodecInfo() const {
    return m_pPlayEngine ? m_pPlayEngine->GetCodecInfo() : 0;
}
int CVornexApp::GetPlayBitsPerSample() const {
    return m_pPlayEngine ? m_pPlayEngine->GetBitsPerSample() : 0;
}

int32_t TempoFromSlider(int value) {
    // MulDiv rounding: to nearest, halves away from zero.
    auto mulDiv = [](int64_t a, int64_t b, int64_t c) {
        const int64_t p = a * b;
        return int32_t((p + (p >= 0 ? c / 2 : -c / 2)) / c);
    };
    return value >= 0 ? 0x10000 + mulDiv(value, 0x10000, 20) : 0x10000 - mulDiv(-value, 0x8000, 20);
}

void CVornexApp::SetTimePitch(int value, bool notify, bool enable) {
    if (!m_pPlayEngine) return;
    m_settings.Set(SettingKey::TimePitchSlider, value);
    UpdateDspActive();
    m_pPlayEngine->PostThreadMessage(WM_PLAYER_TEMPO, 0, TempoFromSlider(value));
    if (notify && m_pMainFrame) m_pMainFrame->target().post(UM_TIME_PITCH_ENABLE, enable ? 1 : 0);
}

void CVornexApp::SetSignalGenRate(int rate) {
    if (m_pPlayEngine && m_nCurrentSourceKind == 4)
        m_pPlayEngine->PostThreadMessage(WM_PLAYER_RATE, 0, rate);
}

void CVornexApp::SetRealTimeRate(int unit, int rate) {
    if (m_pPlayEngine && unit == m_nLiveUnit && m_nCurrentSourceKind == 3)
        m_pPlayEngine->PostThreadMessage(WM_PLAYER_RATE, 0, rate);
}

void CVornexApp::QueryRealTimeCodec(int unit) {
    if (m_pPlayEngine && unit == m_nLiveUnit && m_nCurrentSourceKind == 3)
        m_pPlayEngine->PostThreadMessage(WM_PLAYER_CODEC_MODE);
}

void CVornexApp::OnPlayerNotify() {
    if (m_pWinAmp) m_pWinAmp->RefreshFormat();
}

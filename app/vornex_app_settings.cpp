// Loading and saving of every setting of the application object.

#include <QApplication>
#include <QPalette>

#include <algorithm>
#include <climits>
#include <ctime>

#include "app/app_services.h"
#include "app/main_window.h"
#include "app/unit_connections.h"
#include "app/vornex_app.h"
#include "dsp/audio_dsp.h"
#include "platform/registry.h"
#include "playback/recording_tag.h"

using namespace talvo;

namespace {

constexpr char kApp[] = "AppSetting";
constexpr char kSound[] = "SoundSetting";
constexpr char kFtp[] = "FTPSettings";
constexpr char kColour[] = "ColourSetting";

enum class Kind { Bool, Int };

struct IntSetting {
    const char* name;
    AppInt CVornexApp::*member;
    Kind kind;
    int32_t def;
    int32_t lo = INT_MIN;
    int32_t hi = INT_MAX;
};

#define B(name, def)                                  \
    IntSetting {                                      \
#name, &CVornexApp::m_##name, Kind::Bool, def \
    }
#define I(name, def, lo, hi)                                 \
    IntSetting {                                             \
#name, &CVornexApp::m_##name, Kind::Int, def, lo, hi \
    }

// AppSetting values saved by SaveAppSettings (besides the blocks it calls).
const IntSetting kAppStart[] = {
    I(Language, 0, 0, INT_MAX),
    B(Startup, 0),
    B(StartupUser, 0),
    B(ShowMainWin, 0),
    B(Welcome, 1),
    B(Splash, 1),
    B(Trace, 0),
    B(Tree, 1),
    B(Panel2, 0),
    B(Panel1, 1),
    B(AdminPassw, 0),
    B(BrowserColor, 1),
    B(BrowserRefresh, 1),
    B(NotEnabel, 1),
    B(NotActIcon, 1),
    B(NotActPopup, 1),
    B(NotTypChannelLog, 1),
    B(NotTypSysLog, 0),
    B(NotTypUnitEr, 1),
    B(NotChLogAll, 1),
    B(NotChLogBegin, 1),
    B(NotChLogEnd, 1),
};
const IntSetting kFilters[] = {
    B(Filtr, 0),    B(FiltrTel, 0),  B(FiltrWAV, 0),
    B(FiltrMP3, 0), B(FiltrMIDI, 0), B(FiltrAnySound, 0),
};
const IntSetting kTraceTypes[] = {
    B(TraceTypeLog, 1),       B(TraceTypeFTP, 1),         B(TraceColor, 1),
    B(TraceTypeSound, 1),     B(TraceTypeSoundCID, 0),    B(TraceTypeSoundANI, 0),
    B(TraceTypeSoundDTMF, 0), B(TraceTypeSoundStatus, 1),
};
const IntSetting kMenus[] = {
    B(MenuMonitor, 0),     B(MenuFTP, 1),  B(MenuDownload, 1), B(MenuDownloadTo, 1),
    B(MenuEditComment, 1), B(MenuPlay, 1), B(MenuPlayTo, 1),   B(MenuLocalOp, 1),
};
const IntSetting kLogValues[] = {
    I(RefreshLimit, 10000, 10, INT_MAX),
    B(CommentCrypt, 0),
    B(LimitWarn, 1),
    B(NoDataWarn, 1),
};
const IntSetting kQueryFlags[] = {
    B(QueryClearLog, 1),
    B(QueryPostSorting, 1),
    B(QueryOneDay, 0),
    B(QueryThisDay, 0),
};
// A period of up to one week keeps the minutes in milliseconds inside 32 bits.
const IntSetting kTimeSync[] = {
    B(bSyncEn, 0),
    B(bSyncWarn, 1),
    B(bSyncStart, 1),
    I(nSyncPeriod, 60, 1, 7 * 24 * 60),
};
const IntSetting kSoundValues[] = {
    I(SoundBalance, 0, -128, 128),
    B(RMSLevel, 0),
    B(DCLevelRemove, 0),
    B(AbsTime, 1),
    I(SoundAPI, 1, 0, 3),
    B(LevelEx, 1),
    B(LevelPeak, 1),
    B(PackHardWare, 0),
    B(PlayFTPBuff, 1),
};
const IntSetting kFtpValues[] = {
    I(TransferType, 2, 0, 2),         B(ShowTransferManager, 0), I(TransferMax, 1, 1, 100),
    I(ConnectionTimeout, 5, 1, 3600), B(RemoveFailed, 0),        I(DefaultRetries, 3, 0, 1000),
    I(DefaultRetryDelay, 5, 0, 3600), B(DefaultUsePASVMode, 1),  B(ShowFolder, 1),
    I(FTPSProxyPort, 7000, 1, 65535),
};

#undef B
#undef I

// Reads profile values and notes those that are stored with the wrong type.
class Reader {
public:
    explicit Reader(std::vector<std::string>* problems) : m_problems(problems) {}

    int32_t Int(const char* section, const char* name, int32_t def) {
        std::vector<uint8_t> data;
        uint32_t type = 0;
        if (!query(section, name, &type, &data)) return def;
        if (type == REG_DWORD && data.size() == 4)
            return int32_t(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                           uint32_t(data[3]) << 24);
        problem(section, name);
        return def;
    }
    std::string String(const char* section, const char* name, const std::string& def) {
        std::vector<uint8_t> data;
        uint32_t type = 0;
        if (!query(section, name, &type, &data)) return def;
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            std::string s(data.begin(), data.end());
            const size_t nul = s.find('\0');
            if (nul != std::string::npos) s.resize(nul);
            return s;
        }
        problem(section, name);
        return def;
    }
    void Load(const char* section, const IntSetting& s, CVornexApp& app) {
        int32_t v = Int(section, s.name, s.def);
        if (s.kind == Kind::Bool)
            v = v != 0;
        else
            v = std::clamp(v, s.lo, s.hi);
        app.*(s.member) = v;
    }
    template <size_t N>
    void Load(const char* section, const IntSetting (&table)[N], CVornexApp& app) {
        for (const auto& s : table) Load(section, s, app);
    }

private:
    bool query(const char* section, const char* name, uint32_t* type, std::vector<uint8_t>* data) {
        HKEY key = GetSectionKey(section, false);
        return key.isValid() &&
               RegistryStore::instance().queryValue(key, name, type, data) == ERROR_SUCCESS;
    }
    void problem(const char* section, const char* name) {
        if (m_problems) m_problems->push_back(std::string(section) + "\\" + name);
    }
    std::vector<std::string>* m_problems;
};

template <size_t N>
void Save(const char* section, const IntSetting (&table)[N], const CVornexApp& app) {
    for (const auto& s : table) WriteProfileInt(section, s.name, app.*(s.member));
}

uint32_t buttonFaceColour() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        const QColor c = QApplication::palette().color(QPalette::Button);
        return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
    }
    return 0xF0F0F0;
}

}  // namespace

int64_t SetTimeToDayStart(int64_t t) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    localtime_r(&tt, &tm);
    tm.tm_hour = 0;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

int64_t SetTimeToDayEnd(int64_t t) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    localtime_r(&tt, &tm);
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 59;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

void CVornexApp::initColourDefaults() {
    struct Def {
        bool fg, bg;
        uint32_t f, b, id;
    };
    static const Def defs[kAppColourCount] = {
        {true, true, 0x000000, 0xF0E2C8, 33840}, {true, true, 0x000080, 0xEEFFFF, 33841},
        {true, false, 0x941322, 0, 33842},       {false, true, 0, 0xD3F7E7, 33843},
        {false, true, 0, 0x69B000, 33844},       {false, true, 0, 0x2EDE78, 33845},
        {false, true, 0, 0x7E74FF, 33846},       {true, true, 0x404040, 0xC6DBD2, 33847},
        {true, true, 0x404040, 0xD1E6DC, 33848}, {false, true, 0, 0x9E9AED, 33849},
        {false, true, 0, 0xBEBBF0, 33850},
    };
    for (int i = 0; i < kAppColourCount; ++i) {
        auto& e = m_colours[i];
        e.hasForeground = defs[i].fg;
        e.hasBackground = defs[i].bg;
        e.defaultForeground = e.foreground = defs[i].f;
        e.defaultBackground = e.background = defs[i].b;
        e.nameId = defs[i].id;
    }
    m_customColours.fill(0xFFFFFF);
}

uint32_t CVornexApp::GetAppFgColor(int n) const {
    return n >= 0 && n < kAppColourCount ? m_colours[n].foreground : 0;
}

uint32_t CVornexApp::GetAppBkColor(int n) const {
    return n >= 0 && n < kAppColourCount ? m_colours[n].background : 0;
}

void CVornexApp::LoadAppSettings() {
    m_loadProblems.clear();
    Reader r(&m_loadProblems);
    m_bShellExtRegistered = 0;  // no file-manager extensions are registered by this build
    r.Load(kApp, kAppStart, *this);
    m_units.clear();
    SerializeUnitConnections(false, m_units, false, false, &m_loadProblems, this);
    r.Load(kApp, kFilters, *this);
    m_RecurceDir = 0;
    LoadFtpSettings();
    m_PlugDir = r.String(kApp, "PlugDir", m_PlugDir);
    m_ArchiveDir = r.String(kApp, "ArchiveDir", m_ArchiveDir);
    m_TMPDir = r.String(kApp, "TMPDir", m_TMPDir);
    m_ToolsDir = r.String(kApp, "ToolsDir", m_ToolsDir);
    r.Load(kApp, IntSetting{"LocalLogRegen", &CVornexApp::m_LocalLogRegen, Kind::Bool, 1}, *this);
    r.Load(kApp, kTraceTypes, *this);
    LoadSoundSettings();
    // The signal generator's block is loaded by the generator itself once it exists.
    r.Load(kApp, IntSetting{"LogLoadMode", &CVornexApp::m_LogLoadMode, Kind::Int, 0}, *this);
    r.Load(kApp, kMenus, *this);
    m_bMonitorMode = int32_t(m_MenuMonitor);
    if (m_bMonitorMode) m_LogLoadMode = 0;
    r.Load(kApp, IntSetting{"RefreshType", &CVornexApp::m_RefreshType, Kind::Int, 0}, *this);
    r.Load(kApp, kQueryFlags, *this);
    const int64_t now = time(nullptr);
    // Stored as 32-bit seconds; a negative value is taken as unsigned (after 2038).
    auto storedTime = [&](const char* name) {
        const int32_t v = r.Int(kApp, name, int32_t(now));
        return int64_t(uint32_t(v));
    };
    m_QueryDatFrom = SetTimeToDayStart(storedTime("QueryDatFrom"));
    m_QueryDatTo = SetTimeToDayEnd(storedTime("QueryDatTo"));
    if (m_QueryThisDay) {
        m_QueryDatTo = SetTimeToDayEnd(now);
        if (m_QueryOneDay) m_QueryDatFrom = SetTimeToDayStart(m_QueryDatTo);
    }
    r.Load(kApp, kLogValues, *this);
    r.Load(kApp, IntSetting{"bPropPass", &CVornexApp::m_bPropPass, Kind::Bool, 0}, *this);
    m_sPropPass = r.String(kApp, "sPropPass", "");
    if (m_bPropPass && m_sPropPass.empty()) m_bPropPass = 0;  // an empty password guards nothing
    r.Load(kApp, kTimeSync, *this);
    r.Load(kApp, IntSetting{"bParamsAutoRefresh", &CVornexApp::m_bParamsAutoRefresh, Kind::Bool, 1},
           *this);
    m_RecreateLogPath = r.String(kApp, "RecreateLogPath", "");
    m_DectyptPath = r.String(kApp, "DectyptPath", "");
    LoadColourSettings();
    m_bPerUnitTables = r.Int("LogMsg State", "Tables", 0) != 0;
    m_bTablesPerChannel = !m_bPerUnitTables && m_units.size() <= 12;
}

void CVornexApp::LoadSoundSettings() {
    Reader r(&m_loadProblems);
    m_dsp.Set(DspSettings::GainBurst20, 0);
    m_dsp.Set(DspSettings::GainBurst40, 0);
    r.Load(kApp,
           IntSetting{"TimePitchSlider", &CVornexApp::m_TimePitchSlider, Kind::Int, 0, -10, 10},
           *this);
    uint32_t volume = uint32_t(r.Int(kSound, "SoundVolume", int32_t(0x7fffffff)));
    m_SoundVolume = volume == 0 ? 0x7fffffffu : volume;
    r.Load(kSound, kSoundValues, *this);
    auto dspBool = [&](const char* name, std::atomic<int32_t>& member, int32_t def) {
        member = r.Int(kSound, name, def) != 0;
    };
    auto dspInt = [&](const char* name, std::atomic<int32_t>& member, int32_t def, int32_t lo,
                      int32_t hi) { member = std::clamp(r.Int(kSound, name, def), lo, hi); };
    dspBool("TimePitch", m_dsp.TimePitch, 1);
    // The ranges the tuning panels offer.
    dspInt("TimePitchBands", m_dsp.TimePitchBands, 256, 64, 4096);
    dspInt("TimePitchOrder", m_dsp.TimePitchOrder, 8, 6, 12);
    dspInt("TimePitchOverlays", m_dsp.TimePitchOverlays, 8, 2, 16);
    m_ShowLevelBefore = r.Int(kSound, "ShowLevelBefore", 0) != 0;
    dspBool("AudioByPass", m_dsp.AudioByPass, 0);
    dspBool("GraphicEQ", m_dsp.GraphicEQ, 1);
    struct Range {
        int lo, hi;
    };
    static const Range ranges[] = {
        {-14, 14},
        {-14, 14},
        {-14, 14},
        {-14, 14},
        {-14, 14},
        {-14, 14},
        {-14, 14},
        {-14, 14},
        {-14, 14},
        {-14, 14},  // bands 0..9
        {-14, 14},  // GraphicEQGain
        {0, 2},
        {0, 1},
        {0, 1},
        {0, 1},
        {0, 1},  // AudioCache, filters
        {0, 5},  // Dither
        {0, 1},
        {0, 23},  // Limiter, threshold
        {0, 1},
        {INT_MIN, INT_MAX},
        {INT_MIN, INT_MAX},
        {INT_MIN, INT_MAX},
        {INT_MIN, INT_MAX},
        {INT_MIN, INT_MAX},  // dynamics (no stage reads them)
        {0, 1},
        {10, 100},
        {0, 83},
        {0, 40},
        {0, 32},
        {0, 100},
        {0, 1},  // compressor
        {0, 1},  // DSPVolume
        {0, 1},
        {0, 1},
        {0, 1},
        {0, 1},  // AutoPlay .. StripWAV
    };
    static_assert(std::size(ranges) == DspSettings::kSavedEntryCount);
    const auto& keys = DspSettings::SavedKeys();
    for (int i = 0; i < DspSettings::kSavedEntryCount; ++i) {
        const int32_t v = r.Int(kSound, keys[i].name, keys[i].defaultValue);
        // A switch is on when its stored value is non-zero, whatever the number.
        const bool isSwitch = ranges[i].lo == 0 && ranges[i].hi == 1;
        m_dsp.Set(i, isSwitch ? int32_t(v != 0) : std::clamp(v, ranges[i].lo, ranges[i].hi));
    }
    m_PlayerBuff = r.String(kSound, "PlayerBuff", "xdg-open %1");
    m_PlayerRT = r.String(kSound, "PlayerRT", "xdg-open %1");
    m_WaveDevice = r.String(kSound, "WaveDevice", "");
    {
        std::array<uint16_t, 4> block = kDefaultWavCheckBlock;
        const std::string text = r.String(kSound, "WavCheckBlock", "");
        unsigned w[4];
        if (!text.empty()) {
            if (sscanf(text.c_str(), "%x %x %x %x", &w[0], &w[1], &w[2], &w[3]) == 4 &&
                std::all_of(w, w + 4, [](unsigned v) { return v <= 0xFFFF; }))
                for (int i = 0; i < 4; ++i) block[size_t(i)] = uint16_t(w[i]);
            else
                m_loadProblems.push_back(std::string(kSound) + "\\WavCheckBlock");
        }
        std::lock_guard lock(m_secretLock);
        m_wavCheckBlock = block;
    }
    UpdateDspActive();
}

void CVornexApp::LoadFtpSettings() {
    Reader r(&m_loadProblems);
    r.Load(kFtp, kFtpValues, *this);
    m_bUseOwnFtp = r.Int(kFtp, "UseMFCFTP", 0) == 0;
}

void CVornexApp::LoadColourSettings() {
    Reader r(&m_loadProblems);
    auto colour = [&](const char* fmt, int i, uint32_t def) {
        char name[32];
        snprintf(name, sizeof name, fmt, i);
        return uint32_t(r.Int(kColour, name, int32_t(def))) & 0xFFFFFFu;
    };
    for (int i = 0; i < kAppColourCount; ++i) {
        auto& e = m_colours[i];
        if (!e.hasBackground) e.defaultBackground = e.background = buttonFaceColour();
        if (e.hasForeground) e.foreground = colour("AppFgClr%d", i, e.defaultForeground);
        if (e.hasBackground) e.background = colour("AppBkClr%d", i, e.defaultBackground);
    }
    for (int i = 0; i < kCustomColourCount; ++i)
        m_customColours[i] = colour("AppCusClr%d", i, 0xFFFFFF);
}

void CVornexApp::SaveAppSettings() {
    RegistryStore::Batch batch;
    Save(kApp, kAppStart, *this);
    Save(kApp, kTraceTypes, *this);
    SaveSoundSettings();
    Save(kApp, kMenus, *this);
    SaveRefreshType();
    SaveLogQuerySettings();
    Save(kApp, kLogValues, *this);
    WriteProfileInt(kApp, "bPropPass", m_bPropPass);
    // A value still in the older form becomes a verifier; the older form is never written.
    if (!m_sPropPass.empty() && !IsAccessPasswordVerifier(m_sPropPass)) {
        std::string old = m_sPropPass;
        DecodeAccessPassword(old);
        m_sPropPass = old.empty() ? std::string() : MakeAccessPasswordVerifier(old);
    }
    WriteProfileString(kApp, "sPropPass", m_sPropPass);
    SaveColourSettings();
}

void CVornexApp::SaveSoundSettings() {
    RegistryStore::Batch batch;
    WriteProfileInt(kApp, "TimePitchSlider", m_TimePitchSlider);
    WriteProfileInt(kSound, "SoundVolume", int(m_SoundVolume.load()));
    Save(kSound, kSoundValues, *this);
    WriteProfileInt(kSound, "TimePitch", m_dsp.TimePitch);
    WriteProfileInt(kSound, "TimePitchBands", m_dsp.TimePitchBands);
    WriteProfileInt(kSound, "TimePitchOrder", m_dsp.TimePitchOrder);
    WriteProfileInt(kSound, "TimePitchOverlays", m_dsp.TimePitchOverlays);
    WriteProfileInt(kSound, "ShowLevelBefore", m_ShowLevelBefore);
    WriteProfileInt(kSound, "AudioByPass", m_dsp.AudioByPass);
    WriteProfileInt(kSound, "GraphicEQ", m_dsp.GraphicEQ);
    const auto& keys = DspSettings::SavedKeys();
    for (int i = 0; i < DspSettings::kSavedEntryCount; ++i)
        WriteProfileInt(kSound, keys[i].name, m_dsp.Get(i));
    WriteProfileString(kSound, "PlayerBuff", m_PlayerBuff);
    WriteProfileString(kSound, "PlayerRT", m_PlayerRT);
    WriteProfileString(kSound, "WaveDevice", m_nWaveDeviceListIndex == 0 ? "" : m_WaveDevice);
    const auto block = GetWavCheckBlock();
    char text[32];
    snprintf(text, sizeof text, "%04X %04X %04X %04X", block[0], block[1], block[2], block[3]);
    WriteProfileString(kSound, "WavCheckBlock", text);
}

void CVornexApp::SaveColourSettings() {
    RegistryStore::Batch batch;
    char name[32];
    for (int i = 0; i < kAppColourCount; ++i) {
        const auto& e = m_colours[i];
        if (e.hasForeground) {
            snprintf(name, sizeof name, "AppFgClr%d", i);
            WriteProfileInt(kColour, name, int(e.foreground));
        }
        if (e.hasBackground) {
            snprintf(name, sizeof name, "AppBkClr%d", i);
            WriteProfileInt(kColour, name, int(e.background));
        }
    }
    for (int i = 0; i < kCustomColourCount; ++i) {
        snprintf(name, sizeof name, "AppCusClr%d", i);
        WriteProfileInt(kColour, name, int(m_customColours[i]));
    }
}

void CVornexApp::SaveFolderSettings() {
    RegistryStore::Batch batch;
    WriteProfileString(kApp, "PlugDir", m_PlugDir);
    WriteProfileString(kApp, "ArchiveDir", m_ArchiveDir);
    WriteProfileString(kApp, "TMPDir", m_TMPDir);
    WriteProfileString(kApp, "ToolsDir", m_ToolsDir);
    WriteProfileInt(kApp, "LocalLogRegen", m_LocalLogRegen);
}

void CVornexApp::SaveTimeSyncSettings() {
    Save(kApp, kTimeSync, *this);
}

void CVornexApp::SaveParamsAutoRefresh() {
    WriteProfileInt(kApp, "bParamsAutoRefresh", m_bParamsAutoRefresh);
}

void CVornexApp::SaveShowTransferManager() {
    WriteProfileInt(kFtp, "ShowTransferManager", m_ShowTransferManager);
}

void CVornexApp::SaveTransferType() {
    WriteProfileInt(kFtp, "TransferType", m_TransferType);
}

void CVornexApp::SaveShowFolder() {
    WriteProfileInt(kFtp, "ShowFolder", m_ShowFolder);
}

void CVornexApp::SaveFtpSettings() {
    RegistryStore::Batch batch;
    Save(kFtp, kFtpValues, *this);
    WriteProfileInt(kFtp, "UseMFCFTP", m_bUseOwnFtp ? 0 : 1);
}

void CVornexApp::SaveTraceSetting() {
    WriteProfileInt(kApp, "Trace", m_Trace);
}

void CVornexApp::SaveTreeSetting() {
    WriteProfileInt(kApp, "Tree", m_Tree);
}

void CVornexApp::SavePanelSettings() {
    RegistryStore::Batch batch;
    WriteProfileInt(kApp, "Panel2", m_Panel2);
    WriteProfileInt(kApp, "Panel1", m_Panel1);
}

void CVornexApp::SaveFileFilters() {
    RegistryStore::Batch batch;
    Save(kApp, kFilters, *this);
    WriteProfileInt(kApp, "RecurceDir", m_RecurceDir);
}

void CVornexApp::SaveSignalGenSettings() {
    // The signal generator keeps and saves its own block; nothing to write here until it exists.
}

void CVornexApp::SaveLogLoadMode() {
    if (!m_bLogLoadModeChanged) return;
    WriteProfileInt(kApp, "LogLoadMode", m_LogLoadMode);
    m_bLogLoadModeChanged = 0;
}

void CVornexApp::SaveLogPaths() {
    RegistryStore::Batch batch;
    WriteProfileString(kApp, "RecreateLogPath", m_RecreateLogPath);
    WriteProfileString(kApp, "DectyptPath", m_DectyptPath);
}

void CVornexApp::SaveRefreshType() {
    WriteProfileInt(kApp, "RefreshType", m_RefreshType);
}

void CVornexApp::SaveLogQuerySettings() {
    RegistryStore::Batch batch;
    Save(kApp, kQueryFlags, *this);
    WriteProfileInt(kApp, "QueryDatFrom", int(uint32_t(m_QueryDatFrom.load())));
    WriteProfileInt(kApp, "QueryDatTo", int(uint32_t(m_QueryDatTo.load())));
}

void CVornexApp::SaveAllSettings() {
    RegistryStore::Batch batch;
    SaveAppSettings();
    SaveFolderSettings();
    // The FTP page writes its values itself and the frame re-reads some of them from the store,
    // so the members may be older than the store: only the folder-list switch is saved here.
    SaveShowFolder();
    SaveFileFilters();
    SaveTimeSyncSettings();
    SaveParamsAutoRefresh();
    SaveLogPaths();
    SaveSignalGenSettings();
    SaveLogLoadMode();
}

void CVornexApp::SetLogLoadMode(int mode) {
    if (mode == m_LogLoadMode) return;
    m_bLogLoadModeChanged = 1;
    m_LogLoadMode = mode;
    // The full main frame applies the mode to its panes; the bare frame has none.
}

bool CVornexApp::UpdateDspActive() {
    bool active = false;
    if (!m_dsp.AudioByPass) {
        active = (m_dsp.TimePitch && m_TimePitchSlider != 0) || m_dsp.GraphicEQ ||
                 (m_dsp.Get(DspSettings::Filtration) &&
                  (m_dsp.Get(DspSettings::Filtr100) || m_dsp.Get(DspSettings::FiltrPE))) ||
                 m_dsp.Get(DspSettings::FiltrDC) || m_dsp.Get(DspSettings::Limiter) ||
                 m_dsp.Get(DspSettings::DynamicProc) || m_dsp.Get(DspSettings::CompressorProc) ||
                 m_dsp.Get(DspSettings::GainBurst20) || m_dsp.Get(DspSettings::GainBurst40);
    }
    m_bDspActive = active;
    return active;
}

void CVornexApp::RefreshEqualizer() {
    if (m_pAudioDSP) m_pAudioDSP->RefreshEQ();
}

void CVornexApp::SetPlayEngineFlag() {
    if (m_pPlayEngine) m_pPlayEngine->RequestBlockResize();
}

void CVornexApp::PassVolumeToDsp() {
    const int64_t range =
        m_nVolumeMax == m_nVolumeMin ? 1 : int64_t(m_nVolumeMax) - int64_t(m_nVolumeMin);
    int64_t percent = (int64_t(m_SoundVolume) * 100 + range / 2) / range;
    percent = std::clamp<int64_t>(percent, 0, 100);
    if (m_pAudioDSP) m_pAudioDSP->SetCpuLoad(int(percent));
}

void CVornexApp::ScheduleNextTimeSync() {
    m_nextTimeSync = int64_t(time(nullptr)) + int64_t(std::max<int32_t>(m_nSyncPeriod, 1)) * 60 + 1;
}

bool CVornexApp::SetAccessPassword(bool enabled, const std::string& password) {
    if (!enabled) {
        m_bPropPass = 0;
        return true;
    }
    if (password.empty()) return false;
    std::string verifier = MakeAccessPasswordVerifier(password);
    if (verifier.empty()) return false;
    m_sPropPass = std::move(verifier);
    m_bPropPass = 1;
    return true;
}

bool CVornexApp::CheckAccessPasswordInput(const std::string& password) const {
    return CheckAccessPassword(password, m_sPropPass);
}

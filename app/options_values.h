#pragma once

// What the Options sheet edits, apart from its widgets: the page values, copying them in from the
// settings and back out, the enabling rules of the pages, the checks of typed values and the
// store that applies a closed sheet. Everything here runs without a screen.

#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/colour_table.h"
#include "unitlink/my_data_connection.h"

class CAppSettings;

// The values of the pages. Radio groups hold the index of the chosen button; check boxes 0 or 1.
struct OptionsValues {
    // General.
    int bPropPass = 0, Startup = 0, StartupUser = 0, ShowMainWin = 0, Language = 0;
    int AdminPassw = 0, BrowserColor = 0, BrowserRefresh = 0;
    int shellExtensions = 0;   // registered with the file manager
    std::string newPassword;  // empty keeps the current one
    // The General page's colour button edits this copy.
    AppColourTable colours{};
    CustomColourTable customColours{};
    // Directories.
    std::string ArchiveDir, PlugDir, ToolsDir, TMPDir;
    int LocalLogRegen = 0;
    // Audio. Radios: FTP Play 0 "Buffered" 1 "Real Time"; Display Time 0 "Abs. Time" 1
    // "Rel.Time"; Main Level Meter 0 "Before Tune" 1 "After Tune"; Compressed Sound 0 "ACM
    // Driver" 1 "Hardware if Possible"; level 0 "Average" 1 "RMS".
    int SoundAPI = 1, LevelEx = 0, LevelPeak = 0, PackHardWare = 0, PlayFTPBuff = 0;
    int RMSLevel = 0, AbsTime = 0, ShowLevelBefore = 0, DCLevelRemove = 0;
    std::string PlayerBuff, PlayerRT;
    int waveDevice = 0, waveDeviceLoaded = 0;  // list index chosen, and the one it started with
    // Notify.
    int Welcome = 0, NotEnabel = 0, NotActIcon = 0, NotActPopup = 0, NotTypChannelLog = 0;
    int NotTypSysLog = 0, NotTypUnitEr = 0, Splash = 0, NotChLogAll = 0, NotChLogBegin = 0;
    int NotChLogEnd = 0;
    // Monitor. Before the copy-in no period is chosen.
    int RefreshType = -1, RefreshLimit = 10000, CommentCrypt = 0, LimitWarn = 0, NoDataWarn = 0;
    int QueryClearLog = 1, QueryPostSorting = 1, QueryOneDay = 0, QueryThisDay = 0;
    int64_t QueryDatFrom = 0, QueryDatTo = 0;
    // Trace.
    int Trace = 0, TraceTypeLog = 0, TraceTypeFTP = 0, TraceColor = 0, TraceTypeSound = 0;
    int TraceTypeSoundANI = 0, TraceTypeSoundDTMF = 0, TraceTypeSoundCID = 0;
    int TraceTypeSoundStatus = 0;
    // Tables: message kinds, the menu enables, the layout of the log pages and the log fields.
    int Sys = 0, Chanel = 0, MenuMonitor = 0, MenuFTP = 0, MenuDownload = 0, MenuDownloadTo = 0;
    int MenuEditComment = 0, MenuPlay = 0, MenuPlayTo = 0, MenuLocalOp = 0;
    int tablesOnUnit = 0;  // "Log Tables Show": 0 "on Channel", 1 "on Unit"
    bool manyUnits = false;  // more than 12 units configured
    std::array<int, 12> fieldShown{}, fieldSecondForm{};  // by log-field index 1..11
    bool tablesChanged = false;
    // SyncTime (stored by the page itself).
    int bSyncEn = 0, bSyncStart = 0, nSyncPeriod = 60, bSyncWarn = 0;
    // FTP (stored by the page itself, "FTPSettings"). ShowMessageBox is shown inverted.
    std::string EmailAddress, DefaultLocalPath;
    int KeepAlive = 1, DeleteConfirmation = 1, ShowMessageBox = 0, RemoveFailed = 0;
    int SavePosition = 1, ShowConnectionDlg = 1, DefaultRetries = 3, DefaultRetryDelay = 10;
    int DefaultUsePASVMode = 1, ConnectionTimeout = 5, TransferMax = 1, FTPSProxyPort = 7000;
    int UseMFCFTP = 0;
    // Connection Profile (loaded by the page itself); stored on OK only when modified.
    std::vector<CMyDataConnection> connections;
    bool connectionsModified = false;
    bool connectionsBandOrder = false;
};

// One plain value copied between a setting and a page member; inverted: the page shows 1 when
// the setting is 0.
struct OptionBinding {
    const char* key;
    int OptionsValues::*member;
    bool inverted;
};
struct OptionTextBinding {
    const char* key;
    std::string OptionsValues::*member;
};
// The values the sheet copies in and out as they are (General, Notify, Monitor, Directories,
// Trace, Audio, the Tables page's menu and message kinds).
const std::vector<OptionBinding>& SheetBindings();
const std::vector<OptionTextBinding>& SheetTextBindings();
// The values the FTP and SyncTime pages read and write themselves.
const std::vector<OptionBinding>& FtpPageBindings();
const std::vector<OptionTextBinding>& FtpPageTextBindings();
const std::vector<OptionBinding>& SyncPageBindings();

// The sheet's copy-in of the plain values and the query dates.
void CopySettingsIn(const CAppSettings& settings, OptionsValues* v);

// The Tables page's log fields from the format table, and the table from the page.
void LoadFieldFormats(const std::array<int, 20>& table, OptionsValues* v);
void StoreFieldFormats(const OptionsValues& v, std::array<int, 20>* table);
inline bool FieldHasForms(int index) { return index == 1 || index == 2 || index == 4; }

// Enabling rules of the pages.
struct NotifyEnables {
    bool types = false;         // 1062..1066: actions and kinds
    bool channelKinds = false;  // "Any", "Begin Write", "End Write"
};
NotifyEnables NotifyEnabling(const OptionsValues& v);
struct TraceEnables {
    bool kinds = false;       // 1090..1092
    bool statusPlay = false;  // "Status Play"
    bool scans = false;       // the three scans: never
    bool colours = true;      // "Enable Colored Lines": always
};
TraceEnables TraceEnabling(const OptionsValues& v);
// "Average" and "RMS" follow "Extended".
inline bool LevelKindEnabled(const OptionsValues& v) { return v.LevelEx != 0; }
// "Sync then connected:" and the period follow "Send Sync Time To Remote".
inline bool SyncDetailsEnabled(const OptionsValues& v) { return v.bSyncEn != 0; }
inline bool FieldFormEnabled(const OptionsValues& v, int index) {
    return v.fieldShown[size_t(index)] != 0;
}
inline bool OnChannelEnabled(const OptionsValues& v) { return !v.manyUnits; }

// Checks of typed values: an empty text when the value may be stored, else the message shown on
// the page. Ranges are the setting descriptors' own.
QString CheckRange(const char* key, int64_t value);
QString CheckFolder(const QString& label, const std::string& path, bool mustBeWritable);
// The Directories page's four folders; only those changed from `loaded` are checked, so that a
// default folder not made yet never blocks the sheet.
QString CheckDirectories(const OptionsValues& v, const OptionsValues& loaded);
// Turning the access password on needs a password: a stored one or one typed now.
QString CheckAccessPasswordChoice(const OptionsValues& v, bool passwordStored);

// What storing the sheet needs beyond the settings: questions, the frame's reactions and the
// services of the application. The application implements it; tests record the calls.
class IOptionsEffects {
public:
    virtual ~IOptionsEffects() = default;
    // A message box; returns the button (6 Yes, 7 No, 1 OK).
    virtual int Ask(const QString& text, uint32_t type) = 0;
    virtual void SaveFolderSettings() = 0;
    virtual void ApplyColours(const AppColourTable& colours, const CustomColourTable& custom) = 0;
    // Returns why the entry could not be written, else empty.
    virtual QString SetAutostart(bool enabled, bool currentUserOnly) = 0;
    virtual void ApplyLogMsgFilter() = 0;
    virtual void SetRefreshLimit(int limit) = 0;
    virtual void RecalcLogColumns() = 0;
    virtual void StoreFieldFormats(const OptionsValues& v) = 0;
    virtual void ToggleTrace() = 0;
    virtual void SelectWaveDevice(int index) = 0;
    // Enabling stores the password's verifier; false when it could not be made.
    virtual bool SetAccessPassword(bool enabled, const std::string& password) = 0;
    virtual bool HasAccessPassword() = 0;
    virtual void RegisterShellExtensions(bool enable) = 0;
    virtual void SaveAppSettings() = 0;
    virtual void LoadTransferSettings() = 0;
    // The play status window takes the level meter and time settings at once.
    virtual void ApplyPlayStatusSettings() {}
    // Stores the Connections page's list as the unit list; false (with the reason in *error)
    // when a record could not be stored.
    virtual bool StoreUnitConnections(const std::vector<CMyDataConnection>& list, bool bandOrder,
                                      std::string* error) {
        (void)list;
        (void)bandOrder;
        (void)error;
        return true;
    }
};

// The state the sheet compares against, taken when it opened.
struct OptionsBaseline {
    AppColourTable colours{};
    int shellExtensions = 0;
    int MonitorMode = 0;  // the interface this run started in
};

// Copies the closed sheet back into the settings in the sheet's order, applies, asks the restart
// question at most once and saves. True when a restart was asked for and the user agreed.
bool StoreOptions(const OptionsValues& v, const OptionsBaseline& base, CAppSettings& settings,
                  IOptionsEffects& effects);
// The SyncTime page's OK: the four values, the next synchronisation when the period changed.
// True when the period changed.
bool StoreSyncPage(const OptionsValues& v, CAppSettings& settings);
// The FTP page's values from the store and back ("ShowMessageBox" inverted); the store hands
// them to the running application and writes them at once.
void LoadFtpPage(OptionsValues* v);
void StoreFtpPage(const OptionsValues& v, CAppSettings& settings);

// Texts of the sheet.
QString RestartQuestionText();
QString AccessPasswordConfirmText(bool enable, const std::string& newPassword);

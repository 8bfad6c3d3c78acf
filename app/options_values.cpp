#include "app/options_values.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <unistd.h>

#include "app/app_settings.h"
#include "platform/registry.h"
#include "platform/strings.h"

using V = OptionsValues;

const std::vector<OptionBinding>& SheetBindings() {
    static const std::vector<OptionBinding> table = {
        // General.
        {"Startup", &V::Startup, false},
        {"StartupUser", &V::StartupUser, false},
        {"ShowMainWin", &V::ShowMainWin, false},
        {"Language", &V::Language, false},
        {"AdminPassw", &V::AdminPassw, false},
        {"BrowserColor", &V::BrowserColor, false},
        {"BrowserRefresh", &V::BrowserRefresh, false},
        {"bPropPass", &V::bPropPass, false},
        // Notify.
        {"Welcome", &V::Welcome, false},
        {"NotEnabel", &V::NotEnabel, false},
        {"NotActIcon", &V::NotActIcon, false},
        {"NotActPopup", &V::NotActPopup, false},
        {"NotTypChannelLog", &V::NotTypChannelLog, false},
        {"NotTypSysLog", &V::NotTypSysLog, false},
        {"NotTypUnitEr", &V::NotTypUnitEr, false},
        {"Splash", &V::Splash, false},
        {"NotChLogAll", &V::NotChLogAll, false},
        {"NotChLogBegin", &V::NotChLogBegin, false},
        {"NotChLogEnd", &V::NotChLogEnd, false},
        // Monitor.
        {"RefreshType", &V::RefreshType, false},
        {"RefreshLimit", &V::RefreshLimit, false},
        {"CommentCrypt", &V::CommentCrypt, false},
        {"LimitWarn", &V::LimitWarn, false},
        {"NoDataWarn", &V::NoDataWarn, false},
        {"QueryClearLog", &V::QueryClearLog, false},
        {"QueryPostSorting", &V::QueryPostSorting, false},
        {"QueryOneDay", &V::QueryOneDay, false},
        {"QueryThisDay", &V::QueryThisDay, false},
        // Directories.
        {"LocalLogRegen", &V::LocalLogRegen, false},
        // Trace.
        {"Trace", &V::Trace, false},
        {"TraceTypeLog", &V::TraceTypeLog, false},
        {"TraceTypeFTP", &V::TraceTypeFTP, false},
        {"TraceColor", &V::TraceColor, false},
        {"TraceTypeSound", &V::TraceTypeSound, false},
        {"TraceTypeSoundANI", &V::TraceTypeSoundANI, false},
        {"TraceTypeSoundDTMF", &V::TraceTypeSoundDTMF, false},
        {"TraceTypeSoundCID", &V::TraceTypeSoundCID, false},
        {"TraceTypeSoundStatus", &V::TraceTypeSoundStatus, false},
        // Audio: the radios whose first button means "set" show the setting inverted.
        {"SoundAPI", &V::SoundAPI, false},
        {"LevelEx", &V::LevelEx, false},
        {"LevelPeak", &V::LevelPeak, false},
        {"PackHardWare", &V::PackHardWare, false},
        {"PlayFTPBuff", &V::PlayFTPBuff, true},
        {"RMSLevel", &V::RMSLevel, false},
        {"AbsTime", &V::AbsTime, true},
        {"ShowLevelBefore", &V::ShowLevelBefore, true},
        {"DCLevelRemove", &V::DCLevelRemove, false},
        // Tables: message kinds and menu enables.
        {"Sys", &V::Sys, false},
        {"Chanel", &V::Chanel, false},
        {"MenuFTP", &V::MenuFTP, false},
        {"MenuDownload", &V::MenuDownload, false},
        {"MenuDownloadTo", &V::MenuDownloadTo, false},
        {"MenuEditComment", &V::MenuEditComment, false},
        {"MenuPlay", &V::MenuPlay, false},
        {"MenuPlayTo", &V::MenuPlayTo, false},
        {"MenuLocalOp", &V::MenuLocalOp, false},
    };
    return table;
}

const std::vector<OptionTextBinding>& SheetTextBindings() {
    static const std::vector<OptionTextBinding> table = {
        {"ArchiveDir", &V::ArchiveDir}, {"PlugDir", &V::PlugDir},       {"ToolsDir", &V::ToolsDir},
        {"TMPDir", &V::TMPDir},         {"PlayerBuff", &V::PlayerBuff}, {"PlayerRT", &V::PlayerRT},
    };
    return table;
}

const std::vector<OptionBinding>& FtpPageBindings() {
    static const std::vector<OptionBinding> table = {
        {"KeepAlive", &V::KeepAlive, false},
        {"DeleteConfirmation", &V::DeleteConfirmation, false},
        {"ShowMessageBox", &V::ShowMessageBox, true},
        {"RemoveFailed", &V::RemoveFailed, false},
        {"SavePosition", &V::SavePosition, false},
        {"ShowConnectionDlg", &V::ShowConnectionDlg, false},
        {"DefaultRetries", &V::DefaultRetries, false},
        {"DefaultRetryDelay", &V::DefaultRetryDelay, false},
        {"DefaultUsePASVMode", &V::DefaultUsePASVMode, false},
        {"ConnectionTimeout", &V::ConnectionTimeout, false},
        {"TransferMax", &V::TransferMax, false},
        {"FTPSProxyPort", &V::FTPSProxyPort, false},
        {"UseMFCFTP", &V::UseMFCFTP, false},
    };
    return table;
}

const std::vector<OptionTextBinding>& FtpPageTextBindings() {
    static const std::vector<OptionTextBinding> table = {
        {"EmailAddress", &V::EmailAddress},
        {"DefaultLocalPath", &V::DefaultLocalPath},
    };
    return table;
}

const std::vector<OptionBinding>& SyncPageBindings() {
    static const std::vector<OptionBinding> table = {
        {"bSyncEn", &V::bSyncEn, false},
        {"bSyncStart", &V::bSyncStart, false},
        {"nSyncPeriod", &V::nSyncPeriod, false},
        {"bSyncWarn", &V::bSyncWarn, false},
    };
    return table;
}

namespace {

int toPage(const OptionBinding& b, int64_t setting) {
    return b.inverted ? (setting == 0 ? 1 : 0) : int(setting);
}
int fromPage(const OptionBinding& b, int page) {
    return b.inverted ? (page == 0 ? 1 : 0) : page;
}

void copyIn(const CAppSettings& s, const std::vector<OptionBinding>& ints,
            const std::vector<OptionTextBinding>& texts, OptionsValues* v) {
    for (const auto& b : ints) v->*b.member = toPage(b, s.Int64(b.key));
    for (const auto& b : texts) v->*b.member = s.Str(b.key);
}

}  // namespace

void CopySettingsIn(const CAppSettings& s, OptionsValues* v) {
    copyIn(s, SheetBindings(), SheetTextBindings(), v);
    v->QueryDatFrom = s.Int64("QueryDatFrom");
    v->QueryDatTo = s.Int64("QueryDatTo");
    // The page shows the interface in effect since start-up.
    v->MenuMonitor = s.Int("MonitorMode");
    v->tablesOnUnit = s.On("Tables") || v->manyUnits;
    v->newPassword.clear();
    v->tablesChanged = false;
    copyIn(s, SyncPageBindings(), {}, v);
}

void LoadFieldFormats(const std::array<int, 20>& table, OptionsValues* v) {
    for (int i = 1; i <= 11; ++i) {
        const int entry = table[size_t(i)];
        if (FieldHasForms(i)) {
            v->fieldShown[size_t(i)] = entry != 1;
            v->fieldSecondForm[size_t(i)] = entry == 2;
        } else {
            v->fieldShown[size_t(i)] = entry == 0;
            v->fieldSecondForm[size_t(i)] = 0;
        }
    }
}

void StoreFieldFormats(const OptionsValues& v, std::array<int, 20>* table) {
    for (int i = 1; i <= 11; ++i) {
        int& entry = (*table)[size_t(i)];
        if (!v.fieldShown[size_t(i)])
            entry = 1;
        else
            entry = FieldHasForms(i) && v.fieldSecondForm[size_t(i)] ? 2 : 0;
    }
}

NotifyEnables NotifyEnabling(const OptionsValues& v) {
    NotifyEnables e;
    e.types = v.NotEnabel != 0;
    e.channelKinds = e.types && v.NotTypChannelLog != 0;
    return e;
}

TraceEnables TraceEnabling(const OptionsValues& v) {
    TraceEnables e;
    e.kinds = v.Trace != 0;
    e.statusPlay = e.kinds && v.TraceTypeSound != 0;
    return e;
}

QString CheckRange(const char* key, int64_t value) {
    const SettingDescriptor* d = FindSetting(key);
    if (!d || (value >= d->lo && value <= d->hi)) return {};
    return QStringLiteral("Please enter a number between %1 and %2.").arg(d->lo).arg(d->hi);
}

QString CheckFolder(const QString& label, const std::string& path, bool mustBeWritable) {
    const QString p = QString::fromStdString(path).trimmed();
    if (p.isEmpty()) return QStringLiteral("%1 is empty: choose a folder.").arg(label);
    const QFileInfo info(p);
    if (!info.isAbsolute())
        return QStringLiteral("%1 \"%2\" is not a full path.").arg(label, p);
    if (!info.exists()) return QStringLiteral("%1 \"%2\" does not exist.").arg(label, p);
    if (!info.isDir()) return QStringLiteral("%1 \"%2\" is not a folder.").arg(label, p);
    if (mustBeWritable && ::access(info.absoluteFilePath().toLocal8Bit().constData(), W_OK | X_OK) != 0)
        return QStringLiteral("%1 \"%2\" cannot be written.").arg(label, p);
    return {};
}

QString CheckDirectories(const OptionsValues& v, const OptionsValues& loaded) {
    struct Folder {
        const char* label;
        std::string OptionsValues::*path;
        bool writable;
    };
    const Folder folders[] = {
        {"Archive Path", &OptionsValues::ArchiveDir, true},
        {"Plugin Path", &OptionsValues::PlugDir, false},
        {"Tools Path", &OptionsValues::ToolsDir, false},
        {"Temp Path", &OptionsValues::TMPDir, true},
    };
    for (const Folder& f : folders) {
        if (v.*f.path == loaded.*f.path) continue;
        const QString error = CheckFolder(QString::fromLatin1(f.label), v.*f.path, f.writable);
        if (!error.isEmpty()) return error;
    }
    return {};
}

QString CheckAccessPasswordChoice(const OptionsValues& v, bool passwordStored) {
    if (v.bPropPass && v.newPassword.empty() && !passwordStored)
        return QStringLiteral("Type a new password to use the access password.");
    return {};
}

QString RestartQuestionText() {
    return talvo::loadString(33814);
}

QString AccessPasswordConfirmText(bool enable, const std::string& newPassword) {
    // The text has two "%s": the "NOT " of turning it off, then the password as stars.
    QString text = talvo::loadString(33816);
    const QString stars(int(QString::fromStdString(newPassword).size()), QLatin1Char('*'));
    const QString args[] = {enable ? QString() : talvo::loadString(33815), stars};
    for (const QString& arg : args) {
        const qsizetype at = text.indexOf(QLatin1String("%s"));
        if (at >= 0) text.replace(at, 2, arg);
    }
    return text;
}

namespace {

constexpr uint32_t kYesNoQuestion = 0x4 | 0x20;
constexpr uint32_t kOkStop = 0x10;
constexpr int kYes = 6;

// Steps that set several values from the page.
void setFrom(CAppSettings& s, const OptionsValues& v, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        for (const auto& b : SheetBindings())
            if (std::string_view(b.key) == key) s.Set(key, fromPage(b, v.*b.member));
}

int pageValue(const OptionsValues& v, const char* key) {
    for (const auto& b : SheetBindings())
        if (std::string_view(b.key) == key) return fromPage(b, v.*b.member);
    return 0;
}

bool storeDirectories(const OptionsValues& v, CAppSettings& s, IOptionsEffects& fx) {
    bool differs = s.Int("LocalLogRegen") != v.LocalLogRegen;
    for (const char* key : {"ArchiveDir", "PlugDir", "ToolsDir", "TMPDir"})
        for (const auto& b : SheetTextBindings())
            if (std::string_view(b.key) == key && s.Str(key) != v.*b.member) differs = true;
    if (!differs) return false;
    s.SetStr("ArchiveDir", v.ArchiveDir);
    s.SetStr("PlugDir", v.PlugDir);
    s.SetStr("ToolsDir", v.ToolsDir);
    s.SetStr("TMPDir", v.TMPDir);
    s.Set("LocalLogRegen", v.LocalLogRegen);
    fx.SaveFolderSettings();
    return true;
}

void storeAccessPassword(const OptionsValues& v, CAppSettings& s, IOptionsEffects& fx) {
    const bool typed = !v.newPassword.empty();
    const bool confirm = (v.bPropPass && !s.On("bPropPass")) || typed;
    // The flag is never on without a password behind it (the page refuses that choice).
    auto storeFlag = [&] { s.Set("bPropPass", v.bPropPass && fx.HasAccessPassword()); };
    if (!confirm) {
        storeFlag();
        return;
    }
    if (fx.Ask(AccessPasswordConfirmText(v.bPropPass != 0, v.newPassword), kYesNoQuestion) != kYes)
        return;
    if (typed && !fx.SetAccessPassword(true, v.newPassword)) {
        fx.Ask(QStringLiteral("The access password could not be set; the old one stays."),
               kOkStop);
        return;
    }
    storeFlag();
}

}  // namespace

bool StoreOptions(const OptionsValues& v, const OptionsBaseline& base, CAppSettings& s,
                  IOptionsEffects& fx) {
    bool restart = false, agreed = false, asked = false;
    // A new access password is confirmed before anything asks for a restart: the answer to
    // "Restart Now?" must not come before the user has seen what password goes into use.
    storeAccessPassword(v, s, fx);
    auto ask = [&] {
        asked = true;
        agreed = fx.Ask(RestartQuestionText(), kYesNoQuestion) == kYes;
    };
    if (v.connectionsModified) {
        std::string error;
        if (!fx.StoreUnitConnections(v.connections, v.connectionsBandOrder, &error))
            fx.Ask(QStringLiteral("The unit profiles could not all be stored:\n%1")
                       .arg(QString::fromStdString(error)),
                   kOkStop);
        restart = true;
    }
    if (storeDirectories(v, s, fx)) restart = true;
    s.Set("ShowMainWin", v.ShowMainWin);
    if (s.Int("Language") != v.Language) {
        s.Set("Language", v.Language);
        restart = true;
    }
    if (v.colours != base.colours) restart = true;
    fx.ApplyColours(v.colours, v.customColours);
    if (s.Int("AbsTime") != pageValue(v, "AbsTime")) {
        s.Set("AbsTime", pageValue(v, "AbsTime"));
        restart = true;
    }
    if (restart) ask();
    if (s.Int("Startup") != v.Startup || s.Int("StartupUser") != v.StartupUser) {
        s.Set("Startup", v.Startup);
        s.Set("StartupUser", v.StartupUser);
        const QString error = fx.SetAutostart(v.Startup != 0, v.StartupUser != 0);
        if (!error.isEmpty()) {
            // Said and unticked: a silent failure leaves the user expecting a start.
            s.Set("Startup", 0);
            fx.Ask(QStringLiteral("The program cannot start with the system:\n%1").arg(error),
                   kOkStop);
        }
    }
    setFrom(s, v,
            {"Welcome", "NotEnabel", "NotActIcon", "NotActPopup", "NotTypChannelLog",
             "NotTypSysLog", "NotTypUnitEr", "Splash", "NotChLogAll", "NotChLogBegin",
             "NotChLogEnd"});
    if (s.Int("Sys") != v.Sys || s.Int("Chanel") != v.Chanel) {
        s.Set("Sys", v.Sys);
        s.Set("Chanel", v.Chanel);
        fx.ApplyLogMsgFilter();
    }
    setFrom(s, v,
            {"RefreshType", "QueryClearLog", "QueryPostSorting", "QueryOneDay", "QueryThisDay"});
    s.Set("QueryDatFrom", v.QueryDatFrom);
    s.Set("QueryDatTo", v.QueryDatTo);
    if (s.Int("RefreshLimit") != v.RefreshLimit) fx.SetRefreshLimit(v.RefreshLimit);
    setFrom(s, v, {"CommentCrypt", "LimitWarn", "NoDataWarn"});

    const bool monitorChanged = v.MenuMonitor != base.MonitorMode;
    s.Set("MenuMonitor", v.MenuMonitor);
    bool tablesChanged = false;
    // A new interface brings its own layout, so the layout choice waits for it.
    if (!monitorChanged && v.tablesChanged && !v.manyUnits) {
        tablesChanged = s.Int("Tables") != v.tablesOnUnit;
        s.Set("Tables", v.tablesOnUnit);
    }
    if ((monitorChanged || tablesChanged) && !asked) ask();

    setFrom(s, v,
            {"MenuFTP", "MenuDownload", "MenuDownloadTo", "MenuEditComment", "MenuPlay",
             "MenuPlayTo", "MenuLocalOp"});
    if (v.tablesChanged) {
        fx.StoreFieldFormats(v);
        fx.RecalcLogColumns();
    }
    setFrom(s, v,
            {"TraceTypeLog", "TraceTypeFTP", "TraceColor", "TraceTypeSound", "TraceTypeSoundANI",
             "TraceTypeSoundDTMF", "TraceTypeSoundCID", "TraceTypeSoundStatus"});
    if (s.Int("Trace") != v.Trace) fx.ToggleTrace();
    setFrom(s, v, {"AdminPassw", "BrowserColor", "BrowserRefresh"});
    setFrom(s, v,
            {"SoundAPI", "LevelEx", "LevelPeak", "PackHardWare", "PlayFTPBuff", "RMSLevel",
             "DCLevelRemove", "ShowLevelBefore"});
    fx.ApplyPlayStatusSettings();
    s.SetStr("PlayerBuff", v.PlayerBuff);
    s.SetStr("PlayerRT", v.PlayerRT);
    if (v.waveDevice != v.waveDeviceLoaded) fx.SelectWaveDevice(v.waveDevice);
    if (v.shellExtensions != base.shellExtensions) fx.RegisterShellExtensions(v.shellExtensions);
    fx.SaveAppSettings();
    fx.LoadTransferSettings();
    return agreed;
}

bool StoreSyncPage(const OptionsValues& v, CAppSettings& s) {
    s.Set("bSyncEn", v.bSyncEn);
    s.Set("bSyncWarn", v.bSyncWarn);
    s.Set("bSyncStart", v.bSyncStart);
    const bool periodChanged = s.Int("nSyncPeriod") != v.nSyncPeriod;
    if (periodChanged) s.Set("nSyncPeriod", v.nSyncPeriod);
    s.Save({"bSyncEn", "bSyncWarn", "bSyncStart", "nSyncPeriod"});
    return periodChanged;
}

void LoadFtpPage(OptionsValues* v) {
    // The page reads the store itself, with its own defaults; the retry delay's default differs
    // from the application's on purpose.
    SettingsReader r(nullptr);
    for (const auto& b : FtpPageBindings()) {
        const SettingDescriptor* d = FindSetting(b.key);
        const int32_t def = std::string_view(b.key) == "DefaultRetryDelay" ? 10 : int32_t(d->def);
        int32_t stored = r.Int(d->section, b.key, def);
        if (d->type == SettingType::Bool) stored = stored != 0;
        v->*b.member = toPage(b, std::clamp(stored, d->lo, d->hi));
    }
    for (const auto& b : FtpPageTextBindings()) {
        const SettingDescriptor* d = FindSetting(b.key);
        v->*b.member = r.String(d->section, b.key, d->defText);
    }
}

void StoreFtpPage(const OptionsValues& v, CAppSettings& s) {
    for (const auto& b : FtpPageBindings()) s.Set(b.key, fromPage(b, v.*b.member));
    for (const auto& b : FtpPageTextBindings()) s.SetStr(b.key, v.*b.member);
    s.Save({"KeepAlive", "DeleteConfirmation", "ShowMessageBox", "RemoveFailed", "SavePosition",
            "ShowConnectionDlg", "DefaultRetries", "DefaultRetryDelay", "DefaultUsePASVMode",
            "ConnectionTimeout", "TransferMax", "FTPSProxyPort", "UseMFCFTP", "EmailAddress",
            "DefaultLocalPath"});
}

/*
 * Moves option values between CAppSettings and the OptionsValues that the pages edit, checks them,
 * and puts accepted values into effect. Binding tables pair a setting key with an OptionsValues
 * member, so loading is a walk over a table and storing looks members up by key. CopySettingsIn
 * fills the values. The check functions return an empty string when nothing stands in the way,
 * else the message to show. StoreOptions then compares the values with the current settings and a
 * baseline, writes them in a fixed order, and reaches the rest of the program through
 * IOptionsEffects. The FTP and sync values have their own store functions and are not written by
 * StoreOptions.
 */
#include "app/options_values.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <unistd.h>

#include "app/app_settings.h"
#include "platform/registry.h"
#include "platform/setting_keys.h"
#include "platform/strings.h"

using V = OptionsValues;

// An entry added here is loaded by CopySettingsIn without further work, but StoreOptions writes it
// only if its key is also named there, in a setFrom list or in a step of its own. The third value
// tells whether the page shows the setting inverted.
const std::vector<OptionBinding>& SheetBindings() {
    // Built on the first call and kept for the life of the program, so callers may hold the
    // returned reference.
    static const std::vector<OptionBinding> table = {
        // General.
        {SettingKey::Startup, &V::Startup, false},
        {SettingKey::StartupUser, &V::StartupUser, false},
        {SettingKey::ShowMainWin, &V::ShowMainWin, false},
        {SettingKey::Language, &V::Language, false},
        {SettingKey::AdminPassw, &V::AdminPassw, false},
        {SettingKey::BrowserColor, &V::BrowserColor, false},
        {SettingKey::BrowserRefresh, &V::BrowserRefresh, false},
        {SettingKey::bPropPass, &V::bPropPass, false},
        // Notify.
        {SettingKey::Welcome, &V::Welcome, false},
        {SettingKey::NotEnabel, &V::NotEnabel, false},
        {SettingKey::NotActIcon, &V::NotActIcon, false},
        {SettingKey::NotActPopup, &V::NotActPopup, false},
        {SettingKey::NotTypChannelLog, &V::NotTypChannelLog, false},
        {SettingKey::NotTypSysLog, &V::NotTypSysLog, false},
        {SettingKey::NotTypUnitEr, &V::NotTypUnitEr, false},
        {SettingKey::Splash, &V::Splash, false},
        {SettingKey::NotChLogAll, &V::NotChLogAll, false},
        {SettingKey::NotChLogBegin, &V::NotChLogBegin, false},
        {SettingKey::NotChLogEnd, &V::NotChLogEnd, false},
        // Monitor.
        {SettingKey::RefreshType, &V::RefreshType, false},
        {SettingKey::RefreshLimit, &V::RefreshLimit, false},
        {SettingKey::CommentCrypt, &V::CommentCrypt, false},
        {SettingKey::LimitWarn, &V::LimitWarn, false},
        {SettingKey::NoDataWarn, &V::NoDataWarn, false},
        {SettingKey::QueryClearLog, &V::QueryClearLog, false},
        {SettingKey::QueryPostSorting, &V::QueryPostSorting, false},
        {SettingKey::QueryOneDay, &V::QueryOneDay, false},
        {SettingKey::QueryThisDay, &V::QueryThisDay, false},
        // Directories.
        {SettingKey::LocalLogRegen, &V::LocalLogRegen, false},
        // Trace.
        {SettingKey::Trace, &V::Trace, false},
        {SettingKey::TraceTypeLog, &V::TraceTypeLog, false},
        {SettingKey::TraceTypeFTP, &V::TraceTypeFTP, false},
        {SettingKey::TraceColor, &V::TraceColor, false},
        {SettingKey::TraceTypeSound, &V::TraceTypeSound, false},
        {SettingKey::TraceTypeSoundANI, &V::TraceTypeSoundANI, false},
        {SettingKey::TraceTypeSoundDTMF, &V::TraceTypeSoundDTMF, false},
        {SettingKey::TraceTypeSoundCID, &V::TraceTypeSoundCID, false},
        {SettingKey::TraceTypeSoundStatus, &V::TraceTypeSoundStatus, false},
        // Audio: the radios whose first button means "set" show the setting inverted.
        {SettingKey::SoundAPI, &V::SoundAPI, false},
        {SettingKey::LevelEx, &V::LevelEx, false},
        {SettingKey::LevelPeak, &V::LevelPeak, false},
        {SettingKey::PackHardWare, &V::PackHardWare, false},
        {SettingKey::PlayFTPBuff, &V::PlayFTPBuff, true},
        {SettingKey::RMSLevel, &V::RMSLevel, false},
        {SettingKey::AbsTime, &V::AbsTime, true},
        {SettingKey::ShowLevelBefore, &V::ShowLevelBefore, true},
        {SettingKey::DCLevelRemove, &V::DCLevelRemove, false},
        // Tables: message kinds and menu enables.
        {SettingKey::LogMsgSys, &V::Sys, false},
        {SettingKey::LogMsgChanel, &V::Chanel, false},
        {SettingKey::MenuFTP, &V::MenuFTP, false},
        {SettingKey::MenuDownload, &V::MenuDownload, false},
        {SettingKey::MenuDownloadTo, &V::MenuDownloadTo, false},
        {SettingKey::MenuEditComment, &V::MenuEditComment, false},
        {SettingKey::MenuPlay, &V::MenuPlay, false},
        {SettingKey::MenuPlayTo, &V::MenuPlayTo, false},
        {SettingKey::MenuLocalOp, &V::MenuLocalOp, false},
    };
    return table;
}

// Text values are copied unchanged in both directions. The four folders are written by
// storeDirectories, the two player values near the end of StoreOptions.
const std::vector<OptionTextBinding>& SheetTextBindings() {
    static const std::vector<OptionTextBinding> table = {
        {SettingKey::ArchiveDir, &V::ArchiveDir}, {SettingKey::PlugDir, &V::PlugDir},
        {SettingKey::ToolsDir, &V::ToolsDir},     {SettingKey::TMPDir, &V::TMPDir},
        {SettingKey::PlayerBuff, &V::PlayerBuff}, {SettingKey::PlayerRT, &V::PlayerRT},
    };
    return table;
}

// Kept apart from SheetBindings because LoadFtpPage reads these from the store, not from
// CAppSettings. A new entry is loaded and set through this table, but its key must also be added
// to the save list in StoreFtpPage or the change is not saved with the others.
const std::vector<OptionBinding>& FtpPageBindings() {
    static const std::vector<OptionBinding> table = {
        {SettingKey::KeepAlive, &V::KeepAlive, false},
        {SettingKey::DeleteConfirmation, &V::DeleteConfirmation, false},
        {SettingKey::ShowMessageBox, &V::ShowMessageBox, true},
        {SettingKey::RemoveFailed, &V::RemoveFailed, false},
        {SettingKey::SavePosition, &V::SavePosition, false},
        {SettingKey::ShowConnectionDlg, &V::ShowConnectionDlg, false},
        {SettingKey::DefaultRetries, &V::DefaultRetries, false},
        {SettingKey::DefaultRetryDelay, &V::DefaultRetryDelay, false},
        {SettingKey::DefaultUsePASVMode, &V::DefaultUsePASVMode, false},
        {SettingKey::ConnectionTimeout, &V::ConnectionTimeout, false},
        {SettingKey::TransferMax, &V::TransferMax, false},
        {SettingKey::FTPSProxyPort, &V::FTPSProxyPort, false},
        {SettingKey::UseMFCFTP, &V::UseMFCFTP, false},
    };
    return table;
}

const std::vector<OptionTextBinding>& FtpPageTextBindings() {
    static const std::vector<OptionTextBinding> table = {
        {SettingKey::EmailAddress, &V::EmailAddress},
        {SettingKey::DefaultLocalPath, &V::DefaultLocalPath},
    };
    return table;
}

// Loaded together with the sheet by CopySettingsIn, but written by StoreSyncPage, which names each
// key itself and does not walk this table.
const std::vector<OptionBinding>& SyncPageBindings() {
    static const std::vector<OptionBinding> table = {
        {SettingKey::bSyncEn, &V::bSyncEn, false},
        {SettingKey::bSyncStart, &V::bSyncStart, false},
        {SettingKey::nSyncPeriod, &V::nSyncPeriod, false},
        {SettingKey::bSyncWarn, &V::bSyncWarn, false},
    };
    return table;
}

namespace {

// An inverted value comes out as 0 or 1 whatever was stored: a setting of 5 gives page value 0,
// and fromPage turns that into 1, not back into 5. Other values pass through, narrowed to int.
int toPage(const OptionBinding& b, int64_t setting) {
    return b.inverted ? (setting == 0 ? 1 : 0) : int(setting);
}
// The reverse of toPage. Code that compares a page value with a setting must go through here first
// when the binding is inverted.
int fromPage(const OptionBinding& b, int page) {
    return b.inverted ? (page == 0 ? 1 : 0) : page;
}

void copyIn(const CAppSettings& s, const std::vector<OptionBinding>& ints,
            const std::vector<OptionTextBinding>& texts, OptionsValues* v) {
    for (const auto& b : ints) v->*b.member = toPage(b, s.Int64(b.key));
    for (const auto& b : texts) v->*b.member = s.Str(b.key);
}

}  // namespace

// v->manyUnits must be set before this call, because tablesOnUnit is worked out from it. The FTP
// page's values are left alone.
void CopySettingsIn(const CAppSettings& s, OptionsValues* v) {
    copyIn(s, SheetBindings(), SheetTextBindings(), v);
    // The two query dates are copied by hand as 64-bit values; toPage would cut them down to int.
    v->QueryDatFrom = s.Int64(SettingKey::QueryDatFrom);
    v->QueryDatTo = s.Int64(SettingKey::QueryDatTo);
    // The page shows the interface in effect since start-up.
    v->MenuMonitor = s.Int(SettingKey::MonitorMode);
    // With many units the choice is forced on whatever the setting says. StoreOptions therefore
    // does not write it back in that case, so the forced value does not replace the stored one.
    v->tablesOnUnit = s.On(SettingKey::LogMsgTables) || v->manyUnits;
    // A password is not loaded into the page. Empty means that none was typed, and
    // storeAccessPassword relies on this.
    v->newPassword.clear();
    v->tablesChanged = false;
    copyIn(s, SyncPageBindings(), {}, v);
}

// Reads entries 1 to 11 of the table. For a field with two forms, 0 is the first form, 1 hidden
// and 2 the second form.
void LoadFieldFormats(const std::array<int, 20>& table, OptionsValues* v) {
    for (int i = 1; i <= 11; ++i) {
        const int entry = table[size_t(i)];
        if (FieldHasForms(i)) {
            v->fieldShown[size_t(i)] = entry != 1;
            v->fieldSecondForm[size_t(i)] = entry == 2;
        } else {
            // A field without forms is shown only for 0, so an entry of 2 counts as hidden here
            // and is written back as 1.
            v->fieldShown[size_t(i)] = entry == 0;
            v->fieldSecondForm[size_t(i)] = 0;
        }
    }
}

// Changes entries 1 to 11 only. The table must already hold its current content, since the other
// entries keep what they had.
void StoreFieldFormats(const OptionsValues& v, std::array<int, 20>* table) {
    for (int i = 1; i <= 11; ++i) {
        int& entry = (*table)[size_t(i)];
        // Hidden wins over the form: a field hidden with its second form chosen is stored as 1,
        // and when loaded again it has the first form selected.
        if (!v.fieldShown[size_t(i)])
            entry = 1;
        else
            entry = FieldHasForms(i) && v.fieldSecondForm[size_t(i)] ? 2 : 0;
    }
}

// The enables form a chain: the channel kinds need both the main switch and the channel log type.
// With NotEnabel 0 and NotTypChannelLog 1 both results are false, though the ticked value itself
// is kept.
NotifyEnables NotifyEnabling(const OptionsValues& v) {
    NotifyEnables e;
    e.types = v.NotEnabel != 0;
    e.channelKinds = e.types && v.NotTypChannelLog != 0;
    return e;
}

// Works like NotifyEnabling: statusPlay stays off while Trace is off, even if TraceTypeSound is
// set.
TraceEnables TraceEnabling(const OptionsValues& v) {
    TraceEnables e;
    e.kinds = v.Trace != 0;
    e.statusPlay = e.kinds && v.TraceTypeSound != 0;
    return e;
}

QString CheckRange(const char* key, int64_t value) {
    const SettingDescriptor* d = FindSetting(key);
    // Both ends of the range are allowed. A key without a descriptor has no range and passes.
    if (!d || (value >= d->lo && value <= d->hi)) return {};
    return QStringLiteral("Please enter a number between %1 and %2.").arg(d->lo).arg(d->hi);
}

// The tests go from general to special and the first that fails gives the message, so a relative
// path is refused as not full even if it exists below the working directory.
QString CheckFolder(const QString& label, const std::string& path, bool mustBeWritable) {
    const QString p = QString::fromStdString(path).trimmed();
    if (p.isEmpty()) return QStringLiteral("%1 is empty: choose a folder.").arg(label);
    const QFileInfo info(p);
    if (!info.isAbsolute())
        return QStringLiteral("%1 \"%2\" is not a full path.").arg(label, p);
    if (!info.exists()) return QStringLiteral("%1 \"%2\" does not exist.").arg(label, p);
    if (!info.isDir()) return QStringLiteral("%1 \"%2\" is not a folder.").arg(label, p);
    // Creating a file in a folder needs search permission as well as write permission, so both are
    // asked for. The mode bits alone would miss cases such as a read-only file system.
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
        // An unchanged folder is not checked. A stored folder that has since gone, such as one on
        // an unmounted drive, thus does not keep the user from changing other options.
        if (v.*f.path == loaded.*f.path) continue;
        const QString error = CheckFolder(QString::fromLatin1(f.label), v.*f.path, f.writable);
        if (!error.isEmpty()) return error;
    }
    return {};
}

// Refuses only the choice that would leave the flag on with nothing behind it: ticked, nothing
// typed and no password stored.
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
    // Counts characters after decoding UTF-8, not bytes, so a two-byte letter gives one star. An
    // empty password gives none.
    const QString stars(int(QString::fromStdString(newPassword).size()), QLatin1Char('*'));
    const QString args[] = {enable ? QString() : talvo::loadString(33815), stars};
    for (const QString& arg : args) {
        // Each pass fills the first "%s" still left, so the order of args matters. When enabling,
        // the empty first argument must still be used up, or the stars would land in the place of
        // the "NOT ".
        const qsizetype at = text.indexOf(QLatin1String("%s"));
        if (at >= 0) text.replace(at, 2, arg);
    }
    return text;
}

namespace {

constexpr uint32_t kYesNoQuestion = 0x4 | 0x20;
constexpr uint32_t kOkStop = 0x10;
// Any other answer to a yes/no question counts as no.
constexpr int kYes = 6;

// Steps that set several values from the page.
void setFrom(CAppSettings& s, const OptionsValues& v, std::initializer_list<const char*> keys) {
    // The keys' values pass through fromPage, so inverted settings are stored the right way round.
    // A key that is missing from SheetBindings is skipped without a message.
    for (const char* key : keys)
        for (const auto& b : SheetBindings())
            if (std::string_view(b.key) == key) s.Set(key, fromPage(b, v.*b.member));
}

// Gives the value in the setting's own sense, for comparing with CAppSettings before anything is
// written.
int pageValue(const OptionsValues& v, const char* key) {
    for (const auto& b : SheetBindings())
        if (std::string_view(b.key) == key) return fromPage(b, v.*b.member);
    return 0;
}

// Returns true when something differed, which StoreOptions takes as a reason for a restart. One
// difference is enough to write all five values and save them at once; with none, nothing is
// touched.
bool storeDirectories(const OptionsValues& v, CAppSettings& s, IOptionsEffects& fx) {
    bool differs = s.Int(SettingKey::LocalLogRegen) != v.LocalLogRegen;
    for (const char* key :
         {SettingKey::ArchiveDir, SettingKey::PlugDir, SettingKey::ToolsDir, SettingKey::TMPDir})
        for (const auto& b : SheetTextBindings())
            if (std::string_view(b.key) == key && s.Str(key) != v.*b.member) differs = true;
    if (!differs) return false;
    s.SetStr(SettingKey::ArchiveDir, v.ArchiveDir);
    s.SetStr(SettingKey::PlugDir, v.PlugDir);
    s.SetStr(SettingKey::ToolsDir, v.ToolsDir);
    s.SetStr(SettingKey::TMPDir, v.TMPDir);
    s.Set(SettingKey::LocalLogRegen, v.LocalLogRegen);
    fx.SaveFolderSettings();
    return true;
}

void storeAccessPassword(const OptionsValues& v, CAppSettings& s, IOptionsEffects& fx) {
    const bool typed = !v.newPassword.empty();
    // A question is asked when protection is being turned on or a new password was typed. Turning
    // it off, with nothing typed, needs no question.
    const bool confirm = (v.bPropPass && !s.On(SettingKey::bPropPass)) || typed;
    // The flag is never on without a password behind it (the page refuses that choice).
    auto storeFlag = [&] { s.Set(SettingKey::bPropPass, v.bPropPass && fx.HasAccessPassword()); };
    if (!confirm) {
        // Evaluated here and not earlier, so a flag that was already on is cleared if no password
        // exists any more.
        storeFlag();
        return;
    }
    if (fx.Ask(AccessPasswordConfirmText(v.bPropPass != 0, v.newPassword), kYesNoQuestion) != kYes)
        return;
    // The password must be set before storeFlag runs, because storeFlag asks whether one exists. A
    // first password stored the other way round would leave the flag off. A refusal or a failure
    // leaves the flag as it was.
    if (typed && !fx.SetAccessPassword(true, v.newPassword)) {
        fx.Ask(QStringLiteral("The access password could not be set; the old one stays."),
               kOkStop);
        return;
    }
    storeFlag();
}

}  // namespace

// Returns true only if the user agreed to restart; a restart that is needed but declined gives
// false. The settings in s serve as the old values for most comparisons, so each must be compared
// before it is overwritten. The baseline serves for colours, interface and shell extensions.
bool StoreOptions(const OptionsValues& v, const OptionsBaseline& base, CAppSettings& s,
                  IOptionsEffects& fx) {
    bool restart = false, agreed = false, asked = false;
    // A new access password is confirmed before anything asks for a restart: the answer to
    // "Restart Now?" must not come before the user has seen what password goes into use.
    storeAccessPassword(v, s, fx);
    // Only records the answer. Storing goes on after it, and the caller learns of the consent when
    // everything has been handed on.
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
        // Set even after an error, as the message allows for some of the profiles having been
        // stored.
        restart = true;
    }
    if (storeDirectories(v, s, fx)) restart = true;
    s.Set(SettingKey::ShowMainWin, v.ShowMainWin);
    if (s.Int(SettingKey::Language) != v.Language) {
        s.Set(SettingKey::Language, v.Language);
        restart = true;
    }
    if (v.colours != base.colours) restart = true;
    fx.ApplyColours(v.colours, v.customColours);
    // AbsTime is shown inverted, so v.AbsTime cannot be compared directly. With the setting at 0
    // the page holds 1, and pageValue turns this back into 0: no change and no restart.
    if (s.Int(SettingKey::AbsTime) != pageValue(v, SettingKey::AbsTime)) {
        s.Set(SettingKey::AbsTime, pageValue(v, SettingKey::AbsTime));
        restart = true;
    }
    if (restart) ask();
    // The autostart entry is touched only when one of the two values changed. On failure Startup
    // is cleared, while StartupUser keeps the new choice.
    if (s.Int(SettingKey::Startup) != v.Startup ||
        s.Int(SettingKey::StartupUser) != v.StartupUser) {
        s.Set(SettingKey::Startup, v.Startup);
        s.Set(SettingKey::StartupUser, v.StartupUser);
        const QString error = fx.SetAutostart(v.Startup != 0, v.StartupUser != 0);
        if (!error.isEmpty()) {
            // Said and unticked: a silent failure leaves the user expecting a start.
            s.Set(SettingKey::Startup, 0);
            fx.Ask(QStringLiteral("The program cannot start with the system:\n%1").arg(error),
                   kOkStop);
        }
    }
    setFrom(s, v,
            {SettingKey::Welcome, SettingKey::NotEnabel, SettingKey::NotActIcon,
             SettingKey::NotActPopup, SettingKey::NotTypChannelLog, SettingKey::NotTypSysLog,
             SettingKey::NotTypUnitEr, SettingKey::Splash, SettingKey::NotChLogAll,
             SettingKey::NotChLogBegin, SettingKey::NotChLogEnd});
    // Compared first, then set, then applied: after the two Set calls the difference could no
    // longer be seen.
    if (s.Int(SettingKey::LogMsgSys) != v.Sys || s.Int(SettingKey::LogMsgChanel) != v.Chanel) {
        s.Set(SettingKey::LogMsgSys, v.Sys);
        s.Set(SettingKey::LogMsgChanel, v.Chanel);
        fx.ApplyLogMsgFilter();
    }
    setFrom(s, v,
            {SettingKey::RefreshType, SettingKey::QueryClearLog, SettingKey::QueryPostSorting,
             SettingKey::QueryOneDay, SettingKey::QueryThisDay});
    s.Set(SettingKey::QueryDatFrom, v.QueryDatFrom);
    s.Set(SettingKey::QueryDatTo, v.QueryDatTo);
    // RefreshLimit is in no setFrom list; a change is passed on through this call alone.
    if (s.Int(SettingKey::RefreshLimit) != v.RefreshLimit) fx.SetRefreshLimit(v.RefreshLimit);
    setFrom(s, v, {SettingKey::CommentCrypt, SettingKey::LimitWarn, SettingKey::NoDataWarn});

    // Compared with the interface of the baseline, not with the MenuMonitor setting, which may
    // already hold a choice made earlier that waits for a restart.
    const bool monitorChanged = v.MenuMonitor != base.MonitorMode;
    s.Set(SettingKey::MenuMonitor, v.MenuMonitor);
    bool tablesChanged = false;
    // A new interface brings its own layout, so the layout choice waits for it.
    if (!monitorChanged && v.tablesChanged && !v.manyUnits) {
        tablesChanged = s.Int(SettingKey::LogMsgTables) != v.tablesOnUnit;
        s.Set(SettingKey::LogMsgTables, v.tablesOnUnit);
    }
    // At most one restart question is asked per call. If an earlier change already led to it, that
    // answer, yes or no, covers this one too.
    if ((monitorChanged || tablesChanged) && !asked) ask();

    setFrom(s, v,
            {SettingKey::MenuFTP, SettingKey::MenuDownload, SettingKey::MenuDownloadTo,
             SettingKey::MenuEditComment, SettingKey::MenuPlay, SettingKey::MenuPlayTo,
             SettingKey::MenuLocalOp});
    // The formats are stored before the columns are worked out again.
    if (v.tablesChanged) {
        fx.StoreFieldFormats(v);
        fx.RecalcLogColumns();
    }
    setFrom(
        s, v,
        {SettingKey::TraceTypeLog, SettingKey::TraceTypeFTP, SettingKey::TraceColor,
         SettingKey::TraceTypeSound, SettingKey::TraceTypeSoundANI, SettingKey::TraceTypeSoundDTMF,
         SettingKey::TraceTypeSoundCID, SettingKey::TraceTypeSoundStatus});
    // The call carries no target state, so it may be made only when the setting and the page
    // differ. Trace is left out of the list above for this reason: setting it there would hide the
    // difference.
    if (s.Int(SettingKey::Trace) != v.Trace) fx.ToggleTrace();
    setFrom(s, v, {SettingKey::AdminPassw, SettingKey::BrowserColor, SettingKey::BrowserRefresh});
    setFrom(s, v,
            {SettingKey::SoundAPI, SettingKey::LevelEx, SettingKey::LevelPeak,
             SettingKey::PackHardWare, SettingKey::PlayFTPBuff, SettingKey::RMSLevel,
             SettingKey::DCLevelRemove, SettingKey::ShowLevelBefore});
    fx.ApplyPlayStatusSettings();
    s.SetStr(SettingKey::PlayerBuff, v.PlayerBuff);
    s.SetStr(SettingKey::PlayerRT, v.PlayerRT);
    // The device is selected again only if the choice moved away from the one loaded into the
    // page.
    if (v.waveDevice != v.waveDeviceLoaded) fx.SelectWaveDevice(v.waveDevice);
    if (v.shellExtensions != base.shellExtensions) fx.RegisterShellExtensions(v.shellExtensions);
    // Comes after the steps that change settings, so that their values are part of what is saved.
    fx.SaveAppSettings();
    fx.LoadTransferSettings();
    return agreed;
}

// Returns whether the period changed, for example true for 10 to 15. The comparison has to come
// before Set. Only the four sync keys are saved.
bool StoreSyncPage(const OptionsValues& v, CAppSettings& s) {
    s.Set(SettingKey::bSyncEn, v.bSyncEn);
    s.Set(SettingKey::bSyncWarn, v.bSyncWarn);
    s.Set(SettingKey::bSyncStart, v.bSyncStart);
    const bool periodChanged = s.Int(SettingKey::nSyncPeriod) != v.nSyncPeriod;
    if (periodChanged) s.Set(SettingKey::nSyncPeriod, v.nSyncPeriod);
    s.Save({SettingKey::bSyncEn, SettingKey::bSyncWarn, SettingKey::bSyncStart,
            SettingKey::nSyncPeriod});
    return periodChanged;
}

void LoadFtpPage(OptionsValues* v) {
    // The page reads the store itself, with its own defaults; the retry delay's default differs
    // from the application's on purpose.
    SettingsReader r(nullptr);
    for (const auto& b : FtpPageBindings()) {
        const SettingDescriptor* d = FindSetting(b.key);
        // The default counts only when nothing is stored. Each key in the table needs a
        // descriptor, as its section, type and range are read from it.
        const int32_t def =
            std::string_view(b.key) == SettingKey::DefaultRetryDelay ? 10 : int32_t(d->def);
        int32_t stored = r.Int(d->section, b.key, def);
        // Done before the clamp so that any non-zero value counts as on: a stored -1 becomes 1,
        // where clamping first to a lower end of 0 would turn it off.
        if (d->type == SettingType::Bool) stored = stored != 0;
        // A number outside the range is shown as the nearest end of it, so storing the page writes
        // the corrected number. Inversion comes last, on a value already in range.
        v->*b.member = toPage(b, std::clamp(stored, d->lo, d->hi));
    }
    for (const auto& b : FtpPageTextBindings()) {
        const SettingDescriptor* d = FindSetting(b.key);
        v->*b.member = r.String(d->section, b.key, d->defText);
    }
}

// Writes all values of the page without comparing, so it must run only after LoadFtpPage has
// filled them; otherwise whatever v holds replaces the stored settings.
void StoreFtpPage(const OptionsValues& v, CAppSettings& s) {
    for (const auto& b : FtpPageBindings()) s.Set(b.key, fromPage(b, v.*b.member));
    for (const auto& b : FtpPageTextBindings()) s.SetStr(b.key, v.*b.member);
    s.Save({SettingKey::KeepAlive, SettingKey::DeleteConfirmation, SettingKey::ShowMessageBox,
            SettingKey::RemoveFailed, SettingKey::SavePosition, SettingKey::ShowConnectionDlg,
            SettingKey::DefaultRetries, SettingKey::DefaultRetryDelay,
            SettingKey::DefaultUsePASVMode, SettingKey::ConnectionTimeout, SettingKey::TransferMax,
            SettingKey::FTPSProxyPort, SettingKey::UseMFCFTP, SettingKey::EmailAddress,
            SettingKey::DefaultLocalPath});
}

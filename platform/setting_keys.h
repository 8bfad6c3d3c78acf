/*
 * Keeps one list of setting names as a macro that takes another macro as its argument, and expands
 * that list twice inside SettingKey. The first expansion declares a character array constant for
 * each row, and the second collects those constants into kAll in the same order, so one added row
 * reaches both places. The constant and its text are separate columns and may differ: LogMsgTables
 * holds "Tables" and ColumnInfo holds "Column Info", with a space. Renaming a constant therefore
 * affects just the code that uses it, while editing the text changes the name under which the
 * value is stored.
 */
#pragma once

// The names of talvoView's run-time settings: one constant per row of the settings table
// (app/app_settings.cpp), so that every reader and writer names a key the table has and a
// misspelt key does not build. The text is the stored value's name.

// X(constant, stored name), in the table's order.
#define TALVO_SETTING_KEYS(X)                       \
    X(Language, "Language")                         \
    X(Startup, "Startup")                           \
    X(StartupUser, "StartupUser")                   \
    X(ShowMainWin, "ShowMainWin")                   \
    X(Welcome, "Welcome")                           \
    X(Splash, "Splash")                             \
    X(Trace, "Trace")                               \
    X(Tree, "Tree")                                 \
    X(Panel2, "Panel2")                             \
    X(Panel1, "Panel1")                             \
    X(AdminPassw, "AdminPassw")                     \
    X(BrowserColor, "BrowserColor")                 \
    X(BrowserRefresh, "BrowserRefresh")             \
    X(NotEnabel, "NotEnabel")                       \
    X(NotActIcon, "NotActIcon")                     \
    X(NotActPopup, "NotActPopup")                   \
    X(NotTypChannelLog, "NotTypChannelLog")         \
    X(NotTypSysLog, "NotTypSysLog")                 \
    X(NotTypUnitEr, "NotTypUnitEr")                 \
    X(NotChLogAll, "NotChLogAll")                   \
    X(NotChLogBegin, "NotChLogBegin")               \
    X(NotChLogEnd, "NotChLogEnd")                   \
    X(Filtr, "Filtr")                               \
    X(FiltrTel, "FiltrTel")                         \
    X(FiltrWAV, "FiltrWAV")                         \
    X(FiltrMP3, "FiltrMP3")                         \
    X(FiltrMIDI, "FiltrMIDI")                       \
    X(FiltrAnySound, "FiltrAnySound")               \
    X(RecurceDir, "RecurceDir")                     \
    X(TransferType, "TransferType")                 \
    X(ShowTransferManager, "ShowTransferManager")   \
    X(TransferMax, "TransferMax")                   \
    X(ConnectionTimeout, "ConnectionTimeout")       \
    X(RemoveFailed, "RemoveFailed")                 \
    X(DefaultRetries, "DefaultRetries")             \
    X(DefaultRetryDelay, "DefaultRetryDelay")       \
    X(DefaultUsePASVMode, "DefaultUsePASVMode")     \
    X(ShowFolder, "ShowFolder")                     \
    X(FTPSProxyPort, "FTPSProxyPort")               \
    X(UseMFCFTP, "UseMFCFTP")                       \
    X(EmailAddress, "EmailAddress")                 \
    X(KeepAlive, "KeepAlive")                       \
    X(DeleteConfirmation, "DeleteConfirmation")     \
    X(ShowMessageBox, "ShowMessageBox")             \
    X(SavePosition, "SavePosition")                 \
    X(ShowConnectionDlg, "ShowConnectionDlg")       \
    X(DefaultLocalPath, "DefaultLocalPath")         \
    X(ViewStyle, "ViewStyle")                       \
    X(LastDir, "LastDir")                           \
    X(ColumnInfo, "Column Info")                    \
    X(PlugDir, "PlugDir")                           \
    X(ArchiveDir, "ArchiveDir")                     \
    X(TMPDir, "TMPDir")                             \
    X(ToolsDir, "ToolsDir")                         \
    X(LocalLogRegen, "LocalLogRegen")               \
    X(TraceTypeLog, "TraceTypeLog")                 \
    X(TraceTypeFTP, "TraceTypeFTP")                 \
    X(TraceColor, "TraceColor")                     \
    X(TraceTypeSound, "TraceTypeSound")             \
    X(TraceTypeSoundCID, "TraceTypeSoundCID")       \
    X(TraceTypeSoundANI, "TraceTypeSoundANI")       \
    X(TraceTypeSoundDTMF, "TraceTypeSoundDTMF")     \
    X(TraceTypeSoundStatus, "TraceTypeSoundStatus") \
    X(GainBurst20, "GainBurst20")                   \
    X(GainBurst40, "GainBurst40")                   \
    X(TimePitchSlider, "TimePitchSlider")           \
    X(SoundVolume, "SoundVolume")                   \
    X(SoundBalance, "SoundBalance")                 \
    X(RMSLevel, "RMSLevel")                         \
    X(DCLevelRemove, "DCLevelRemove")               \
    X(AbsTime, "AbsTime")                           \
    X(SoundAPI, "SoundAPI")                         \
    X(LevelEx, "LevelEx")                           \
    X(LevelPeak, "LevelPeak")                       \
    X(PackHardWare, "PackHardWare")                 \
    X(PlayFTPBuff, "PlayFTPBuff")                   \
    X(TimePitch, "TimePitch")                       \
    X(TimePitchBands, "TimePitchBands")             \
    X(TimePitchOrder, "TimePitchOrder")             \
    X(TimePitchOverlays, "TimePitchOverlays")       \
    X(ShowLevelBefore, "ShowLevelBefore")           \
    X(AudioByPass, "AudioByPass")                   \
    X(GraphicEQ, "GraphicEQ")                       \
    X(PlayerBuff, "PlayerBuff")                     \
    X(PlayerRT, "PlayerRT")                         \
    X(WaveDevice, "WaveDevice")                     \
    X(DspActive, "DspActive")                       \
    X(LogLoadMode, "LogLoadMode")                   \
    X(MenuMonitor, "MenuMonitor")                   \
    X(MenuFTP, "MenuFTP")                           \
    X(MenuDownload, "MenuDownload")                 \
    X(MenuDownloadTo, "MenuDownloadTo")             \
    X(MenuEditComment, "MenuEditComment")           \
    X(MenuPlay, "MenuPlay")                         \
    X(MenuPlayTo, "MenuPlayTo")                     \
    X(MenuLocalOp, "MenuLocalOp")                   \
    X(MonitorMode, "MonitorMode")                   \
    X(RefreshType, "RefreshType")                   \
    X(QueryClearLog, "QueryClearLog")               \
    X(QueryPostSorting, "QueryPostSorting")         \
    X(QueryOneDay, "QueryOneDay")                   \
    X(QueryThisDay, "QueryThisDay")                 \
    X(QueryDatFrom, "QueryDatFrom")                 \
    X(QueryDatTo, "QueryDatTo")                     \
    X(RefreshLimit, "RefreshLimit")                 \
    X(CommentCrypt, "CommentCrypt")                 \
    X(LimitWarn, "LimitWarn")                       \
    X(NoDataWarn, "NoDataWarn")                     \
    X(bPropPass, "bPropPass")                       \
    X(bSyncEn, "bSyncEn")                           \
    X(bSyncWarn, "bSyncWarn")                       \
    X(bSyncStart, "bSyncStart")                     \
    X(nSyncPeriod, "nSyncPeriod")                   \
    X(bParamsAutoRefresh, "bParamsAutoRefresh")     \
    X(RecreateLogPath, "RecreateLogPath")           \
    X(DectyptPath, "DectyptPath")                   \
    X(LogMsgTables, "Tables")                       \
    X(LogMsgSys, "Sys")                             \
    X(LogMsgChanel, "Chanel")

namespace SettingKey {
// Turns one row into a definition. The array size comes from the literal and includes the
// terminating zero, so Language is a char[9] for its 8 letters, and sizeof counts that zero. Being
// inline, each constant is one object with one address across all translation units; with plain
// constexpr every unit would have its own copy, and the inline kAll, which points at these arrays,
// would then break the one-definition rule. Two rows with the same constant fail to build as a
// redefinition, but two rows with the same text compile. Using == on two keys compares addresses,
// not characters.
#define TALVO_SETTING_KEY(name, text) inline constexpr char name[] = text;
// The list puts the macro's name in place of X, so the row X(ColumnInfo, "Column Info") becomes a
// definition of ColumnInfo as a 12-byte array: 11 characters and the zero. No separator stands
// between rows, so the row macro has to bring its own: a semicolon here, a comma for kAll, where
// the trailing comma is legal in an initializer. The row macro must be undefined before it gets
// its second body, as redefining it differently is an error. This expansion has to precede kAll,
// which refers to the constants by name. The namespace keeps short names such as Tree or Trace out
// of the global scope.
TALVO_SETTING_KEYS(TALVO_SETTING_KEY)
#undef TALVO_SETTING_KEY

// Every key, for the check that the table and these constants agree.
inline constexpr const char* kAll[] = {
#define TALVO_SETTING_KEY(name, text) name,
    TALVO_SETTING_KEYS(TALVO_SETTING_KEY)
#undef TALVO_SETTING_KEY
};
}  // namespace SettingKey

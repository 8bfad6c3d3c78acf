/*
 * Passes the main frame's requests on to the application object and turns its std::string values
 * into QString and back. Settings, playback state and the unit list stay in the application, so
 * what the frame reads here is the application's present state. The transfer manager, the play
 * engine and the playback panel may be absent; the calls that use them here then do nothing or
 * answer false. The dialogs are made anew for each call, while the access gate lives as long as
 * this object.
 */
#include "app/app_frame_host.h"

#include <QMainWindow>

#include "app/about_dlg.h"

#include "app/app_hosts.h"
#include "app/app_transfers.h"
#include "app/options_command.h"
#include "app/prop_access_dlg.h"
#include "app/unit_connections.h"
#include "app/vornex_app.h"
#include "playback/win_amp.h"

QString CAppFrameHost::GetAppTitle() {
    return m_app.GetAppTitle();
}

// Returns copies in the order of m_units, so a profile's place in the list is the unit number that
// SetUnitLocalPath takes. Changing a returned profile does not reach the application.
std::vector<FrameUnitProfile> CAppFrameHost::GetUnitProfiles() {
    std::vector<FrameUnitProfile> out;
    for (const CMyDataConnection& c : m_app.m_units) {
        FrameUnitProfile p;
        p.name = QString::fromStdString(c.m_strName);
        p.address = QString::fromStdString(c.m_strAddress);
        p.description = QString::fromStdString(c.m_strDescription);
        p.login = QString::fromStdString(c.m_strLogin);
        p.password = QString::fromStdString(c.m_strPassword);
        p.startupMonitoring = c.m_bStartup != 0;
        p.channels = c.m_nChannels;
        p.localPath = QString::fromStdString(c.m_strLocalPath);
        p.passive = c.m_bPassive != 0;
        p.offLineLog = c.m_bOffLineLog != 0;
        p.ftpSecurity = c.m_nFtpSecurity;
        out.push_back(p);
    }
    return out;
}

int CAppFrameHost::GetSetting(std::string_view key) {
    return m_app.Settings().Int(key);
}

void CAppFrameHost::ToggleTransferManager() {
    if (CAppTransfers* t = m_app.Transfers()) t->Toggle();
}

void CAppFrameHost::ReloadTransferSettings() {
    if (CAppTransfers* t = m_app.Transfers()) t->ReloadSettings();
}

bool CAppFrameHost::IsTransferManagerVisible() {
    const CAppTransfers* t = m_app.Transfers();
    return t && t->IsVisible();
}

// Callers may pass any key here, as the one with its own setter is picked out first; the early
// return keeps it from being written to the settings a second time.
void CAppFrameHost::SetSetting(std::string_view key, int value) {
    // The load mode is the application's: it keeps whether it changed for the exit's save.
    if (key == SettingKey::LogLoadMode) {
        m_app.SetLogLoadMode(value);
        return;
    }
    m_app.Settings().Set(key, value);
}

int64_t CAppFrameHost::GetSetting64(std::string_view key) {
    return m_app.Settings().Int64(key);
}

void CAppFrameHost::SetSetting64(std::string_view key, int64_t value) {
    m_app.Settings().Set(key, value);
}

QString CAppFrameHost::GetTextSetting(std::string_view key) {
    return QString::fromStdString(m_app.Settings().Str(key));
}

void CAppFrameHost::SetTextSetting(std::string_view key, const QString& value) {
    m_app.Settings().SetStr(key, value.toStdString());
}

QString CAppFrameHost::GetWavPassword() {
    return QString::fromStdString(m_app.GetZazavaRadPassword());
}

void CAppFrameHost::SetWavPassword(const QString& password) {
    m_app.SetZazavaRadPassword(password.toStdString());
}

// A unit outside the list is ignored: with three units, 0 to 2 are accepted. When store is false
// the folder changes in m_units alone and the list is not written.
void CAppFrameHost::SetUnitLocalPath(int unit, const QString& folder, bool store) {
    if (unit < 0 || size_t(unit) >= m_app.m_units.size()) return;
    m_app.m_units[size_t(unit)].m_strLocalPath = folder.toStdString();
    if (store) SerializeUnitConnections(true, m_app.m_units, false, false, nullptr, &m_app);
}

void CAppFrameHost::CleanTempFiles() {
    m_app.CleanTempFiles();
}

// The answer is the application's busy state, which CAppHosts::SetBusy sets on behalf of the FTP
// workers and ClearLoginFailed clears.
bool CAppFrameHost::IsLoginFailed() {
    return m_app.IsBusy();
}

void CAppFrameHost::ClearLoginFailed() {
    m_app.ClearBusy();
}

void CAppFrameHost::SaveSettings(std::initializer_list<std::string_view> keys) {
    m_app.Settings().Save(keys);
}
void CAppFrameHost::SaveAllSettings() {
    m_app.SaveAllSettings();
}
void CAppFrameHost::ReportSettingsNotSaved(const std::string& why) {
    m_app.ReportSettingsNotSaved(why);
}
void CAppFrameHost::SetWasMaximised(bool maximised) {
    m_app.m_bWasMaximised = maximised;
}
bool CAppFrameHost::WasMaximised() {
    return m_app.m_bWasMaximised != 0;
}
int64_t CAppFrameHost::GetNextTimeSync() {
    return m_app.m_nextTimeSync;
}
void CAppFrameHost::ScheduleNextTimeSync() {
    m_app.ScheduleNextTimeSync();
}
talvo::IUnitLinkHost* CAppFrameHost::AppLinkHost() {
    return &m_app.Hosts();
}
void CAppFrameHost::DetachPlayerNotify() {
    // The empty target replaces the one the engine had been given for its notifications; with no
    // engine there is nothing to detach.
    if (IPlayEngine* e = m_app.GetPlayEngine()) e->SetNotifyWnd({});
}
void CAppFrameHost::StopPlayback() {
    if (CWinAmp* panel = m_app.GetWinAmp()) {
        // The panel's updates are switched off first, so that they are no longer running when the
        // stop itself is carried out.
        panel->StopUpdates();
        panel->Stop();
    }
}
CWinAmp* CAppFrameHost::GetWinAmp() {
    return m_app.GetWinAmp();
}
void CAppFrameHost::SetPlaySpeed(int32_t factor) {
    m_app.SetPlaySpeed(factor);
}
void CAppFrameHost::SetPlayReverse(bool reverse) {
    m_app.SetPlayReverse(reverse);
}
// CAppHosts hands these same two members to the playback engine, so unit and channel have to be
// set together.
void CAppFrameHost::SetLiveChannel(int unit, int channel) {
    m_app.m_nLiveUnit = unit;
    m_app.m_nLiveChannel = channel;
}
int CAppFrameHost::GetLiveUnit() {
    return m_app.m_nLiveUnit;
}
int CAppFrameHost::GetLiveChannel() {
    return m_app.m_nLiveChannel;
}
void CAppFrameHost::NotifyFunctionInaccessible() {
    m_app.NotifyFunctionInaccessible();
}
uint32_t CAppFrameHost::GetAppBkColor(int entry) {
    return m_app.GetAppBkColor(entry);
}
// Sound settings are found by index in the DSP block, apart from the settings that GetSetting
// finds by key.
int CAppFrameHost::GetSoundSetting(int index) {
    return m_app.Settings().Dsp().Get(index);
}
void CAppFrameHost::SetSoundSetting(int index, int value) {
    m_app.Settings().Dsp().Set(index, value);
}
std::shared_ptr<CTuneLink> CAppFrameHost::GetTuneLink() {
    return m_app.Hosts().TuneLink();
}

bool CAppFrameHost::UpdateDspActive() {
    return m_app.UpdateDspActive();
}

bool CAppFrameHost::OnProgramSettings(QWidget* parent) {
    // The command lasts for this one call, but works on the gate kept in this object, so attempts
    // made in an earlier call still count in the next.
    ProgramSettingsCommand command(m_app, m_accessGate);
    return command.Run(parent, m_app.GetMainFrame());
}

void CAppFrameHost::OnAppAbout() {
    // A hidden main window is not used as the parent; the box then opens as a top-level window of
    // its own.
    CAboutDlg dlg(m_app.GetMainWnd() && m_app.GetMainWnd()->isVisible() ? m_app.GetMainWnd()
                                                                         : nullptr);
    // When m_runAbout is set it takes the place of DoModal, and the box is shown only if it does
    // so itself. The dialog is a local, so it must not be used after that call returns.
    if (m_app.m_runAbout)
        m_app.m_runAbout(dlg);
    else
        dlg.DoModal();
}

bool CAppFrameHost::RestartProgram() {
    // The leading "::" is needed: a plain RestartProgram would find this member, which takes no
    // argument.
    return ::RestartProgram(m_app.GetProfileSuffix());
}

// The three pointers carry values in and out and must not be null. They are written back whatever
// the dialog's result was, so a caller has to check the returned code before it uses the login or
// password.
int CAppFrameHost::RunReLoginDialog(QWidget* parent, QString* login, QString* password,
                                    bool* reconnect) {
    CPropReLoginDlg dlg(parent);
    dlg.m_strLogin = login->toStdString();
    dlg.m_strPassword = password->toStdString();
    dlg.m_bReconnect = *reconnect;
    const int result = dlg.DoModal();
    *login = QString::fromStdString(dlg.m_strLogin);
    *password = QString::fromStdString(dlg.m_strPassword);
    *reconnect = dlg.m_bReconnect;
    return result;
}

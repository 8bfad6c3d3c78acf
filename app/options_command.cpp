/*
 * Runs the settings sheet from the password question to the restart, and carries out on the live
 * program what storing the sheet calls for. ProgramSettingsCommand::Run drives the order: pass the
 * gate, fill and show the sheet, store it through a CAppOptionsEffects, then restart. The effects
 * object reaches the application and, where there is one, the main frame; its methods cope with a
 * missing frame, so settings can be stored without it.
 */
#include "app/options_command.h"

#include <algorithm>

#include "app/app_transfers.h"
#include "app/my_props.h"
#include "app/shell_extensions.h"
#include "app/unit_connections.h"
#include "app/vornex_app.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/my_grid_ctrl.h"
#include "mainwnd/playback_part.h"
#include "mainwnd/win_startup.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/setting_keys.h"

int CAppOptionsEffects::Ask(const QString& text, uint32_t type) {
    return m_app.DoMessageBox(text, type);
}

void CAppOptionsEffects::SaveFolderSettings() {
    m_app.Settings().Save({SettingKey::PlugDir, SettingKey::ArchiveDir, SettingKey::TMPDir,
                           SettingKey::ToolsDir, SettingKey::LocalLogRegen});
}

void CAppOptionsEffects::ApplyColours(const AppColourTable& colours,
                                      const CustomColourTable& custom) {
    m_app.m_colours = colours;
    m_app.m_customColours = custom;
}

// The entries for both values of the scope flag are removed first, so changing from one scope to
// the other leaves no second entry that would start the program twice. The flag is inverted on the
// way: currentUserOnly true reaches WinStartupAdd as false. Switching off returns an empty text.
QString CAppOptionsEffects::SetAutostart(bool enabled, bool currentUserOnly) {
    const QString name = m_app.GetAppTitle();
    WinStartupRemove(name, false);
    WinStartupRemove(name, true);
    return enabled ? WinStartupAdd(name, !currentUserOnly, m_app.GetProfileSuffix()) : QString();
}

// The log view works on its own copy of the two switches, so they are copied before the filter is
// applied. With no log view open there is nothing to update.
void CAppOptionsEffects::ApplyLogMsgFilter() {
    CChildView* log = m_frame ? m_frame->LogView() : nullptr;
    if (!log) return;
    log->Settings().showSystem = m_app.Settings().On(SettingKey::LogMsgSys);
    log->Settings().showChannel = m_app.Settings().On(SettingKey::LogMsgChanel);
    log->ApplyMessageKindFilter();
}

// Without a frame the limit is clamped here, so 5 becomes 10 and 2000000 becomes 1000000. It is
// only set, not saved, on this path.
void CAppOptionsEffects::SetRefreshLimit(int limit) {
    // The frame clamps, stores and applies it to the open grids.
    if (m_frame)
        m_frame->SetRefreshLimit(limit);
    else
        m_app.Settings().Set(SettingKey::RefreshLimit, std::clamp(limit, 10, 1000000));
}

void CAppOptionsEffects::RecalcLogColumns() {
    // The shared format table is already updated: every open grid sizes its columns anew.
    if (CChildView* log = m_frame ? m_frame->LogView() : nullptr) log->RecalcColumnWidths(-1);
}

// The leading :: picks the free function; without it the name would find this member instead.
void CAppOptionsEffects::StoreFieldFormats(const OptionsValues& v) {
    ::StoreFieldFormats(v, &LogFieldFormatTable().table);
}

// Once the frame has handled the command the method must stop, since flipping the setting again
// below would undo it. The fallback flips and saves the setting itself.
void CAppOptionsEffects::ToggleTrace() {
    // The frame's own command flips the setting and shows or hides the trace window.
    if (m_frame && m_frame->OnCommand(ID_VIEW_TRACE)) return;
    m_app.Settings().Set(SettingKey::Trace, !m_app.Settings().On(SettingKey::Trace));
    m_app.Settings().Save({SettingKey::Trace});
}

void CAppOptionsEffects::SelectWaveDevice(int index) {
    m_app.SelectWaveDevice(index);
}

bool CAppOptionsEffects::SetAccessPassword(bool enabled, const std::string& password) {
    return m_app.SetAccessPassword(enabled, password);
}

bool CAppOptionsEffects::HasAccessPassword() {
    return m_app.HasAccessPassword();
}

void CAppOptionsEffects::RegisterShellExtensions(bool enable) {
    // Calls the free function of the same name, hence the leading ::. Its result is used only for
    // the message; the flag shown in the settings is read back separately, so it is right even
    // after a partial failure.
    const ShellRegistration r = ::RegisterShellExtensions(enable, m_app.m_strProgramFolder,
                                                          talvo::extensionLibraryDir());
    // The state as the store now has it, whatever the tool managed.
    m_app.m_bShellExtRegistered = AreShellExtensionsRegistered(talvo::extensionLibraryDir());
    if (!r.ok)
        m_app.DoMessageBox(QStringLiteral("The file manager extensions could not be %1:\n%2")
                               .arg(enable ? QStringLiteral("registered")
                                           : QStringLiteral("unregistered"),
                                    r.error),
                           MB_OK | MB_ICONSTOP);
}

void CAppOptionsEffects::SaveAppSettings() {
    // A failure is reported to the user here, because the method returns nothing its caller could
    // check.
    const long result = m_app.SaveAllSettings();
    if (result != talvo::ERROR_SUCCESS)
        m_app.ReportSettingsNotSaved("the settings store could not be written");
}

void CAppOptionsEffects::LoadTransferSettings() {
    // The transfer manager keeps its own copies of "TransferMax", "ConnectionTimeout" and
    // "RemoveFailed".
    if (CAppTransfers* transfers = m_app.Transfers()) transfers->ReloadSettings();
}

void CAppOptionsEffects::ApplyPlayStatusSettings() {
    if (m_frame) m_frame->Playback().ApplyPlayStatusSettings();
}

bool CAppOptionsEffects::StoreUnitConnections(const std::vector<CMyDataConnection>& list,
                                              bool bandOrder, std::string* error) {
    // SerializeUnitConnections takes a list it may change, so the caller's const list is copied.
    std::vector<CMyDataConnection> copy = list;
    std::vector<std::string> problems;
    const bool ok = SerializeUnitConnections(true, copy, false, bandOrder, &problems, &m_app);
    // Problems are added to what the caller's text already holds, one to a line: "a" and "b" on an
    // empty text give two lines with no break before the first. A null error drops them.
    if (error)
        for (const std::string& p : problems) *error += (error->empty() ? "" : "\n") + p;
    return ok;
}

// True means that the settings were stored and a restart was agreed to, even if the restart then
// failed. False covers a refused password, a cancelled sheet and also settings stored without a
// restart, so it does not mean that nothing changed.
bool ProgramSettingsCommand::Run(QWidget* parent, CMainFrame* frame) {
    // Both conditions are needed: with the option on but no password stored, no question is asked.
    if (m_app.Settings().On(SettingKey::bPropPass) && m_app.HasAccessPassword()) {
        // A cancelled dialog gives nullopt, which stays distinct from an empty password that was
        // typed and confirmed.
        auto ask = askPassword ? askPassword : [parent]() -> std::optional<std::string> {
            CPropAccessDlg dlg(parent);
            if (dlg.DoModal() != kResultOk) return std::nullopt;
            return dlg.m_strPassword;
        };
        const bool granted = m_gate.Pass(
            ask, [this](const std::string& typed) { return m_app.CheckAccessPasswordInput(typed); },
            [this](const QString& text) { m_app.DoMessageBox(text, MB_OK | MB_ICONSTOP); });
        if (!granted) return false;
    }
    CMyProps sheet(parent);
    sheet.LoadFromApp(m_app);
    // The sheet is filled before this, so a runSheet set in place of the dialog sees the same
    // loaded pages and answers with a dialog result.
    const int result = runSheet ? runSheet(sheet) : sheet.DoModal();
    if (result != QDialog::Accepted) return false;
    // Made only after OK, so cancelling the sheet applies none of the effects.
    CAppOptionsEffects effects(m_app, frame);
    if (!sheet.StoreToApp(m_app, effects)) return false;
    // Comes after storing, so that the new run reads the new settings. The profile suffix is
    // passed along to keep it on the same profile.
    const bool started = restart ? restart(m_app.GetProfileSuffix())
                                 : RestartProgram(m_app.GetProfileSuffix());
    if (!started) m_app.DoMessageBox(QStringLiteral("Something Wrong"), MB_OK | MB_ICONEXCLAMATION);
    return true;
}

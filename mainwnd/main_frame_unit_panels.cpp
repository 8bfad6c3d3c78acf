// The frame's side of the unit panels' dialogs: Unit Parameters for a unit bar, the Units List
// with what it brings to the front, and the rules of the selected unit's FTP and WWW commands.

#include "mainwnd/child_view.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/main_frame.h"
#include "platform/setting_keys.h"
#include "unitpanels/all_list_dialog.h"
#include "unitpanels/unit_params_dlg.h"

namespace {
constexpr int ID_SELECT_ALL_UNIT = 33940;
}  // namespace

void CMainFrame::OnUnitParameters(int unit) {
    // The values come from the unit's parameter blocks: only a connected unit sends them.
    if (!unitReady(unit)) return;
    IFrameUnitLink* link = GetUnitConnection(unit);
    talvo::CUnitParamsDlg dialog(GetUnitChannels(unit),
                                 setting(SettingKey::bParamsAutoRefresh) != 0, [this](bool on) {
                                     m_host->SetSetting(SettingKey::bParamsAutoRefresh, on ? 1 : 0);
                                     m_host->SaveSettings({SettingKey::bParamsAutoRefresh});
                                 });
    dialog.SetConnection(link);
    dialog.OnInitDialog();
    if (runUnitParamsDialog) runUnitParamsDialog(dialog);
    else dialog.exec();
}

void CMainFrame::OnUnitsList() {
    talvo::UnitsListContent content;
    for (int i = 0; i < m_nUnitCount; ++i)
        content.units.push_back({GetUnitName(i), IsUnitMonitoredChecked(i)});
    int page = 0;
    if (m_logView) m_logView->GetCurrentPage(&page, nullptr);
    content.currentPage = page;
    content.description = [this](int unit) { return GetUnitDescription(unit); };
    talvo::CAllListDialog dialog(target(), std::move(content));
    const int result = runUnitsListDialog ? runUnitsListDialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted || dialog.CurrentIndex() < 0) return;
    OnSelectUnitCommand(ID_SELECT_ALL_UNIT + dialog.CurrentIndex());
    if (m_logView) m_logView->ActivateCurrentGrid();
}

void CMainFrame::registerUnitPanelCommands() {
    talvo::CommandRegistry& c = m_commands;
    c.add(ID_UNITS_LIST, [this] { OnUnitsList(); });
    // The selected unit's FTP and WWW go to the handlers of the unit bar's items.
    c.add(
        ID_SELECTED_UNIT_FTP, [this] { SendMessage(UM_UNIT_FTP, uint64_t(SelectedUnit())); },
        [this] { return SelectedUnit() >= 0 && setting(SettingKey::MenuFTP) != 0; });
    c.add(
        ID_SELECTED_UNIT_WWW, [this] { SendMessage(UM_UNIT_WWW, uint64_t(SelectedUnit())); },
        [this] { return SelectedUnit() >= 0; });
    // A page brought to the front: the log caption and the bars' selection marks follow.
    if (m_logView)
        connect(m_logView, &CChildView::pageActivated, this, [this] {
            UpdateLogCaption();
            NotifyTabsChanged();
        });
    m_receiver->map().on(UM_UNIT_PARAMETERS, [this](talvo::Message& msg) {
        OnUnitParameters(static_cast<int>(msg.wParam));
    });
}

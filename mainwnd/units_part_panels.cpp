// The units part's dialogs and menu items: Unit Parameters for a unit bar, the Units List with
// what it brings to the front, the rules of the selected unit's FTP and WWW commands, the
// Monitor menu's unit items, and Re-Login with its button image.

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QToolBar>

#include "controls/command_registry.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/units_part.h"
#include "platform/setting_keys.h"
#include "unitpanels/all_list_dialog.h"
#include "unitpanels/unit_params_dlg.h"

namespace {
constexpr int ID_SELECT_ALL_UNIT = 33940;
constexpr int kUnitSettings = 33898;

// The Re-Login button's two images: a key, and the key with a green mark while a login is set.
QIcon reLoginIcon(bool active) {
    QPixmap pm(16, 15);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x70, 0x58, 0x10), 1.4));
    p.setBrush(QColor(0xE8, 0xC0, 0x40));
    p.drawEllipse(QRectF(1.5, 4.5, 6, 6));
    p.drawLine(QPointF(7.5, 7.5), QPointF(14.5, 7.5));
    p.drawLine(QPointF(12.5, 7.5), QPointF(12.5, 10.5));
    p.drawLine(QPointF(10.5, 7.5), QPointF(10.5, 9.5));
    if (active) {
        p.setPen(QPen(QColor(0x10, 0x80, 0x20), 2));
        p.drawLine(QPointF(8, 3), QPointF(10, 5));
        p.drawLine(QPointF(10, 5), QPointF(14.5, 0.5));
    }
    return QIcon(pm);
}
}  // namespace

void CUnitsPart::OnUnitParameters(int unit) {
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
    if (runUnitParamsDialog)
        runUnitParamsDialog(dialog);
    else
        dialog.exec();
}

void CUnitsPart::OnUnitsList() {
    talvo::UnitsListContent content;
    for (int i = 0; i < m_nUnitCount; ++i)
        content.units.push_back({GetUnitName(i), IsUnitMonitoredChecked(i)});
    int page = 0;
    if (m_frame.LogView()) m_frame.LogView()->GetCurrentPage(&page, nullptr);
    content.currentPage = page;
    content.description = [this](int unit) { return GetUnitDescription(unit); };
    talvo::CAllListDialog dialog(m_frame.target(), std::move(content));
    const int result = runUnitsListDialog ? runUnitsListDialog(dialog) : dialog.exec();
    if (result != QDialog::Accepted || dialog.CurrentIndex() < 0) return;
    OnSelectUnitCommand(ID_SELECT_ALL_UNIT + dialog.CurrentIndex());
    if (m_frame.LogView()) m_frame.LogView()->ActivateCurrentGrid();
}

void CUnitsPart::registerUnitPanelCommands() {
    talvo::CommandRegistry& c = m_frame.Commands();
    c.add(ID_UNITS_LIST, [this] { OnUnitsList(); });
    c.add(ID_RELOGIN, [this] { OnReLogin(); });
    // The selected unit's FTP and WWW go to the handlers of the unit bar's items.
    c.add(
        ID_SELECTED_UNIT_FTP,
        [this] { m_frame.SendMessage(UM_UNIT_FTP, uint64_t(SelectedUnit())); },
        [this] { return SelectedUnit() >= 0 && setting(SettingKey::MenuFTP) != 0; });
    c.add(
        ID_SELECTED_UNIT_WWW,
        [this] { m_frame.SendMessage(UM_UNIT_WWW, uint64_t(SelectedUnit())); },
        [this] { return SelectedUnit() >= 0; });
    // A page brought to the front: the log caption and the bars' selection marks follow.
    if (m_frame.LogView())
        QObject::connect(m_frame.LogView(), &CChildView::pageActivated, &m_frame, [this] {
            UpdateLogCaption();
            m_frame.NotifyTabsChanged();
        });
    m_frame.Messages().on(UM_UNIT_PARAMETERS, [this](talvo::Message& msg) {
        OnUnitParameters(static_cast<int>(msg.wParam));
    });
}

void CUnitsPart::addUnitCommands(QMenu* monitor) {
    monitor->addSeparator();
    m_frame.addCommand(monitor, CMainFrame::tr("Unit &Settings..."), kUnitSettings);
    m_frame.addCommand(monitor, CMainFrame::tr("&FTP"), ID_SELECTED_UNIT_FTP);
    m_frame.addCommand(monitor, CMainFrame::tr("&WWW"), ID_SELECTED_UNIT_WWW);
    m_frame.addCommand(monitor, CMainFrame::tr("Remote &Time"), ID_REMOTE_TIME);
    monitor->addSeparator();
    m_frame.addCommand(monitor, CMainFrame::tr("Channel &Listen"), 32781);
    m_frame.addCommand(monitor, CMainFrame::tr("Channel Record &Start"), 32783);
    m_frame.addCommand(monitor, CMainFrame::tr("Channel Record St&op"), 32784);
    m_frame.addCommand(monitor, CMainFrame::tr("Channel &Work"), 32786);
    m_frame.addCommand(monitor, CMainFrame::tr("Channel &Idle"), 32787);
    m_frame.addCommand(monitor, CMainFrame::tr("C&hannel Settings..."), 32785);
}

// ---------------------------------------------------------------------------------------------
// Re-Login

void CUnitsPart::addReLoginButtons(QToolBar* bar) {
    m_reLoginIcons[0] = reLoginIcon(false);
    m_reLoginIcons[1] = reLoginIcon(true);
    QAction* login = m_frame.addCommand(bar, CMainFrame::tr("Re-Login"), ID_RELOGIN);
    login->setObjectName(QStringLiteral("cmd%1").arg(ID_RELOGIN));
    login->setIcon(m_reLoginIcons[0]);
    // Only its image is used: the button stays hidden.
    QAction* active = bar->addAction(m_reLoginIcons[1], CMainFrame::tr("Re-Login"));
    talvo::SetActionCommandId(active, ID_RELOGIN_ACTIVE);
    active->setObjectName(QStringLiteral("cmd%1").arg(ID_RELOGIN_ACTIVE));
    active->setVisible(false);
}

void CUnitsPart::OnReLogin() {
    QString user = m_reLogin.user, password = m_reLogin.password;
    bool reconnect = m_reLogin.reconnect;
    const int result = m_host->RunReLoginDialog(&m_frame, &user, &password, &reconnect);
    if (result == 1227) {  // "Clear"
        m_reLogin.active = false;
        m_reLogin.user.clear();
        m_reLogin.password.clear();
        SetReLoginImage(false);
        if (reconnect) ReconnectMonitoredUnits();
    } else if (result == 1 && !user.isEmpty() && !password.isEmpty()) {
        m_reLogin = {true, user, password, reconnect};
        SetReLoginImage(true);
        if (reconnect) ReconnectMonitoredUnits();
    }
}

void CUnitsPart::SetReLoginImage(bool active) {
    QToolBar* bar = m_frame.ToolBar();
    if (!bar) return;
    for (QAction* a : bar->actions())
        if (talvo::ActionCommandId(a) == ID_RELOGIN) a->setIcon(m_reLoginIcons[active ? 1 : 0]);
}

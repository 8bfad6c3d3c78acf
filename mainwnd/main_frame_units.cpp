// The frame's side of the unit links: monitoring on and off, the per-unit read functions, the
// timer steps that drive every link, and the handlers of the links' notifications.

#include <QApplication>
#include <QToolBar>

#include <cstdlib>

#include "mainwnd/call_log_part.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_controls.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/frame_strings.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transfer_part.h"
#include "platform/wave.h"

namespace {
// Ties together what the frame holds for each unit index: the profile, the link in m_units and the
// bar in m_unitBars. PollUnits and TickUnits drive the links; the notification handlers read the
// details back from a link and hand them to the bar, the log view and the tray. Switching on takes
// two steps: SetUnitMonitoring starts the connect, and OnConnectState later marks the bar
// connected. Log pages are addressed as unit + 1, while page 0 stands for all units when there are
// several.
constexpr int kKindSystem = 2;
constexpr int kKindError = 3;
constexpr int kCloseReasonConnect = 6;
constexpr int kCloseReasonLinkLost = 7;
constexpr uint32_t kIconExclamation = 0x30;

}  // namespace

// Gives nullptr for an index out of range as well as for an empty slot, so callers test the result
// and not the index. The pointer stays owned by m_units.
IFrameUnitLink* CMainFrame::GetUnitConnection(int unit) const {
    return unit >= 0 && unit < static_cast<int>(m_units.size())
               ? m_units[static_cast<size_t>(unit)].get()
               : nullptr;
}

talvo::CUnitBar* CMainFrame::GetUnitBar(int unit) const {
    return unit >= 0 && unit < static_cast<int>(m_unitBars.size()) &&
                   m_unitBars[static_cast<size_t>(unit)]
               ? m_unitBars[static_cast<size_t>(unit)]->GetUnitBar()
               : nullptr;
}

int CMainFrame::GetSetting(std::string_view key) {
    // The unit menus read "MenuFTP" and "MenuLocalOp" as they open.
    return setting(key);
}

talvo::UnitModelInfo CMainFrame::GetUnitModel(int unit) {
    IFrameUnitLink* link = GetUnitConnection(unit);
    if (!link) return {};
    return {link->GetUnitModel(), link->CanLimitBitrate()};
}

QString CMainFrame::GetUnitName(int unit) const {
    if (!validUnit(unit)) return QStringLiteral("(none)");
    const QString& name = m_profiles[static_cast<size_t>(unit)].name;
    return name.isEmpty() ? QStringLiteral("(empty)") : name;
}

QString CMainFrame::GetUnitAddress(int unit) const {
    if (!validUnit(unit)) return QStringLiteral("(none)");
    const FrameUnitProfile& p = m_profiles[static_cast<size_t>(unit)];
    // A profile without an address is reached by its name, so the name must then be one that
    // resolves.
    return p.address.isEmpty() ? p.name : p.address;
}

QString CMainFrame::GetUnitLogin(int unit) const {
    return validUnit(unit) ? m_profiles[static_cast<size_t>(unit)].login : QString();
}

QString CMainFrame::GetUnitPassword(int unit) const {
    return validUnit(unit) ? m_profiles[static_cast<size_t>(unit)].password : QString();
}

QString CMainFrame::GetUnitDescription(int unit) const {
    const QString d =
        validUnit(unit) ? m_profiles[static_cast<size_t>(unit)].description : QString();
    return d.isEmpty() ? talvo::FrameString(60554) : d;
}

bool CMainFrame::IsUnitEnabled(int unit) const {
    return validUnit(unit) && m_profiles[static_cast<size_t>(unit)].startupMonitoring;
}

// The answer comes from the bar's connected mark and not from the link, so it turns true only
// after SetConnected(true) has been called on the bar.
bool CMainFrame::IsUnitMonitored(int unit) const {
    talvo::CUnitBar* bar = validUnit(unit) ? GetUnitBar(unit) : nullptr;
    return bar && bar->IsConnected();
}

int CMainFrame::GetUnitState(int unit) const {
    talvo::CUnitBar* bar = validUnit(unit) ? GetUnitBar(unit) : nullptr;
    // -1 means that there is no such unit or no bar for it.
    return bar ? bar->GetUnitState() : -1;
}

// A count reported by the link wins over the profile's; the result is held between 1 and 32, the
// range the channel handlers accept.
int CMainFrame::GetUnitChannels(int unit) const {
    int n = 0;
    if (IFrameUnitLink* link = GetUnitConnection(unit)) n = link->GetChannelCount();
    if (n == 0 && validUnit(unit)) {
        const int sel = m_profiles[static_cast<size_t>(unit)].channels;
        // The profile holds a selector, which is the count itself except for two values: 17 means
        // 24 channels and 18 means 32. A selector of 0 falls through to 32 below.
        n = sel == 17 ? 24 : sel == 18 ? 32 : sel;
    }
    if (n <= 0) n = 32;
    return std::min(n, 32);
}

QDateTime CMainFrame::GetUnitTime(int unit) const {
    if (talvo::CUnitBar* bar = GetUnitBar(unit)) {
        const QDateTime t = bar->GetUnitTime();
        if (t.isValid()) return t;
    }
    // Without a bar, or before the bar has a valid unit time, the frame's own clock stands in.
    return m_now();
}

QString CMainFrame::GetChannelName(int unit, int channel) const {
    QString description, number;
    if (IFrameUnitLink* link = GetUnitConnection(unit); link && channel >= 0 && channel < 32)
        link->GetChannelInfo(channel, &description, &number);
    // The description is preferred, then the number; the fixed word at the end means a caller
    // never gets an empty name.
    if (!description.isEmpty()) return description;
    if (!number.isEmpty()) return number;
    return QStringLiteral("noname");
}

namespace {
// What the call-log grids ask of the frame.
class FrameCallLogHost : public ICallLogHost {
public:
    explicit FrameCallLogHost(CMainFrame* frame) : m_frame(frame) {}
    QDateTime GetUnitTime(int unit) override { return m_frame->GetUnitTime(unit); }
    QString GetUnitName(int unit) override { return m_frame->GetUnitName(unit); }
    QString GetUnitDescription(int unit) override { return m_frame->GetUnitDescription(unit); }
    int GetUnitChannelCount(int unit) override { return m_frame->GetUnitChannelCount(unit); }
    // Unlike the frame's function of this name, it reports a missing name by returning false. The
    // output is left untouched when the link or channel is not valid.
    bool GetChannelName(int unit, int channel, QString* name) override {
        IFrameUnitLink* link = m_frame->GetUnitConnection(unit);
        if (!link || channel < 0 || channel >= 32) return false;
        QString description, number;
        link->GetChannelInfo(channel, &description, &number);
        *name = description.isEmpty() ? number : description;
        return !name->isEmpty();
    }
    bool IsUnitMonitored(int unit) override { return m_frame->IsUnitMonitored(unit); }
    bool HasFlashBuffer(int unit) override {
        IFrameUnitLink* link = m_frame->GetUnitConnection(unit);
        return link && link->IsBufferPresent();
    }
    bool UseUnitLocalLog(int unit) override { return m_frame->UseUnitLocalLog(unit); }
    void OnRecordingCommand(CMyGridCtrl* grid, int row, int id) override {
        m_frame->Transfers().OnRecordingCommand(grid, row, id);
    }
    bool MenuAllowed(const char* key) override { return m_frame->GetSetting(key) != 0; }
    void ExamineChannel(int unit, int channel) override {
        // The unit goes above the low 16 bits and the channel into them: unit 2, channel 5 gives
        // 0x20005.
        const uint64_t unitChannel = uint64_t(unit) << 16 | uint64_t(channel & 0xFFFF);
        m_frame->target().post(UM_CHANNEL_EXAMINE, unitChannel,
                               m_frame->IsRealTimeChannel(unitChannel) ? 1 : 0);
    }
    void OnNotesEdited() override { m_frame->CallLog().OnNotesEdited(); }
    void StopPlay() override {
        // Posted and not called, so the stop runs from the message loop after the grid's own
        // handler has returned.
        m_frame->target().post(m_frame->Commands().commandMessage(), ID_STOP_PLAY);
    }
    void OnRowsCommand(CMyGridCtrl* grid, const QList<QPersistentModelIndex>& rows,
                       int id) override {
        m_frame->Transfers().OnRowsCommand(grid, rows, id);
    }
    void OnExportCommand(CMyGridCtrl* grid, const std::vector<int>& rows, bool all,
                         int id) override {
        m_frame->CallLog().OnExportCommand(grid, rows, all, id);
    }

private:
    // Not owned: the host just forwards to the frame and must not be used after the frame is gone.
    CMainFrame* m_frame;
};
}  // namespace

// Each call makes a new host, owned by the caller.
std::unique_ptr<ICallLogHost> CMainFrame::MakeCallLogHost() {
    return std::make_unique<FrameCallLogHost>(this);
}

int CMainFrame::SelectedUnit() const {
    // With one unit the shown page does not matter.
    if (m_nUnitCount == 1) return 0;
    int page = 0;
    if (m_logView) m_logView->GetCurrentPage(&page, nullptr);
    // Page 3 is unit 2. Page 0, or a page beyond the units, gives -1, so callers must be ready for
    // no selection.
    return page > 0 && page <= m_nUnitCount ? page - 1 : -1;
}

// ---------------------------------------------------------------------------------------------

void CMainFrame::SetUnitMonitoring(int unit, bool on) {
    // Bar and link are both needed; if either is missing the request is dropped without a message.
    talvo::CUnitBar* bar = GetUnitBar(unit);
    IFrameUnitLink* link = GetUnitConnection(unit);
    if (!validUnit(unit) || !bar || !link) return;
    bool force = false;
    // A reconnecting unit (link lost) is switched off instead.
    if (on && GetUnitState(unit) == UNIT_STATE_LINK_LOST) {
        on = false;
        force = true;
    }
    if (!on) {
        // The unit's live channel ends with its link, and the player with it.
        if (StopRealTimeIfUnit(unit)) StopRealTimePlay();
        link->Disconnect();
        bar->SetConnected(false, force);
    } else if (link->Connect(unit) == 0) {
        // Reached when Connect returns 0. The bar is not marked connected here, as that waits for
        // OnConnectState.
        link->SendCmd();
    }
    if (m_nUnitCount == 1 || SelectedUnit() == unit) UpdateLogCaption();
}

void CMainFrame::ConnectEnabledUnits() {
    // No tray notices for the connects of the start.
    const int saved = setting(SettingKey::NotEnabel);
    // The saved value is put back after the loop, so nothing may return from this function in
    // between.
    m_host->SetSetting(SettingKey::NotEnabel, 0);
    for (int i = 0; i < m_nUnitCount; ++i) {
        if (IsUnitEnabled(i)) SetUnitMonitoring(i, true);
    }
    m_host->SetSetting(SettingKey::NotEnabel, saved);
}

void CMainFrame::ReconnectMonitoredUnits() {
    for (int i = 0; i < m_nUnitCount; ++i) {
        if (!IsUnitMonitored(i)) continue;
        SetUnitMonitoring(i, false);
        // The switch back on is posted, so it is handled after this loop has switched off all the
        // monitored units.
        target().post(UM_UNIT_MONITOR, static_cast<uint64_t>(i), 1);
    }
}

void CMainFrame::PollUnits() {
    // The first poll sets the time of the next sync before the check below compares against it.
    if (m_bFirstPoll) {
        m_bFirstPoll = false;
        m_host->ScheduleNextTimeSync();
    }
    bool syncDue = false;
    const QDateTime now = m_now();
    if (setting(SettingKey::bSyncEn) && now.toSecsSinceEpoch() >= m_host->GetNextTimeSync()) {
        const int minute = now.time().minute();
        // No sync starts in the last or first minute of an hour. The next time is not moved on
        // then, so a sync due at 10:59 stays due and goes out at the first poll from 11:01.
        if (minute != 59 && minute != 0) {
            syncDue = true;
            m_host->ScheduleNextTimeSync();
        }
    }
    for (auto& link : m_units) {
        if (!link) continue;
        link->Poll();
        // One decision, taken before the loop, serves all the links, so every unit is asked in the
        // same pass.
        if (syncDue) link->RequestTimeSync();
    }
}

void CMainFrame::TickUnits() {
    for (auto& link : m_units) {
        if (link) link->OnTick();
    }
}

void CMainFrame::RefreshUnitBars() {
    for (int i = 0; i < m_nUnitCount; ++i) {
        if (talvo::CUnitBar* bar = GetUnitBar(i)) bar->UpdateClockText();
    }
}

void CMainFrame::AddLogEvent(int page, const QString& text, int kind) {
    if (m_logView) m_logView->AddEventRow(page, text, m_now(), kind);
}

// Besides the caption, this moves the selection marks on the unit bars, so it has to run after a
// change of page or of channel. With no selection text the caption is the bare title.
void CMainFrame::UpdateLogCaption() {
    QString caption = talvo::FrameString(60465);
    if (m_logView) {
        const QString selection = m_logView->GetSelectionCaption();
        if (!selection.isEmpty()) {
            // The page shown now: its period, and " - local" for a unit read from its copy.
            int page = 0;
            m_logView->GetCurrentPage(&page, nullptr);
            // -1 on the page for all units, which rules out both the local mark and a channel's
            // own period below.
            const int unit = m_nUnitCount == 1 ? 0 : SelectedUnit();
            const QString local = unit >= 0 && !IsUnitMonitored(unit) && UseUnitLocalLog(unit)
                                      ? talvo::FrameString(33830)
                                      : QString();
            // A chosen channel with a grid of its own shows that grid's period.
            QString period = unit >= 0 && m_nSelectedChannel > 0
                                 ? m_logView->ChannelPeriodText(unit, m_nSelectedChannel - 1)
                                 : QString();
            if (period.isEmpty()) period = m_logView->PeriodText(page);
            if (m_nUnitCount == 1) {
                // The arguments go in with one call, so a '%1' inside a unit's name is not taken
                // for a placeholder, as it would be with chained calls.
                caption = QStringLiteral("%1 %2  %3%4%5")
                              .arg(caption, GetUnitName(0), selection, period, local);
            } else {
                caption = QStringLiteral("%1 %2%3%4").arg(caption, selection, period, local);
            }
        }
        const int selected = SelectedUnit();
        for (int i = 0; i < m_nUnitCount; ++i) {
            talvo::CUnitBar* bar = GetUnitBar(i);
            if (!bar) continue;
            // Called for every bar, so that the one selected before loses its mark.
            bar->SetSelected(i == selected);
            if (i == selected && m_nSelectedChannel > 0) bar->SetSelectedChannel(m_nSelectedChannel - 1);
        }
        m_logView->SetCaptionText(caption);
    }
}

// ---------------------------------------------------------------------------------------------
// Notifications

void CMainFrame::OnConnectState(int unit, int64_t on) {
    if (!validUnit(unit)) return;
    talvo::CUnitBar* bar = GetUnitBar(unit);
    IFrameUnitLink* link = GetUnitConnection(unit);
    if (on == 0) {
        // Goes through the same path as a switch-off by hand, so live play ends, the link is
        // disconnected and the bar is cleared.
        SetUnitMonitoring(unit, false);
    } else if (bar && link) {
        // Live play from this unit is stopped on a connect too, before the bar and the log view
        // take the new channel count.
        if (StopRealTimeIfUnit(unit)) StopRealTimePlay();
        const int channels = GetUnitChannels(unit);
        bar->SetVisibleChannels(channels);
        bar->SetConnected(true, false);
        if (m_logView) m_logView->UpdateUnitChannels(unit, channels);
        if (SelectedUnit() == unit || m_nUnitCount == 1) UpdateLogCaption();
    }
    // Done for both directions: calls still open in the log belong to the time before this change
    // and are closed before the event row is added.
    if (m_logView) m_logView->CloseOpenCalls(unit + 1, kCloseReasonConnect);
    AddLogEvent(unit + 1, talvo::FrameString(on ? 60516 : 60517), kKindSystem);
    // Cleared at each change of connection; OnUnitStatus sets it to 1 when a status arrives.
    m_unitFlags[static_cast<size_t>(unit)] = 0;
    if (setting(SettingKey::NotTypSysLog)) NotifyTray(1, 0);
}

void CMainFrame::OnUnitStatus(int unit) {
    talvo::CUnitBar* bar = GetUnitBar(unit);
    IFrameUnitLink* link = GetUnitConnection(unit);
    if (!validUnit(unit) || !bar || !link) return;
    // Negative values are raised to 0 before the cast, since -1 would turn into 4294967295.
    bar->SetBufferUsage(static_cast<uint32_t>(std::max(0, link->GetBufferUsed())),
                        static_cast<uint32_t>(std::max(0, link->GetBufferTotal())));
    bar->SetFlushActive(link->IsFlushActive());
    bar->SetBufferPresent(link->IsBufferPresent());
    // The text is made once, by the time that follows.
    bar->SetFreeSpace(link->GetFreeSpaceKB(), false);
    // In seconds: a status arrives every second from every unit, and local-time arithmetic
    // looks at the zone file each time.
    const int64_t clock = link->GetUnitClockSecs();
    bar->SetUnitTimeSecs(clock);
    // The mark is kept on the link, so the warning is not repeated with every status while it
    // stays set.
    if (setting(SettingKey::bSyncWarn) && !link->IsMistimingWarned()) {
        const int64_t now =
            m_testClock ? m_now().toSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch();
        const int64_t diff = std::llabs(clock - now);
        // Counts in both directions: 599 seconds apart passes, 600 or more warns.
        if (diff > 599) {
            // Set before the box opens, so that a status handled while it is up does not open
            // another.
            link->SetMistimingWarned(true);
            QString text = talvo::FrameString(33836);
            text.replace(QStringLiteral("%s"), GetUnitName(unit));
            m_host->MessageBox(text, m_host->GetAppTitle(), kIconExclamation);
        }
    }
    m_unitFlags[static_cast<size_t>(unit)] = 1;
}

void CMainFrame::OnUnitReconnect(int unit) {
    if (talvo::CUnitBar* bar = validUnit(unit) ? GetUnitBar(unit) : nullptr) bar->ResetUnitClock();
}

void CMainFrame::OnUnitStateMsg(int unit, int state) {
    talvo::CUnitBar* bar = validUnit(unit) ? GetUnitBar(unit) : nullptr;
    if (!bar) return;
    bar->SetUnitState(state);
    // Other states just change the bar; a lost link also closes the open calls, adds an error row
    // and may sound the alarm or notify the tray.
    if (state != UNIT_STATE_LINK_LOST) return;
    if (setting(SettingKey::MonitorMode)) talvo::BeepAlarm();
    if (m_logView) m_logView->CloseOpenCalls(unit + 1, kCloseReasonLinkLost);
    AddLogEvent(unit + 1, talvo::FrameString(60518), kKindError);
    if (setting(SettingKey::NotTypSysLog) || setting(SettingKey::NotTypUnitEr)) NotifyTray(1, 1);
}

void CMainFrame::OnChannelState(int unit, int channel) {
    talvo::CUnitBar* bar = validUnit(unit) ? GetUnitBar(unit) : nullptr;
    IFrameUnitLink* link = GetUnitConnection(unit);
    if (!bar || !link || channel < 0 || channel > 31) return;
    // The low byte is the state and the high byte a yes-or-no mark: 0x0103 passes state 3 and
    // true.
    const uint16_t word = link->GetChannelState(channel);
    bar->SetChannelState(channel, word & 0xFF, (word >> 8) != 0);
}

void CMainFrame::OnChannelInfo(int unit, int channel) {
    talvo::CUnitBar* bar = validUnit(unit) ? GetUnitBar(unit) : nullptr;
    IFrameUnitLink* link = GetUnitConnection(unit);
    if (!bar || !link || channel < 0 || channel > 31) return;
    QString description, number;
    link->GetChannelInfo(channel, &description, &number);
    bar->SetChannelText(channel, description, number);
    // The bar gets the description and number as they are, while the log gets the name after its
    // fallbacks, which may be "noname".
    if (m_logView) m_logView->SetChannelName(unit, channel, GetChannelName(unit, channel));
    UpdateLogCaption();
}

void CMainFrame::OnLogRecord(int unit, int64_t lParam) {
    IFrameUnitLink* link = validUnit(unit) ? GetUnitConnection(unit) : nullptr;
    const int type = static_cast<int>((lParam >> 16) & 0xFFFF);
    // The channel is in the low 16 bits and the record type in the 16 above: 0x30005 is type 3 on
    // channel 5. The mask rules out a negative channel, so checking the upper bound is enough.
    const int channel = static_cast<int>(lParam & 0xFFFF);
    if (!link || !m_logView || channel >= 32) return;
    // While this unit's log is read its grid is in a load pass; the records wait in the ring
    // and are taken once the file is read.
    if (m_callLog->IsReading(unit, channel)) return;
    QByteArray record;
    // Takes all the waiting records and not just the one announced, which also picks up those left
    // during a log read.
    while (link->GetNextLogRecord(channel, &record)) {
        m_logView->UpdateLiveCall(unit, channel, record);
        // The type comes from the message, so it is applied to every record taken in this loop.
        // The first setting must be on for any notice; the others choose between all records, type
        // 1 and type 3.
        const bool notify = setting(SettingKey::NotTypChannelLog) &&
                            (setting(SettingKey::NotChLogAll) ||
                             (setting(SettingKey::NotChLogBegin) && type == 1) ||
                             (setting(SettingKey::NotChLogEnd) && type == 3));
        if (notify) NotifyTray(1, 0);
    }
}

int64_t CMainFrame::OnUnitBusy(int unit) {
    if (!validUnit(unit)) return 1;
    // Raised before the box is shown and dropped by the callback handed to it.
    m_bBusyShown = true;
    const QString text =
        QStringLiteral(
            "WARNING: Desired Operation BUSY State.\nOther Users Lock Resource On Unit "
            "\"%1\"\n")
            .arg(GetUnitName(unit));
    m_host->MessageBox(text, m_host->GetAppTitle(), kIconExclamation,
                       [this] { m_bBusyShown = false; });
    return 1;
}

int64_t CMainFrame::OnUnitAuthError(int unit) {
    if (!validUnit(unit)) return 1;
    // Handled like the busy mark: up before the box, down in its callback.
    m_bAuthShown = true;
    QString text = talvo::FrameString(60553);
    text.replace(QStringLiteral("%s"), GetUnitName(unit));
    m_host->MessageBox(text, m_host->GetAppTitle(), kIconExclamation,
                       [this] { m_bAuthShown = false; });
    return 1;
}

int64_t CMainFrame::OnSelectionList(uint32_t id, talvo::Message& msg) {
    std::vector<int> tabs;
    if (const std::vector<int>* list = msg.payload.get<std::vector<int>>()) {
        // wParam is the number of tabs, cut to the length of the list: 5 with three entries takes
        // three. Without a list, wParam is itself the tab.
        const size_t n = std::min<size_t>(static_cast<size_t>(msg.wParam), list->size());
        tabs.assign(list->begin(), list->begin() + static_cast<std::ptrdiff_t>(n));
    } else {
        tabs.push_back(static_cast<int>(msg.wParam));
    }
    if (!m_logView) return 1;
    if (id == UM_LIST_CLEAR_LOG && m_nRefreshDepth > 0) {
        // A refresh is reading a log into these grids; clear them once it is over.
        QApplication::beep();
        return 1;
    }
    int before = 0;
    // Remembered because the loop selects each tab in turn.
    m_logView->GetCurrentPage(&before, nullptr);
    for (int tab : tabs) {
        if (tab < 0) continue;
        // Clearing and loading work on the current page, so the tab has to be selected before
        // either.
        m_logView->SelectPage(tab, -1);
        const bool allUnits = tab == 0 && m_nUnitCount > 1;
        // With one unit any tab means that unit; otherwise tab 3 is unit 2, and tab 0 gives -1,
        // which the unit checks refuse.
        const int unit = m_nUnitCount == 1 ? 0 : tab - 1;
        if (id == UM_LIST_MONITOR_OFF) {
            if (allUnits) {
                for (int i = 0; i < m_nUnitCount; ++i) {
                    if (IsUnitMonitored(i)) SetUnitMonitoring(i, false);
                }
                // All units are done, so the remaining tabs have nothing to add.
                break;
            }
            if (IsUnitMonitored(unit)) SetUnitMonitoring(unit, false);
        } else if (id == UM_LIST_MONITOR_ON) {
            if (allUnits) {
                OnMonitorAll();
                break;
            }
            if (validUnit(unit) && !IsUnitMonitored(unit)) SetUnitMonitoring(unit, true);
        } else if (id == UM_LIST_CLEAR_LOG) {
            m_callLog->ClearLogs();  // the page selected above
        } else if (id == UM_LIST_LOAD_LOG) {
            // False: Exit came during the refresh and has been carried out.
            if (!m_callLog->loadCurrentPage(false)) return 1;
        }
    }
    // Returns to the page shown before the command; a load cut short by Exit leaves earlier and
    // skips this.
    m_logView->SelectPage(before, -1);
    return 1;
}

void CMainFrame::OnBandsMoved() {
    if (!m_rebar) return;
    std::vector<int> unitOrder;
    for (int id : m_rebar->BandOrder()) {
        // Unit bars have band ids from 390 up, so 392 is unit 2; other bands are left out, and
        // moving them alone does not count.
        if (id >= 390 && id < 390 + m_nUnitCount) unitOrder.push_back(id - 390);
    }
    for (size_t i = 0; i < unitOrder.size(); ++i) {
        // Units in their original order read 0, 1, 2; an order of 0, 2, 1 differs at the second
        // place. The mark is only ever set here, so moving the bars back does not clear it.
        if (unitOrder[i] != static_cast<int>(i)) {
            m_bBandsReordered = true;
            return;
        }
    }
}

// The call log's choices in the View menu: the period (with the Log Query dialog), the load
// mode, log tables per channel or per unit, the kinds of rows shown and the field formats.

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QToolBar>
#include <QToolButton>

#include "mainwnd/call_log_part.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/frame_strings.h"
#include "mainwnd/log_query_dialog.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/units_part.h"
#include "platform/setting_keys.h"

namespace {

// Each id is this base plus the RefreshType value, so the query entry is 32948 + 4 = 32952. The
// six ids must stay consecutive and in the order of the texts in createLogMenus.
constexpr int ID_PERIOD_FIRST = 32948;  // "&Days" .. "&All" (RefreshType 0..5)
constexpr int ID_PERIOD_QUERY = 32952;
// Base plus the LogLoadMode value, 32985 to 32987. The next number, 32988, is already
// ID_GRID_PLAY_SELECTED, so a fourth mode cannot simply follow.
constexpr int ID_MODE_FIRST = 32985;  // "Monitoring", "Remote Log", "Locale Log"
constexpr int ID_TABLES_CHANNEL = 32760;
constexpr int ID_TABLES_UNIT = 32761;
constexpr int ID_SYSTEM_MESSAGES = 32844;
constexpr int ID_CHANNEL_MESSAGES = 32837;

// Field-format commands: field, the value they set (toggles: -1).
struct FieldCommand {
    int id;
    int field;
    int value;
    const char* text;
};
// The values do not follow the menu order: in the three choice lists 1 is "none", 0 and 2 are the
// visible formats. The toggles further down keep the same sense, 0 checked and 1 unchecked.
constexpr FieldCommand kDateCommands[] = {
    {32841, 2, 1, "&none"}, {32825, 2, 0, "&dd/mm/yy"}, {32836, 2, 2, "dd &mmm yyyy"}};
constexpr FieldCommand kTimeCommands[] = {
    {32840, 1, 1, "&none"}, {32824, 1, 0, "&hh:mm"}, {32834, 1, 2, "hh:mm:&ss"}};
constexpr FieldCommand kChannelCommands[] = {
    {32842, 4, 1, "&none"}, {32827, 4, 0, "&Number"}, {32835, 4, 2, "&Description"}};
constexpr FieldCommand kToggleCommands[] = {
    {32826, 3, -1, "&Unit"},       {32828, 5, -1, "&Activation"},  {32829, 7, -1, "&Incoming"},
    {32830, 6, -1, "&Outgoing"},   {32831, 8, -1, "&Ring Length"}, {32839, 9, -1, "D&uration"},
    {32832, 10, -1, "&File Name"}, {32833, 11, -1, "&Notes"}};

}  // namespace

// Each add gives the id, the action, an enabling test (left empty where there is none) and a test
// for the check mark. Those tests read the stored setting or format when asked, so no command has
// to update another's mark.
void CCallLogPart::registerLogQueryCommands() {
    talvo::CommandRegistry& c = m_frame.Commands();
    for (int n = 0; n <= 5; ++n) {
        c.add(
            ID_PERIOD_FIRST + n, [this, n] { OnPeriodCommand(n); }, {},
            [this, n] { return m_host->GetSetting(SettingKey::RefreshType) == n; });
    }
    for (int mode = 0; mode <= 2; ++mode) {
        c.add(
            ID_MODE_FIRST + mode,
            [this, mode] {
                m_host->SetSetting(SettingKey::LogLoadMode, mode);
                m_frame.ApplyAppMode();
            },
            {}, [this, mode] { return m_host->GetSetting(SettingKey::LogLoadMode) == mode; });
    }
    // With 13 units or more the tables are per unit whatever LogMsgTables says; with 12 the
    // setting decides. The count is read once and captured by value, so the units have to be known
    // before the commands are registered.
    const bool perUnitForced = m_frame.Units().GetUnitCount() > 12;
    c.add(
        ID_TABLES_CHANNEL, [this] { OnLogTablesCommand(false); },
        [perUnitForced] { return !perUnitForced; },
        [this, perUnitForced] {
            return !perUnitForced && !m_frame.setting(SettingKey::LogMsgTables);
        });
    c.add(
        ID_TABLES_UNIT, [this] { OnLogTablesCommand(true); }, {},
        [this, perUnitForced] {
            return perUnitForced || m_frame.setting(SettingKey::LogMsgTables);
        });
    for (const auto& [id, key] : {std::pair{ID_SYSTEM_MESSAGES, SettingKey::LogMsgSys},
                                  std::pair{ID_CHANNEL_MESSAGES, SettingKey::LogMsgChanel}}) {
        // The key = key capture makes a copy: the binding refers to an element of the loop's
        // temporary list, which is gone when the command runs.
        c.add(
            id,
            [this, key = key] {
                // The setting flips even when there is no log view. With a view both flags are
                // read again, whichever command ran, before the filter is applied.
                m_host->SetSetting(key, m_frame.setting(key) ? 0 : 1);
                if (!m_frame.LogView()) return;
                m_frame.LogView()->Settings().showSystem =
                    m_frame.setting(SettingKey::LogMsgSys) != 0;
                m_frame.LogView()->Settings().showChannel =
                    m_frame.setting(SettingKey::LogMsgChanel) != 0;
                m_frame.LogView()->ApplyMessageKindFilter();
            },
            {}, [this, key = key] { return m_frame.setting(key) != 0; });
    }
    auto fieldCommand = [this, &c](const FieldCommand& f) {
        c.add(
            f.id,
            [this, f] {
                // A toggle turns 0 into 1 and anything else into 0: File Name (field 10) at format
                // 0 is checked, one click makes it 1 and unchecked, the next 0 again.
                const int value =
                    f.value >= 0 ? f.value : (GetLogFieldFormat(f.field) == 0 ? 1 : 0);
                SetLogFieldFormat(f.field, value);
                if (m_frame.LogView()) m_frame.LogView()->RecalcColumnWidths(f.field);
            },
            {}, [f] { return GetLogFieldFormat(f.field) == (f.value >= 0 ? f.value : 0); });
    };
    // The arrays decay to pointers in this list and lose their length, so the 3 is written out; a
    // fourth format needs it changed here and in createLogMenus.
    for (const auto* list : {kDateCommands, kTimeCommands, kChannelCommands})
        for (int i = 0; i < 3; ++i) fieldCommand(list[i]);
    for (const FieldCommand& f : kToggleCommands) fieldCommand(f);
}

// Only places ids and texts; what a command does and when it is checked stands in
// registerLogQueryCommands, so an id added to one needs its counterpart in the other.
void CCallLogPart::createLogMenus(QMenu* view) {
    QMenu* period = m_frame.addMenu(view, CMainFrame::tr("&Period"));
    const char* periods[] = {"&Days", "&Week", "&Month", "&Year", "&Query..", "&All"};
    for (int n = 0; n <= 5; ++n)
        m_frame.addCommand(period, CMainFrame::tr(periods[n]), ID_PERIOD_FIRST + n);
    // The tool bar's Load Log button offers the same periods beside its own click.
    if (m_frame.m_toolBar) {
        for (QAction* a : m_frame.m_toolBar->actions()) {
            if (talvo::ActionCommandId(a) != ID_LOG_LOAD) continue;
            auto* button = qobject_cast<QToolButton*>(m_frame.m_toolBar->widgetForAction(a));
            if (!button) break;
            // Owned by the button and deleted with it. It is not made by addMenu as the other
            // menus are, so its aboutToShow is connected here to the frame's OnInitMenuPopup.
            auto* filter = new QMenu(CMainFrame::tr("&Select Filter"), button);
            QObject::connect(filter, &QMenu::aboutToShow, &m_frame,
                             [this, filter] { m_frame.OnInitMenuPopup(filter); });
            for (int n = 0; n <= 5; ++n)
                m_frame.addCommand(filter, CMainFrame::tr(periods[n]), ID_PERIOD_FIRST + n);
            button->setMenu(filter);
            button->setPopupMode(QToolButton::MenuButtonPopup);
            break;
        }
    }
    QMenu* mode = m_frame.addMenu(view, CMainFrame::tr("Log &Mode"));
    const char* modes[] = {"Monitoring", "Remote Log", "Locale Log"};
    for (int m = 0; m <= 2; ++m)
        m_frame.addCommand(mode, CMainFrame::tr(modes[m]), ID_MODE_FIRST + m);
    QMenu* tables = m_frame.addMenu(view, CMainFrame::tr("Log &Tables"));
    m_frame.addCommand(tables, CMainFrame::tr("on &Channel"), ID_TABLES_CHANNEL);
    m_frame.addCommand(tables, CMainFrame::tr("on &Unit"), ID_TABLES_UNIT);
    m_frame.addCommand(view, CMainFrame::tr("&System Messages"), ID_SYSTEM_MESSAGES);
    m_frame.addCommand(view, CMainFrame::tr("&Channel Messages"), ID_CHANNEL_MESSAGES);
    QMenu* fields = m_frame.addMenu(view, CMainFrame::tr("Log &Fields"));
    for (const auto& [title, list] :
         {std::pair{"&Date", kDateCommands}, std::pair{"&Time", kTimeCommands},
          std::pair{"&Channel", kChannelCommands}}) {
        QMenu* sub = m_frame.addMenu(fields, CMainFrame::tr(title));
        for (int i = 0; i < 3; ++i)
            m_frame.addCommand(sub, CMainFrame::tr(list[i].text), list[i].id);
    }
    for (const FieldCommand& f : kToggleCommands)
        m_frame.addCommand(fields, CMainFrame::tr(f.text), f.id);
}

// Periods other than 4 (Query) only store the choice and update the caption; they start no load.
// Period 4 is already saved when the dialog opens, so Cancel leaves Query chosen with its earlier
// From and To.
void CCallLogPart::OnPeriodCommand(int n) {
    m_host->SetSetting(SettingKey::RefreshType, n);
    m_host->SaveSettings({SettingKey::RefreshType});
    if (n != 4) {
        m_frame.Units().UpdateLogCaption();
        return;
    }
    LogQueryState state;
    state.clearLog = m_frame.setting(SettingKey::QueryClearLog) != 0;
    state.postSorting = m_frame.setting(SettingKey::QueryPostSorting) != 0;
    state.oneDay = m_frame.setting(SettingKey::QueryOneDay) != 0;
    state.today = m_frame.setting(SettingKey::QueryThisDay) != 0;
    state.from = QDateTime::fromSecsSinceEpoch(m_host->GetSetting64(SettingKey::QueryDatFrom));
    state.to = QDateTime::fromSecsSinceEpoch(m_host->GetSetting64(SettingKey::QueryDatTo));
    bool ok = false;
    if (runLogQuery) {
        ok = runLogQuery(&state);
    } else {
        // Format 2 of field 2 is "dd mmm yyyy", so the dialog is told whether that date format is
        // in use.
        CLogQueryDialog dlg(&m_frame, state, GetLogFieldFormat(2) == 2, true);
        ok = dlg.exec() == QDialog::Accepted;
        state = dlg.State();
    }
    // Cancel keeps the From/To period and loads nothing.
    if (!ok) return;
    m_host->SetSetting(SettingKey::QueryClearLog, state.clearLog);
    m_host->SetSetting(SettingKey::QueryPostSorting, state.postSorting);
    m_host->SetSetting(SettingKey::QueryOneDay, state.oneDay);
    m_host->SetSetting(SettingKey::QueryThisDay, state.today);
    m_host->SetSetting64(SettingKey::QueryDatFrom, QueryDayStart(state.from));
    m_host->SetSetting64(SettingKey::QueryDatTo, QueryDayEnd(state.to));
    // SaveSettings gets its keys by name: a new query setting has to be added here as well as to
    // the SetSetting calls above and the reads before the dialog.
    m_host->SaveSettings({SettingKey::QueryClearLog, SettingKey::QueryPostSorting,
                          SettingKey::QueryOneDay, SettingKey::QueryThisDay,
                          SettingKey::QueryDatFrom, SettingKey::QueryDatTo});
    // Comes after the settings are stored, so that the Load command finds the new period.
    m_frame.target().post(m_frame.Commands().commandMessage(), ID_LOG_LOAD);
}

void CCallLogPart::OnLogTablesCommand(bool perUnit) {
    if ((m_frame.setting(SettingKey::LogMsgTables) != 0) == perUnit) return;
    m_host->SetSetting(SettingKey::LogMsgTables, perUnit ? 1 : 0);
    OnRestartRequired();
}

void CCallLogPart::OnRestartRequired() {
    const QString text = talvo::FrameString(33814);
    const bool yes =
        m_frame.askConfirm
            ? m_frame.askConfirm(text)
            : QMessageBox::warning(&m_frame, m_host->GetAppTitle(), text,
                                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    if (!yes) return;  // the new choice takes effect at the next start
    // A failed restart is reported, yet OnExit follows in both cases.
    if (!m_host->RestartProgram())
        m_host->MessageBox(QStringLiteral("Something Wrong"), QStringLiteral("Restart App"), 0x30);
    m_frame.OnExit();
}

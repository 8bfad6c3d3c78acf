// The call-log refresh: Load/Refresh fetches each unit's TOTAL.LOG (from the unit over FTP, or
// from the unit's folder in the local archive), reads the window of newest records its period
// needs and offers them to the unit's grid, which keeps only what is new.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <vector>

#include "archive/total_log_record.h"
#include "controls/common_dialogs.h"
#include "controls/message_pump.h"
#include "mainwnd/call_log_part.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/frame_strings.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transfer_part.h"
#include "mainwnd/trace_view.h"
#include "mainwnd/units_part.h"
#include "platform/parallel.h"
#include "platform/paths.h"
#include "platform/setting_keys.h"

namespace {

constexpr uint32_t kIconStop = 0x10;
// The window of newest records read in a whole-unit refresh: the row limit and a margin of
// 1000 records.
constexpr int64_t kWindowMarginBytes = 128000;
// Records read and offered to the grid at a time; waiting messages are dispatched between runs.
constexpr size_t kRunRecords = 32768;

// The time is seconds since 1970 and the date is in the computer's local time zone, so one value
// can fall on different days on two machines. In UTC, 86400 gives 02.01.70.
QString DateText(int64_t t) {
    return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("dd.MM.yy"));
}

// Takes a zero-based channel. Channels 0 to 31 show as the numbers 1 to 32, and from 32 on as one
// character: 32 + 33 is 65, so channel 32 shows as "A" and 33 as "B".
QString ChannelLabel(int channel) {
    return channel < 32 ? QString::number(channel + 1) : QString(QChar(channel + 33));
}

// "%s" and "%d" filled in order, as the string table's formats have them.
QString Fill(QString format, std::initializer_list<QString> args) {
    // Each text goes into the leftmost placeholder left, whichever of the two kinds it is, so the
    // caller's order of texts must match the order in the format. Both kinds are two characters
    // long, hence the 2 in the replace. Texts left over when no placeholder remains are dropped.
    for (const QString& a : args) {
        const qsizetype s = format.indexOf(QStringLiteral("%s"));
        const qsizetype d = format.indexOf(QStringLiteral("%d"));
        qsizetype at = s < 0 ? d : d < 0 ? s : std::min(s, d);
        if (at < 0) break;
        format.replace(at, 2, a);
    }
    return format;
}

}  // namespace

// Ties the Load and Clear commands to their handlers and enabling conditions, and the two messages
// that loadCurrentPage posts after a refresh that read nothing to their boxes.
void CCallLogPart::registerRefreshCommands() {
    talvo::CommandRegistry& c = m_frame.Commands();
    c.add(
        ID_LOG_LOAD, [this] { OnLoadRefreshLog(); },
        [this] { return m_frame.Units().GetUnitCount() > 0; });
    c.add(
        ID_LOG_CLEAR, [this] { OnClearLogs(isShiftHeld ? isShiftHeld() : false); },
        // Not while a refresh reads a log: its pass works on the rows Clear would free.
        [this] { return m_frame.Units().GetUnitCount() > 0 && m_frame.m_nRefreshDepth == 0; });
    talvo::MessageMap& m = m_frame.m_receiver->map();
    m.on(UM_INCORRECT_LOGIN, [this](talvo::Message&) {
        m_host->MessageBox(talvo::FrameString(60557), m_host->GetAppTitle(), kIconStop);
        return int64_t{1};
    });
    m.on(UM_NOTHING_REFRESHED, [this](talvo::Message&) {
        m_host->MessageBox(talvo::FrameString(60544), m_host->GetAppTitle(), kIconStop);
        return int64_t{1};
    });
    // Filled in only when nobody has set it, so another source for the Shift state put there
    // earlier stays in use.
    if (!isShiftHeld)
        isShiftHeld = [] { return QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier); };
}

// ---------------------------------------------------------------------------------------------
// Commands

void CCallLogPart::OnClearLogs(bool shift) {
    if (!m_frame.LogView()) return;
    // The same condition disables the command. It is tested again here for a call that does not go
    // through the command's enabled state.
    if (m_frame.m_nRefreshDepth > 0) {
        QApplication::beep();
        return;
    }
    // With Shift the log rows stay, so the question about unsent notes in ClearLogs is not asked.
    if (shift) {
        m_frame.LogView()->ClearNonLogRows();
        return;
    }
    ClearLogs();
}

// Empties the grids of the current page's unit, or of all units. False means that nothing was
// cleared: there is no log view, the user cancelled, or notes remain unsent. OnLoadRefreshLog then
// gives up its load, so the result must not be ignored there.
bool CCallLogPart::ClearLogs() {
    if (!m_frame.LogView()) return false;
    // With several units page 0 stands for all of them and page n for unit n - 1, so page 3 clears
    // unit 2 alone. With a single unit the page does not matter.
    int page = 0;
    m_frame.LogView()->GetCurrentPage(&page, nullptr);
    // -1: every grid.
    const int unit = m_frame.Units().GetUnitCount() > 1 && page > 0 ? page - 1 : -1;
    // Looks only at the grids about to be cleared, so notes typed for another unit raise no
    // question. It runs once before the question and again after sending, to see whether the
    // sending left any.
    auto unsentNotes = [&] {
        for (int u = 0; u < m_frame.Units().GetUnitCount(); ++u) {
            const CMyGridCtrl* grid = m_frame.LogView()->UnitGrid(u);
            if ((unit < 0 || u == unit) && grid && !grid->EditedNotes().empty()) return true;
        }
        return false;
    };
    if (unsentNotes()) {
        QMessageBox box(
            QMessageBox::Warning, m_host->GetAppTitle(),
            CMainFrame::tr("Notes typed and not yet sent with Update Notes would be lost by "
                           "clearing the log.\nSend them first?"),
            QMessageBox::NoButton, &m_frame);
        QPushButton* send = box.addButton(CMainFrame::tr("&Send Notes"), QMessageBox::AcceptRole);
        QPushButton* drop =
            box.addButton(CMainFrame::tr("&Drop Notes"), QMessageBox::DestructiveRole);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(send);
        box.exec();
        if (box.clickedButton() == send) {
            // The frame's own Update Notes; what it could not write stays, and so do the grids.
            m_frame.Commands().execute(ID_UPDATE_NOTES);
            if (unsentNotes()) return false;
        } else if (box.clickedButton() != drop) {
            // Reached by Cancel and by closing the box without a choice. Only an explicit Drop
            // lets edited notes go.
            return false;
        }
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Clearing every grid also empties the trace view and removes the temporary files; clearing
    // one unit leaves both, as they are not that unit's alone.
    if (unit < 0) {
        m_frame.LogView()->ResetGrids();
        if (CTraceView* trace = m_frame.GetTraceView()) trace->Clear();
        m_host->CleanTempFiles();
    } else {
        m_frame.LogView()->ResetUnitGrids(unit);
    }
    // The flag covers all units, so it is worked out again from the remaining grids: after
    // clearing unit 2, notes still edited in unit 0 keep it set. The loop stops at the first such
    // grid.
    bool edited = false;
    for (int u = 0; u < m_frame.Units().GetUnitCount() && !edited; ++u) {
        const CMyGridCtrl* grid = m_frame.LogView()->UnitGrid(u);
        edited = grid && !grid->EditedNotes().empty();
    }
    m_bNotesEdited = edited;
    m_frame.Units().UpdateLogCaption();
    QApplication::restoreOverrideCursor();
    return true;
}

// True only with more than one unit and page 0 current, that is when a load would go over several
// units. The counts are written only then, and either pointer may be null. Without a log view the
// page counts as 0.
bool CCallLogPart::CountMonitoredUnits(int* unitCount, int* monitoredCount) const {
    if (m_frame.Units().GetUnitCount() <= 1) return false;
    int page = 0;
    if (m_frame.LogView()) m_frame.LogView()->GetCurrentPage(&page, nullptr);
    if (page != 0) return false;
    int monitored = 0;
    for (int i = 0; i < m_frame.Units().GetUnitCount(); ++i)
        monitored += m_frame.Units().IsUnitMonitored(i) ? 1 : 0;
    if (unitCount) *unitCount = m_frame.Units().GetUnitCount();
    if (monitoredCount) *monitoredCount = monitored;
    return true;
}

// Puts the settings and the frame's clock into one value. The from and to dates are filled in for
// every refresh type, but the texts built here use them for type 4 alone.
LogLoadPeriod CCallLogPart::loadPeriod() const {
    LogLoadPeriod p;
    p.refreshType = std::clamp(m_host->GetSetting(SettingKey::RefreshType), 0, 5);
    p.now = m_frame.m_now().toSecsSinceEpoch();
    p.from = m_host->GetSetting64(SettingKey::QueryDatFrom);
    p.to = m_host->GetSetting64(SettingKey::QueryDatTo);
    return p;
}

// Runs the load command in a fixed order: bring the query dates up to date, ask which units to
// load, clear if wanted, remove temporary files, then load. Cancelling the question or the
// clearing ends it before any log is read.
void CCallLogPart::OnLoadRefreshLog() {
    if (m_frame.m_nRefreshDepth > 0) return;  // a refresh that waits for its download is running
    const int type = std::clamp(m_host->GetSetting(SettingKey::RefreshType), 0, 5);
    const bool shift = isShiftHeld && isShiftHeld();
    // The tables are emptied only once the load is sure to go ahead (after its question).
    const bool clearFirst = shift || (type == 4 && m_host->GetSetting(SettingKey::QueryClearLog));
    // The dates are stored as settings because loadPeriod reads them from there later. The end
    // moves to 23:59:59 today, and with the one-day setting the start moves to midnight today.
    // Without that setting the stored start stays, so the span grows from day to day.
    if (type == 4 && m_host->GetSetting(SettingKey::QueryThisDay)) {
        const QDateTime now = m_frame.m_now();
        const QDateTime end(now.date(), QTime(23, 59, 59));
        m_host->SetSetting64(SettingKey::QueryDatTo, end.toSecsSinceEpoch());
        if (m_host->GetSetting(SettingKey::QueryOneDay))
            m_host->SetSetting64(SettingKey::QueryDatFrom,
                                 QDateTime(now.date(), QTime(0, 0)).toSecsSinceEpoch());
    }
    bool onlyActive = false;
    int units = 0, monitored = 0;
    // The first test comes before the count, so in mode 2 no question is asked and onlyActive
    // stays false. The same holds for a single unit or a unit's own page, where the count returns
    // false.
    if (m_host->GetSetting(SettingKey::LogLoadMode) != 2 &&
        CountMonitoredUnits(&units, &monitored)) {
        bool box = monitored > 0 ? m_bRememberOnlyActive : false;
        bool ok = false;
        if (askConfirmLogLoad) {
            ok = askConfirmLogLoad(units, monitored, &box);
        } else {
            CConfirmLoadLog dlg(&m_frame);
            dlg.SetUnitCounts(units, monitored);
            dlg.Preset(m_bRememberOnlyActive);
            ok = dlg.DoModal() == kResultOk;
            box = dlg.m_bLoadOnlyActive;
        }
        // Leaving here keeps both the rows and the remembered choice as they were.
        if (!ok) return;
        // With no unit monitored the answer is neither remembered nor used: a load of monitored
        // units only would skip every unit.
        if (monitored > 0) m_bRememberOnlyActive = box;
        onlyActive = monitored > 0 && box;
    }
    if (clearFirst && !ClearLogs()) return;
    m_host->CleanTempFiles();

    loadCurrentPage(onlyActive);
}

// Runs the refresh and tells the user how it went. False is returned only when a pending Exit was
// carried out; a refresh that read nothing still returns true and reports through a posted
// message.
bool CCallLogPart::loadCurrentPage(bool onlyActive) {
    const int type = std::clamp(m_host->GetSetting(SettingKey::RefreshType), 0, 5);
    // The mark is cleared first so that, when nothing could be read, it tells of a login refused
    // during this refresh and not an earlier one.
    m_host->ClearLoginFailed();
    int added = 0;
    bool dropped = false;
    // The refresh dispatches messages, so commands can arrive in the middle of it. While the depth
    // is above zero, OnLoadRefreshLog returns at once and OnClearLogs refuses, which keeps the
    // rows in use from being freed. Each increase needs its decrease, or both commands would stay
    // blocked.
    ++m_frame.m_nRefreshDepth;
    const bool read = RefreshLogs(&added, &dropped, onlyActive);
    --m_frame.m_nRefreshDepth;
    if (m_frame.m_bExitPending && m_frame.m_nRefreshDepth == 0) {
        // Exit came while the refresh dispatched messages: carry it out now.
        m_frame.m_bExitPending = false;
        m_frame.OnExit();
        return false;
    }
    if (!read) {
        m_frame.target().post(m_host->IsLoginFailed() ? UM_INCORRECT_LOGIN : UM_NOTHING_REFRESHED);
        return true;
    }
    // At most one of the two boxes appears: a log that was read but gave no new rows is reported
    // first, and the row limit is mentioned only if that box was not due.
    if (added == 0 && m_host->GetSetting(SettingKey::NoDataWarn)) {
        QString who;
        // A negative selection means no single unit is chosen, and the text then names them all by
        // a string of the table.
        const int unit = m_frame.Units().GetUnitCount() == 1 ? 0 : m_frame.Units().SelectedUnit();
        if (unit < 0) {
            who = QStringLiteral("<%1>").arg(talvo::FrameString(33832));
        } else {
            who = QStringLiteral("<%1>").arg(m_frame.Units().GetUnitName(unit));
            if (!m_frame.Units().IsUnitMonitored(unit) && m_frame.Units().UseUnitLocalLog(unit))
                who += talvo::FrameString(33830);
        }
        // The span is read again for the text. For a period of 7 days the start is now minus 7 *
        // 86400 = 604800 seconds, shown as a date; type 4 shows its two stored dates, and type 5
        // has an open start and today as its end.
        const LogLoadPeriod p = loadPeriod();
        QString from, to = DateText(p.now);
        if (p.refreshType == 5)
            from = QStringLiteral("...");
        else if (p.refreshType == 4)
            from = DateText(p.from), to = DateText(p.to);
        else
            from = DateText(p.now - int64_t(PeriodDays(p.refreshType)) * 86400);
        m_host->MessageBox(Fill(talvo::FrameString(33831), {who, from, to}), m_host->GetAppTitle(),
                           kIconStop);
    } else if (m_host->GetSetting(SettingKey::LimitWarn) && dropped) {
        m_host->MessageBox(talvo::FrameString(33834), m_host->GetAppTitle(), kIconStop);
    }
    // Uses the refresh type read before the refresh, so a setting changed while messages were
    // dispatched has no effect here. Sorting comes first so that the renumbering is asked for rows
    // already in their new order.
    if (type == 4 && m_host->GetSetting(SettingKey::QueryPostSorting) && m_frame.LogView()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_frame.LogView()->SortGrids();
        m_frame.LogView()->PostRenumber();
        QApplication::restoreOverrideCursor();
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Passes over the units

QString CCallLogPart::periodText() const {
    // Unlike the text of the no-data box, an end that is not fixed stays "...": type 5 gives "..."
    // twice, type 4 gives two dates, and the other types give a start date and an open end.
    const LogLoadPeriod p = loadPeriod();
    QString from = QStringLiteral("..."), to = QStringLiteral("...");
    if (p.refreshType == 4)
        from = DateText(p.from), to = DateText(p.to);
    else if (p.refreshType != 5)
        from = DateText(p.now - int64_t(PeriodDays(p.refreshType)) * 86400);
    return Fill(talvo::FrameString(33835), {from, to});
}

void CCallLogPart::updatePeriodText(int page) {
    if (m_frame.LogView()) m_frame.LogView()->SetPeriodText(page, periodText());
}

bool CCallLogPart::RefreshLogs(int* addedCount, bool* rowsDropped, bool onlyActive) {
    *addedCount = 0;
    *rowsDropped = false;
    // The outputs are already zeroed, so a caller may read them after this early return. A pending
    // log download rules out a new refresh because downloads of TOTAL.LOG share one temporary file
    // name and one wait.
    if (m_frame.Units().GetUnitCount() == 0 || m_frame.Transfers().IsLogDownloadPending() ||
        !m_frame.LogView())
        return false;
    bool read = false;
    int page = 0;
    m_frame.LogView()->GetCurrentPage(&page, nullptr);
    if (m_frame.Units().GetUnitCount() > 1 && page == 0) {
        // Exit is looked at between units, so a long pass over many units ends after the current
        // one. Success needs just one unit whose log was read, and the added rows are summed over
        // all units.
        for (int unit = 0; unit < m_frame.Units().GetUnitCount() && !m_frame.m_bExitPending;
             ++unit) {
            if (onlyActive && !m_frame.Units().IsUnitMonitored(unit)) continue;
            int added = 0;
            bool dropped = false;
            // Redrawing is off while the unit's rows change, and must be turned on again on both
            // outcomes, which is why the result is collected rather than returned from here.
            m_frame.LogView()->SetUnitRedraw(unit, false);
            read |= RefreshUnitLog(unit, &added, &dropped);
            m_frame.LogView()->SetUnitRedraw(unit, true);
            *addedCount += added;
            *rowsDropped |= dropped;
        }
        updatePeriodText(0);
    } else {
        // The page of a unit is its index plus one, so page 3 refreshes unit 2; a single unit has
        // index 0 whatever the page.
        const int unit = m_frame.Units().GetUnitCount() == 1 ? 0 : page - 1;
        m_frame.LogView()->SetUnitRedraw(unit, false);
        read = RefreshUnitLog(unit, addedCount, rowsDropped);
        m_frame.LogView()->SetUnitRedraw(unit, true);
        // Page 0 stands for all units. Once this unit's period differs from the one shown there,
        // that text no longer holds for all of them and is emptied.
        if (m_frame.Units().GetUnitCount() > 1 &&
            m_frame.LogView()->PeriodText(0) != m_frame.LogView()->PeriodText(page))
            m_frame.LogView()->SetPeriodText(0, QString());
    }
    m_nRefreshUnit = m_nRefreshChannel = -1;
    m_frame.LogView()->RefreshCurrentGrid();
    m_frame.statusBar()->showMessage(QStringLiteral("Ready"));
    m_frame.Units().UpdateLogCaption();
    return read;
}

// Channel number 0 asks RefreshLogFile for the whole unit. The period text is set even when
// nothing was read, on page 0 for a single unit and on page unit + 1 otherwise.
bool CCallLogPart::RefreshUnitLog(int unit, int* addedCount, bool* rowsDropped) {
    const bool read = RefreshLogFile(unit, addedCount, rowsDropped, 0, false);
    updatePeriodText(m_frame.Units().GetUnitCount() == 1 ? 0 : unit + 1);
    return read;
}

// Passes the zero-based channel as channel + 1, since 0 stands for the whole unit. The unit's own
// period text is left alone, as only one of its channels was read.
bool CCallLogPart::RefreshChannelLog(int unit, int channel, int* addedCount, bool* rowsDropped,
                                     bool withNotes) {
    const bool read = RefreshLogFile(unit, addedCount, rowsDropped, channel + 1, withNotes);
    if (m_frame.LogView() && m_frame.Units().GetUnitCount() > 1 &&
        m_frame.LogView()->PeriodText(0) != m_frame.LogView()->PeriodText(unit + 1))
        m_frame.LogView()->SetPeriodText(0, QString());
    return read;
}

// Gets the unit's log from the right place, reads it in one pass or two, and loads the comments
// after each pass that worked. True means that at least one pass was read, even if it added no
// row.
bool CCallLogPart::RefreshLogFile(int unit, int* addedCount, bool* rowsDropped, int channelNumber,
                                  bool withNotes) {
    (void)withNotes;  // the notes of COMMENT.LOG are read by the notes loader
    *addedCount = 0;
    *rowsDropped = false;
    // Number 0 gives channel -1 and the whole unit; number 1 gives channel 0.
    const bool oneChannel = channelNumber != 0;
    const int channel = channelNumber - 1;
    if (!m_frame.Units().validUnit(unit) ||
        (oneChannel && channel >= m_frame.Units().GetUnitChannels(unit)) || !m_frame.LogView())
        return false;
    // A monitored unit is read over the network, and in mode 1 so is any other. Otherwise the
    // local archive is the only source, and a unit that does not use it is not refreshed.
    const bool online =
        m_frame.Units().IsUnitMonitored(unit) || m_host->GetSetting(SettingKey::LogLoadMode) == 1;
    bool local = false;
    if (online) {
        m_frame.TraceLog(
            0, QStringLiteral("Refresh for u:%1 ch(mask):%2\n").arg(unit).arg(channelNumber));
    } else {
        local = m_frame.Units().UseUnitLocalLog(unit);
        if (!local) return false;
        m_frame.TraceLog(
            0,
            QStringLiteral("Refresh off-line for u:%1 ch(mask):%2\n").arg(unit).arg(channelNumber));
    }
    // A monitored unit with a flash buffer has two logs to fetch, one per storage kind, and the
    // MP3 store goes first. Other units get a single pass with the plain log kind.
    const bool twoStore =
        !local && m_frame.Units().UsesFlashBuffer(unit) && m_frame.Units().IsUnitMonitored(unit);
    const int passes = twoStore ? 2 : 1;
    bool read = false;
    // Reset once per refresh, not per pass. While it is false, readLogRuns may take a channel
    // count from a local log, and the first one taken sets it.
    m_bChannelCountRepaired = false;
    for (int pass = 0; pass < passes && !m_frame.m_bExitPending; ++pass) {
        const int kind = !twoStore   ? talvo::kStorageKindLog
                         : pass == 0 ? talvo::kStorageKindMp3
                                     : talvo::kStorageKindFlash;
        QString path;
        if (local) {
            QString folder;
            if (!m_frame.Units().GetUnitLocalPath(unit, &folder)) return false;
            // Trailing slashes of both kinds go, so "logs//" becomes "logs/TOTAL.LOG". A bare "/"
            // is cut to nothing and still gives "/TOTAL.LOG".
            while (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
                folder.chop(1);
            path = folder + QStringLiteral("/TOTAL.LOG");
        } else if (!downloadUnitLog(unit, kind, &path)) {
            continue;  // the next pass, if any, still runs
        }
        int added = 0;
        const bool ok = readLogFile(unit, path, local, oneChannel, channel, &added);
        // Only the downloaded copy is removed, whether it could be read or not; a local log is the
        // archive's own file and must stay.
        if (!local) QFile::remove(path);
        // A local log has just one pass, so its failure ends the refresh. A failed download pass
        // leaves the other store's pass its chance.
        if (!ok) {
            if (local) return false;
            continue;
        }
        read = true;
        *addedCount += added;
        // Runs after the rows of this pass are in the grids. Channel -1 stands for all channels of
        // the unit.
        RefreshComments(unit, oneChannel ? channel : -1, local, kind);
    }
    if (read) {
        if (m_frame.LogView()->GetRowsRemovedFlag(unit)) *rowsDropped = true;
        const QString name = m_frame.Units().GetUnitName(unit);
        // The progress text is written only between runs, before the last run is taken in, so the
        // final 100% has to be shown here. A log that fits in one run shows nothing but this.
        m_frame.statusBar()->showMessage(
            oneChannel ? QStringLiteral("Refresh: %1 ch%2 (100%)").arg(name, ChannelLabel(channel))
                       : QStringLiteral("Refresh: %1 (100%)").arg(name));
    }
    return read;
}

// One read of a unit's TOTAL.LOG into its grids: the file, what is read of it and what was met.
struct CCallLogPart::LogReadPass {
    int unit = 0;
    QString path;
    bool local = false;
    bool oneChannel = false;
    // Zero-based, and used only when oneChannel is set.
    int channel = -1;
    TotalLogReader reader;
    // Size in bytes of the whole file, not of the window read; the progress and the test for a cut
    // record both rest on it.
    int64_t length = 0;
    int64_t skip = 0;    // where the read began
    int channels = 0;    // the unit's channel count, repaired from a local log
    int64_t count = 0;   // records read
    int64_t unsafe = 0;  // records left out for a name outside the unit's folders
    int added = 0;       // rows the grids took
};

// Opens the file, then begins, fills and ends one load pass of the grid. A file that cannot be
// opened returns before the pass begins, so begin and end stay paired. An error in the middle of
// reading still returns true: the rows read so far stay and endLogPass shows the error.
bool CCallLogPart::readLogFile(int unit, const QString& path, bool local, bool oneChannel,
                               int channel, int* addedCount) {
    LogReadPass pass;
    pass.unit = unit;
    pass.path = path;
    pass.local = local;
    pass.oneChannel = oneChannel;
    pass.channel = channel;
    if (!openLogWindow(pass)) return false;
    beginLogPass(pass);
    readLogRuns(pass);
    endLogPass(pass);
    *addedCount = pass.added;
    return true;
}

// Opens the log and decides where reading starts. The file is first opened from its beginning
// because its length is needed for the window, and opened again only if older records can be
// skipped.
bool CCallLogPart::openLogWindow(LogReadPass& pass) {
    TotalLogReader& reader = pass.reader;
    if (!reader.Open(pass.path.toStdString())) {
        if (!pass.local) {
            // The download said it arrived, yet the copy is gone: say so, keep the grids.
            m_host->MessageBox(
                QStringLiteral("File Error %1 \"%2\"").arg(reader.Error()).arg(pass.path),
                m_host->GetAppTitle(), kIconStop);
        }
        return false;
    }
    // A whole-unit refresh reads only the window of newest records its period needs.
    pass.length = reader.Length();
    // A limit below 10 counts as 10. The margin of 128000 bytes is 1000 records of 128 bytes, so a
    // limit of 10 gives 1280 + 128000 = 129280 bytes, or 1010 records.
    const int64_t window =
        int64_t(std::max(10, m_host->GetSetting(SettingKey::RefreshLimit))) * kTotalLogRecordBytes +
        kWindowMarginBytes;
    const int type = std::clamp(m_host->GetSetting(SettingKey::RefreshType), 0, 5);
    // One channel and type 4 read the whole file: the newest records may hold few of that channel,
    // or none of the dates asked for.
    if (!pass.oneChannel && window < pass.length && type != 4) {
        // The start is rounded down to a whole record, or all later records would be read shifted.
        // With 200000 bytes and a window of 129280, the 70720 bytes before it are 552.5 records,
        // so 552 are skipped and reading starts at byte 70656.
        pass.skip = (pass.length - window) / kTotalLogRecordBytes * kTotalLogRecordBytes;
        reader.Close();
        if (!reader.Open(pass.path.toStdString(), pass.skip)) return false;
    }
    m_nLastRefreshSkip = pass.skip;
    m_nLastRecordsRead = 0;
    return true;
}

void CCallLogPart::beginLogPass(LogReadPass& pass) {
    // The same lower bound of 10 as in openLogWindow, so that the grid's limit and the window read
    // agree.
    m_frame.LogView()->Settings().refreshLimit =
        std::max(10, m_host->GetSetting(SettingKey::RefreshLimit));
    m_nRefreshUnit = pass.unit;
    m_nRefreshChannel = pass.oneChannel ? pass.channel : -1;
    // A copy for this pass; a local log may correct it while the records are read.
    pass.channels = m_frame.Units().GetUnitChannels(pass.unit);
    // The last argument says that the unit's log comes from two stores, by the same test that
    // gives RefreshLogFile its two passes.
    m_frame.LogView()->BeginLoadPass(pass.unit, loadPeriod(),
                                     !pass.local && m_frame.Units().UsesFlashBuffer(pass.unit) &&
                                         m_frame.Units().IsUnitMonitored(pass.unit));
    m_frame.LogView()->ClearRowsRemovedFlag(pass.unit);
}

namespace {

// What the reader makes of each record of a run.
enum RecordVerdict : uint8_t {
    kRecordLeftOut,        // not a call, or not of a channel read
    kRecordOffered,        // offered to the grids
    kRecordUnsafe,         // names a file outside the unit's folders: never a row
    kRecordTellsChannels,  // a local log's channel count: taken before the record is judged
};

}  // namespace

// Reads the window run by run: judge gives every record a verdict, the loop collects pointers to
// the offered ones, and addRun hands them to the grid. Records keep their file order throughout.
void CCallLogPart::readLogRuns(LogReadPass& pass) {
    // Runs of records: each record is judged on every core (the calling thread then reads only
    // the verdicts, not the records other cores have just read), the grid builds a run's rows
    // on every core where it can, and messages are dispatched between runs.
    std::vector<uint8_t>& buffer = m_logRun;
    // Room for one full run: 32768 records of 128 bytes are 4 MiB. As a member the buffer is kept
    // from one refresh to the next.
    buffer.resize(size_t{kRunRecords} * kTotalLogRecordBytes);
    std::vector<const uint8_t*> run;
    run.reserve(kRunRecords);
    std::vector<uint8_t> verdicts;
    // The run holds pointers into the buffer, not copies, so it must be handed over before the
    // next read overwrites them.
    const auto addRun = [&] {
        if (!run.empty())
            pass.added += m_frame.LogView()->AddLogRecords(pass.unit, run.data(), run.size());
        run.clear();
    };
    // Judges the records from `from` up to but not including `to`. The parallel parts share only
    // values that do not change meanwhile, and each writes its own entries of verdicts, so no lock
    // is needed. ParallelFor counts from 0, hence the added `from`.
    const auto judge = [&](size_t from, size_t to) {
        const bool tellsChannels = pass.local && !m_bChannelCountRepaired && pass.channels == 32;
        const int channels = pass.channels;
        talvo::ParallelFor(to - from, 4096, [&, from](size_t first, size_t last) {
            for (size_t i = from + first; i < from + last; ++i) {
                const uint8_t* record = buffer.data() + i * kTotalLogRecordBytes;
                uint8_t verdict = kRecordLeftOut;
                // The channel in a record counts from 1, while pass.channel counts from 0. This is
                // why 1 is taken off before the two are compared and why 0 is out of range.
                const int recordChannel = record[6];
                PathText path;
                // The order of the tests matters: the channel count is looked at before the
                // channel range, so a record that tells the count is not dropped or accepted under
                // the old one.
                if (!IsCallRecord(record)) {
                    verdict = kRecordLeftOut;
                } else if (tellsChannels && record[7] >= 1 && record[7] <= 31) {
                    verdict = kRecordTellsChannels;
                } else if (recordChannel < 1 || recordChannel > channels ||
                           (pass.oneChannel && recordChannel - 1 != pass.channel)) {
                    verdict = kRecordLeftOut;
                } else if (IsWellFormed(record) && RecordPath(record, path).empty()) {
                    verdict = kRecordUnsafe;
                } else {
                    verdict = kRecordOffered;
                }
                verdicts[i] = verdict;
            }
        });
    };
    int64_t position = pass.skip;
    // Ends at the first read that gives no records. Whether an error was behind it is asked of the
    // reader in endLogPass.
    while (const size_t got = pass.reader.ReadRecords(buffer.data(), kRunRecords)) {
        if (pass.count > 0) {
            PumpMessages();
            // Leaving here drops the run just read, which is not yet counted or offered. Earlier
            // runs are already with the grid, and endLogPass still closes the pass.
            if (m_frame.m_bExitPending || g_bAppClosing) break;
            showLogProgress(pass, position);
        }
        pass.count += static_cast<int64_t>(got);
        position += static_cast<int64_t>(got) * kTotalLogRecordBytes;
        verdicts.resize(got);
        judge(0, got);
        // The index moves on at the end of the body and not in the loop head, because a record
        // that tells the channel count has to be looked at twice.
        for (size_t i = 0; i < got;) {
            const uint8_t* record = buffer.data() + i * kTotalLogRecordBytes;
            switch (verdicts[i]) {
            case kRecordOffered: run.push_back(record); break;
            case kRecordUnsafe: ++pass.unsafe; break;  // a name that could reach outside
            case kRecordTellsChannels:
                // The records before this one go in first, under the count they were read
                // with; this one and the rest are judged again under the new count.
                addRun();
                // Also sets m_bChannelCountRepaired, so the second judging cannot give this
                // verdict again and the loop gets past this record. If record 4 of 10 tells 8
                // channels, records 0 to 3 went in under 32, and of records 4 to 9 those on
                // channel 9 or higher are now left out.
                adoptLogChannelCount(pass, record[7]);
                judge(i, got);
                continue;
            default: break;
            }
            ++i;
        }
        addRun();
    }
    m_nLastRecordsRead = pass.count;
}

void CCallLogPart::showLogProgress(const LogReadPass& pass, int64_t position) {
    // Keeps the division below from a zero or negative span.
    if (pass.length <= pass.skip) return;
    // The share of the window, not of the whole file. For 100000 records read from the start, one
    // run of 32768 gives 32.77, shown as 33%.
    const int percent =
        int(std::lround(double(position - pass.skip) * 100.0 / double(pass.length - pass.skip)));
    const QString name = m_frame.Units().GetUnitName(pass.unit);
    m_frame.statusBar()->showMessage(
        pass.oneChannel ? QStringLiteral("Refresh: %1 ch%2 (%3%)")
                              .arg(name, ChannelLabel(pass.channel))
                              .arg(percent)
                        : QStringLiteral("Refresh: %1 (%2%)").arg(name).arg(percent));
}

void CCallLogPart::adoptLogChannelCount(LogReadPass& pass, int channels) {
    // A local log tells the channel count of a unit that was never connected.
    m_bChannelCountRepaired = true;
    // The pass's own copy is what the next judging and the messages in endLogPass go by; the
    // connection, the unit's bar and the grids are told separately, each only if it is there or
    // needs it.
    pass.channels = channels;
    if (IFrameUnitLink* link = m_frame.Units().GetUnitConnection(pass.unit))
        link->SetChannelCount(channels);
    if (talvo::CUnitBar* bar = m_frame.Units().GetUnitBar(pass.unit))
        bar->SetVisibleChannels(channels);
    m_frame.LogView()->UpdateUnitChannels(pass.unit, channels);
    // The caption is renewed only when this unit is the one it can concern: the sole unit or the
    // selected one.
    if (m_frame.Units().GetUnitCount() == 1 || m_frame.Units().SelectedUnit() == pass.unit)
        m_frame.Units().UpdateLogCaption();
}

void CCallLogPart::endLogPass(LogReadPass& pass) {
    // Taken before the reader is closed, and shown only after the rows are in, so that the box
    // does not hold them up.
    const int error = pass.reader.Error();
    pass.reader.Close();
    // The rows go in now, in runs with messages dispatched between them.
    m_frame.LogView()->EndLoadPass(pass.unit, [] { PumpMessages(); });
    m_nRefreshUnit = m_nRefreshChannel = -1;
    // Live records that came while the file was read are taken now, on every channel read.
    if (pass.oneChannel) {
        m_frame.target().post(WM_UNIT_LOGRECORD, uint64_t(pass.unit), pass.channel);
    } else {
        // One message per channel, using the count as corrected by a local log, so channels the
        // unit turned out not to have get none.
        for (int ch = 0; ch < pass.channels; ++ch)
            m_frame.target().post(WM_UNIT_LOGRECORD, uint64_t(pass.unit), ch);
    }
    if (error != 0) {
        m_host->MessageBox(QStringLiteral("File Error %1 \"%2\"").arg(error).arg(pass.path),
                           m_host->GetAppTitle(), kIconStop);
    }
    // One box for the whole pass, with the number of records, rather than one for each record left
    // out.
    if (pass.unsafe > 0) {
        const QString text = QStringLiteral(
                                 "%1 record(s) of \"%2\" name a file outside the "
                                 "unit's folders and were left out.")
                                 .arg(pass.unsafe)
                                 .arg(pass.path);
        m_frame.TraceLog(3, QStringLiteral("Refresh: ") + text + QLatin1Char('\n'));
        m_host->MessageBox(text, m_host->GetAppTitle(), kIconStop);
    }
    // A log cut inside a record: what was read stays, the user hears of the rest.
    if (pass.length % kTotalLogRecordBytes != 0) {
        // A file of 200000 bytes, for instance, holds 1562 whole records and 64 bytes more. This
        // goes to the trace without a box.
        m_frame.TraceLog(3, QStringLiteral("Refresh: \"%1\" ends inside a record (%2 bytes)\n")
                                .arg(pass.path)
                                .arg(pass.length));
    }
}

// ---------------------------------------------------------------------------------------------
// The download of a unit's log

bool CCallLogPart::downloadUnitLog(int unit, int kind, QString* localPath) {
    // All units and both stores use the same temporary name, so a copy has to be read and removed
    // before the next download starts. The path is filled in even when the download then fails.
    FtpFileRequest request;
    if (!unitFileRequest(unit, QStringLiteral("/TOTAL.LOG"), kind, QStringLiteral("TOTAL.LOG.tmp"),
                         &request))
        return false;
    *localPath = request.m_strLocalPath;
    return downloadUnitFile(request);
}

// Fills in a request from the unit's profile, the settings and the connection. False means that
// the profile's address gives no host; the request is then untouched. The unit must be valid, as
// its profile is used without a test.
bool CCallLogPart::unitFileRequest(int unit, const QString& remote, int kind,
                                   const QString& localName, FtpFileRequest* request) {
    const FrameUnitProfile& profile = *m_frame.Units().GetUnitProfile(unit);
    QUrl url(profile.address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        url = QUrl(QStringLiteral("ftp://") + profile.address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    QString host = url.host();
    int port = url.port(21);
    IFrameUnitLink* link = m_frame.Units().GetUnitConnection(unit);
    // Port 21, whether written in the address or assumed, gives way to the port the connection
    // knows. Another port in the address stands, and 0 falls back to the connection's port or 21.
    if (port == 0 || (port == 21 && link)) port = link ? link->GetFtpPort() : 21;
    QString user = profile.login;
    if (profile.ftpSecurity != 0) {
        m_frame.target().post(UM_START_FTPS_PROXY);
        const QString prefix = profile.ftpSecurity == 1   ? QStringLiteral("%")
                               : profile.ftpSecurity == 2 ? QStringLiteral("#")
                                                          : QString();
        // The proxy on this machine learns the real target from the user name, so that name must
        // be built before host and port are replaced. User "log" on host unit7, port 21, with
        // security 1 becomes "%log@unit7:21".
        user = QStringLiteral("%1%2@%3:%4").arg(prefix, user, host).arg(port);
        host = QStringLiteral("127.0.0.1");
        port = m_host->GetSetting(SettingKey::FTPSProxyPort);
    }
    QString folder = m_host->GetTextSetting(SettingKey::TMPDir);
    // Without a folder in the settings the cache folder serves, and it is created if missing, as
    // the download needs a place to write to.
    if (folder.isEmpty()) folder = QString::fromStdString(talvo::cacheDir());
    QDir().mkpath(folder);
    while (folder.endsWith(QLatin1Char('/'))) folder.chop(1);

    request->m_strHost = host;
    request->m_strUser = user;
    request->m_strPassword = profile.password;
    request->m_strRemoteFile = m_frame.Units().GetUnitStoragePath(unit, remote, kind);
    request->m_strLocalPath = folder + QLatin1Char('/') + localName;
    request->m_strRemoteFolder = QStringLiteral("/");
    request->m_nSize = 0;
    request->m_nTransferType = m_host->GetSetting(SettingKey::TransferType);
    request->m_nRetries = m_host->GetSetting(SettingKey::DefaultRetries);
    request->m_nRetryDelay = m_host->GetSetting(SettingKey::DefaultRetryDelay);
    request->m_nPort = port;
    request->m_bPassive = profile.passive;
    return true;
}

bool CCallLogPart::downloadUnitFile(FtpFileRequest request) {
    // A failed download is tried once more.
    for (int attempt = 0; attempt < 2 && !m_frame.m_bExitPending; ++attempt) {
        // The wait is announced before the transfer is queued, so that a transfer that ends
        // quickly already finds it. Both are done anew for the second try.
        m_frame.Transfers().BeginLogDownload(request.m_strLocalPath);
        m_frame.Transfers().QueueDownload(request);
        // A wait cut short by the time limit or by Exit ends the tries. Only a transfer that ended
        // by itself and failed is repeated.
        if (!waitLogDownload()) break;
        if (!m_frame.Transfers().LogDownloadFailed()) return true;
    }
    return false;
}

// True means that the download has ended, well or not; the caller asks LogDownloadFailed which.
// False means that the waiting was given up.
bool CCallLogPart::waitLogDownload() {
    if (!m_frame.m_logWait) m_frame.m_logWait = std::make_unique<talvo::Event>(true, false);
    // Blocks on the event that the download's end (or Exit) sets; messages flow meanwhile.
    const CTransferPart& transfers = m_frame.Transfers();
    while (transfers.IsLogDownloadPending() && !m_frame.m_bExitPending) {
        m_frame.m_logWait->reset();
        // Asked again after the reset: a download that ended just before it had its signal wiped
        // out, and without this test the wait would run to its time limit.
        if (!transfers.IsLogDownloadPending() || m_frame.m_bExitPending) break;
        // A result of 0 is taken as the time limit reached. Any other result goes back to the loop
        // head, where the pending state and not the event decides whether the wait is over.
        if (WaitWithMessageLoopEx(m_frame.m_logWait.get(), m_frame.m_nLogWaitLimitMs, nullptr,
                                  nullptr) == 0) {
            m_frame.TraceFtp(3, QStringLiteral("Refresh: the log download did not end in time\n"));
            m_frame.Transfers().EndLogDownloadWait(true);
            return false;
        }
        if (g_bAppClosing) return false;
    }
    if (m_frame.m_bExitPending) {
        // The transfer still ends on its own; its end finds nobody waiting.
        m_frame.Transfers().EndLogDownloadWait(false);
        return false;
    }
    return true;
}

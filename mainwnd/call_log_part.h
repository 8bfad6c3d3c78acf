#pragma once

// The call log's part of the main frame: Load/Refresh and Clear of the grids (each unit's
// TOTAL.LOG read from the unit over FTP or from its local copy), the notes of COMMENT.LOG, the
// period and the Log Query, the View menu's log choices and the exports. It owns their state
// and registers their commands with the frame's registry; the frame keeps the window, the
// grids' pane, the units and the nested waits that Exit looks at.

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mainwnd/my_grid_ctrl.h"

class CMainFrame;
class IFrameHost;
class QMenu;
struct FtpFileRequest;
struct LogQueryState;

class CCallLogPart {
public:
    explicit CCallLogPart(CMainFrame& frame);
    ~CCallLogPart();
    CCallLogPart(const CCallLogPart&) = delete;
    CCallLogPart& operator=(const CCallLogPart&) = delete;

    // The commands and messages of the refresh, the notes and the log query; the View menu's
    // log choices.
    void registerRefreshCommands();
    void registerNotesCommands();
    void registerLogQueryCommands();
    // The Edit menu's call-log commands, routed to the current page's grid.
    void registerGridCommands();
    void createLogMenus(QMenu* view);

    // ---- Load/Refresh and Clear (call_log_load.cpp).
    void OnLoadRefreshLog();
    void OnClearLogs(bool shift);
    // Clears what the current page shows: a unit's page that unit's grids, the "All" page (and
    // the lone unit's page) every grid. Notes typed and not yet written that the clear would
    // drop are asked about first (send, drop, cancel); false when the grids were kept.
    bool ClearLogs();
    // Refresh of the current page and its result boxes; false when Exit was carried out.
    bool loadCurrentPage(bool onlyActive);
    bool RefreshLogs(int* addedCount, bool* rowsDropped, bool onlyActive);
    bool RefreshUnitLog(int unit, int* addedCount, bool* rowsDropped);
    bool RefreshChannelLog(int unit, int channel, int* addedCount, bool* rowsDropped,
                           bool withNotes);
    // One unit's TOTAL.LOG into its grids; channelNumber 1-based, 0 all channels.
    bool RefreshLogFile(int unit, int* addedCount, bool* rowsDropped, int channelNumber,
                        bool withNotes);
    bool CountMonitoredUnits(int* unitCount, int* monitoredCount) const;
    int UnitUnderRefresh() const { return m_nRefreshUnit; }
    // Whether the unit's channel is in a load pass now (its live records wait meanwhile).
    bool IsReading(int unit, int channel) const {
        return unit == m_nRefreshUnit && (m_nRefreshChannel < 0 || m_nRefreshChannel == channel);
    }
    // Records handed to the grids by the last RefreshLogFile, and where its read began.
    int64_t LastRefreshRecordsRead() const { return m_nLastRecordsRead; }
    int64_t LastRefreshSkip() const { return m_nLastRefreshSkip; }
    // Test seam: the Confirm Log Load dialog (units, monitored, in/out only-active) -> OK.
    std::function<bool(int units, int monitored, bool* onlyActive)> askConfirmLogLoad;
    // Test seam: Shift held while the load or clear command runs.
    std::function<bool()> isShiftHeld;

    // ---- Log query, periods, log modes and field formats (call_log_query.cpp).
    void OnPeriodCommand(int refreshType);
    void OnLogTablesCommand(bool perUnit);
    // Asks to restart now; Yes restarts (or says it cannot) and exits.
    void OnRestartRequired();
    // Test seam: the Log Query dialog -> OK with the state taken back.
    std::function<bool(LogQueryState* state)> runLogQuery;
    // An export of rows of a grid: asks for the file (askSaveFileName in tests), writes it.
    void OnExportCommand(CMyGridCtrl* grid, const std::vector<int>& rows, bool all, int id);

    // ---- Call notes, COMMENT.LOG (call_log_notes.cpp).
    // Reads a unit's notes (local copy, or from the unit: kind of the refresh pass) onto its
    // rows; channel -1 for all.
    void RefreshComments(int unit, int channel, bool local, int kind);
    // Appends a unit's edited notes to its COMMENT.LOG; true when it failed.
    bool UploadComments(int unit);
    bool UploadAllComments();
    bool NotesEdited() const { return m_bNotesEdited; }
    void OnNotesEdited() { m_bNotesEdited = true; }

private:
    LogLoadPeriod loadPeriod() const;
    QString periodText() const;
    void updatePeriodText(int page);
    bool readLogFile(int unit, const QString& path, bool local, bool oneChannel, int channel,
                     int* addedCount);
    // The steps of readLogFile: open the file at the window of records to read, begin the
    // grids' load pass, read the records in runs, end the pass and report what was met.
    struct LogReadPass;
    bool openLogWindow(LogReadPass& pass);
    void beginLogPass(LogReadPass& pass);
    void readLogRuns(LogReadPass& pass);
    void showLogProgress(const LogReadPass& pass, int64_t position);
    void adoptLogChannelCount(LogReadPass& pass, int channels);
    void endLogPass(LogReadPass& pass);
    bool downloadUnitLog(int unit, int kind, QString* localPath);
    // A request for a file of a unit's storage over FTP (proxy rules included); false when the
    // unit's address gives none.
    bool unitFileRequest(int unit, const QString& remote, int kind, const QString& localName,
                         FtpFileRequest* request);
    bool downloadUnitFile(FtpFileRequest request);
    bool waitLogDownload();
    bool waitUpload();
    // Writes the unit's edited notes as COMMENT.LOG lines into data; false when it cannot.
    bool commentLines(int unit, const std::vector<CMyGridCtrl::EditedNote>& notes,
                      std::string* data);
    // Appends the lines to the unit's COMMENT.LOG, locally or on the unit; true when it failed.
    bool appendLocalComments(int unit, std::string data);
    bool uploadUnitComments(int unit, std::string data);
    // The unit as the operator knows it: its name and address.
    QString notesOwner(int unit) const;
    void notesNotSentBox(int unit, const QString& reason);

    CMainFrame& m_frame;
    IFrameHost* m_host;
    // The unit and channel (-1 all) whose log is being read.
    int m_nRefreshUnit = -1;
    int m_nRefreshChannel = -1;
    bool m_bRememberOnlyActive = false;  // the Confirm Log Load box's choice, for the run
    bool m_bChannelCountRepaired = false;
    int64_t m_nLastRecordsRead = 0;
    int64_t m_nLastRefreshSkip = 0;
    // The reader's runs, kept from one refresh to the next: fresh memory costs more than the
    // read.
    std::vector<uint8_t> m_logRun;
    bool m_bNotesEdited = false;
    QStringList m_notesNotWritten;  // units whose notes had nowhere to go at the last Update Notes
    QSet<int> m_notesKeptLocallyTold;  // units told this run that their notes stay local
    QString m_strExportFolder;         // the last folder of an export, for the run
};

#pragma once

// The call-log grid: a table model of call and system-message rows for the "All" grid (kind 1),
// a unit grid (2) or a channel grid (3). Grids form a chain (channel -> unit -> "All"): a row
// inserted into a grid is copied into its parent, and the copies share notes, marks and closing
// through their links. Views show a grid (CLogGridView); a grid of a hidden page has none.
//
// Rows are kept newest first, each in its own object so that the open call, the focus and the
// copies keep their identity across inserts, sorts and deletions.

#include <QAbstractTableModel>
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QPersistentModelIndex>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mainwnd/call_log_row.h"
#include "mainwnd/call_log_row_pool.h"
#include "mainwnd/row_path_index.h"

// The period a call-log refresh loads (RefreshType 0..5) and the clock it judges ages by.
struct LogLoadPeriod {
    int refreshType = 0;       // 0 2 days, 1 7, 2 31, 3 365, 4 From/To, 5 all records
    int64_t now = 0;           // seconds since the epoch
    int64_t from = 0, to = 0;  // From/To (inclusive)
};
// The age limit in days of a period, 0 for none (From/To and all records).
int PeriodDays(int refreshType);

// What the grids ask of the main frame. Every answer may be "nothing".
class ICallLogHost {
public:
    virtual ~ICallLogHost() = default;
    // The unit's clock as its bar estimates it; the desktop's time for an unknown unit.
    virtual QDateTime GetUnitTime(int unit) = 0;
    virtual QString GetUnitName(int unit) = 0;
    // The unit's description (the unit tab's tooltip) and channel count (1..32).
    virtual QString GetUnitDescription(int unit) { return (void)unit, QString(); }
    virtual int GetUnitChannelCount(int unit) { return (void)unit, 32; }
    // The description of a unit's channel (0-based); false when there is none.
    virtual bool GetChannelName(int unit, int channel, QString* name) = 0;
    virtual bool IsUnitMonitored(int unit) = 0;
    // The unit keeps recordings in a flash buffer beside its disk.
    virtual bool HasFlashBuffer(int unit) = 0;
    // The unit's log is read from its local archive copy.
    virtual bool UseUnitLocalLog(int unit) = 0;
    // A recording command of the row popup (Play, Play to File, the downloads, Delete Archive
    // File) for a row of a grid; and a "Menu..." setting that allows such a command.
    virtual void OnRecordingCommand(CMyGridCtrl* grid, int row, int id) {
        (void)grid;
        (void)row;
        (void)id;
    }
    virtual bool MenuAllowed(const char* key) {
        (void)key;
        return true;
    }
    // Stop Play (next or previous play reached a row without a recording to play).
    virtual void StopPlay() {}
    // The operator changed a note: Update Notes has something to write.
    virtual void OnNotesEdited() {}
    // A double-click on a call in progress: live listening of its channel (0-based) on or off.
    virtual void ExamineChannel(int unit, int channel) {
        (void)unit;
        (void)channel;
    }
    // A command over several selected rows (Play Selected, Downloads to Archive, Download To,
    // Delete Archive File). Rows that go away while it runs (a dialog is open) are invalid then.
    virtual void OnRowsCommand(CMyGridCtrl* grid, const QList<QPersistentModelIndex>& rows,
                               int id) {
        (void)grid;
        (void)rows;
        (void)id;
    }
    // An export of rows of a grid (indices in order; all rows when `all`).
    virtual void OnExportCommand(CMyGridCtrl* grid, const std::vector<int>& rows, bool all,
                                 int id) {
        (void)grid;
        (void)rows;
        (void)all;
        (void)id;
    }
};

// Settings shared by every grid, owned by the client view and read when used.
struct CallLogSettings {
    int refreshLimit = 10000;  // AppSetting "RefreshLimit"
    bool showSystem = true;    // "LogMsg State" "Sys"
    bool showChannel = true;   // "LogMsg State" "Chanel"
    bool logPerUnit = false;   // the log is kept per unit, not per channel
    QColor recordingText{0, 0, 0}, recordingBack{255, 255, 192};  // colour entry 1
    QColor flashText{0, 0, 255};                                  // colour entry 2
};

// The 20 display formats of the log fields (1 = hidden, 0 = first variant, other = second),
// shared by every grid; and the three display switches the grid derives from them.
struct LogFieldFormats {
    std::array<int, 20> table{};
    bool timeSeconds = false;   // Time shows seconds
    bool longDate = false;      // Date shows "%d %b %Y"
    bool channelNames = false;  // Ch shows the channel's description
};
LogFieldFormats& LogFieldFormatTable();
// Entry index (0..19) of the table; setting it also sets the display switch it drives.
int GetLogFieldFormat(int index);
void SetLogFieldFormat(int index, int value);
void SaveLogFieldFormats(const char* section);
void LoadLogFieldFormats(const char* section);

// The search of the call log, one for the whole program (every grid shares it); not saved.
struct CallLogFindState {
    QString text;
    bool incoming = true, notes = true, outgoing = true;  // the fields searched
    bool wrap = true;
    bool regex = false;
    bool matchCase = false;
    bool wholeWord = false;  // remembered, not used
    bool down = true;
};
CallLogFindState& CallLogFind();

// Close reasons of a call row.
enum CloseReason {
    kCloseNormal = 0,
    kCloseKeep = 1,
    kCloseEvent = 2,
    kCloseEventError = 3,
    kCloseNoBegin = 4,
    kCloseNoEnd = 5,
    kCloseLogOff = 6,
    kCloseLogAborted = 7,
    kCloseLogAborted2 = 8,
};

class CMyGridCtrl : public QAbstractTableModel {
    Q_OBJECT
public:
    // Kind 1 "All", 2 unit, 3 channel.
    CMyGridCtrl(int kind, CallLogSettings* settings, ICallLogHost* host, QObject* parent = nullptr);
    ~CMyGridCtrl() override;

    // ---- Structure.
    int Kind() const { return m_kind; }
    ICallLogHost* Host() const { return m_host; }
    int Unit() const { return m_unit; }
    int Channel() const { return m_channel; }
    void SetUnit(int unit) { m_unit = unit; }
    void SetChannel(int channel) { m_channel = channel; }
    void SetParentGrid(CMyGridCtrl* parent) { m_parentGrid = parent; }
    CMyGridCtrl* GetParentGrid() const { return m_parentGrid; }
    void SetGridName(const QString& name) { m_gridName = name; }
    QString GridName() const { return m_gridName; }
    // A channel grid without a page of its own keeps no rows once their calls end.
    void SetHiddenPage(bool hidden) { m_hiddenPage = hidden; }
    bool HiddenPage() const { return m_hiddenPage; }

    void InitColumns();
    void ResetGrid();
    LogColumn ColumnKind(int column) const { return m_columns[static_cast<size_t>(column)]; }
    // The column showing a field, -1 when the grid has none.
    int ColumnOf(LogColumn c) const { return m_columnIndex[static_cast<size_t>(c)]; }

    // ---- Rows.
    bool IsEmpty() const { return m_empty; }
    int RowCount() const { return m_rowCount; }
    int ChannelRowCount() const { return m_channelRowCount; }
    int RunningNumber() const { return m_runningNumber; }
    bool RowsRemoved() const { return m_rowsRemoved; }
    void ClearRowsRemoved() { m_rowsRemoved = false; }
    int Rows() const { return static_cast<int>(m_rows.size()); }
    CallLogRow* RowAt(int index) const;
    // Index of a row object, -1 when it is not in this grid; constant time.
    int FindRowOfObject(const CallLogRow* row) const;
    CallLogRow* OpenRowObject() const { return m_openRowObject; }
    CallLogRow* OpenRow() const { return m_openRow; }
    int GetRowUnit(const CallLogRow* row);
    bool IsLiveCallRow(int row, int* unit, int* channel);
    bool IsLocalArchiveRow(int row);

    // ---- Building rows from records (the body of a live call record or of a converted
    // TOTAL.LOG record).
    bool InsertRow(CMyGridCtrl* source, int64_t time, bool noBegin, bool isSystem, bool open);
    bool FillCallRow(CallLogRow* row, int64_t time, const uint8_t* body, bool insertIfMissing,
                     int channel);
    void UpdateLiveCall(const uint8_t* body, int channel);
    void EndCall(int64_t time, bool live);
    void CloseOpenCall(CallLogRow* row, int reason);
    void AddEventRow(int64_t time, const QString& text, int kind);
    void InsertCopyRow(CMyGridCtrl* source, bool noBegin, bool isSystem);
    // One TOTAL.LOG record as a closed call row (skipped unless well formed); channel is the
    // 0-based channel to show or -1. False when the record made no row.
    bool AddLogRecord(const uint8_t* record, int channel);
    // Records of a log in file order, each taken as AddLogRecord(record, record[6] - 1) takes it,
    // with the same rows and marks. Where the rows come out as plain closed calls that nobody
    // else hears of (no parent grid, no load pass over both stores, redraw off), a long run has
    // them built on worker threads. The number of rows added.
    int AddLogRecords(const uint8_t* const* records, size_t count);
    // The cells a record body gives a row (a live call record, or a TOTAL.LOG record as
    // ToLiveRecord converts it), in mask order; touches the row alone.
    static void FillBodyFields(CallLogRow* row, const uint8_t* body);
    // A refresh's load pass: while it runs, AddLogRecord(s) take only records inside the period,
    // newer than the last pass when the period is unchanged, and not shown already (those
    // only get their storage marks); they return how many they took. A changed period or a
    // two-store unit loads in full. The rows come when the pass ends, whatever order the log
    // holds its records in: of the records taken, the newest RefreshLimit (by time, equal times
    // by their bytes) go in oldest first, each as a closed call row, so that the newest stands
    // on top. The same log thus gives the same rows on every load and in every order.
    // betweenRuns, when given, is called between runs of the rows going in (the caller
    // dispatches waiting messages there; a live call may come in meanwhile).
    void BeginLoadPass(const LogLoadPeriod& period, bool twoStore);
    void EndLoadPass(const std::function<void()>& betweenRuns = {});
    bool InLoadPass() const { return m_pass.active; }
    bool LoadPassAddedRows() const { return m_pass.anyRowAdded; }
    bool LoadPassIncremental() const { return m_pass.incremental; }
    // First time := last time := 1 January 1971.
    void ResetTimes();
    // Notes of a row as the operator edits them: the text travels to every copy.
    bool SetRowNotes(CallLogRow* row, const QString& text);
    void SetCopyNote(CallLogRow* row, const QString& text, bool stored);
    // ---- Notes of COMMENT.LOG.
    // Sets the notes of the rows holding the paths, and of their copies, as stored (no edited
    // marks); notes in file order (a later one for a path wins); how many were set.
    int ApplyComments(const std::vector<std::pair<std::string, QString>>& notes);
    // The rows whose notes were edited and that hold a recording, top first.
    struct EditedNote {
        int channel;  // 1-based, as the Ch cell shows it
        std::string path;
        QString note;
    };
    std::vector<EditedNote> EditedNotes() const;
    // A row's edited mark, counted by its grid.
    static void SetRowEdited(CallLogRow* row, bool edited);
    // As UpdateNotes for the rows of these notes only, each while its text is still the one
    // written.
    void CommitNotes(const std::vector<EditedNote>& written);

    void ApplyRowLimit(int limit);
    void ClearNonLogRows();
    void OnRenumber();
    void DeleteRowAt(int index);
    // Takes a row's notes out of the chain of its copies, which closes over the gap; every row
    // that leaves a grid goes through it first.
    static void UnlinkRowNotes(CallLogRow* row) {
        if (row) row->Unlink();
    }
    // Deletes a row together with its copies in the other grids.
    void DeleteLinkedRows(CallLogRow* row);

    // ---- Row commands. The view holds the focus row and the selection and passes them in.
    // Next and previous play: the shown row after (before) the focus row, -1 when there is
    // none; without a focus row (-1) the first (last) shown row.
    int NextPlayRow(int focusRow) const;
    int PrevPlayRow(int focusRow) const;
    // Offered only with two call rows or more.
    bool CanPlayNext(int focusRow) const;
    bool CanPlayPrev(int focusRow) const;
    // Plays a row's recording; a row without one (or a live call) stops the player.
    void PlayRowAt(int row);
    // A row that the tables may drop: not the open row, not a call in progress.
    bool CanDeleteRow(int row) const;
    // A row that a command over the selection acts on: as above and not a system message.
    bool IsCommandRow(int row) const;
    // Deletes the rows that may go, each with its copies in the other grids (a copy that is
    // its grid's open row stays); the number of rows of this grid deleted. Log files are never
    // touched.
    int DeleteRows(const std::vector<int>& rows);

    // ---- Marks carried up the chain.
    void HighlightRow(CallLogRow* row, bool on);
    void ClearNoBeginMark(CallLogRow* row);
    void MarkRecordingRow(CallLogRow* row);

    // ---- Find. The next shown row after (before) the current row whose searched fields
    // match, wrapping around when asked; -1 when none. current -1: none selected.
    int FindNextMatch(int current, const CallLogFindState& find) const;

    // ---- Sorting and showing.
    // Sorts on a column: the same column again reverses, another (or force) sorts descending.
    void SortByColumn(int column, bool force);
    void SortByDate();
    int SortColumn() const { return m_sortColumn; }
    bool SortAscending() const { return m_sortAscending; }
    void ApplyMessageKindFilter();
    int HiddenRowCount() const { return m_hiddenCount; }
    // Redraw off gathers changes and tells the views once, when redraw goes back on.
    void SetRedraw(bool on);

    // ---- Widths and formats.
    // Width of each column by the formats; field 1..19 or -1 (all). The measure gives the
    // width of a sample text in the header font.
    void AutoSizeColumns(int field);
    int ColumnWidth(int column) const { return m_widths[static_cast<size_t>(column)]; }
    void SetCurrentWidth(int column, int width);
    void SetMeasure(std::function<int(const QString&)> measure) { m_measure = std::move(measure); }
    void SetDefaultColumnWidth(int width) { m_defaultColumnWidth = width; }
    QString SaveColumnWidthsText() const;
    void LoadColumnWidthsText(const QString& text);
    void SaveColumnWidths();
    void LoadColumnWidths();

    // ---- Texts and cells.
    QString CellText(const CallLogRow& row, LogColumn column) const;
    QString CellTip(const CallLogRow& row, LogColumn column) const;
    int CompareCells(const CallLogRow& a, const CallLogRow& b, LogColumn column) const;
    QString HeaderText(int column) const;
    QString PeriodText() const { return m_periodText; }
    void SetPeriodText(const QString& text) { m_periodText = text; }

    // QAbstractTableModel.
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order) override;

signals:
    void columnWidthsChanged();
    void rowVisibilityChanged();
    // A row was inserted at the top while the view may keep its place.
    void rowInsertedAtTop();

private:
    // A row goes back to the pool of the grid it belongs to.
    struct RowDelete {
        void operator()(CallLogRow* row) const { row->grid->m_pool.Delete(row); }
    };
    using RowPtr = std::unique_ptr<CallLogRow, RowDelete>;
    struct RowPlace {
        static void Set(RowPtr& row, uint32_t place) {
            if (row) row->place = place;
        }
    };

    void eraseRows(int first, int count);
    // Every row leaves (their copies in other grids unlinked), as a reset takes them.
    void releaseAllRows();
    // Removes a set of this grid's rows in runs, bottom up; how many went.
    int eraseRowSet(const std::unordered_set<const CallLogRow*>& gone);
    void forgetRow(const CallLogRow* row);
    void rowChanged(const CallLogRow* row);
    void setRowHidden(CallLogRow& row);
    // Fills a row (and its copies up the chain) from a record body; fromLog: the body is a
    // TOTAL.LOG record's.
    void fillRow(CallLogRow* row, const uint8_t* body, int channel, bool fromLog);
    bool canAddInBulk() const;
    void beginChange();
    int gridUnit() const;
    int measure(const QString& text) const;

    const int m_kind;
    CallLogSettings* m_settings;
    ICallLogHost* m_host;
    int m_channel = 0;
    int m_unit = -1;
    QString m_gridName;
    QString m_periodText;
    bool m_hiddenPage = false;
    bool m_empty = true;
    int m_rowCount = 0;
    int m_channelRowCount = 0;
    int m_runningNumber = 0;
    CallLogRow* m_openRow = nullptr;        // the row being filled
    CallLogRow* m_openRowObject = nullptr;  // the live call
    int m_lastEventKind = -1;
    bool m_rowsRemoved = false;
    CMyGridCtrl* m_parentGrid = nullptr;
    std::vector<LogColumn> m_columns;
    std::array<int, kLogColumnCount> m_columnIndex{};
    std::vector<int> m_widths;
    std::array<int, 40> m_rememberedWidths{};
    int m_defaultColumnWidth = 100;
    std::function<int(const QString&)> m_measure;
    int m_sortColumn = -1;
    bool m_sortAscending = false;
    bool m_redraw = true;
    bool m_resetPending = false;  // a reset begun while redraw is off
    bool m_dirty = false;         // cells changed while redraw is off
    int m_hiddenCount = 0;
    int m_editedRows = 0;  // rows whose edited mark is set
    int m_headerNumber = -1;
    CallLogRowPool m_pool;  // before the rows: it outlives them
    NewestFirstList<RowPtr, RowPlace> m_rows;

    // Load-pass state: the time of the newest record loaded (first time), the first time as
    // it stood when the pass began (last time), and the rows that existed then, by path.
    struct LoadPass {
        bool active = false;
        bool incremental = false;
        bool anyRowAdded = false;
        bool twoStore = false;
        bool indexBuilt = false;
        int rowsAtStart = 0;
        LogLoadPeriod period;
        RowPathIndex index;
        // The records taken, until the pass ends: each copied (the reader's buffers are reused)
        // into a cell of the row pool, where its row is built in the end.
        struct Staged {
            int64_t time;
            uint8_t* record;
        };
        std::vector<Staged> staged;
        size_t stagedUsed = 0;  // staged[0 .. stagedUsed) are rows now, or given back
        std::vector<Staged> sortScratch;
    } m_pass;
    int m_lastRefreshType = -1;
    int64_t m_firstTime = 0;
    int64_t m_lastTime = 0;
    // Takes or marks one record inside a pass; false when it added no row.
    bool offerInPass(const uint8_t* record, int64_t time);
    // Whether a record of this local time falls in the pass's period (and is newer than the
    // last pass where the pass only adds); the same answer for the whole pass.
    bool inPassPeriod(int64_t time) const;
    // A record in the period, with the row it had when the pass began (or none): marks that
    // row, or counts the record as taken; false when it is not taken.
    bool takeInPass(const uint8_t* record, CallLogRow* rowAtStart);
    void ensurePassIndex();
    // Copies taken records (with their times) aside until the pass ends; keeps at most twice
    // the row limit, the newest (older ones could never stay).
    void stageRecords(const std::vector<std::pair<const uint8_t*, int64_t>>& taken);
    void keepNewestStaged(size_t keep);
    // The staged records not yet used go back to the pool.
    void dropStaged();
    // Rows for the staged records, as the pass's rule says; how many went in.
    int insertStaged(const std::function<void()>& betweenRuns);
    // Of count rows about to go on top in bulk, the oldest that the row limit would drop again
    // before the last goes in: applies what those drops leave and returns how many to skip.
    size_t dropAheadOfLimit(size_t count);
    // inPlace: the records lie in pool cells of their own, and each row is built in its
    // record's cell.
    int buildClosedRun(const uint8_t* const* records, size_t count, const int64_t* times,
                       bool inPlace = false);
    CallLogRow* findRowAtPassStart(const uint8_t* record);
    struct PassLookUps {
        std::vector<uint8_t> inPeriod;  // well formed and in the pass's period
        std::vector<int64_t> times;
        std::vector<CallLogRow*> found;  // empty when no row of the pass's start can be found
    };
    PassLookUps lookUpInPass(const uint8_t* const* records, size_t count);
    // A record the pass takes (or any record outside a pass) as a closed call row.
    bool addTakenRecord(const uint8_t* record, int channel, int64_t time);
};

// Texts of the call-log cells that do not depend on a grid.
QString RingText(uint32_t ms);
QString DurationText(uint32_t ms);
QString ChannelText(int channel);
QString ActivationTip(int image);

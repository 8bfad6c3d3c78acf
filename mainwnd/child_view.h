#pragma once

// The log pane's client view: its caption and the page windows that hold the call-log grids.
// With two units or more: a tab bar with "All" (tooltip "Total") and one tab per unit (tooltip:
// its description); each unit page holds the unit's grid, copying its rows into "All", above a
// one-tab bar of its own (the unit's name, tooltip "ch 1..n"). With one unit that unit page
// stands alone; in monitor mode (and with more than 200 units) there is the caption only.
// A unit whose log is kept per channel also has one channel grid per channel, created hidden
// (no page of its own): live calls start there and reach the unit and "All" grids as copies.
// The frame never touches a grid; it calls the forwarders here.

#include <QWidget>

#include <memory>
#include <vector>

#include "mainwnd/log_view.h"
#include "mainwnd/my_grid_ctrl.h"

class QLabel;
class QStackedWidget;
class QTabBar;
class QTabWidget;
class QToolButton;
class CLogGridView;

class CChildView : public QWidget, public ILogView {
    Q_OBJECT
public:
    CChildView(int unitCount, bool monitorMode, ICallLogHost* host, CallLogSettings settings,
               QWidget* parent = nullptr);
    ~CChildView() override;

    // ILogView.
    void AddEventRow(int page, const QString& text, const QDateTime& time, int kind) override;
    void CloseOpenCalls(int page, int reason) override;
    void SetChannelName(int unit, int channel, const QString& name) override;
    void UpdateUnitChannels(int unit, int channels) override;
    void UpdateLiveCall(int unit, int channel, const QByteArray& body) override;
    void GetCurrentPage(int* page, int* subPage) const override;
    void SelectPage(int page, int subPage) override;
    QString GetSelectionCaption() const override;
    void SetCaptionText(const QString& text) override;
    QWidget* widget() override { return this; }

    // Forwarders to every grid, or to the grids of a unit.
    void SetUnitName(int unit, const QString& name);
    bool AddLogRecord(int unit, int channel, const uint8_t* record);
    // A run of records read from a unit's log, in file order, each taken as AddLogRecord(unit,
    // record[6] - 1, record) takes it. The number of rows added.
    int AddLogRecords(int unit, const uint8_t* const* records, size_t count);
    // A refresh's load pass over a unit's log: records then go to the unit's grid, which keeps
    // the period, skips what it shows already and copies new rows up to "All".
    void BeginLoadPass(int unit, const LogLoadPeriod& period, bool twoStore);
    void EndLoadPass(int unit, const std::function<void()>& betweenRuns = {});
    // The period text of a page's grid (0 "All", n unit n - 1).
    QString PeriodText(int page) const;
    void SetPeriodText(int page, const QString& text);
    void ResetGrids();
    // Empties one unit's grids (its copies in "All" stay).
    void ResetUnitGrids(int unit);
    // The grid of a unit's own calls (its notes are written from it); null for none.
    CMyGridCtrl* UnitGrid(int unit) const { return unitGrid(unit); }
    void SortGrids();
    void PostRenumber();
    void ClearNonLogRows();
    void RecalcColumnWidths(int field);
    void ApplyMessageKindFilter();
    void ApplyRowLimit(int limit);
    void SaveColumnWidths();
    void LoadColumnWidths();
    void SetUnitRedraw(int unit, bool on);
    void RefreshCurrentGrid();
    // Focuses the current page's grid; false when the page has none.
    bool ActivateCurrentGrid();
    // Next and previous play on the current page's grid (false: nothing to play there).
    void PlayNextRow();
    void PlayPrevRow();
    bool CanPlayNext() const;
    bool CanPlayPrev() const;
    // A command of the Edit menu for the current page's grid (Copy, Delete Row, Edit Row) and
    // its update rule; false when the page has no grid.
    bool OnGridCommand(int id);
    bool IsGridCommandEnabled(int id) const;
    // The view of the current page's grid, nullptr when there is none.
    CLogGridView* CurrentGridView() const;
    bool GetRowsRemovedFlag(int unit) const;
    void ClearRowsRemovedFlag(int unit);
    CallLogSettings& Settings() { return m_settings; }

    // The period text of a unit's channel grid (0-based channel); empty when it has none.
    QString ChannelPeriodText(int unit, int channel) const;
    // The main tab bar (none with one unit) and a unit page's own bar.
    QTabBar* PageBar() const;
    QTabBar* UnitBar(int unit) const;

    QString CaptionText() const;
    // The grid of a page (0 "All", n unit n - 1; with one unit every page is the unit's),
    // nullptr when there is none.
    CMyGridCtrl* PageGrid(int page) const;
    CMyGridCtrl* ChannelGrid(int unit, int channel) const;
    CLogGridView* PageView(int page) const;
    // Rows of a page's grid and the text of one cell (row 0 is the newest).
    int RowCount(int page) const;
    QString RowText(int page, int row, LogColumn column) const;

signals:
    // A page was brought to the front (by the user or by SelectPage).
    void pageActivated();

private:
    struct UnitGrids {
        std::unique_ptr<CMyGridCtrl> unit;
        std::vector<std::unique_ptr<CMyGridCtrl>> channels;  // index channel - 1
        CLogGridView* view = nullptr;
        QWidget* page = nullptr;  // the view above its one-tab bar
        QTabBar* bar = nullptr;
        QString name;
        int channelCount = -1;  // as the unit last told it; -1 not yet
    };
    void createUnitPage(int unit);
    // The unit page's caption: "(ch 1..n)" from its tab's tooltip.
    QString unitPageCaption(int unit) const;
    void setUnitChannelText(int unit, int channels);
    CMyGridCtrl* unitGrid(int unit) const;
    // Hidden grids for channels 1..channels of a unit whose log is kept per channel (never past
    // the count the unit told; UpdateUnitChannels removes those past a smaller count).
    void ensureChannelGrids(int unit, int channels);
    template <typename F>
    void forEachGrid(F f);

    static constexpr int kMaxPages = 201;  // "All" and 200 units
    const int m_unitCount;
    const bool m_monitorMode;
    ICallLogHost* m_host;
    CallLogSettings m_settings;
    QLabel* m_caption = nullptr;
    QToolButton* m_captionButton = nullptr;
    QTabWidget* m_tabs = nullptr;
    std::unique_ptr<CMyGridCtrl> m_all;
    CLogGridView* m_allView = nullptr;
    std::vector<UnitGrids> m_units;
};

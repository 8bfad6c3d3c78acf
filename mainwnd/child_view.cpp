/*
 * Builds the log pane and routes calls to its grids. Grids form a tree: channel grids have their
 * unit's grid as parent, and unit grids have the "All" grid, which exists with two or more units.
 * Pages show the "All" and unit grids, while channel grids have no view here. Live calls and log
 * records go to a channel grid where there is one and otherwise to the unit grid; during a load
 * pass, records go straight to the unit grid. Page numbers are turned into units in one scheme
 * that the constructor's tab order must match.
 */
#include "mainwnd/child_view.h"

#include <QLabel>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "archive/total_log_record.h"
#include "mainwnd/call_log_strings.h"
#include "mainwnd/log_grid_view.h"

namespace {
// Caps the channel grids of one unit. Channel indexes in this class start at 0, so those with a
// grid run from 0 to 31.
constexpr int kMaxChannels = 32;
}

CChildView::CChildView(int unitCount, bool monitorMode, ICallLogHost* host,
                       CallLogSettings settings, QWidget* parent)
    : QWidget(parent), m_unitCount(std::max(0, unitCount)), m_monitorMode(monitorMode),
      m_host(host), m_settings(settings) {
    // Registered before the first text is asked for, as the tabs and tool tips below are built
    // from these strings.
    RegisterCallLogStrings();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* captionBar = new QWidget(this);
    auto* captionLayout = new QHBoxLayout(captionBar);
    captionLayout->setContentsMargins(0, 0, 2, 0);
    captionLayout->setSpacing(0);
    m_caption = new QLabel(captionBar);
    m_caption->setObjectName(QStringLiteral("logCaption"));
    m_caption->setMargin(3);
    QFont f = m_caption->font();
    f.setBold(true);
    m_caption->setFont(f);
    captionBar->setAutoFillBackground(true);
    QPalette pal = captionBar->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Dark));
    pal.setColor(QPalette::WindowText, Qt::white);
    captionBar->setPalette(pal);
    m_caption->setPalette(pal);
    captionLayout->addWidget(m_caption, 1);
    // The caption's close button leads nowhere in the log pane; it is shown disabled.
    m_captionButton = new QToolButton(captionBar);
    m_captionButton->setAutoRaise(true);
    m_captionButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_captionButton->setIconSize(QSize(12, 12));
    m_captionButton->setToolTip(CallLogString(32878).isEmpty() ? tr("Close")
                                                               : CallLogString(32878));
    m_captionButton->setEnabled(false);
    m_captionButton->setVisible(!monitorMode);
    captionLayout->addWidget(m_captionButton);
    // In monitor mode the caption bar is all the pane has, so it takes the whole height; otherwise
    // the tabs added at the end take the stretch.
    layout->addWidget(captionBar, monitorMode ? 1 : 0);
    // Leaving here, or at the page limit below, keeps m_units empty. The methods that take a unit
    // or page check for that and do nothing or return an empty result.
    if (monitorMode || m_unitCount == 0) return;
    // The extra page is the "All" page in front of the units.
    if (m_unitCount + 1 > kMaxPages) {
        qDebug("Limit mumber of unit\n");
        return;
    }

    if (m_unitCount > 1) {
        // The grids get the address of the member, not of the constructor's argument, so a later
        // change to m_settings reaches them. The first argument of CMyGridCtrl is 1 for "All", 2
        // for a unit and 3 for a channel.
        m_all = std::make_unique<CMyGridCtrl>(1, &m_settings, m_host);
        m_all->SetGridName(CallLogString(5036));
        m_all->InitColumns();
    }
    // Sized once, before references and grids are taken from it. Nothing below adds or removes
    // units, so an index checked against its size stays good.
    m_units.resize(static_cast<size_t>(m_unitCount));
    for (int u = 0; u < m_unitCount; ++u) {
        UnitGrids& g = m_units[static_cast<size_t>(u)];
        g.unit = std::make_unique<CMyGridCtrl>(2, &m_settings, m_host);
        g.unit->SetUnit(u);
        // With one unit there is no "All" grid, and the parent is null.
        g.unit->SetParentGrid(m_all.get());
        g.unit->InitColumns();
    }

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("logPages"));
    m_tabs->setTabPosition(QTabWidget::South);
    m_tabs->setDocumentMode(true);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->setElideMode(Qt::ElideNone);
    // "All" must be added first: it takes tab 0, and unit u then lies on tab u + 1. With one unit,
    // that unit is tab 0.
    if (m_all) {
        m_allView = new CLogGridView(m_all.get(), m_tabs);
        m_tabs->addTab(m_allView, CallLogString(5036));
        m_tabs->setTabToolTip(0, CallLogString(5037));
    }
    for (int u = 0; u < m_unitCount; ++u) {
        createUnitPage(u);
        UnitGrids& g = m_units[static_cast<size_t>(u)];
        QString description = m_host ? m_host->GetUnitDescription(u) : QString();
        while (description.startsWith(QLatin1Char(' ')) || description.startsWith(QLatin1Char('\t')))
            description.remove(0, 1);
        // Added without a text: SetUnitName below finds the tab by its page widget and names the
        // tab, the unit's bar and the grids together.
        const int index = m_tabs->addTab(g.page, QString());
        m_tabs->setTabToolTip(index, description);
        SetUnitName(u, m_host ? m_host->GetUnitName(u) : QStringLiteral("none"));
    }
    // One unit: its page alone, with the page's own bar only.
    m_tabs->tabBar()->setVisible(m_unitCount > 1);
    // Connected after the pages are in, because adding the first page makes it current and would
    // otherwise emit pageActivated during construction.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int page) {
        // A unit brought to the front always shows its unit grid.
        if (m_unitCount > 1 && page >= 1 && page <= static_cast<int>(m_units.size()))
            if (QTabBar* bar = m_units[static_cast<size_t>(page - 1)].bar) bar->setCurrentIndex(0);
        emit pageActivated();
    });
    layout->addWidget(m_tabs, 1);
}

// Puts a grid view above a bar with a single tab. The tab is added before its tool tip is set,
// since setUnitChannelText addresses tab 0. Its text stays empty until SetUnitName runs, and the
// tool tip is later reused as the caption of the page.
void CChildView::createUnitPage(int unit) {
    UnitGrids& g = m_units[static_cast<size_t>(unit)];
    g.page = new QWidget(m_tabs);
    g.page->setObjectName(QStringLiteral("unitPage%1").arg(unit));
    auto* column = new QVBoxLayout(g.page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    g.view = new CLogGridView(g.unit.get(), g.page);
    column->addWidget(g.view, 1);
    g.bar = new QTabBar(g.page);
    g.bar->setObjectName(QStringLiteral("unitPageBar"));
    g.bar->setShape(QTabBar::RoundedSouth);
    g.bar->setDocumentMode(true);
    g.bar->setDrawBase(false);
    g.bar->setExpanding(false);
    g.bar->addTab(QString());
    column->addWidget(g.bar);
    setUnitChannelText(unit, m_host ? m_host->GetUnitChannelCount(unit) : kMaxChannels);
    // Only the unit grid has a tab; a click on it shows that grid again.
    connect(g.bar, &QTabBar::tabBarClicked, this, [this] { emit pageActivated(); });
}

void CChildView::setUnitChannelText(int unit, int channels) {
    UnitGrids& g = m_units[static_cast<size_t>(unit)];
    if (!g.bar) return;
    QString text = CallLogString(60473);
    if (text.isEmpty()) text = QStringLiteral("ch 1..%d");
    // The count is held between 1 and 32 for display: 0 channels still reads "ch 1..1", and 40
    // reads "ch 1..32".
    g.bar->setTabToolTip(0, text.replace(QLatin1String("%d"),
                                         QString::number(std::clamp(channels, 1, kMaxChannels))));
}

CChildView::~CChildView() {
    // Views go before the grids they show.
    delete m_tabs;
    m_tabs = nullptr;
}

void CChildView::SetUnitName(int unit, const QString& name) {
    if (unit < 0 || unit >= static_cast<int>(m_units.size())) return;
    UnitGrids& g = m_units[static_cast<size_t>(unit)];
    g.name = name;
    g.unit->SetGridName(name);
    // Channel grids take their names from the unit: unit "A" names the grid at index 2 "A-ch3".
    // ensureChannelGrids calls this method again so that new grids get their names as well.
    for (size_t c = 0; c < g.channels.size(); ++c) {
        QString entry = CallLogString(60546);
        entry.replace(entry.indexOf(QLatin1String("%s")), 2, name);
        g.channels[c]->SetGridName(entry.replace(QLatin1String("%d"), QString::number(c + 1)));
    }
    if (m_tabs && g.page) m_tabs->setTabText(m_tabs->indexOf(g.page), name);
    if (g.bar) g.bar->setTabText(0, name);
}

CMyGridCtrl* CChildView::unitGrid(int unit) const {
    if (unit < 0 || unit >= static_cast<int>(m_units.size())) return nullptr;
    return m_units[static_cast<size_t>(unit)].unit.get();
}

// Turns a page into a grid. With several units, page 0 is "All" and page 3 is unit 2; a page out
// of range gives null through unitGrid. With one unit, any page from 0 up gives that unit's grid.
// PageView follows the same scheme and must change along with it.
CMyGridCtrl* CChildView::PageGrid(int page) const {
    if (m_units.empty()) return nullptr;
    if (m_unitCount == 1) return page >= 0 ? unitGrid(0) : nullptr;
    if (page == 0) return m_all.get();
    return unitGrid(page - 1);
}

CLogGridView* CChildView::PageView(int page) const {
    if (m_units.empty()) return nullptr;
    if (m_unitCount == 1) return page >= 0 ? m_units[0].view : nullptr;
    if (page == 0) return m_allView;
    return page - 1 < static_cast<int>(m_units.size()) && page > 0
               ? m_units[static_cast<size_t>(page - 1)].view
               : nullptr;
}

// Null is an ordinary answer here: a channel may have no grid yet, lie past the unit's count, or
// belong to a log kept per unit. Callers that add rows then fall back to the unit grid.
CMyGridCtrl* CChildView::ChannelGrid(int unit, int channel) const {
    if (unit < 0 || unit >= static_cast<int>(m_units.size()) || channel < 0) return nullptr;
    const auto& channels = m_units[static_cast<size_t>(unit)].channels;
    return channel < static_cast<int>(channels.size())
               ? channels[static_cast<size_t>(channel)].get()
               : nullptr;
}

template <typename F>
void CChildView::forEachGrid(F f) {
    // Visits parents before children: "All", then each unit followed by its channels. The callback
    // must not add or remove channel grids, as the loop walks their vector.
    if (m_all) f(*m_all);
    for (UnitGrids& g : m_units) {
        f(*g.unit);
        for (auto& c : g.channels) f(*c);
    }
}

// ---------------------------------------------------------------------------------------------

void CChildView::AddEventRow(int page, const QString& text, const QDateTime& time, int kind) {
    if (CMyGridCtrl* grid = PageGrid(page)) {
        // An invalid time is replaced by the present one, so the row still gets a date.
        grid->AddEventRow(time.isValid() ? time.toSecsSinceEpoch()
                                         : QDateTime::currentSecsSinceEpoch(),
                          text, kind);
    }
}

void CChildView::CloseOpenCalls(int page, int reason) {
    // Calls are open in the channel grids (or the unit grid); closing reaches their copies.
    auto closeUnit = [&](UnitGrids& g) {
        for (auto& c : g.channels) c->CloseOpenCall(nullptr, reason);
        g.unit->CloseOpenCall(nullptr, reason);
    };
    if (m_units.empty()) return;
    if (m_unitCount > 1 && page == 0) {
        for (UnitGrids& g : m_units) closeUnit(g);
        // The "All" grid is closed last, after the units have passed their closing on to the
        // copies, for calls still open in it.
        m_all->CloseOpenCall(nullptr, reason);
        return;
    }
    // A page that names no unit, such as -1 or one past the last, closes nothing.
    const int unit = m_unitCount == 1 ? 0 : page - 1;
    if (unit >= 0 && unit < static_cast<int>(m_units.size()))
        closeUnit(m_units[static_cast<size_t>(unit)]);
}

void CChildView::SetChannelName(int unit, int channel, const QString&) {
    // Channel names are read from the frame when shown; the grids only need a redraw.
    if (unit < 0 || unit >= static_cast<int>(m_units.size()) || channel < 0) return;
    if (CLogGridView* v = m_units[static_cast<size_t>(unit)].view) v->viewport()->update();
    if (m_allView) m_allView->viewport()->update();
}

void CChildView::UpdateUnitChannels(int unit, int channels) {
    if (unit < 0 || unit >= static_cast<int>(m_units.size())) return;
    UnitGrids& known = m_units[static_cast<size_t>(unit)];
    // Stored before the grids are adjusted, because ensureChannelGrids caps its work at this
    // count. With 8 grids and a new count of 4, channels 8 down to 5 go; a later count of 6 adds
    // channels 5 and 6 again, with empty grids.
    known.channelCount = std::clamp(channels, 0, kMaxChannels);
    // Channels the unit no longer has lose their grids: their calls are closed first, so the
    // copies in the unit's and "All" grids do not stay open, then the rows unlink as they go.
    while (static_cast<int>(known.channels.size()) > known.channelCount) {
        known.channels.back()->CloseOpenCall(nullptr, kCloseLogOff);
        known.channels.pop_back();
    }
    ensureChannelGrids(unit, channels);
    setUnitChannelText(unit, channels);
    if (UnitGrids& g = m_units[static_cast<size_t>(unit)]; g.bar) g.bar->setTabText(0, g.name);
}

// Makes the unit's channel grids up to the wanted count and removes none. As index and channel
// number go together, a request for channel 6 also creates grids for the lower channels that lack
// one. With logPerUnit set there are none, and rows land in the unit grid.
void CChildView::ensureChannelGrids(int unit, int channels) {
    if (unit < 0 || unit >= static_cast<int>(m_units.size()) || m_settings.logPerUnit) return;
    UnitGrids& g = m_units[static_cast<size_t>(unit)];
    int wanted = std::clamp(channels, 0, kMaxChannels);
    // Once the unit told its channel count, a channel past it gets no grid (its rows go to the
    // unit grid).
    if (g.channelCount >= 0) wanted = std::min(wanted, g.channelCount);
    // Grids are added for new channels; existing ones keep their calls.
    if (static_cast<int>(g.channels.size()) >= wanted) return;
    while (static_cast<int>(g.channels.size()) < wanted) {
        auto grid = std::make_unique<CMyGridCtrl>(3, &m_settings, m_host);
        grid->SetChannel(static_cast<int>(g.channels.size()) + 1);
        // Completes the chain from channel to unit to "All", as the unit grid got its own parent
        // in the constructor.
        grid->SetParentGrid(g.unit.get());
        grid->SetHiddenPage(true);
        grid->InitColumns();
        g.channels.push_back(std::move(grid));
    }
    SetUnitName(unit, g.name);
}

void CChildView::UpdateLiveCall(int unit, int channel, const QByteArray& body) {
    if (unit < 0 || unit >= static_cast<int>(m_units.size()) || channel < 0) return;
    uint8_t record[kLiveRecordBytes] = {};
    // A short body leaves the rest of the record zero and a long one is cut, so the grid can read
    // the full fixed size either way.
    std::memcpy(record, body.constData(),
                std::min<size_t>(sizeof record, static_cast<size_t>(body.size())));
    // A channel reported before the unit's channel count is known still gets its grid.
    if (channel < kMaxChannels) ensureChannelGrids(unit, channel + 1);
    CMyGridCtrl* grid = ChannelGrid(unit, channel);
    // Not null: the unit was checked above, and each unit has had its grid since construction.
    if (!grid) grid = unitGrid(unit);
    grid->UpdateLiveCall(record, channel);
}

// During a load pass the record goes to the unit grid alone, and no channel grid is made for it.
// Otherwise the channel grid is created on demand; a channel of -1 or past the limit uses the unit
// grid. A null record or an unknown unit returns false.
bool CChildView::AddLogRecord(int unit, int channel, const uint8_t* record) {
    if (CMyGridCtrl* g = unitGrid(unit); g && g->InLoadPass())
        return record && g->AddLogRecord(record, channel);
    if (channel >= 0 && channel < kMaxChannels) ensureChannelGrids(unit, channel + 1);
    CMyGridCtrl* grid = ChannelGrid(unit, channel);
    if (!grid) grid = unitGrid(unit);
    return grid && record && grid->AddLogRecord(record, channel);
}

int CChildView::AddLogRecords(int unit, const uint8_t* const* records, size_t count) {
    if (CMyGridCtrl* g = unitGrid(unit); g && g->InLoadPass()) return g->AddLogRecords(records, count);
    int added = 0;
    // Byte 6 of a record is the channel counted from 1. A 3 there becomes index 2, and a 0 becomes
    // -1, which sends the record to the unit grid.
    for (size_t i = 0; i < count; ++i) added += AddLogRecord(unit, records[i][6] - 1, records[i]) ? 1 : 0;
    return added;
}

void CChildView::GetCurrentPage(int* page, int* subPage) const {
    if (!m_tabs) {
        if (page) *page = 0;
        if (subPage) *subPage = 0;
        return;
    }
    const int current = m_unitCount > 1 ? m_tabs->currentIndex() : 0;
    // The outputs are left untouched when no tab is current, and subPage also on the "All" page,
    // so callers set their variables beforehand.
    if (current < 0) return;
    if (page) *page = current;
    // The sub-page is that of a unit page (the lone page with one unit).
    const int unit = m_unitCount > 1 ? current - 1 : 0;
    if (subPage && unit >= 0 && unit < static_cast<int>(m_units.size()))
        *subPage = std::max(0, m_units[static_cast<size_t>(unit)].bar->currentIndex());
}

// A value of -1 leaves the page or the sub-page as it is, and with one unit the page is ignored. A
// call that gives both can emit pageActivated twice, once for the page and once at the end, so
// whoever listens must bear repeats.
void CChildView::SelectPage(int page, int subPage) {
    if (!m_tabs) return;
    if (page != -1 && m_unitCount > 1 && page >= 0 && page < m_tabs->count()) {
        // QTabWidget signals a change of page but not a repeated choice, hence the emit by hand.
        if (m_tabs->currentIndex() == page)
            emit pageActivated();  // selected again: the caption is rebuilt all the same
        else
            m_tabs->setCurrentIndex(page);
    }
    if (subPage == -1) return;
    const int current = m_unitCount > 1 ? m_tabs->currentIndex() : 0;
    const int unit = m_unitCount > 1 ? current - 1 : 0;
    // On the "All" page the unit is -1, so a sub-page has no effect there.
    if (unit < 0 || unit >= static_cast<int>(m_units.size())) return;
    // Only the unit grid has a tab: other sub-pages leave the page as it is.
    QTabBar* bar = m_units[static_cast<size_t>(unit)].bar;
    if (subPage >= 0 && subPage < bar->count()) bar->setCurrentIndex(subPage);
    emit pageActivated();
}

QString CChildView::unitPageCaption(int unit) const {
    const QTabBar* bar = m_units[static_cast<size_t>(unit)].bar;
    const int tab = bar ? bar->currentIndex() : -1;
    return tab >= 0 ? QStringLiteral("(%1)").arg(bar->tabToolTip(tab)) : QString();
}

// Assembles the caption from tab texts and tool tips, so those must be kept current. "All" gives
// "All / Total"; a unit gives its name, its description and the channel range, as in "A / Front
// desk  (ch 1..8)". A lone unit gives the range alone.
QString CChildView::GetSelectionCaption() const {
    if (m_units.empty() || !m_tabs) return {};
    if (m_unitCount == 1) return unitPageCaption(0);
    const int page = m_tabs->currentIndex();
    if (page < 0) return {};
    const QString text = m_tabs->tabText(page);
    const QString tip = m_tabs->tabToolTip(page);
    if (page == 0) return QStringLiteral("%1 / %2").arg(text, tip);
    return QStringLiteral("%1 / %2  %3").arg(text, tip, unitPageCaption(page - 1));
}

QTabBar* CChildView::PageBar() const {
    return m_tabs && m_unitCount > 1 ? m_tabs->tabBar() : nullptr;
}

QTabBar* CChildView::UnitBar(int unit) const {
    return unit >= 0 && unit < static_cast<int>(m_units.size())
               ? m_units[static_cast<size_t>(unit)].bar
               : nullptr;
}

QString CChildView::ChannelPeriodText(int unit, int channel) const {
    const CMyGridCtrl* g = ChannelGrid(unit, channel);
    return g ? g->PeriodText() : QString();
}

void CChildView::SetCaptionText(const QString& text) {
    // In monitor mode the call is ignored and the label keeps its text.
    if (!m_monitorMode) m_caption->setText(text);
}

QString CChildView::CaptionText() const {
    return m_caption->text();
}

void CChildView::ResetGrids() {
    forEachGrid([](CMyGridCtrl& g) { g.ResetGrid(); });
}

void CChildView::ResetUnitGrids(int unit) {
    if (unit < 0 || unit >= static_cast<int>(m_units.size())) return;
    UnitGrids& g = m_units[static_cast<size_t>(unit)];
    // Resets this unit's own grids, children first; ResetGrid is not called on the "All" grid,
    // unlike in ResetGrids.
    for (auto& c : g.channels) c->ResetGrid();
    if (g.unit) g.unit->ResetGrid();
}

void CChildView::SortGrids() {
    forEachGrid([](CMyGridCtrl& g) { g.SortByDate(); });
}

void CChildView::PostRenumber() {
    // Runs OnRenumber on the grids directly, so it is done when this returns.
    forEachGrid([](CMyGridCtrl& g) { g.OnRenumber(); });
}

void CChildView::ClearNonLogRows() {
    forEachGrid([](CMyGridCtrl& g) { g.ClearNonLogRows(); });
}

void CChildView::RecalcColumnWidths(int field) {
    forEachGrid([field](CMyGridCtrl& g) { g.AutoSizeColumns(field); });
}

void CChildView::ApplyMessageKindFilter() {
    forEachGrid([](CMyGridCtrl& g) { g.ApplyMessageKindFilter(); });
}

void CChildView::ApplyRowLimit(int limit) {
    // Stored as well as applied: the grids share m_settings by address, so a channel grid made
    // later works with the same limit.
    m_settings.refreshLimit = limit;
    forEachGrid([limit](CMyGridCtrl& g) { g.ApplyRowLimit(limit); });
}

void CChildView::SaveColumnWidths() {
    forEachGrid([](CMyGridCtrl& g) { g.SaveColumnWidths(); });
}

void CChildView::LoadColumnWidths() {
    forEachGrid([](CMyGridCtrl& g) { g.LoadColumnWidths(); });
}

void CChildView::SetUnitRedraw(int unit, bool on) {
    if (CMyGridCtrl* g = unitGrid(unit)) g->SetRedraw(on);
    // "All" is switched along with whichever unit is given, even an unknown one. Channel grids are
    // left out, having no view here.
    if (m_all) m_all->SetRedraw(on);
}

void CChildView::RefreshCurrentGrid() {
    int page = 0;
    GetCurrentPage(&page, nullptr);
    if (CLogGridView* v = PageView(page)) v->viewport()->update();
}

CLogGridView* CChildView::CurrentGridView() const {
    // Starts at 0 because GetCurrentPage may leave it unset; the first page is then used.
    int page = 0;
    GetCurrentPage(&page, nullptr);
    return PageView(page);
}

bool CChildView::ActivateCurrentGrid() {
    CLogGridView* v = CurrentGridView();
    if (v) v->setFocus();
    return v != nullptr;
}

void CChildView::PlayNextRow() {
    if (CLogGridView* v = CurrentGridView()) v->PlayNextRow();
}

void CChildView::PlayPrevRow() {
    if (CLogGridView* v = CurrentGridView()) v->PlayPrevRow();
}

bool CChildView::CanPlayNext() const {
    const CLogGridView* v = CurrentGridView();
    return v && v->CanPlayNext();
}

bool CChildView::CanPlayPrev() const {
    const CLogGridView* v = CurrentGridView();
    return v && v->CanPlayPrev();
}

bool CChildView::OnGridCommand(int id) {
    CLogGridView* v = CurrentGridView();
    return v && v->RunCommand(id);
}

bool CChildView::IsGridCommandEnabled(int id) const {
    const CLogGridView* v = CurrentGridView();
    return v && v->IsCommandEnabled(id);
}

bool CChildView::GetRowsRemovedFlag(int unit) const {
    const CMyGridCtrl* g = unitGrid(unit);
    return g && g->RowsRemoved();
}

void CChildView::ClearRowsRemovedFlag(int unit) {
    if (CMyGridCtrl* g = unitGrid(unit)) g->ClearRowsRemoved();
}

int CChildView::RowCount(int page) const {
    const CMyGridCtrl* g = PageGrid(page);
    return g ? g->Rows() : 0;
}

QString CChildView::RowText(int page, int row, LogColumn column) const {
    const CMyGridCtrl* g = PageGrid(page);
    const CallLogRow* r = g ? g->RowAt(row) : nullptr;
    return r ? g->CellText(*r, column) : QString();
}

void CChildView::BeginLoadPass(int unit, const LogLoadPeriod& period, bool twoStore) {
    // While the unit's grid reports a load pass, AddLogRecord and AddLogRecords hand records
    // straight to it, so the records of a load belong between this call and EndLoadPass for the
    // same unit.
    if (CMyGridCtrl* g = unitGrid(unit)) g->BeginLoadPass(period, twoStore);
}

void CChildView::EndLoadPass(int unit, const std::function<void()>& betweenRuns) {
    // For an unknown unit nothing happens, and betweenRuns is not called.
    if (CMyGridCtrl* g = unitGrid(unit)) g->EndLoadPass(betweenRuns);
}

QString CChildView::PeriodText(int page) const {
    const CMyGridCtrl* g = PageGrid(page);
    return g ? g->PeriodText() : QString();
}

void CChildView::SetPeriodText(int page, const QString& text) {
    if (CMyGridCtrl* g = PageGrid(page)) g->SetPeriodText(text);
}

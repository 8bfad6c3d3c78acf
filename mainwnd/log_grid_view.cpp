#include "mainwnd/log_grid_view.h"

#include <QHeaderView>
#include <QMenu>

#include "mainwnd/call_log_requests.h"
#include "mainwnd/my_grid_ctrl.h"

CLogGridView::CLogGridView(CMyGridCtrl* grid, QWidget* parent) : QTableView(parent), m_grid(grid) {
    setModel(grid);
    setObjectName(QStringLiteral("callLogGrid"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::SelectedClicked);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setShowGrid(true);
    setAlternatingRowColors(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Fixed row heights: the view then asks only for the rows it shows, even of a million.
    QHeaderView* rows = verticalHeader();
    rows->setVisible(false);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView* columns = horizontalHeader();
    columns->setSectionsClickable(true);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(true);
    columns->setMinimumSectionSize(0);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    const QFontMetrics header(columns->font());
    grid->SetMeasure([header](const QString& text) { return header.horizontalAdvance(text) + 14; });
    grid->SetDefaultColumnWidth(columns->defaultSectionSize() * 2);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &CLogGridView::showRowPopup);
    // A double-click on a cell that is not edited plays the row's recording.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (m_grid->ColumnKind(index.column()) == LogColumn::Notes) return;
        ICallLogHost* host = m_grid->Host();
        if (host && m_grid->ColumnOf(LogColumn::FileName) >= 0 && host->MenuAllowed("MenuPlay"))
            host->OnRecordingCommand(m_grid, index.row(), ID_GRID_PLAY);
    });
    connect(columns, &QHeaderView::sectionClicked, this, &CLogGridView::onHeaderClicked);
    connect(columns, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (!m_applyingWidths) m_grid->SetCurrentWidth(column, width);
    });
    connect(grid, &CMyGridCtrl::columnWidthsChanged, this, &CLogGridView::ApplyColumnWidths);
    connect(grid, &CMyGridCtrl::rowVisibilityChanged, this, &CLogGridView::SyncHiddenRows);
    connect(grid, &QAbstractItemModel::modelReset, this, [this] {
        ApplyColumnWidths();
        SyncHiddenRows();
    });
    connect(grid, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first,
                                                                   int last) {
        for (int r = first; r <= last; ++r) {
            const CallLogRow* row = m_grid->RowAt(r);
            if (row && row->hidden) {
                setRowHidden(r, true);
                m_anyHidden = true;
            }
        }
    });
    ApplyColumnWidths();
}

void CLogGridView::ApplyColumnWidths() {
    m_applyingWidths = true;
    for (int c = 0; c < m_grid->columnCount(); ++c) {
        const int width = m_grid->ColumnWidth(c);
        setColumnHidden(c, width == 0);
        if (width > 0) setColumnWidth(c, width);
    }
    m_applyingWidths = false;
}

void CLogGridView::SyncHiddenRows() {
    if (!m_anyHidden && m_grid->HiddenRowCount() == 0) return;
    const int n = m_grid->Rows();
    for (int r = 0; r < n; ++r) setRowHidden(r, m_grid->RowAt(r)->hidden);
    m_anyHidden = m_grid->HiddenRowCount() > 0;
}

int CLogGridView::FocusRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void CLogGridView::onHeaderClicked(int column) {
    m_grid->SortByColumn(column, false);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(
        column, m_grid->SortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    // The focus row stays in view after the sort; without one the top is shown.
    const QModelIndex current = currentIndex();
    if (current.isValid()) scrollTo(current);
    else scrollToTop();
}

void CLogGridView::showRowPopup(const QPoint& at) {
    const int row = FocusRow();
    ICallLogHost* host = m_grid->Host();
    if (row < 0 || !host) return;
    const CallLogRow* r = m_grid->RowAt(row);
    const bool recording = r && r->HasFile() && m_grid->ColumnOf(LogColumn::FileName) >= 0;
    int unit = -1, channel = -1;
    const bool live = m_grid->IsLiveCallRow(row, &unit, &channel);
    RowMenuRules rules;
    rules.play = host->MenuAllowed("MenuPlay");
    rules.playTo = host->MenuAllowed("MenuPlayTo");
    rules.download = host->MenuAllowed("MenuDownload");
    rules.downloadTo = host->MenuAllowed("MenuDownloadTo");
    rules.localOp = host->MenuAllowed("MenuLocalOp");
    const int selected = int(selectionModel()->selectedRows().size());
    const RowCommandState st =
        RowPopupState(recording, live, m_grid->IsLocalArchiveRow(row), selected, rules);

    QMenu menu(this);
    menu.addAction(tr("De&select"), this, [this] { clearSelection(); });
    menu.addSeparator();
    auto command = [&](const QString& text, int id, bool enabled) {
        QAction* a = menu.addAction(text, this, [this, row, id] {
            if (ICallLogHost* h = m_grid->Host()) h->OnRecordingCommand(m_grid, row, id);
        });
        a->setEnabled(enabled);
        return a;
    };
    QAction* play = command(tr("&Play"), ID_GRID_PLAY, st.play);
    command(tr("P&lay to File..."), ID_GRID_PLAY_TO_FILE, st.playToFile);
    menu.addSeparator();
    command(tr("Do&wnload to Archive"), ID_GRID_DOWNLOAD, st.download);
    command(tr("Download &To..."), ID_GRID_DOWNLOAD_TO, st.downloadTo);
    menu.addSeparator();
    command(tr("Delete Archive &File\tCtrl+F8"), ID_GRID_DELETE_ARCHIVE_FILE, st.deleteArchiveFile);
    if (st.playIsDefault) menu.setDefaultAction(play);
    menu.exec(viewport()->mapToGlobal(at));
}

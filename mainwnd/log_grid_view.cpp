/*
 * Draws the call log as a flat table of equally high rows and handles its scrolling, selection and
 * popup. The vertical scroll bar counts shown positions, so filtered rows take no space; shownOf
 * and modelOf translate between positions and model rows through a list built on demand. Painting,
 * hit testing and scrolling rest on that translation, on TopRow and on the fixed row height.
 * Inserted rows either appear at the top or, while the user has scrolled away or holds a row, are
 * pushed above the page and counted on a button. holdMayHaveEnded later returns a following view
 * to the top.
 */
#include "mainwnd/log_grid_view.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QToolButton>

#include <algorithm>

#include "mainwnd/call_log_requests.h"
#include "mainwnd/comment_log.h"
#include "mainwnd/my_grid_ctrl.h"
#include "platform/setting_keys.h"
#include "platform/strings.h"

namespace {
// The Notes editor takes no more than COMMENT.LOG reads back, and says so beside it as the limit
// is reached, typed or pasted, and at every key it refuses there.
class NotesDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Extends the standard editor instead of replacing it; an editor that is not a line edit is
    // passed on unchanged.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setMaxLength(kMaxNoteChars);
            const auto atLimit = [line] {
                // Both signals lead here, so an edit that stays below the limit has to be sorted
                // out first.
                if (line->text().size() < line->maxLength()) return;
                QToolTip::showText(
                    line->mapToGlobal(QPoint(0, line->height())),
                    talvo::translated(QStringLiteral("A note holds at most %1 characters."))
                        .arg(line->maxLength()),
                    line);
            };
            // textEdited reports the user's changes only, not text set by code, so opening a note
            // that is already full shows no tip. inputRejected covers the keys refused at the
            // limit, where the text does not change. With the editor as context, both connections
            // end with it.
            QObject::connect(line, &QLineEdit::textEdited, line, atLimit);
            QObject::connect(line, &QLineEdit::inputRejected, line, atLimit);
        }
        return editor;
    }
};
}  // namespace

CLogGridView::CLogGridView(CMyGridCtrl* grid, QWidget* parent)
    : QAbstractItemView(parent),
      m_grid(grid),
      m_header(new QHeaderView(Qt::Horizontal, this)),
      m_rowHeight(fontMetrics().height() + 4) {
    setObjectName(QStringLiteral("callLogGrid"));
    // The header must have its model first: setModel runs reset, which already computes the layout
    // from the header.
    m_header->setModel(grid);
    setModel(grid);
    // The view does not take ownership of a delegate, so the parent given here is what deletes it.
    setItemDelegate(new NotesDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::SelectedClicked);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The vertical scroll bar counts shown rows, the horizontal one pixels.
    verticalScrollBar()->setSingleStep(1);
    QHeaderView* columns = m_header;
    columns->setSectionsClickable(true);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(true);
    // Lets a column be dragged as narrow as the user likes, without a lower limit from the style.
    columns->setMinimumSectionSize(0);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    const QFontMetrics header(columns->font());
    // The metrics are captured by value, so the grid may keep this function and measure texts
    // later. The 14 pixels are room beyond the bare text.
    grid->SetMeasure([header](const QString& text) { return header.horizontalAdvance(text) + 14; });
    grid->SetDefaultColumnWidth(columns->defaultSectionSize() * 2);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &CLogGridView::showRowPopup);
    // A double-click on a cell that is not edited plays the row's recording; on a call in
    // progress it switches live listening of the call's channel.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // Such a cell opens its editor through the DoubleClicked trigger, so playing as well would
        // do two things at once.
        if (m_grid->flags(index) & Qt::ItemIsEditable) return;
        ICallLogHost* host = m_grid->Host();
        const CallLogRow* row = m_grid->RowAt(index.row());
        if (!row || !host || m_grid->ColumnOf(LogColumn::FileName) < 0 ||
            !host->MenuAllowed(SettingKey::MenuPlay))
            return;
        // The channel stays at -1 if the grid cannot name one, and listening is then not switched.
        int unit = -1, channel = -1;
        if (m_grid->IsLiveCallRow(index.row(), &unit, &channel)) {
            if (channel >= 0) host->ExamineChannel(unit, channel);
        } else if (row->HasFile()) {
            host->OnRecordingCommand(m_grid, index.row(), ID_GRID_PLAY);
        }
    });
    connect(columns, &QHeaderView::sectionClicked, this, &CLogGridView::onHeaderClicked);
    connect(columns, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        // Widths the view sets itself also arrive here; only changes from elsewhere, such as
        // dragging a header edge, are to be stored in the grid.
        if (!m_applyingWidths) m_grid->SetCurrentWidth(column, width);
        updateGeometries();
        viewport()->update();
    });
    connect(columns, &QHeaderView::sectionCountChanged, this, [this] { updateGeometries(); });
    connect(grid, &CMyGridCtrl::columnWidthsChanged, this, &CLogGridView::ApplyColumnWidths);
    connect(grid, &CMyGridCtrl::rowVisibilityChanged, this, &CLogGridView::SyncHiddenRows);
    // A reset can change columns as well as rows, so both the widths and the list of shown rows
    // are brought up to date.
    connect(grid, &QAbstractItemModel::modelReset, this, [this] {
        ApplyColumnWidths();
        SyncHiddenRows();
    });
    connect(grid, &QAbstractItemModel::rowsRemoved, this, &CLogGridView::rowsChanged);
    ApplyColumnWidths();

    // A child of the viewport, so it floats over the rows and its position is in viewport
    // coordinates.
    m_newCallsButton = new QToolButton(viewport());
    m_newCallsButton->setObjectName(QStringLiteral("newCalls"));
    m_newCallsButton->setToolTip(tr("Show the newest calls"));
    m_newCallsButton->setCursor(Qt::PointingHandCursor);
    m_newCallsButton->hide();
    connect(m_newCallsButton, &QToolButton::clicked, this, &CLogGridView::ShowNewestCalls);
    // This is tied to the selection model that setModel created above. Were the view given another
    // one, the connection would have to be made again.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { holdMayHaveEnded(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // The user's own scrolling decides whether the view follows; the top shows them all.
        if (!m_shifting) m_following = value == 0;
        if (value == 0 && m_newCalls) {
            m_newCalls = 0;
            updateNewCallsSign();
        }
    });
}

QAbstractButton* CLogGridView::NewCallsButton() const {
    return m_newCallsButton;
}

// The counter is cleared here too, because setValue sends no signal when the bar is already at 0
// and the slot for valueChanged would not run.
void CLogGridView::ShowNewestCalls() {
    m_following = true;
    verticalScrollBar()->setValue(0);
    m_newCalls = 0;
    updateNewCallsSign();
}

void CLogGridView::updateNewCallsSign() {
    if (m_newCalls <= 0) {
        m_newCallsButton->hide();
        return;
    }
    m_newCallsButton->setText(tr("New calls: %1").arg(m_newCalls));
    // The button takes its new size before it is placed, as its width enters the position: in a
    // viewport of 300 pixels a button of 90 lands at 206. In a very narrow view it stays at 0.
    m_newCallsButton->adjustSize();
    m_newCallsButton->move(std::max(0, viewport()->width() - m_newCallsButton->width() - 4), 2);
    m_newCallsButton->show();
    m_newCallsButton->raise();
}

// Tracks whether the pointer is over the rows, which counts as holding them. When it leaves, the
// held-back new calls may be shown at once.
bool CLogGridView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Enter) {
        m_pointerInside = true;
    } else if (event->type() == QEvent::Leave) {
        m_pointerInside = false;
        holdMayHaveEnded();
    }
    return QAbstractItemView::viewportEvent(event);
}

void CLogGridView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex at = indexAt(event->position().toPoint());
    // Other buttons, and right clicks beside the rows, keep the standard behaviour.
    if (event->button() != Qt::RightButton || !at.isValid()) {
        QAbstractItemView::mousePressEvent(event);
        return;
    }
    // A right click ends any edit and selects as a row click with Shift does: from where the
    // selection starts to the clicked row. Inside the selection it stays, for the popup to act on.
    CommitNotesEdit();
    QItemSelectionModel* selection = selectionModel();
    if (selection->isRowSelected(at.row(), {})) {
        // Only the current index moves, so the popup's single-row commands act on the clicked row
        // while the batch keeps its rows. The base class is not called, as it could change the
        // selection.
        selection->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
        return;
    }
    // The selection's far end from the click: a click just outside it extends it.
    int start = at.row();
    const QModelIndexList rows = selection->selectedRows();
    if (!rows.isEmpty()) {
        int first = rows.front().row(), last = first;
        for (const QModelIndex& r : rows) first = std::min(first, r.row()), last = std::max(last, r.row());
        // With rows 4 to 6 selected, a click on 9 starts at 4 and selects 4 to 9; a click on 2
        // starts at 6 and selects 2 to 6. A click on an unselected row between selected ones
        // starts from the last one.
        start = at.row() > last ? first : last;
    }
    // Rows hidden by the filter can lie inside this range. They are selected with it, and the
    // commands leave them out when they collect the rows.
    const QItemSelection range(m_grid->index(std::min(start, at.row()), 0),
                               m_grid->index(std::max(start, at.row()), m_grid->columnCount() - 1));
    selection->select(range, QItemSelectionModel::ClearAndSelect);
    selection->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
}

void CLogGridView::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
    // The sign sits at the right edge, so a new width means a new position.
    if (m_newCalls) updateNewCallsSign();
}

// Returns to the newest calls once nothing holds the rows any more, provided the user did not
// scroll away. The empty range 0 to -1 stands for no insertion: its length is 0, so the focus row
// is not shifted in the test.
void CLogGridView::holdMayHaveEnded() {
    if (!m_following || userHoldsRows(0, -1)) return;
    if (TopRow() != 0 || m_newCalls) ShowNewestCalls();
}

// Takes the widths from the grid, where 0 means the column is hidden. The flag is set for the
// whole loop because hiding and resizing make the header report new sizes, which would otherwise
// be written back as the user's own.
void CLogGridView::ApplyColumnWidths() {
    m_applyingWidths = true;
    for (int c = 0; c < m_grid->columnCount(); ++c) {
        const int width = m_grid->ColumnWidth(c);
        m_header->setSectionHidden(c, width == 0);
        if (width > 0) m_header->resizeSection(c, width);
    }
    m_applyingWidths = false;
    updateGeometries();
    viewport()->update();
}

void CLogGridView::SyncHiddenRows() {
    rowsChanged();
}

void CLogGridView::rowsChanged() {
    // The list is dropped before the geometry is updated, since the scroll range is computed from
    // the number of shown rows.
    m_shownValid = false;
    updateGeometries();
    viewport()->update();
}

// ---------------------------------------------------------------------------------------------
// Shown rows. Without hidden rows a shown position is the model row itself.

const std::vector<int>* CLogGridView::shownList() const {
    if (m_grid->HiddenRowCount() == 0) return nullptr;
    if (!m_shownValid) {
        const int n = m_grid->Rows();
        m_shown.clear();
        m_shown.reserve(static_cast<size_t>(std::max(0, n - m_grid->HiddenRowCount())));
        // Rows are visited in ascending order, so the list is sorted, as the binary searches in
        // shownOf and visualRegionForSelection require.
        for (int r = 0; r < n; ++r) {
            if (!m_grid->RowAt(r)->hidden) m_shown.push_back(r);
        }
        m_shownValid = true;
    }
    return &m_shown;
}

int CLogGridView::ShownRows() const {
    const std::vector<int>* list = shownList();
    return list ? static_cast<int>(list->size()) : m_grid->Rows();
}

// Gives -1 for a row that is hidden or outside the table. With the list 0, 2, 4, model row 4 is at
// position 2 and model row 3 has none, though the search stops at the entry after it.
int CLogGridView::shownOf(int modelRow) const {
    if (modelRow < 0 || modelRow >= m_grid->Rows()) return -1;
    const std::vector<int>* list = shownList();
    if (!list) return modelRow;
    const auto it = std::lower_bound(list->begin(), list->end(), modelRow);
    return it != list->end() && *it == modelRow ? static_cast<int>(it - list->begin()) : -1;
}

// The inverse of shownOf: with the list 0, 2, 4, position 1 is model row 2 and position 3 gives
// -1.
int CLogGridView::modelOf(int shown) const {
    const std::vector<int>* list = shownList();
    if (!list) return shown >= 0 && shown < m_grid->Rows() ? shown : -1;
    return shown >= 0 && shown < static_cast<int>(list->size())
               ? (*list)[static_cast<size_t>(shown)]
               : -1;
}

// A shown position, not a model row; it has to go through modelOf before it is used with the grid.
int CLogGridView::TopRow() const {
    return verticalScrollBar()->value();
}

// Counts whole rows only: 205 pixels at a row height of 20 make 10. The minimum of 1 keeps paging
// and scrolling moving in a view lower than one row.
int CLogGridView::rowsOnPage() const {
    return std::max(1, viewport()->height() / m_rowHeight);
}

void CLogGridView::selectRow(int row) {
    const QModelIndex index = model()->index(row, 0);
    if (!index.isValid()) return;
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

// ---------------------------------------------------------------------------------------------
// Geometry

void CLogGridView::updateGeometries() {
    // Setting the margins below resizes the viewport, which can lead straight back here; the flag
    // ends that recursion.
    if (m_inGeometry) return;
    m_inGeometry = true;
    const int headerHeight = m_header->isHidden()
                                 ? 0
                                 : std::clamp(m_header->sizeHint().height(),
                                              m_header->minimumHeight(), m_header->maximumHeight());
    // The margin makes room for the header and must be set before the viewport's geometry is read,
    // as it moves and shrinks the viewport.
    setViewportMargins(0, headerHeight, 0, 0);
    const QRect area = viewport()->geometry();
    m_header->setGeometry(area.left(), area.top() - headerHeight, area.width(), headerHeight);
    if (m_header->offset() != horizontalScrollBar()->value())
        m_header->setOffset(horizontalScrollBar()->value());

    const int page = rowsOnPage();
    verticalScrollBar()->setPageStep(page);
    // The highest value puts the last row at the foot of the page: 30 shown rows on a page of 10
    // give 0 to 20, and a table that fits gives 0.
    verticalScrollBar()->setRange(0, std::max(0, ShownRows() - page));
    horizontalScrollBar()->setPageStep(area.width());
    horizontalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setRange(0, std::max(0, m_header->length() - area.width()));
    m_inGeometry = false;
    QAbstractItemView::updateGeometries();
}

// Repaints everything instead of moving pixels, because the vertical amount is in rows. An open
// editor has to be moved along with its cell, which the repaint alone would not do.
void CLogGridView::scrollContentsBy(int dx, int) {
    if (dx) m_header->setOffset(horizontalScrollBar()->value());
    updateEditorGeometries();
    viewport()->update();
}

int CLogGridView::horizontalOffset() const {
    return m_header->offset();
}

// Turned into pixels here, as the base class expects, although the bar itself counts rows.
int CLogGridView::verticalOffset() const {
    return TopRow() * m_rowHeight;
}

bool CLogGridView::isIndexHidden(const QModelIndex& index) const {
    if (m_header->isSectionHidden(index.column())) return true;
    const CallLogRow* row = m_grid->RowAt(index.row());
    return !row || row->hidden;
}

// In viewport coordinates: position 12 with 10 at the top and a row height of 20 starts at y 40.
// Rows above the page get a negative y, and hidden ones an empty rectangle.
QRect CLogGridView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != m_grid || isIndexHidden(index)) return {};
    const int shown = shownOf(index.row());
    if (shown < 0) return {};
    return QRect(m_header->sectionViewportPosition(index.column()),
                 (shown - TopRow()) * m_rowHeight, m_header->sectionSize(index.column()),
                 m_rowHeight);
}

QModelIndex CLogGridView::indexAt(const QPoint& point) const {
    // Integer division rounds towards zero, so without this test a point 5 pixels above the
    // viewport would count as the top row.
    if (point.y() < 0) return {};
    const int row = modelOf(TopRow() + point.y() / m_rowHeight);
    const int column = m_header->logicalIndexAt(point.x());
    if (row < 0 || column < 0) return {};
    return m_grid->index(row, column);
}

void CLogGridView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // An invalid index has row -1, for which shownOf answers -1, so asking before the validity
    // test does no harm.
    const int shown = shownOf(index.row());
    if (!index.isValid() || shown < 0) return;
    const int page = rowsOnPage();
    const int top = TopRow();
    int wanted = top;
    switch (hint) {
        case EnsureVisible:
            // Scrolls no further than needed. With 10 at the top and 8 rows to a page, position 20
            // makes the new top 13, which leaves it the last whole row.
            if (shown < top)
                wanted = shown;
            else if (shown >= top + page)
                wanted = shown - page + 1;
            break;
        case PositionAtTop:
            wanted = shown;
            break;
        case PositionAtBottom:
            wanted = shown - page + 1;
            break;
        case PositionAtCenter:
            wanted = shown - page / 2;
            break;
    }
    // Only the lower bound is needed here; the scroll bar itself keeps the value within its range.
    verticalScrollBar()->setValue(std::max(0, wanted));

    const int column = index.column();
    if (column < 0 || m_header->isSectionHidden(column)) return;
    const int left = m_header->sectionPosition(column);
    const int right = left + m_header->sectionSize(column);
    const int at = horizontalScrollBar()->value();
    const int width = viewport()->width();
    if (left < at)
        horizontalScrollBar()->setValue(left);
    else if (right > at + width)
        horizontalScrollBar()->setValue(std::min(left, right - width));
}

QModelIndex CLogGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int shown = ShownRows();
    if (shown == 0) return {};
    const QModelIndex current = currentIndex();
    int column = current.isValid() ? current.column() : m_header->logicalIndex(0);
    int at = current.isValid() ? shownOf(current.row()) : -1;
    // Without a current cell, or when its row is hidden by the filter, any cursor key goes to the
    // first shown row.
    if (at < 0) return m_grid->index(modelOf(0), std::max(0, column));
    const int page = rowsOnPage();
    switch (action) {
        case MoveUp:
        case MovePrevious:
            // The steps may run past either end; the clamp in the last line brings the position
            // back into the table.
            --at;
            break;
        case MoveDown:
        case MoveNext:
            ++at;
            break;
        case MovePageUp:
            at -= page;
            break;
        case MovePageDown:
            at += page;
            break;
        case MoveHome:
            at = 0;
            break;
        case MoveEnd:
            at = shown - 1;
            break;
        case MoveLeft:
        case MoveRight: {
            // The next shown column in visual order.
            const int step = action == MoveLeft ? -1 : 1;
            // Starts beside the current column and passes over hidden ones. If no shown column is
            // left in that direction, the column stays as it is.
            for (int v = m_header->visualIndex(column) + step; v >= 0 && v < m_header->count();
                 v += step) {
                const int c = m_header->logicalIndex(v);
                if (!m_header->isSectionHidden(c)) {
                    column = c;
                    break;
                }
            }
            break;
        }
    }
    return m_grid->index(modelOf(std::clamp(at, 0, shown - 1)), column);
}

void CLogGridView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    const int shown = ShownRows();
    if (shown == 0 || m_grid->columnCount() == 0) return;
    const QRect r = rect.normalized();
    // Rows above the viewport (a drag upwards) count as negative positions.
    auto at = [&](int y) {
        // Negative distances are rounded away from zero, so that the row above the top is reached
        // at once. At a row height of 20, y of -1 and -20 both give -1, and -21 gives -2.
        const int line = y >= 0 ? y / m_rowHeight : -((-y + m_rowHeight - 1) / m_rowHeight);
        return std::clamp(TopRow() + line, 0, shown - 1);
    };
    // Runs from the first to the last column, whatever width the rectangle has, since whole rows
    // are selected.
    const QItemSelection selection(
        m_grid->index(modelOf(at(r.top())), 0),
        m_grid->index(modelOf(at(r.bottom())), m_grid->columnCount() - 1));
    selectionModel()->select(selection, command);
}

QRegion CLogGridView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const int top = TopRow();
    const int width = viewport()->width();
    const std::vector<int>* list = shownList();
    // The shown position of the first shown row at or after a model row.
    auto from = [&](int modelRow) {
        if (!list) return modelRow;
        return static_cast<int>(std::lower_bound(list->begin(), list->end(), modelRow) -
                                list->begin());
    };
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent().isValid()) continue;
        const int first = std::max(from(range.top()), top);
        // The end is exclusive. With the list 0, 2, 4, a range over model rows 1 to 3 runs from
        // position 1 to 2 and covers just model row 2. The extra 1 takes in the partly visible row
        // at the foot.
        const int end = std::min(from(range.bottom() + 1), top + rowsOnPage() + 1);
        if (first < end)
            region += QRect(0, (first - top) * m_rowHeight, width, (end - first) * m_rowHeight);
    }
    return region;
}

void CLogGridView::doItemsLayout() {
    // A new layout may follow a change in the order of rows, so the list is not trusted across it.
    m_shownValid = false;
    QAbstractItemView::doItemsLayout();
}

void CLogGridView::reset() {
    m_shownValid = false;
    m_newCalls = 0;
    // The first reset comes from setModel in the constructor, before the button exists.
    if (m_newCallsButton) updateNewCallsSign();
    QAbstractItemView::reset();
    updateGeometries();
}

// Tells whether a shift of the rows would disturb the user: the pointer is over them, or the focus
// row is selected and on the page. A selected row that has been scrolled out of sight does not
// count.
bool CLogGridView::userHoldsRows(int first, int last) const {
    if (m_pointerInside) return true;
    int focus = FocusRow();
    if (focus < 0 || !selectionModel() || !selectionModel()->isRowSelected(focus, {})) return false;
    // The list of shown rows still counts the rows as they were before the insertion.
    if (focus > last) focus -= last - first + 1;
    const int at = shownOf(focus);
    return at >= TopRow() && at < TopRow() + rowsOnPage();
}

void CLogGridView::rowsInserted(const QModelIndex& parent, int first, int last) {
    QAbstractItemView::rowsInserted(parent, first, last);
    const int top = TopRow();
    // Rows added above the rows on screen leave them where they are, unless the view is at the
    // top, where new calls are to be seen, and nobody points at or works on a row there: a
    // double-click must reach the row it was aimed at.
    int above = 0, calls = 0;
    if (top > 0 || userHoldsRows(first, last)) {
        // Finds the model row that was at the top, using the list as it was before the insertion;
        // that is why the list is dropped only further down.
        const int topRow = m_shownValid && top < static_cast<int>(m_shown.size())
                               ? m_shown[static_cast<size_t>(top)]
                               : top;
        if (first <= topRow) {
            for (int r = first; r <= last; ++r) {
                const CallLogRow* row = m_grid->RowAt(r);
                // A row hidden by the filter takes no position and so pushes nothing. System rows
                // do push, but are not counted as calls.
                if (row && !row->hidden) {
                    ++above;
                    if (!row->IsSystem()) ++calls;
                }
            }
        }
    }
    m_shownValid = false;
    // Only the row count changed: the scroll range follows, the rest of the geometry stays.
    m_shifting = true;
    verticalScrollBar()->setRange(0, std::max(0, ShownRows() - rowsOnPage()));
    // The range has to grow first, as a value beyond the old maximum would be cut off.
    if (above) verticalScrollBar()->setValue(top + above);
    m_shifting = false;
    // Rows that fit on the page could not be pushed above it: those calls are in sight.
    calls = std::min(calls, verticalScrollBar()->value() - top);
    if (calls > 0) {
        m_newCalls += calls;
        updateNewCallsSign();
    }
    viewport()->update();
}

// ---------------------------------------------------------------------------------------------
// Painting: the shown rows only, each cell by the item delegate, with grid lines.

void CLogGridView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int shown = ShownRows();
    const int top = TopRow();
    // Only rows touched by the exposed area are painted: with 10 at the top and a row height of
    // 20, an area starting at y 45 begins with position 12.
    const int first = top + std::max(0, area.top()) / m_rowHeight;
    const int last = std::min(shown - 1, top + std::max(0, area.bottom()) / m_rowHeight);
    if (first > last || m_header->count() == 0) return;
    int firstColumn = m_header->visualIndexAt(area.left());
    int lastColumn = m_header->visualIndexAt(area.right());
    // The header gives -1 for a point beside the columns; the range is then widened to the
    // outermost column.
    if (firstColumn < 0) firstColumn = 0;
    if (lastColumn < 0) lastColumn = m_header->count() - 1;

    QStyleOptionViewItem base;
    initViewItemOption(&base);
    base.state |= QStyle::State_Enabled;
    if (isActiveWindow())
        base.state |= QStyle::State_Active;
    else
        base.palette.setCurrentColorGroup(QPalette::Inactive);
    const QColor gridColor = QColor::fromRgba(
        static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &base, this)));
    const QModelIndex current = currentIndex();
    const QItemSelectionModel* selection = selectionModel();
    const bool focus = hasFocus() && current.isValid();
    // The horizontal lines end with the last column instead of running on through the empty space
    // beside it.
    const int right = std::min(area.right(), m_header->length() - m_header->offset() - 1);

    for (int at = first; at <= last; ++at) {
        const int row = modelOf(at);
        const int y = (at - top) * m_rowHeight;
        for (int v = firstColumn; v <= lastColumn; ++v) {
            const int column = m_header->logicalIndex(v);
            if (m_header->isSectionHidden(column)) continue;
            const QModelIndex index = m_grid->index(row, column);
            QStyleOptionViewItem option = base;
            // A cell is painted one pixel narrower and lower than its place, which leaves its
            // right and bottom edges to the grid lines.
            option.rect = QRect(m_header->sectionViewportPosition(column), y,
                                m_header->sectionSize(column) - 1, m_rowHeight - 1);
            if (selection && selection->isSelected(index)) option.state |= QStyle::State_Selected;
            if (focus && index == current) option.state |= QStyle::State_HasFocus;
            // The delegate is asked for by index, so one set for a single row or column would be
            // respected.
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }

    painter.setPen(gridColor);
    const int bottom = (last - top + 1) * m_rowHeight - 1;
    for (int at = first; at <= last; ++at) {
        // The line takes the last pixel row of each table row: at a height of 20 the first one is
        // at y 19.
        const int y = (at - top + 1) * m_rowHeight - 1;
        painter.drawLine(area.left(), y, right, y);
    }
    for (int v = firstColumn; v <= lastColumn; ++v) {
        const int column = m_header->logicalIndex(v);
        if (m_header->isSectionHidden(column)) continue;
        const int x = m_header->sectionViewportPosition(column) + m_header->sectionSize(column) - 1;
        painter.drawLine(x, (first - top) * m_rowHeight, x, bottom);
    }
}

// A model row, not a shown position, and -1 without a current index; callers test for that before
// they act on it.
int CLogGridView::FocusRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void CLogGridView::onHeaderClicked(int column) {
    m_grid->SortByColumn(column, false);
    horizontalHeader()->setSortIndicatorShown(true);
    // The direction is read back from the grid after sorting, so the arrow shows the order in
    // effect.
    horizontalHeader()->setSortIndicator(
        column, m_grid->SortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    // The focus row stays in view after the sort; without one the top is shown.
    const QModelIndex current = currentIndex();
    if (current.isValid())
        scrollTo(current);
    else
        scrollToTop();
}

void CLogGridView::showRowPopup(const QPoint& at) {
    // Only a data row opens the popup; the click has made it the focus row.
    if (!indexAt(at).isValid() || FocusRow() < 0 || !m_grid->Host()) return;
    QMenu menu(this);
    FillRowPopup(&menu);
    // Blocks until the menu closes, so the menu can live on the stack. A menu closed without a
    // choice returns null.
    QAction* chosen = menu.exec(viewport()->mapToGlobal(at));
    if (chosen && chosen->data().isValid()) RunCommand(chosen->data().toInt());
}

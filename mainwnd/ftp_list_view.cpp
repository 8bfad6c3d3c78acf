/*
 * Shows the entries of one remote folder as a table or an icon list, two views stacked over one
 * model and one selection, so switching between them keeps rows and selection as they are. User
 * actions leave as signals with row numbers or local paths; nothing here talks to the server. A
 * rename runs from EditName through the delegate's editor to the model, whose request is passed on
 * as this widget's own signal. Positions are set by hand in resizeEvent, which also runs when the
 * busy line appears or goes. Sorting reorders the model itself, so a row number taken before a
 * sort is stale after it.
 */
#include "mainwnd/ftp_list_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

#include "controls/pane_caption.h"

namespace {

constexpr int kCaptionHeight = 19;

// Tells the view when an in-place edit starts and ends (with or without a new name).
class EditWatch : public QStyledItemDelegate {
public:
    // The callback gets true when an editor is made and false when it is destroyed. Qt destroys
    // the editor after a commit and after a cancel alike, so one flag covers both ends.
    EditWatch(QObject* parent, std::function<void(bool)> editing)
        : QStyledItemDelegate(parent), m_editing(std::move(editing)) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& o,
                          const QModelIndex& i) const override {
        m_editing(true);
        return QStyledItemDelegate::createEditor(parent, o, i);
    }
    void destroyEditor(QWidget* editor, const QModelIndex& i) const override {
        m_editing(false);
        QStyledItemDelegate::destroyEditor(editor, i);
    }

private:
    std::function<void(bool)> m_editing;
};

}  // namespace

// Order matters here: the model is set before the column widths, because a header without sections
// takes no widths, and both views get the model before they share a selection model.
CFtpListView::CFtpListView(QWidget* parent)
    : QWidget(parent), m_model(new CFtpListModel(this)) {
    setObjectName(QStringLiteral("FTP"));
    m_caption = talvo::NewPaneCaption(QStringLiteral("ftp://"), this);
    m_busy = new QLabel(this);
    m_busy->setObjectName(QStringLiteral("ftpBusy88"));
    m_busy->setAutoFillBackground(true);
    m_busy->setMargin(2);
    m_busy->hide();
    m_btnClose = new QToolButton(this);
    m_btnClose->setObjectName(QStringLiteral("button108"));
    m_btnClose->setAutoRaise(true);
    m_btnClose->setIcon(talvo::CaptionCloseIcon());
    m_btnClose->setToolTip(tr("Close"));
    connect(m_btnClose, &QToolButton::clicked, this, &CFtpListView::closeClicked);

    m_stack = new QStackedWidget(this);
    m_table = new QTableView(m_stack);
    m_table->setObjectName(QStringLiteral("ftpList111"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->horizontalHeader()->setSectionsClickable(true);
    // The last column takes the room that is left, so "Modified" is never cut short.
    m_table->horizontalHeader()->setStretchLastSection(true);
    // A name on the unit changes only by the list's own Rename (and New Folder): a key or click
    // meant for another pane must never start renaming a remote entry.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    SetColumnInfo(QStringLiteral("180,80,90,90"));
    m_icons = new QListView(m_stack);
    m_icons->setObjectName(QStringLiteral("ftpIcons111"));
    m_icons->setModel(m_model);
    // Setting a model gives a view a fresh selection model, so this has to follow setModel. From
    // here on a selection made in either view is the selection of both, and the other methods can
    // read it from the table alone.
    m_icons->setSelectionModel(m_table->selectionModel());
    m_icons->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_icons->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_icons->setContextMenuPolicy(Qt::CustomContextMenu);
    m_icons->setUniformItemSizes(true);
    m_stack->addWidget(m_table);
    m_stack->addWidget(m_icons);
    // Views do not own their delegate; its parent, this widget, frees it. Both views report to the
    // same m_bEditing.
    auto* watch = new EditWatch(this, [this](bool on) { m_bEditing = on; });
    m_table->setItemDelegate(watch);
    m_icons->setItemDelegate(watch);

    connect(m_model, &CFtpListModel::renameRequested, this, &CFtpListView::renameRequested);
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &CFtpListView::OnHeaderClicked);
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(m_table),
                                 static_cast<QAbstractItemView*>(m_icons)}) {
        connect(v, &QAbstractItemView::doubleClicked, this,
                [this](const QModelIndex& i) { emit doubleClicked(i.row()); });
        connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint& p) {
            // Beside the entries the list's own menu opens, not the selected entry's.
            if (!v->indexAt(p).isValid()) v->clearSelection();
            // For a scroll area the point arrives in viewport coordinates, so it is mapped through
            // the viewport and not through the view, which would be off by the header's height in
            // the table.
            emit contextMenuAt(v->viewport()->mapToGlobal(p));
        });
        v->installEventFilter(this);
    }
    setAcceptDrops(true);
    setFocusProxy(m_table);
}

QAbstractItemView* CFtpListView::CurrentView() const {
    // The two view types share no direct pointer conversion, so one branch is cast to the base for
    // the conditional to compile.
    return m_stack->currentWidget() == m_table ? static_cast<QAbstractItemView*>(m_table) : m_icons;
}

// Returns rows ascending and without duplicates. selectedRows reports just the rows selected in
// every column, which suits the table; a click in the icon list selects column 0 alone and leaves
// it empty, so the column 0 cells are gathered instead. Icons picked in the order 5, 2 come back
// as 2, 5.
std::vector<int> CFtpListView::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& i : m_table->selectionModel()->selectedRows()) rows.push_back(i.row());
    if (rows.empty())
        for (const QModelIndex& i : m_table->selectionModel()->selectedIndexes())
            if (i.column() == 0) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int CFtpListView::FirstSelected() const {
    const std::vector<int> rows = SelectedRows();
    return rows.empty() ? -1 : rows.front();
}

// Relies on Item giving null for a row that does not exist, so callers may pass a failed search's
// -1. Selecting the whole row keeps SelectedRows on its first path even while the icon list is
// shown.
void CFtpListView::SelectOnly(int row) {
    if (!m_model->Item(row)) return;
    const QModelIndex i = m_model->index(row, 0);
    m_table->selectionModel()->setCurrentIndex(
        i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    CurrentView()->scrollTo(i);
}

void CFtpListView::SetCaptionText(const QString& text) {
    m_caption->setText(text);
    m_btnClose->raise();
}

QString CFtpListView::CaptionText() const {
    return m_caption->text();
}

// An empty text sets the busy flag without showing a line. The direct call with a null event lays
// the widgets out again at the current size, as the busy line takes its height from the views.
void CFtpListView::ShowBusy(bool on, const QString& text) {
    m_bBusy = on;
    m_busy->setText(text);
    m_busy->setVisible(on && !text.isEmpty());
    resizeEvent(nullptr);
}

// A negative column sorts again by the last clicked one; a column given here is not remembered.
// Rows move, so the first selected entry is carried over by name: the text is copied before the
// sort, and a selection of several shrinks to that one.
void CFtpListView::SortByColumn(int column) {
    if (column < 0) column = m_nSortColumn;
    if (statusText) statusText(tr("Sorting..."));
    const int current = FirstSelected();
    const QString name = current >= 0 ? m_model->Item(current)->m_strName : QString();
    m_table->selectionModel()->clear();
    m_model->Sort(column, m_bSortAscending);
    if (!name.isEmpty()) SelectOnly(m_model->FindName(name));
    if (statusText) statusText(QString());
}

void CFtpListView::OnHeaderClicked(int column) {
    // The direction must be worked out before m_nSortColumn is overwritten. With Name sorted, a
    // click on Size gives ascending and a second click on Size gives descending.
    m_bSortAscending = column == m_nSortColumn ? !m_bSortAscending : true;
    m_nSortColumn = column;
    m_table->horizontalHeader()->setSortIndicatorShown(true);
    m_table->horizontalHeader()->setSortIndicator(
        column, m_bSortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    SortByColumn(column);
}

// 59411 shows the table; 59408 to 59410 set up the icon list, where 59409 has 32-pixel icons in 96
// by 64 cells and the other two are lists with 16-pixel icons, 59410 filling downwards. 59412 is
// an action, not a style: it lays the icons out again and leaves m_nViewStyle alone.
void CFtpListView::SetViewStyle(int command) {
    if (command == 59412) {
        if (m_icons->viewMode() == QListView::IconMode) m_icons->doItemsLayout();
        return;
    }
    if (command < 59408 || command > 59411) return;
    m_nViewStyle = command;
    if (command == 59411) {
        m_stack->setCurrentWidget(m_table);
        return;
    }
    m_icons->setViewMode(command == 59409 ? QListView::IconMode : QListView::ListMode);
    m_icons->setFlow(command == 59410 ? QListView::TopToBottom : QListView::LeftToRight);
    m_icons->setWrapping(true);
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setIconSize(command == 59409 ? QSize(32, 32) : QSize(16, 16));
    // The empty size switches the grid off again; otherwise cells from the large icon style would
    // stay in the list styles.
    m_icons->setGridSize(command == 59409 ? QSize(96, 64) : QSize());
    // Icon mode lets items be dragged about by default; static movement keeps them in the model's
    // order.
    m_icons->setMovement(QListView::Static);
    m_stack->setCurrentWidget(m_icons);
}

void CFtpListView::EditName(int row) {
    if (!m_model->Item(row)) return;
    const QModelIndex i = m_model->index(row, 0);
    CurrentView()->scrollTo(i);
    CurrentView()->setFocus();
    // A direct call to edit opens the editor although the views have no edit triggers. Focus goes
    // to the view first so that typing lands in the list.
    CurrentView()->edit(i);
}

// The text ends in a comma, which SetColumnInfo tolerates because it skips empty parts.
QString CFtpListView::ColumnInfo() const {
    QString s;
    for (int c = 0; c < CFtpListModel::kColumnCount; ++c)
        s += QString::number(m_table->columnWidth(c)) + ',';
    return s;
}

// Missing, unreadable, zero, negative or 4000 and wider values fall back to the column's default.
// "200,x" gives 200, 80, 90 and 90, the last then raised if the font needs more. Skipped empty
// parts shift later ones: "200,,70" gives the second column 70.
void CFtpListView::SetColumnInfo(const QString& info) {
    const QStringList parts = info.split(',', Qt::SkipEmptyParts);
    static const int defaults[] = {180, 80, 90, 90};
    for (int c = 0; c < CFtpListModel::kColumnCount; ++c) {
        bool ok = false;
        const int w = c < parts.size() ? parts[c].toInt(&ok) : 0;
        int width = ok && w > 0 && w < 4000 ? w : defaults[c];
        // A time must show whole in the font this desktop uses.
        if (c == CFtpListModel::kModified)
            width = std::max(width, m_table->fontMetrics().horizontalAdvance(QStringLiteral("00.00.00 00:00")) + 16);
        m_table->setColumnWidth(c, width);
    }
}

void CFtpListView::resizeEvent(QResizeEvent* e) {
    if (e) QWidget::resizeEvent(e);
    const int w = width(), h = height();
    m_caption->setGeometry(0, 0, w, kCaptionHeight);
    m_btnClose->setGeometry(w - 18, 2, 16, 15);
    int top = kCaptionHeight;
    if (m_busy->isVisible()) {
        const int bh = m_busy->sizeHint().height();
        m_busy->setGeometry(0, top, w, bh);
        top += bh;
    }
    m_stack->setGeometry(0, top, w, std::max(0, h - top));
    m_btnClose->raise();
    // The selected entry stays in view when the list changes size.
    if (e) QTimer::singleShot(0, this, [this] { keepSelectionInView(); });
}

void CFtpListView::keepSelectionInView() {
    const int row = FirstSelected();
    if (row >= 0) CurrentView()->scrollTo(m_model->index(row, 0));
}

void CFtpListView::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

// Links that are not local files are dropped from a mixed set. With none left, the drop is not
// accepted and no signal goes out.
void CFtpListView::dropEvent(QDropEvent* e) {
    QStringList paths;
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (paths.isEmpty()) return;
    e->acceptProposedAction();
    emit localPathsDropped(paths);
}

bool CFtpListView::eventFilter(QObject* watched, QEvent* event) {
    // The views take drops here too, so a drop on the rows reaches the browser.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        // Drag enter and drag move events both derive from QDropEvent, so one cast serves the two.
        auto* d = static_cast<QDropEvent*>(event);
        if (d->mimeData()->hasUrls()) {
            d->acceptProposedAction();
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        // The drop is consumed here even when dropEvent finds no local file, so the view's own
        // drop handling does not run.
        dropEvent(static_cast<QDropEvent*>(event));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

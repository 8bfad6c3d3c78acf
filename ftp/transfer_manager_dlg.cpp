/*
 * Shows the transfer queue as a table with a menu, and turns menu commands and keys into calls on
 * the queue. OnCommand is the one place where they meet: it reads the selection as model rows and
 * has the queue translate them into its own rows before acting. The first ShowManager restores the
 * saved place, and the first show event sizes the columns once the layout is done. After that the
 * Status column may still grow with its texts, until the user drags a column. The flags m_sizing,
 * m_columnsSized and m_userSized tell those cases apart.
 */
#include "ftp/transfer_manager_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

#include "ftp/transfer_queue.h"
#include "platform/registry.h"

namespace {
constexpr char kSection[] = "TransferManager";

// The rows' cells: the Progress column as a bar with its percentage, a status cut at its end
// (its beginning says what happens), and the whole text of any cut cell as its tooltip.
class TransferRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // -1 stands for both another column and a row without a bar yet; either is painted as an
        // ordinary cell.
        const int percent = index.column() == CTransferQueue::kProgress
                                ? index.data(CTransferQueue::kProgressRole).toInt()
                                : -1;
        if (percent < 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        // With its text gone the item draws only its background and selection; the bar on top
        // draws the percentage itself.
        cell.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
        QStyleOptionProgressBar bar;
        bar.initFrom(widget);
        bar.state = option.state | QStyle::State_Horizontal;
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = percent;
        bar.text = index.data(Qt::DisplayRole).toString();
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
    }

    // Answers each tooltip request for a valid cell itself, so the base class never shows the
    // model's tooltip text for a cell that already reads whole.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        if (index.column() != CTransferQueue::kProgress) {
            QStyleOptionViewItem cell = option;
            initStyleOption(&cell, index);
            const QStyle* style = view->style();
            // Item views draw the text inside a margin on both sides, which has to come off the
            // rectangle: 100 pixels with a frame margin of 2 leave 100 - 2 * 3 = 94 for the text.
            const int room =
                style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view).width() -
                2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
            if (cell.fontMetrics.horizontalAdvance(cell.text) > room) {
                QToolTip::showText(event->globalPos(), cell.text, view);
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // The view elides in the middle for the sake of paths; this has to follow the base call,
        // which would leave that mode in place.
        if (index.column() == CTransferQueue::kStatus) option->textElideMode = Qt::ElideRight;
    }
};
}  // namespace

CTransferManagerDlg::CTransferManagerDlg(CTransferQueue* queue, QWidget* parent)
    : QDialog(parent), m_queue(queue) {
    setWindowTitle(QStringLiteral("Process Manager"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setWindowIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
    setSizeGripEnabled(true);

    auto* bar = new QMenuBar(this);
    m_processMenu = bar->addMenu(QStringLiteral("&Process"));
    auto add = [this](QMenu* menu, const QString& text, int id, const QKeySequence& key = {}) {
        // Each entry goes through OnCommand, so the menu, its shortcuts and direct callers behave
        // the same.
        QAction* a = menu->addAction(text, this, [this, id] { OnCommand(id); });
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
        }
    };
    add(m_processMenu, QStringLiteral("&Cancel"), ID_PROCESS_CANCEL, QKeySequence(Qt::Key_Delete));
    add(m_processMenu, QStringLiteral("&Resubmit"), ID_PROCESS_RESUBMIT);
    add(m_processMenu, QStringLiteral("Clear &All"), ID_PROCESS_CLEARALL);
    m_processMenu->addSeparator();
    add(m_processMenu, QStringLiteral("E&xit"), ID_PROCESS_EXIT);
    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    add(edit, QStringLiteral("Select &All\tCtrl+A"), ID_EDIT_SELECT_ALL,
        QKeySequence(Qt::CTRL | Qt::Key_A));
    add(edit, QStringLiteral("&Invert Selection"), ID_EDIT_INVERT);
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    // The window has no help of its own.
    help->addAction(QStringLiteral("&Help Topics\tF1"))->setEnabled(false);

    m_list = new QTableView(this);
    m_list->setModel(queue);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setShowGrid(false);
    m_list->setWordWrap(false);
    m_list->setTextElideMode(Qt::ElideMiddle);  // paths keep their file names
    m_list->setItemDelegate(new TransferRowDelegate(m_list));
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_list->horizontalHeader()->setHighlightSections(false);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // Only with something to act on.
        if (!SelectedRows().empty()) m_processMenu->popup(m_list->viewport()->mapToGlobal(p));
    });

    // A status that comes later (an archive task's report) may need more room than the first
    // sizing gave: the column grows for it until the user sizes the columns by hand.
    connect(m_list->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        // The signal also comes for widths set by the code. Those are made under m_sizing or
        // before the first show, so what is left counts as the user's own sizing and ends the
        // automatic growth.
        if (!m_sizing && m_columnsSized) m_userSized = true;
    });
    connect(
        queue, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex& from, const QModelIndex& to) {
            // Only a change whose column range covers Status can make its texts longer.
            if (from.column() <= CTransferQueue::kStatus && to.column() >= CTransferQueue::kStatus)
                scheduleStatusFit();
        });
    connect(queue, &QAbstractItemModel::rowsInserted, this, [this] { scheduleStatusFit(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setMenuBar(bar);
    layout->addWidget(m_list);
    resize(720, 260);
}

CTransferManagerDlg::~CTransferManagerDlg() {
    // A window that was never placed has only its default geometry, which must not overwrite the
    // stored place.
    if (m_placed) savePlacement();
}

bool CTransferManagerDlg::ShowManager(bool show) {
    if (!m_placed) {
        // Set for a hidden start too: the place is then restored all the same, and the destructor
        // writes it back instead of losing it.
        m_placed = true;
        restorePlacement();
    }
    if (show) {
        // The window appears without taking the focus from the one the user works in. The
        // attribute is cleared again so that it affects this show only.
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        QDialog::show();
        setAttribute(Qt::WA_ShowWithoutActivating, false);
    } else {
        hide();
    }
    return true;
}

std::vector<int> CTransferManagerDlg::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& i : m_list->selectionModel()->selectedRows()) rows.push_back(i.row());
    // The selection model gives no useful order. Sorted, the rows are acted on from the top of the
    // list down.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CTransferManagerDlg::OnCommand(int id) {
    QItemSelectionModel* sel = m_list->selectionModel();
    switch (id) {
        case ID_PROCESS_CANCEL:
            // The list can lag behind the queue until its next refresh, so a model row must be
            // translated before it is used as a queue row.
            m_queue->CancelTasks(m_queue->RowsOfModelRows(SelectedRows()));
            break;
        case ID_PROCESS_CLEARALL:
            m_queue->CancelAll();
            break;
        case ID_PROCESS_RESUBMIT:
            m_queue->Resubmit(m_queue->RowsOfModelRows(SelectedRows()));
            break;
        case ID_PROCESS_EXIT:
            // hide() sends no close event, so closeEvent does not run and onHidden has to be
            // called here.
            hide();
            if (onHidden) onHidden();
            break;
        case ID_EDIT_SELECT_ALL:
            // The first row also becomes the current one, for the keyboard; NoUpdate keeps that
            // from touching the selection just made.
            m_list->selectAll();
            if (m_queue->rowCount() > 0)
                sel->setCurrentIndex(m_queue->index(0, 0), QItemSelectionModel::NoUpdate);
            break;
        case ID_EDIT_INVERT: {
            const int rows = m_queue->rowCount();
            const QItemSelection all(m_queue->index(0, 0),
                                     m_queue->index(rows - 1, CTransferQueue::kColumnCount - 1));
            // Toggle over the whole range inverts it: with rows 0 to 2 and row 1 selected, rows 0
            // and 2 end up selected. An empty list has no range to toggle.
            if (rows > 0) sel->select(all, QItemSelectionModel::Toggle);
            break;
        }
        default:
            break;
    }
}

void CTransferManagerDlg::closeEvent(QCloseEvent* e) {
    // Closing only hides the window (the work goes on). The close that the application's quit
    // sends to every window is accepted too, or it would cancel the quit.
    QDialog::closeEvent(e);
    e->accept();
    // Only a close that comes from the window system is spontaneous. One sent by the program, as
    // on quitting, does not call onHidden, so the user's wish to see the window is not recorded as
    // off.
    if (e->spontaneous() && onHidden) onHidden();
}

void CTransferManagerDlg::keyPressEvent(QKeyEvent* e) {
    // Enter starts the selection again; Esc does not close the window.
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OnCommand(ID_PROCESS_RESUBMIT);
            return;
        // QDialog would reject and hide itself on Esc, without onHidden being called.
        case Qt::Key_Escape:
            return;
        default:
            QDialog::keyPressEvent(e);
    }
}

void CTransferManagerDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Once the layout has given the list its width; later the user's widths stay.
    if (!m_columnsSized) {
        // Set before the timer fires, so a second show in between does not schedule the sizing
        // twice.
        m_columnsSized = true;
        QTimer::singleShot(0, this, [this] { sizeColumns(); });
    }
}

void CTransferManagerDlg::scheduleStatusFit() {
    // Many status changes in one pass of the event loop lead to a single fit. Before the first
    // sizing, and while the window is hidden, there is nothing to fit.
    if (m_statusFitPending || m_userSized || !m_columnsSized || !isVisible()) return;
    m_statusFitPending = true;
    QTimer::singleShot(0, this, [this] {
        m_statusFitPending = false;
        fitStatusColumn();
    });
}

// The Status column widens to its longest text, up to half the list, taking the room from Name,
// From and To alike down to a narrow path each; what they cannot give makes the list scroll
// sideways rather than cut the status. It never narrows by itself.
void CTransferManagerDlg::fitStatusColumn() {
    // Asked again here because the user may have dragged a column between the scheduling and the
    // timer.
    if (m_userSized) return;
    const int column = CTransferQueue::kStatus;
    const int now = m_list->columnWidth(column);
    // (Public in the view's base class, where the table's own is reached too.)
    const QAbstractItemView* view = m_list;
    // The cap is half the visible width: in a list 700 wide, a text needing 400 gets 350.
    const int wanted = std::min(view->sizeHintForColumn(column), m_list->viewport()->width() / 2);
    if (wanted <= now) return;
    constexpr int kNarrowest = 60;
    m_sizing = true;
    int left = wanted - now;
    const int shared[] = {CTransferQueue::kName, CTransferQueue::kFrom, CTransferQueue::kTo};
    for (int i = 0; i < 3; ++i) {
        const int c = shared[i];
        // Name and From are each asked for a third and To for all that is still open, including
        // what the others could not give. To gain 200 with Name at 100, Name gives 40 and stops at
        // 60, From gives 66 and To is asked for 94.
        const int share = i == 2 ? left : (wanted - now) / 3;
        const int take = std::min(std::max(0, m_list->columnWidth(c) - kNarrowest), share);
        m_list->setColumnWidth(c, m_list->columnWidth(c) - take);
        left -= take;
    }
    m_list->setColumnWidth(column, wanted);
    m_sizing = false;
}

// Host, Status and Progress as wide as their texts need (a retry countdown, an archive report's
// counts); Name, From and To share the rest of the list.
void CTransferManagerDlg::sizeColumns() {
    // Holds until all widths are set, so that none of the resize signals passes for the user's.
    m_sizing = true;
    const QFontMetrics fm = m_list->fontMetrics();
    const int viewport = m_list->viewport()->width();
    const int pad = 2 * fm.averageCharWidth() + 8;
    // The wider of the longest present text and the sample, but no more than the cap. The sample
    // reserves room for texts that are not in the list yet.
    auto fit = [&](int column, const QString& sample, int most) {
        m_list->resizeColumnToContents(column);
        return std::min(most,
                        std::max(m_list->columnWidth(column), fm.horizontalAdvance(sample) + pad));
    };
    const int host = fit(CTransferQueue::kHost, QStringLiteral("255.255.255.255"), viewport / 6);
    const int status =
        fit(CTransferQueue::kStatus, QStringLiteral("Retrying after 99 seconds"), viewport / 3);
    const int progress = std::max(120, fm.horizontalAdvance(QStringLiteral("100%")) * 4);
    // At least 80 for each path column. In a list 708 wide with Host at 118, Status at 236 and
    // Progress at 120, only 234 would be left, so 240 is used and the list scrolls by 6.
    const int rest = std::max(3 * 80, viewport - host - status - progress);
    for (int c : {CTransferQueue::kName, CTransferQueue::kFrom, CTransferQueue::kTo})
        m_list->setColumnWidth(c, rest / 3);
    m_list->setColumnWidth(CTransferQueue::kHost, host);
    m_list->setColumnWidth(CTransferQueue::kStatus, status);
    m_list->setColumnWidth(CTransferQueue::kProgress, progress);
    m_sizing = false;
    // Comes after m_sizing is cleared, because it sets and clears the flag itself. It may take
    // Status beyond the third allowed above, up to half.
    fitStatusColumn();
}

void CTransferManagerDlg::restorePlacement() {
    if (!m_bSavePosition) return;
    const int top = talvo::GetProfileInt(kSection, "WndTop", -1);
    int left = talvo::GetProfileInt(kSection, "WndLeft", -1);
    const int bottom = talvo::GetProfileInt(kSection, "WndBottom", -1);
    const int right = talvo::GetProfileInt(kSection, "WndRight", -1);
    // -1 is the default for an absent value. If one edge is missing the window keeps the size from
    // the constructor.
    if (top == -1 || left == -1 || bottom == -1 || right == -1) return;
    if (right <= left || bottom <= top) return;
    // At least an icon's width of the window stays on the screen.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    const int icon = style()->pixelMetric(QStyle::PM_LargeIconSize);
    // On a screen 1920 wide with icons of 32, a stored left of 2500 becomes 1888. The size is
    // still taken from the stored edges, so top keeps its raw value for the height below.
    left = std::min(left, area.width() - icon);
    const int topLimited = std::min(top, area.height() - icon);
    setGeometry(left, topLimited, right - left, bottom - top);
}

void CTransferManagerDlg::savePlacement() {
    if (!m_bSavePosition) return;
    const QRect g = geometry();
    talvo::WriteProfileInt(kSection, "WndStatus", isVisible() ? 1 : 0);
    talvo::WriteProfileInt(kSection, "WndTop", g.top());
    talvo::WriteProfileInt(kSection, "WndLeft", g.left());
    // Top plus height, not QRect::bottom(), which is one less. A window at 100 with height 260
    // stores 360, and restoring gets 360 - 100 = 260 back instead of losing a pixel each time.
    talvo::WriteProfileInt(kSection, "WndBottom", g.top() + g.height());
    talvo::WriteProfileInt(kSection, "WndRight", g.left() + g.width());
}

/*
 * Stacks the unit bars in wrapping rows inside a scroll area docked at the top of the frame, and
 * tells each bar whether it can be seen. The constructor nests the content widget with its flow
 * layout in the scroll area, and AddBar puts bars into that layout. Scrolling, resizing, layout
 * requests, showing and hiding all lead to scheduleInViewUpdate, which merges them into one queued
 * UpdateBarsInView. That pass compares the bars' places with the visible part of the content.
 * RowsHeight runs the same row algorithm without moving anything.
 */
#include "mainwnd/unit_bar_area.h"

#include <QLayout>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <memory>
#include <vector>

#include "unitpanels/unit_bar.h"

namespace {

// Bars left to right, a new row when the next one would pass the right edge.
class BarFlowLayout : public QLayout {
public:
    explicit BarFlowLayout(QWidget* parent) : QLayout(parent) {
        setContentsMargins(2, 2, 2, 2);
        setSpacing(2);
    }
    // Deletes the layout items, not the bars, which belong to their parent widget.
    ~BarFlowLayout() override {
        while (QLayoutItem* item = takeAt(0)) delete item;
    }
    void addItem(QLayoutItem* item) override { m_items.push_back(item); }
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override {
        return index >= 0 && index < count() ? m_items[static_cast<size_t>(index)] : nullptr;
    }
    // The caller becomes the owner of the returned item. Null for a bad index is also what ends
    // the destructor's loop.
    QLayoutItem* takeAt(int index) override {
        if (index < 0 || index >= count()) return nullptr;
        QLayoutItem* item = m_items[static_cast<size_t>(index)];
        m_items.erase(m_items.begin() + index);
        return item;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A trial run with nothing moved: two rows of 30 give 2 + 30 + 2 + 30 + 2 = 66.
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        place(rect, true);
    }
    QSize sizeHint() const override { return minimumSize(); }
    // Room for the widest and the tallest single bar: 300x30 and 200x40 give 304x44 with the
    // margins. The height of several rows comes from heightForWidth.
    QSize minimumSize() const override {
        QSize size;
        for (QLayoutItem* item : m_items) size = size.expandedTo(item->minimumSize());
        const QMargins m = contentsMargins();
        return size + QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    // The height of the first rows at a width.
    int rowsHeight(int width, int rows) const {
        std::vector<int> bottoms;
        placeRows(QRect(0, 0, width, 0), false, &bottoms);
        if (bottoms.empty()) return 0;
        // At least one row is counted, and asking for more rows than exist gives the height of all
        // of them.
        const size_t n = std::min<size_t>(bottoms.size(), static_cast<size_t>(std::max(1, rows)));
        return bottoms[n - 1] + contentsMargins().bottom();
    }

private:
    int place(const QRect& rect, bool apply) const { return placeRows(rect, apply, nullptr); }
    // Walks the bars once, moving them if apply is set and noting each row's lower edge if
    // rowBottoms is given. Measuring and placing share this code so that they break rows at the
    // same bars.
    int placeRows(const QRect& rect, bool apply, std::vector<int>* rowBottoms) const {
        const QMargins m = contentsMargins();
        const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
        int x = area.x(), y = area.y(), rowHeight = 0;
        for (QLayoutItem* item : m_items) {
            // Hidden bars take no place and leave no gap.
            if (item->isEmpty()) continue;
            const QSize hint = item->sizeHint();
            // QRect::right() is the last pixel inside, hence the + 1. At width 100 the limit is
            // 98: after a bar of 47 the next starts at 51, so another 47 still fits and 48 wraps.
            // The first bar of a row never wraps, even if it is too wide.
            if (x > area.x() && x + hint.width() > area.right() + 1) {
                if (rowBottoms) rowBottoms->push_back(y + rowHeight);
                x = area.x();
                y += rowHeight + spacing();
                rowHeight = 0;
            }
            if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
            x += hint.width() + spacing();
            rowHeight = std::max(rowHeight, hint.height());
        }
        // The last row has no break after it, so it is added here.
        if (rowBottoms && rowHeight > 0) rowBottoms->push_back(y + rowHeight);
        return y + rowHeight - rect.y() + m.bottom();
    }
    std::vector<QLayoutItem*> m_items;
};

}  // namespace

CUnitBarArea::CUnitBarArea(QMainWindow* frame) : QDockWidget(frame) {
    setObjectName(QStringLiteral("unitBarArea"));
    setWindowTitle(tr("Unit Bar's"));
    // Docked at the top for good: no title bar, no floating.
    setFeatures(QDockWidget::NoDockWidgetFeatures);
    setAllowedAreas(Qt::TopDockWidgetArea);
    // An empty widget takes the place of the title bar; without one the dock would draw its own.
    setTitleBarWidget(new QWidget(this));
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("unitBarScroll"));
    // The content follows the viewport's width, so narrowing the frame wraps the bars into more
    // rows instead of scrolling sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("unitBarRows"));
    new BarFlowLayout(m_content);
    m_scroll->setWidget(m_content);
    setWidget(m_scroll);
    QScrollBar* bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { scheduleInViewUpdate(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { scheduleInViewUpdate(); });
    // Both are watched: the viewport for the size and visibility of the window onto the bars, the
    // content for changes of its layout.
    m_scroll->viewport()->installEventFilter(this);
    m_content->installEventFilter(this);
}

bool CUnitBarArea::eventFilter(QObject* watched, QEvent* e) {
    // Hide too: the area hidden (its toggle, the window gone to the tray) shows no bar.
    if (e->type() == QEvent::Resize || e->type() == QEvent::LayoutRequest ||
        e->type() == QEvent::Show || e->type() == QEvent::Hide)
        scheduleInViewUpdate();
    // The event is passed on, not consumed, so the watched widgets still handle it.
    return QDockWidget::eventFilter(watched, e);
}

void CUnitBarArea::scheduleInViewUpdate() {
    // Once, after the layout has placed the bars.
    if (m_inViewQueued) return;
    m_inViewQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the update, so that a change caused by the update itself can queue
        // another one.
        m_inViewQueued = false;
        UpdateBarsInView();
    });
}

void CUnitBarArea::UpdateBarsInView() {
    const bool shown = m_scroll->viewport()->isVisible();
    // The viewport's corner in content coordinates. Scrolled down by 40 with a height of 200, the
    // view covers 40 to 239, and a bar at 2 to 31 is out of view.
    const QRect view(m_content->mapFrom(m_scroll->viewport(), QPoint(0, 0)),
                     m_scroll->viewport()->size());
    // Children that are not a talvo::CUnitBar, such as the layout, are passed over.
    for (QObject* child : m_content->children())
        if (auto* bar = qobject_cast<talvo::CUnitBar*>(child))
            bar->SetInView(shown && view.intersects(bar->geometry()));
}

CUnitBarArea::~CUnitBarArea() = default;

void CUnitBarArea::AddBar(QToolBar* bar) {
    bar->setMovable(false);
    bar->setParent(m_content);
    m_content->layout()->addWidget(bar);
}

int CUnitBarArea::BarCount() const {
    // Counts hidden bars too, unlike the row placement.
    return m_content->layout()->count();
}

int CUnitBarArea::RowsHeight(int rows) const {
    // Takes the wider of viewport and parent, so a viewport still narrower than the frame does not
    // wrap the bars too early; 800 stands in when there is no parent.
    const int width =
        std::max(m_scroll->viewport()->width(), parentWidget() ? parentWidget()->width() : 800);
    // The cast holds because the constructor gives m_content a BarFlowLayout; replacing that
    // layout would break it.
    return static_cast<const BarFlowLayout*>(m_content->layout())->rowsHeight(width, rows);
}

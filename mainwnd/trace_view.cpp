/*
 * Gathers trace lines and shows them in a list, many at a time so that a burst stays cheap.
 * CTraceInbox lets other threads post lines and hands them to its sink on the thread its timer
 * lives on. CTraceView::AddTrace holds lines back until flush moves them into CTraceModel, a ring
 * that drops the oldest when full. CTraceDelegate paints them and keeps each line's measured size
 * in the model's line itself. The view's reading methods flush first, so they count lines still
 * waiting.
 */
#include "mainwnd/trace_view.h"

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QFontDatabase>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

#include "controls/message_pump.h"

namespace {

// The finished text goes through a formatter once more without arguments: only "%%" changes.
QString collapsePercents(const QString& text) {
    // Each pair becomes one sign and a lone one stays: "100%%" gives "100%", "%%%" gives "%%".
    if (!text.contains(u'%') || !text.contains(QLatin1String("%%"))) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] == u'%') ++i;
    }
    return out;
}

// The trace lines drawn as the standard item delegate draws them, with less work per batch: the
// selected line's highlight and focus frame (antialiased panels as wide as the list) are drawn
// once per size and state and copied after that, a line that fits is laid out once for its paint rather than
// measured, elided and laid out again by the style, and each line's size is measured once, not at
// every layout.
class CTraceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = qobject_cast<const CTraceModel*>(index.model());
        if (!model || index.row() < 0 || index.row() >= model->Count())
            return QStyledItemDelegate::sizeHint(option, index);
        const CTraceModel::Line& line = model->At(index.row());
        // The cache lives in the model's line and holds for one font. SetLastText sets an invalid
        // hint to have a changed line measured again.
        if (!line.hint.isValid() || line.hintFont != option.font) {
            line.hint = QStyledItemDelegate::sizeHint(option, index);
            line.hintFont = option.font;
        }
        return line.hint;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // The cached panel is filled with a single colour, so a patterned or textured base goes to
        // the standard painting below.
        const QBrush base = opt.palette.brush(colorGroup(opt), QPalette::Base);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const bool selected = opt.state & QStyle::State_Selected;
        // The focus frame goes with the highlight; a focused line that is not selected is rare.
        if (!plain(opt) || base.style() != Qt::SolidPattern ||
            (!selected && (opt.state & QStyle::State_HasFocus))) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        if (!selected) {
            drawText(painter, opt, opt.palette.color(colorGroup(opt), QPalette::Text));
            return;
        }
        // The highlight on the list's own background, as the view paints both.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        // Keyed by the list's palette, not the option's: the line's own text colour makes the
        // option's palette a new one for every line.
        const QString key = QStringLiteral("talvo-trace-highlight %1 %2 %3 %4 %5 %6 %7 %8 %9 %10")
                                .arg(opt.rect.width())
                                .arg(opt.rect.height())
                                .arg(uint(opt.state))
                                .arg(uint(opt.features))
                                .arg(int(opt.viewItemPosition))
                                .arg(opt.showDecorationSelected)
                                .arg(widget ? widget->palette().cacheKey() : 0)
                                .arg(opt.palette.color(colorGroup(opt), QPalette::Highlight).rgba())
                                .arg(base.color().rgba())
                                .arg(dpr);
        QPixmap panel;
        if (!QPixmapCache::find(key, &panel)) {
            // Made in device pixels so it stays sharp: a 300 by 16 line at a ratio of 1.5 gets a
            // 450 by 24 pixmap.
            panel = QPixmap((QSizeF(opt.rect.size()) * dpr).toSize());
            panel.setDevicePixelRatio(dpr);
            panel.fill(base.color());
            QPainter p(&panel);
            // Drawn at the origin, since the copy serves lines at any position.
            QStyleOptionViewItem at = opt;
            at.rect.moveTopLeft(QPoint(0, 0));
            style->drawPrimitive(QStyle::PE_PanelItemViewItem, &at, &p, widget);
            // Painting must have ended before the pixmap is shared with the cache.
            p.end();
            QPixmapCache::insert(key, panel);
        }
        // The panel would cover text drawn before it, so it comes first.
        painter->drawPixmap(opt.rect.topLeft(), panel);
        drawText(painter, opt, opt.palette.color(colorGroup(opt), QPalette::HighlightedText));
        if (opt.state & QStyle::State_HasFocus) drawFocusFrame(painter, opt, style);
    }

private:
    // A line as the list shows it: its text, its highlight and focus frame, nothing else.
    static bool plain(const QStyleOptionViewItem& opt) {
        // The features must equal HasDisplay exactly, so an icon, a check box or wrapped text
        // sends the line to the standard painting.
        return !opt.rect.isEmpty() && opt.backgroundBrush.style() == Qt::NoBrush &&
               !(opt.state & QStyle::State_Editing) &&
               opt.features == QStyleOptionViewItem::HasDisplay &&
               opt.direction == Qt::LeftToRight &&
               opt.displayAlignment == (Qt::AlignLeft | Qt::AlignVCenter);
    }

    // The text in one line, left and centred, as the style lays it out; a line that does not fit
    // goes to the style, which elides it.
    void drawText(QPainter* painter, const QStyleOptionViewItem& opt, const QColor& color) const {
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect r = opt.rect.adjusted(margin, 0, -margin, 0);
        QTextLayout layout(opt.text, opt.font, painter->device());
        QTextOption option;
        // ManualWrap breaks only at line separators in the text, so a line too long stays whole
        // and its natural width shows that it does not fit.
        option.setWrapMode(QTextOption::ManualWrap);
        option.setAlignment(opt.displayAlignment);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            line.setLineWidth(r.width());
            line.setPosition(QPointF(0, 0));
        }
        // A second line means the text holds a separator; it too is left to the style.
        const bool more = line.isValid() && layout.createLine().isValid();
        layout.endLayout();
        if (!line.isValid() || more || line.naturalTextWidth() > r.width()) {
            // The text alone: highlight and focus frame are the caller's.
            QStyleOptionViewItem rest = opt;
            // With the selected state gone the style paints no highlight over the panel and picks
            // the Text colour, which is why the wanted colour is put there.
            rest.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
            rest.palette.setColor(QPalette::Text, color);
            painter->save();
            painter->setClipRect(opt.rect);
            style->drawControl(QStyle::CE_ItemViewItem, &rest, painter, widget);
            painter->restore();
            return;
        }
        painter->save();
        painter->setClipRect(opt.rect);
        painter->setPen(color);
        // Centres on the row: top 32, bottom 48 and a text height of 15 give y = 32.5.
        layout.draw(painter, QPointF(r.x(), (r.top() + r.bottom() - line.height()) / 2));
        painter->restore();
    }

    // The focus frame over the text, as the style finishes an item that has the focus.
    static void drawFocusFrame(QPainter* painter, const QStyleOptionViewItem& opt, QStyle* style) {
        QStyleOptionFocusRect frame;
        // Copies just the part all style options share, such as state, palette and rectangle; the
        // rectangle is replaced next.
        frame.QStyleOption::operator=(opt);
        frame.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &opt, opt.widget);
        frame.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        const QPalette::ColorGroup group =
            opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        frame.backgroundColor = opt.palette.color(
            group, opt.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window);
        painter->save();
        painter->setClipRect(opt.rect);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, painter, opt.widget);
        painter->restore();
    }

    static QPalette::ColorGroup colorGroup(const QStyleOptionViewItem& opt) {
        if (!(opt.state & QStyle::State_Enabled)) return QPalette::Disabled;
        return opt.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive;
    }
};

}  // namespace

// The ring gets its full size at once; from then on m_first and m_count say which cells hold
// lines.
CTraceModel::CTraceModel(QObject* parent) : QAbstractListModel(parent), m_ring(kMaxLines) {}

int CTraceModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_count;
}

QVariant CTraceModel::data(const QModelIndex& index, int role) const {
    if (index.row() < 0 || index.row() >= m_count) return {};
    const Line& line = At(index.row());
    if (role == Qt::DisplayRole) return line.text;
    if (role == Qt::ForegroundRole) return QBrush(line.color);
    return {};
}

// Takes the texts out of the caller's vector by moving. If kMaxLines were 100, with 95 lines held
// and 10 coming, the oldest 5 would go first; of a batch of 130 only the last 100 would be taken.
void CTraceModel::Append(std::vector<Line>& lines) {
    const int fresh = static_cast<int>(std::min<size_t>(lines.size(), kMaxLines));
    if (fresh == 0) return;
    if (const int drop = m_count + fresh - kMaxLines; drop > 0) {
        beginRemoveRows({}, 0, drop - 1);
        // Emptied while slot still counts from the old m_first; this frees the dropped texts.
        for (int i = 0; i < drop; ++i) m_ring[slot(i)] = {};
        m_first = (m_first + size_t(drop)) % kMaxLines;
        m_count -= drop;
        endRemoveRows();
    }
    beginInsertRows({}, m_count, m_count + fresh - 1);
    // slot gets the count before the increment, which is the first free place.
    for (size_t i = lines.size() - size_t(fresh); i < lines.size(); ++i)
        m_ring[slot(m_count++)] = std::move(lines[i]);
    endInsertRows();
}

void CTraceModel::SetLastText(const QString& text) {
    if (m_count == 0) return;
    Line& line = m_ring[slot(m_count - 1)];
    line.text = text;
    line.hint = QSize();
    const QModelIndex last = index(m_count - 1);
    emit dataChanged(last, last, {Qt::DisplayRole});
}

void CTraceModel::Clear() {
    beginResetModel();
    for (Line& line : m_ring) line = {};
    m_first = 0;
    m_count = 0;
    endResetModel();
}

// ---------------------------------------------------------------------------------------------

CTraceView::CTraceView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_model = new CTraceModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("traceList"));
    m_list->setModel(m_model);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    m_list->setUniformItemSizes(true);
    // The view does not own its delegate, so the list is made its parent to have it deleted.
    m_list->setItemDelegate(new CTraceDelegate(m_list));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list stands on the button-face colour, not on the white of an edit field.
    QPalette pal = m_list->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    m_list->setPalette(pal);
    layout->addWidget(m_list);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = CreatePopupMenu(this);
        menu->exec(m_list->viewport()->mapToGlobal(pos));
        menu->deleteLater();
    });
    // Started by the first waiting line and not restarted by later ones, so a steady stream cannot
    // put the flush off.
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kBatchMs);
    connect(&m_flushTimer, &QTimer::timeout, this, [this] { flush(); });
}

CTraceView::~CTraceView() = default;

QColor CTraceView::LevelColor(int level) {
    switch (level) {
        case 1:
            return QColor(0x00, 0x82, 0x00);
        case 2:
            return QColor(0x00, 0x00, 0xFF);
        case 3:
            return QColor(0xFF, 0x00, 0x00);
        default:
            return QColor(0, 0, 0);
    }
}

void CTraceView::AddTrace(int level, const QString& text) {
    // Lines that come once g_bAppClosing is set are dropped.
    if (g_bAppClosing.load()) return;
    const QString line = collapsePercents(text);
    if (line.isEmpty()) return;

    // A repeat adds a star to the newest line, waiting or shown. m_lastText stays without stars,
    // so "Ready" three times gives "Ready**". With both empty, as after Clear, the repeat is added
    // as a new line.
    if (line == m_lastText) {
        if (!m_waiting.empty()) {
            m_waiting.back().text += QLatin1Char('*');
            return;
        }
        if (const int count = m_model->Count(); count > 0) {
            m_model->SetLastText(m_model->At(count - 1).text + QLatin1Char('*'));
            return;
        }
    }

    m_lastText = line;
    // The colour is settled now: a later change of m_colorOn leaves this line as it is. A hidden
    // pane may gather up to twice kMaxLines before the trim, so the erase is seldom needed.
    m_waiting.push_back({line, LevelColor(m_colorOn ? level : 0), {}, {}});
    // A hidden pane keeps no more than it could show.
    if (m_waiting.size() >= size_t(2 * kMaxLines))
        m_waiting.erase(m_waiting.begin(), m_waiting.end() - kMaxLines);
    // No timer is started for a hidden pane; showEvent starts it when lines are waiting.
    if (!m_flushTimer.isActive() && isVisible()) m_flushTimer.start();
}

void CTraceView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!m_waiting.empty() && !m_flushTimer.isActive()) m_flushTimer.start(0);
}

void CTraceView::flush() const {
    m_flushTimer.stop();
    if (m_waiting.empty()) return;
    std::vector<CTraceModel::Line> lines;
    lines.swap(m_waiting);

    // A user reading an older line keeps the selection; otherwise the new lines are followed.
    const int before = m_model->Count();
    // Settled before Append, which can drop rows and move the current one. In an empty list both
    // sides are -1, so the first batch is followed.
    const bool follow = !m_list->hasFocus() || m_list->currentIndex().row() == before - 1;
    m_model->Append(lines);
    if (!follow) return;
    const QModelIndex last = m_model->index(m_model->Count() - 1);
    m_list->setCurrentIndex(last);
    m_list->scrollTo(last);
}

void CTraceView::Clear() {
    m_flushTimer.stop();
    // Waiting lines go too, or lines from before the clearing would appear at the next flush.
    m_waiting.clear();
    m_model->Clear();
}

QListView* CTraceView::list() const {
    flush();
    return m_list;
}

int CTraceView::CurrentRow() const {
    flush();
    return m_list->currentIndex().row();
}

int CTraceView::LineCount() const {
    flush();
    return m_model->Count();
}

QString CTraceView::LineText(int row) const {
    flush();
    // A row out of range gives an empty text, not an error.
    return row >= 0 && row < m_model->Count() ? m_model->At(row).text : QString();
}

QColor CTraceView::LineColor(int row) const {
    flush();
    // Out of range gives an invalid colour, which differs from the black of an ordinary line.
    return row >= 0 && row < m_model->Count() ? m_model->At(row).color : QColor();
}

QMenu* CTraceView::CreatePopupMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* clear = menu->addAction(tr("&Clear"), this, &CTraceView::Clear);
    // LineCount flushes, so lines still waiting enable Clear as well.
    clear->setEnabled(LineCount() > 0);
    return menu;
}

// ---------------------------------------------------------------------------------------------

CTraceInbox::CTraceInbox(Sink sink) : m_sink(std::move(sink)) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(CTraceView::kBatchMs);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { Flush(); });
}

void CTraceInbox::Post(int level, const QString& text) {
    // On the timer's own thread nothing waits, but lines other threads posted earlier must reach
    // the sink first to keep the order.
    if (QThread::currentThread() == m_timer.thread()) {
        Flush();
        m_sink(level, text);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back({level, text});
        // One wake-up serves all lines until the next Flush resets m_woken, however many threads
        // post.
        if (m_woken) return;
        m_woken = true;
    }
    // Bound to the timer: a wake-up still queued when the inbox goes is dropped with it.
    QMetaObject::invokeMethod(
        &m_timer, [this] { if (!m_timer.isActive()) m_timer.start(); }, Qt::QueuedConnection);
}

void CTraceInbox::Flush() {
    m_timer.stop();
    std::vector<Line> lines;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        lines.swap(m_lines);
        m_woken = false;
    }
    // The lock is released by now: a sink that calls Post on this thread gets into Flush again,
    // which would otherwise wait for it forever.
    for (const Line& line : lines) m_sink(line.level, line.text);
}

/*
 * Lays panels out one below the other under caption bars, scrolls them as one sheet and turns
 * mouse input into collapsing or panning. Slots are kept in content coordinates; m_scroll, zero or
 * negative on both axes, is added when a panel is placed or a caption is drawn or hit. ShowPage
 * changes a page's state in a fixed order: flags, a measuring pass, the window fit, the scroll
 * correction, then the pass that moves the widgets. Mouse events from the stack and, through
 * eventFilter, from the panels reach the same handlers, which share m_pressed, m_panning,
 * m_hoverPan and m_lastPoint.
 */
#include "controls/stack_wnd.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

#include "controls/shade_dialog.h"
#include "platform/debug_trace.h"

namespace {

// One axis of StackScrollDelta.
int axisDelta(int slotLow, int slotHigh, int scroll, int client, int content, bool intoView) {
    // d is the correction to add to scroll, so 0 means nothing moves. With slot 100..200, scroll
    // 0, client 150 and content 300 the slot's end lies 50 past the view, giving -50.
    int d = 0;
    if (intoView && slotHigh + scroll > client) {
        d = client - slotHigh - scroll;
        // A slot longer than the view cannot show both ends, so its start wins: 100..300 in a
        // client of 150 gives -150 first, which would put the start at -50, and then -100.
        if (slotLow + scroll + d < 0) d = -scroll - slotLow;
    }
    // This replaces d instead of adding to it. Content 100 at scroll -50 in a client of 120 leaves
    // a gap; 70 would close it, but -scroll limits the move to 50 so that the offset stops at 0.
    if (content + scroll + d < client) d = std::min(client - content - scroll, -scroll);
    return d;
}

QBrush halftoneBrush() {
    QImage pattern(8, 8, QImage::Format_Mono);
    pattern.setColor(0, QColor(Qt::white).rgb());
    pattern.setColor(1, QApplication::palette().color(QPalette::Button).rgb());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pattern.setPixel(x, y, (x + y) & 1);
    return QBrush(pattern);
}

}  // namespace

QFont GetDefaultGuiLogFont() {
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

QPoint StackScrollDelta(const QRect& slot, QPoint scroll, QSize client, QSize content,
                        bool intoView) {
    return {axisDelta(slot.left(), slot.left() + slot.width(), scroll.x(), client.width(),
                      content.width(), intoView),
            axisDelta(slot.top(), slot.top() + slot.height(), scroll.y(), client.height(),
                      content.height(), intoView)};
}

CStackWnd::CStackWnd(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CStackWnd"));
    m_captionFont = GetDefaultGuiLogFont();
    m_captionFont.setFamily(QStringLiteral("Times New Roman"));
    m_captionFont.setPixelSize(16);
    m_captionFont.setBold(true);
    m_captionFont.setItalic(true);
    setMouseTracking(true);
    m_hoverTimer.setSingleShot(true);
    m_hoverTimer.setInterval(kHoverPanMs);
    // Runs 300 ms after the last hover move, whose place is in m_lastPoint. A pointer that has
    // since gone elsewhere, say onto a child control, does not arm panning.
    connect(&m_hoverTimer, &QTimer::timeout, this, [this] {
        if (mapFromGlobal(QCursor::pos()) != m_lastPoint) return;
        m_hoverPan = true;
        setCursor(Qt::SizeAllCursor);
    });
}

CStackWnd::~CStackWnd() {
    // The panels go before the window that parents them, and no longer report to it.
    for (const auto& p : m_pages) p->dialog->removeEventFilter(this);
    // Each panel is also a Qt child of this window. Deleting it here takes it off the child list,
    // so QWidget's destructor does not delete it a second time.
    m_pages.clear();
}

bool CStackWnd::InsertPage(std::unique_ptr<QWidget> dialog, uint16_t templateId,
                           const QString& caption, uint32_t flags, int position) {
    if (!dialog || dialog->isVisible()) {
        talvo::debugTrace("Failed to create dialog in CStackWnd::InsertPage()");
        return false;
    }
    dialog->setParent(this);
    dialog->setWindowFlags(Qt::Widget);
    dialog->adjustSize();
    dialog->installEventFilter(this);
    dialog->setMouseTracking(true);
    auto page = std::make_unique<StackPage>();
    page->templateId = templateId;
    page->size = dialog->size();
    page->flags = flags;
    page->caption = caption;
    page->dialog = std::move(dialog);
    // With 3 pages, -1 and 7 both land at 3, and 0 goes first. The name below uses this clamped
    // place, so 0 gives page59649.
    const size_t at = position < 0 ? m_pages.size() : std::min(size_t(position), m_pages.size());
    page->dialog->setObjectName(QStringLiteral("page%1").arg(kFirstPageId + int(at)));
    m_content.setWidth(std::max(m_content.width(), page->size.width()));
    // Counts the page as expanded, whatever its flags: a panel 200 high with a caption adds 200 +
    // 18 + 2 + 2 = 222. The height in m_content follows the flags instead.
    m_totalHeight +=
        page->size.height() + (page->HasCaption() ? kCaptionHeight : 0) + kCaptionGap + kPageGap;
    m_pages.insert(m_pages.begin() + std::ptrdiff_t(at), std::move(page));
    RecalcLayout(true);
    update();
    return true;
}

// The last page also returns -1, so a loop has to use *dialog before it tests the result; *dialog
// is null when index lies past the end.
int CStackWnd::GetNextPage(int index, QWidget** dialog) const {
    if (index < 0) index = 0;
    if (size_t(index) >= m_pages.size()) {
        if (dialog) *dialog = nullptr;
        return -1;
    }
    if (dialog) *dialog = m_pages[size_t(index)]->dialog.get();
    return size_t(index + 1) < m_pages.size() ? index + 1 : -1;
}

// Ids are compared as 16 bits because that is how they are stored, so 0x10065 finds page 0x65.
// With duplicates the first in stack order wins.
QWidget* CStackWnd::FindPage(uint32_t templateId) const {
    for (const auto& p : m_pages)
        if (p->templateId == uint16_t(templateId)) return p->dialog.get();
    return nullptr;
}

// The pointer stays good when more pages are inserted, since the vector holds pointers and not the
// pages themselves; m_pressed relies on that.
StackPage* CStackWnd::PageOf(QWidget* dialog) const {
    for (const auto& p : m_pages)
        if (p->dialog.get() == dialog) return p.get();
    return nullptr;
}

void CStackWnd::RecalcLayout(bool move) {
    int y = 0;
    for (const auto& p : m_pages) {
        QWidget* d = p->dialog.get();
        if (!(p->flags & StackPage::kVisible)) {
            if (move) d->hide();
            // A hidden page takes no room and keeps its old slot, which is why painting and hit
            // tests look at kVisible first.
            continue;
        }
        const int c = p->HasCaption() ? kCaptionHeight : 0;
        const bool expanded = !(p->flags & StackPage::kCollapsed);
        // A collapsed page with a caption takes 18 + 2 + 2 = 22; expanded, a panel 200 high brings
        // it to 222.
        QRect slot(0, y, m_content.width(), c + kCaptionGap + kPageGap);
        if (expanded) slot.setHeight(slot.height() + p->size.height());
        p->slot = slot;
        y += slot.height();
        if (move) {
            d->move(QPoint(0, slot.top() + c + kCaptionGap) + m_scroll);
            d->setVisible(expanded);
        }
    }
    m_content.setHeight(y);
}

QSize CStackWnd::QueryContentSize() const {
    return {m_content.width() > 0 ? m_content.width() : kDefaultWidth, m_totalHeight};
}

void CStackWnd::FitWindowToContent() {
    // The window holding the stack keeps its width and takes the content's height.
    QWidget* top = window();
    // extra is what the window holds besides the stack: a window of 300 around a stack of 260
    // keeps its 40, so content of 400 makes it 440.
    const int extra = top == this ? 0 : top->height() - height();
    top->resize(top->width(), m_content.height() + extra);
    if (top != this) resize(width(), m_content.height());
}

void CStackWnd::ShowPage(StackPage* page, bool show, bool collapse, bool scrollIntoView) {
    if (!page) return;
    const uint32_t before = page->flags;
    QWidget* focus = QApplication::focusWidget();
    // Looked up before anything is hidden, because Qt moves the focus on when the focused widget
    // disappears.
    const bool focusInside = focus && page->dialog->isAncestorOf(focus);
    if (show) {
        page->flags |= StackPage::kVisible;
    } else {
        page->flags &= ~uint32_t(StackPage::kVisible);
        scrollIntoView = false;
    }
    if (collapse) {
        page->flags |= StackPage::kCollapsed;
        scrollIntoView = false;
    } else {
        page->flags &= ~uint32_t(StackPage::kCollapsed);
    }
    if (page->flags == before) return;
    const bool hidesPanel = !show || collapse;
    RecalcLayout(false);
    FitWindowToContent();
    RecalcLayout(false);
    // Needs the new slot and the window's new size, and has to come before the moving pass, which
    // places panels with m_scroll.
    m_scroll += StackScrollDelta(page->slot, m_scroll, size(), m_content, scrollIntoView);
    RecalcLayout(true);
    update();
    if (focusInside && hidesPanel) window()->setFocus();
}

void CStackWnd::OnCompactRequest(QWidget* dialog) {
    StackPage* page = PageOf(dialog);
    if (!page) return;
    // This flag alone would not get past ShowPage's test for a change, as it is altered before the
    // call; the flipped kCollapsed does.
    page->flags &= ~uint32_t(StackPage::kCaptionHidden);
    ShowPage(page, true, !(page->flags & StackPage::kCollapsed), true);
}

bool CStackWnd::Pannable() const {
    return m_content.width() > width() || m_content.height() > height();
}

QRect CStackWnd::CaptionRect(const StackPage& page) const {
    const int c = page.HasCaption() ? kCaptionHeight : 0;
    return QRect(page.slot.left(), page.slot.top(), page.slot.width(), c).translated(m_scroll);
}

StackPage* CStackWnd::CaptionAt(QPoint point) const {
    for (const auto& p : m_pages)
        if ((p->flags & StackPage::kVisible) && p->HasCaption() && CaptionRect(*p).contains(point))
            return p.get();
    return nullptr;
}

bool CStackWnd::event(QEvent* e) {
    if (e->type() == CompactRequestEvent::EventType()) {
        OnCompactRequest(static_cast<CompactRequestEvent*>(e)->Dialog());
        return true;
    }
    return QWidget::event(e);
}

void CStackWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    for (const auto& page : m_pages) {
        if (!(page->flags & StackPage::kVisible)) continue;
        if (page->slot.top() + m_scroll.y() > height()) break;
        if (page->HasCaption()) DrawCaption(p, *page, CaptionRect(*page));
    }
}

void CStackWnd::DrawCaption(QPainter& p, const StackPage& page, const QRect& rect) {
    const bool pressed = page.flags & StackPage::kPressed;
    const bool expanded = !(page.flags & StackPage::kCollapsed);
    const bool sunken = pressed || expanded;
    const QPalette& pal = palette();
    const QColor topLeft = pal.color(sunken ? QPalette::Dark : QPalette::Light);
    const QColor bottomRight = pal.color(sunken ? QPalette::Light : QPalette::Dark);
    p.setPen(topLeft);
    p.drawLine(rect.topLeft(), rect.topRight());
    p.drawLine(rect.topLeft(), rect.bottomLeft());
    p.setPen(bottomRight);
    p.drawLine(rect.bottomLeft(), rect.bottomRight());
    p.drawLine(rect.topRight(), rect.bottomRight());
    const QRect inner = rect.adjusted(1, 1, -1, -1);
    if (expanded && !pressed)
        p.fillRect(inner, halftoneBrush());
    else
        p.fillRect(inner, pal.color(QPalette::Button));
    QRect text = inner.adjusted(rect.width() / 13 + 3, 0, 0, 0);
    if (sunken) text.translate(1, 1);
    p.setFont(m_captionFont);
    p.setPen(Qt::black);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, page.caption);
}

void CStackWnd::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const QPoint d = StackScrollDelta(QRect(), m_scroll, e->size(), m_content, false);
    m_scroll += d;
    RecalcLayout(true);
}

void CStackWnd::mousePressEvent(QMouseEvent* e) {
    const QPoint point = e->position().toPoint();
    // Captions open and close on the left button only.
    if (!m_pressed && e->button() == Qt::LeftButton) {
        if (StackPage* page = CaptionAt(point)) {
            m_pressed = page;
            page->flags |= StackPage::kPressed;
            update(CaptionRect(*page));
            return;
        }
    }
    if (e->button() == Qt::LeftButton && Pannable()) {
        m_panning = true;
        m_lastPoint = point;
        setCursor(Qt::SizeAllCursor);
    }
}

void CStackWnd::mouseMoveEvent(QMouseEvent* e) {
    const QPoint point = e->position().toPoint();
    if (m_pressed) {
        const bool over = CaptionRect(*m_pressed).contains(point);
        if (over != bool(m_pressed->flags & StackPage::kPressed)) {
            m_pressed->flags ^= StackPage::kPressed;
            update(CaptionRect(*m_pressed));
        }
    } else if (m_panning) {
        PanTo(point);
    } else {
        HoverEmptyArea(point);
    }
}

void CStackWnd::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    EndPress(true, e->position().toPoint());
}

void CStackWnd::EndPress(bool toggle, QPoint point) {
    if (m_panning) {
        m_panning = false;
        m_hoverPan = true;
    }
    StackPage* page = m_pressed;
    if (!page) return;
    m_pressed = nullptr;
    page->flags &= ~uint32_t(StackPage::kPressed);
    update(CaptionRect(*page));
    // Tested before kCaptionHidden is set, because a page without a caption has an empty
    // CaptionRect.
    if (toggle && CaptionRect(*page).contains(point)) {
        page->flags |= StackPage::kCaptionHidden;
        ShowPage(page, true, !(page->flags & StackPage::kCollapsed), true);
    }
}

void CStackWnd::PanTo(QPoint point) {
    QPoint d = point - m_lastPoint;
    m_lastPoint = point;
    // Neither a gap at the right or bottom nor an offset above 0.
    const auto clampAxis = [](int scroll, int delta, int client, int content) {
        // Content that fits does not pan. Going on could give std::clamp a lower bound above 0,
        // which is undefined.
        if (content <= client) return 0;
        // Content 400 in a client of 300 at -80, dragged by -50, would reach -130; the limit is
        // -100, so -20 is returned.
        return std::clamp(scroll + delta, client - content, 0) - scroll;
    };
    d = QPoint(clampAxis(m_scroll.x(), d.x(), width(), m_content.width()),
               clampAxis(m_scroll.y(), d.y(), height(), m_content.height()));
    if (d.isNull()) return;
    m_scroll += d;
    RecalcLayout(true);
    update();
}

void CStackWnd::HoverEmptyArea(QPoint point) {
    if (!Pannable() || CaptionAt(point)) {
        m_hoverPan = false;
        m_hoverTimer.stop();
        unsetCursor();
        return;
    }
    if (m_hoverPan) {
        setCursor(Qt::SizeAllCursor);
        m_hoverTimer.stop();
    } else {
        unsetCursor();
        m_lastPoint = point;
        // Another move over empty area restarts the 300 ms, so it takes a pointer at rest to arm
        // panning.
        m_hoverTimer.start();
    }
}

bool CStackWnd::eventFilter(QObject* watched, QEvent* e) {
    // A panel's own background counts as empty area of the stack.
    auto* panel = qobject_cast<QWidget*>(watched);
    if (!panel || !PageOf(panel)) return false;
    switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(e);
            const QPoint point = panel->mapTo(this, me->position().toPoint());
            QMouseEvent mapped(me->type(), point, me->globalPosition(), me->button(),
                               me->buttons(), me->modifiers());
            if (e->type() == QEvent::MouseButtonPress) mousePressEvent(&mapped);
            else if (e->type() == QEvent::MouseMove) mouseMoveEvent(&mapped);
            else mouseReleaseEvent(&mapped);
            // EndPress has already cleared m_panning on a release, so that case is named
            // separately. A press or move still goes on to the panel unless a pan is running.
            return m_panning || e->type() == QEvent::MouseButtonRelease;
        }
        default:
            return false;
    }
}

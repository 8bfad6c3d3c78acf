/*
 * Keeps the frame's tool bars as bands, offers the buttons a narrow band hides in a popup, and
 * paints a one-line text bar. AddBar records a band and sets this object as event filter on the
 * bar and its extension button. Clicks on that button then lead through eventFilter and
 * onChevronPushed to ChevronMenu, while moves of a bar become a posted notice. The text bar stores
 * a text rectangle on SetText and on resizing, which painting narrows to the client width.
 */
#include "mainwnd/frame_controls.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

#include "controls/command_registry.h"
#include "mainwnd/frame_messages.h"

// ---------------------------------------------------------------------------------------------

CChevBar::CChevBar(QMainWindow* frame, talvo::MessageTarget notify)
    : QObject(frame), m_frame(frame), m_notify(std::move(notify)) {}

bool CChevBar::AddBar(QToolBar* bar, const QString& text, uint32_t style, int bandId) {
    if (!m_frame || !bar) return false;
    if (!text.isEmpty()) {
        auto* label = new QLabel(text, bar);
        QAction* first = bar->actions().isEmpty() ? nullptr : bar->actions().first();
        bar->insertWidget(first, label);
    }
    if ((style & RBBS_BREAK) && !m_bands.empty()) m_frame->addToolBarBreak(Qt::TopToolBarArea);
    m_frame->addToolBar(Qt::TopToolBarArea, bar);
    if (style & RBBS_FIXEDSIZE) bar->setMovable(false);
    bar->installEventFilter(this);
    // The entry stays when its bar is deleted: the QPointer turns null, so indexes do not shift,
    // Band returns null and BandOrder skips it.
    m_bands.push_back({bandId, style, bar});
    // The band's chevron (Qt's extension button) opens the popup of the hidden buttons.
    if (style & RBBS_USECHEVRON) {
        // The name is the one Qt gives its own button; when it is not found, no filter is set and
        // Qt's own extension stays.
        if (auto* chevron = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
            chevron->installEventFilter(this);
    }
    return true;
}

std::unique_ptr<QMenu> CChevBar::ChevronMenu(QToolBar* bar, const QRect& visible) {
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("chevronMenu"));
    int items = 0;
    for (QAction* a : bar->actions()) {
        if (!a->isVisible()) continue;
        if (a->isSeparator()) {
            if (items > 0) menu->addSeparator();
            continue;
        }
        QWidget* button = bar->widgetForAction(a);
        QRect place = button ? button->geometry() : QRect();
        // A button with a menu needs 6 pixels more to count as shown: at x 100, 24 wide, it fills
        // 100 to 123 but is listed when visible ends at 125.
        if (a->menu()) place.setWidth(place.width() + 6);
        // isHidden, unlike isVisible, does not depend on whether the bar's window is on screen.
        const bool shown = button && !button->isHidden() && visible.contains(place);
        if (shown) continue;
        // Only commands with a tooltip are listed: controls living in the bar are not.
        const QString tip = a->toolTip();
        if (talvo::ActionCommandId(a) == 0 || tip.isEmpty()) continue;
        QAction* item = menu->addAction(a->icon(), tip);
        item->setEnabled(a->isEnabled());
        // The item triggers the bar's own action, so the command keeps one handler; its enabled
        // state is only a snapshot.
        QObject::connect(item, &QAction::triggered, a, &QAction::trigger);
        ++items;
        if (QMenu* list = a->menu()) {
            QMenu* from = menu->addMenu(QStringLiteral("\t\tfrom list"));
            for (QAction* entry : list->actions()) from->addAction(entry);
        }
    }
    // A separator left last would stand alone.
    while (!menu->actions().isEmpty() && menu->actions().last()->isSeparator())
        menu->removeAction(menu->actions().last());
    if (items == 0) menu->clear();
    return menu;
}

void CChevBar::onChevronPushed(QToolBar* bar, QWidget* chevron) {
    const QRect visible(0, 0, bar->width() - chevron->width(), bar->height());
    std::unique_ptr<QMenu> menu = ChevronMenu(bar, visible);
    if (menu->isEmpty()) return;
    const QPoint at = chevron->mapToGlobal(chevron->rect().bottomLeft());
    if (showChevronMenu) {
        // The menu is destroyed on return, so the hook must not keep the pointer.
        showChevronMenu(menu.get(), at);
        return;
    }
    menu->exec(at);
}

int CChevBar::BandIndex(int bandId) const {
    for (size_t i = 0; i < m_bands.size(); ++i) {
        if (m_bands[i].id == bandId) return static_cast<int>(i);
    }
    return -1;
}

QToolBar* CChevBar::Band(int index) const {
    if (index < 0 || index >= BandCount()) return nullptr;
    return m_bands[static_cast<size_t>(index)].bar;
}

// Tops must be equal to share a row. Left and top of (200, 0), (0, 26) and (0, 0) for bands 1, 2,
// 3 give the order 3, 1, 2.
std::vector<int> CChevBar::OrderByPosition(std::vector<BandPlace> places) {
    std::stable_sort(places.begin(), places.end(), [](const BandPlace& a, const BandPlace& b) {
        if (a.rect.top() != b.rect.top()) return a.rect.top() < b.rect.top();
        return a.rect.left() < b.rect.left();
    });
    std::vector<int> ids;
    for (const BandPlace& p : places) ids.push_back(p.id);
    return ids;
}

std::vector<int> CChevBar::BandOrder() const {
    std::vector<BandPlace> places;
    for (const BandEntry& b : m_bands) {
        if (b.bar) places.push_back({b.id, b.bar->geometry()});
    }
    return OrderByPosition(std::move(places));
}

bool CChevBar::eventFilter(QObject* watched, QEvent* event) {
    if (auto* chevron = qobject_cast<QToolButton*>(watched)) {
        // The chevron opens the popup instead of widening the band.
        const QEvent::Type t = event->type();
        if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) {
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                if (auto* bar = qobject_cast<QToolBar*>(chevron->parentWidget()))
                    onChevronPushed(bar, chevron);
                // The press is consumed so that Qt does not expand the bar; the second press of a
                // fast pair arrives as a double click.
                return true;
            }
        } else if (t == QEvent::MouseButtonRelease) {
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
    // A drag moves the bar many times; one notice goes once the moves have settled.
    if (event->type() == QEvent::Move && m_notify.isAlive() && !m_movePending) {
        m_movePending = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before posting, so a later move can queue a new notice; moves before the
            // timer fires share this one.
            m_movePending = false;
            m_notify.post(UM_REBAR_BANDS_MOVED, 0, 0);
        });
    }
    return QObject::eventFilter(watched, event);
}

QString MenuBarTitle(const QString& appTitle) {
    return appTitle + QString::fromUtf8(" Меню");
}

QString FrameTitle(const QString& ftpConnectionName, const QString& appTitle) {
    if (ftpConnectionName.isEmpty()) return QStringLiteral("Not Connected - ") + appTitle;
    return ftpConnectionName + QStringLiteral(" - ") + appTitle;
}

// ---------------------------------------------------------------------------------------------

CInfobarCtrl::CInfobarCtrl(QWidget* parent) : QWidget(parent) {
    m_font = QFont(QStringLiteral("Arial"));
    m_font.setPixelSize(16);
    m_font.setBold(true);
}

// The extra 22 pixels are the 5 and 17 that DrawRect takes off, so an uncut rectangle leaves
// exactly the text's width.
QRect CInfobarCtrl::ComputeTextRect(int textWidth, int clientHeight) {
    return QRect(1, 1, textWidth + 22, clientHeight - 2);
}

QRect CInfobarCtrl::DrawRect(const QRect& textRect, int clientWidth) {
    QRect r = textRect;
    // With a text of 100 the right edge is 122; a client width of 80 cuts it to 78, and the
    // margins leave 6 to 61, 56 pixels.
    if (r.right() + 1 > clientWidth - 1) r.setRight(clientWidth - 2);
    return r.adjusted(5, 0, -17, 0);
}

void CInfobarCtrl::SetText(const QString& text) {
    m_text = text;
    m_textRect = ComputeTextRect(QFontMetrics(m_font).horizontalAdvance(text), height());
    update();
}

QString CInfobarCtrl::ShownText() const {
    const QRect r = DrawRect(m_textRect, width());
    const QFontMetrics fm(m_font);
    if (fm.horizontalAdvance(m_text) <= r.width()) return m_text;
    // In a very narrow window the margins make the width negative, hence the floor of 0.
    return fm.elidedText(m_text, Qt::ElideMiddle, std::max(0, r.width()));
}

void CInfobarCtrl::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_textRect = ComputeTextRect(QFontMetrics(m_font).horizontalAdvance(m_text), height());
}

void CInfobarCtrl::paintEvent(QPaintEvent*) {
    QPixmap buffer(size());
    buffer.fill(palette().color(QPalette::Dark));
    {
        // The block ends this painter before the buffer is drawn to the widget.
        QPainter p(&buffer);
        p.setFont(m_font);
        p.setPen(Qt::white);
        p.drawText(DrawRect(m_textRect, width()), Qt::AlignVCenter | Qt::AlignLeft, ShownText());
    }
    QPainter(this).drawPixmap(0, 0, buffer);
}

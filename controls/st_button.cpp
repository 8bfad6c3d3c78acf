/*
 * Draws an icon button and turns its clicks and menu choices into command ids. Presses are sorted
 * into the Ctrl command, the menu and the right-click command, and an unclaimed left press goes on
 * to QAbstractButton as an ordinary click. The ids pass through sendCommand to the sink. Enter and
 * leave set the hot state, which paintEvent combines with the pressed, selected and flat flags to
 * choose face, frame and picture; captions can come from a small cache of laid-out text.
 */
#include "controls/st_button.h"

#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "controls/command_registry.h"
#include "controls/text_block.h"

namespace talvo {

namespace {
constexpr int kMargin = 3;
constexpr int kSpacing = 3;

QColor brighter(const QColor& c, int steps) {
    return QColor(std::min(255, c.red() + steps), std::min(255, c.green() + steps),
                  std::min(255, c.blue() + steps));
}
}  // namespace

// One laid-out caption. The raw caption is kept beside the block because the block holds the
// trimmed and perhaps elided text, which would not compare equal to it.
struct CButtonST::TextCache {
    QString caption;
    int dpi = 0;  // the screen's: the layout's font resolution follows it
    CTextBlock block;
};

CButtonST::CButtonST(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

// Defined here, where TextCache and QMenu are complete types, as the unique_ptr members need them
// to delete what they hold.
CButtonST::~CButtonST() = default;

void CButtonST::SetIcons(const QPixmap& normal, const QPixmap& hot) {
    m_normal = normal;
    m_hot = hot.isNull() ? normal : hot;
    update();
}

void CButtonST::SetCtrlIcon(const QPixmap& ctrl) {
    m_ctrl = ctrl;
    update();
}

void CButtonST::SetMenu(std::unique_ptr<QMenu> menu, MenuButton button) {
    // Assigning deletes the previous menu, and its connection to sendCommand goes with it.
    m_menu = std::move(menu);
    m_menuButton = button;
    if (m_menu)
        connect(m_menu.get(), &QMenu::triggered, this,
                [this](QAction* a) { sendCommand(ActionCommandId(a)); });
}

void CButtonST::SetSelectedLook(bool on) {
    if (m_selected == on) return;
    m_selected = on;
    update();
}

void CButtonST::SetFaceColors(const QColor& normal, const QColor& hot, const QColor& text) {
    // Callers repeat their colours with every status report: repaint only on a change.
    if (normal == m_faceNormal && hot == m_faceHot && text == m_text) return;
    m_faceNormal = normal;
    m_faceHot = hot;
    m_text = text;
    update();
}

void CButtonST::SetFontPixelHeight(int pixels) {
    QFont f = font();
    f.setPixelSize(pixels);
    setFont(f);
    updateGeometry();
}

bool CButtonST::modifiersHeld(Qt::KeyboardModifiers m) {
    return m & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
}

QMenu* CButtonST::PrepareMenu() {
    if (!m_menu) return nullptr;
    if (m_menuInit) m_menuInit(m_menu.get());
    return m_menu.get();
}

bool CButtonST::OpenMenu(const QPoint& globalPos) {
    if (!m_menu || modifiersHeld(QApplication::keyboardModifiers())) return false;
    PrepareMenu();
    // popup returns at once; the chosen item arrives later through the triggered signal.
    m_menu->popup(globalPos);
    return true;
}

bool CButtonST::CtrlShown() const {
    // Asks for the live keyboard state: without the focus the button gets no key events, so the
    // modifiers of the last event may be out of date.
    return m_hot_ && !m_ctrl.isNull() &&
           (QApplication::queryKeyboardModifiers() & Qt::ControlModifier);
}

void CButtonST::sendCommand(int id) {
    // Id 0 means no command, so menu items without an id are dropped here.
    if (id && m_sink) m_sink(id);
}

// The Ctrl command is tested before the left menu, so it still works on a button that has both.
// Branches that return early skip the base class: the button does not go down and emits no click.
// With Ctrl, Shift or Alt held, a press meant for the menu is swallowed. A right press with
// neither menu nor command is ignored, so the parent gets it.
void CButtonST::mousePressEvent(QMouseEvent* e) {
    const bool held = modifiersHeld(e->modifiers());
    if (e->button() == Qt::LeftButton) {
        if (m_ctrlCommand && (e->modifiers() & Qt::ControlModifier)) {
            sendCommand(m_ctrlCommand);
            return;
        }
        if (m_menu && m_menuButton == MenuButton::Left) {
            if (!held) OpenMenu(mapToGlobal(QPoint(0, height())));
            return;
        }
    } else if (e->button() == Qt::RightButton) {
        if (m_menu && m_menuButton == MenuButton::Right) {
            if (!held) OpenMenu(e->globalPosition().toPoint());
            return;
        }
        if (m_rightCommand) {
            sendCommand(m_rightCommand);
            return;
        }
        e->ignore();
        return;
    }
    QAbstractButton::mousePressEvent(e);
}

void CButtonST::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    QAbstractButton::mouseReleaseEvent(e);
}

void CButtonST::contextMenuEvent(QContextMenuEvent* e) {
    if (!m_menu || m_menuButton != MenuButton::Right) {
        e->ignore();  // the window below offers its own menu
        return;
    }
    // The right button has opened this button's menu already; the menu key opens it here. Taken
    // either way, so the window below does not open its menu on top.
    if (e->reason() == QContextMenuEvent::Keyboard) OpenMenu(mapToGlobal(QPoint(0, height())));
    e->accept();
}

void CButtonST::enterEvent(QEnterEvent* e) {
    m_hot_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void CButtonST::leaveEvent(QEvent* e) {
    m_hot_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

QSize CButtonST::sizeHint() const {
    const QSize icon = m_normal.isNull() ? QSize(0, 0) : m_normal.deviceIndependentSize().toSize();
    const QSize textSize = fontMetrics().size(0, text());
    // A 16 x 16 picture with a 40 x 15 text gives 16 + 3 + 40 + 6 = 65 wide and 16 + 6 = 22 high.
    const int w = icon.width() + (text().isEmpty() ? 0 : kSpacing + textSize.width());
    return QSize(w + 2 * kMargin, std::max(icon.height(), textSize.height()) + 2 * kMargin);
}

QRect CButtonST::imageRect() const {
    if (m_normal.isNull()) return {};
    const QSize icon = m_normal.deviceIndependentSize().toSize();
    // A caption of blanks counts as none and the picture is centred: 16 pixels in a 24 wide button
    // start at 4. With a real caption it sits at the left edge.
    const int x = text().trimmed().isEmpty() ? (width() - icon.width()) / 2 : kMargin + 1;
    return QRect(QPoint(x, (height() - icon.height()) / 2), icon);
}

void CButtonST::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A flat button does not show its checked state as pressed.
    const bool pressed = isDown() || m_selected || (isCheckable() && isChecked() && !m_flat);
    QColor bg = m_faceNormal.isValid() ? m_faceNormal : palette().color(QPalette::Button);
    // Without a hot colour the normal face is lightened; the pressed darkening below then applies
    // to whichever was chosen.
    if (m_hot_) bg = m_faceHot.isValid() ? m_faceHot : brighter(bg, m_hotSteps);
    if (pressed) bg = bg.darker(112);
    if (!m_flat || m_hot_ || m_selected) {
        QPainterPath path;
        path.addRoundedRect(face, 4, 4);
        p.fillPath(path, bg);
        if (m_alwaysBorder || m_hot_ || m_selected || pressed) {
            p.setPen(QPen(pressed ? QColor(0x50, 0x50, 0x70) : QColor(0x90, 0x90, 0xA0), 1));
            p.drawPath(path);
        }
    }
    // Measured from the normal picture; the hot and Ctrl pictures are drawn at the same corner
    // whatever their size.
    const QRect img = imageRect();
    if (m_rectHook) m_rectHook(img);
    // Read once, so the hook and the picture drawn agree even if Ctrl changes meanwhile.
    const bool ctrl = CtrlShown();
    if (m_hotHook) m_hotHook(m_hot_, ctrl);
    const QPixmap& pic = ctrl ? m_ctrl : (m_hot_ ? m_hot : m_normal);
    if (!pic.isNull()) p.drawPixmap(img.topLeft() + (pressed ? QPoint(1, 1) : QPoint()), pic);
    // Leading blanks only pad a caption; a one-line text too long for the face is elided.
    const QString caption = text();
    // QRect::right() is the last pixel inside, so a 16 wide picture at 4 ends at 19 and the text
    // area starts at 22.
    const int left = img.isNull() ? kMargin : img.right() + kSpacing;
    const QRect area(left, 0, width() - left - kMargin, height());
    const int flags = Qt::AlignVCenter | (img.isNull() ? Qt::AlignHCenter : Qt::AlignLeft);
    p.setPen(m_text.isValid() ? m_text : palette().color(QPalette::ButtonText));
    if (CTextBlock::Handles(flags, caption)) {
        if (const CTextBlock* block = textBlock(caption, area, flags)) block->Draw(&p);
        return;
    }
    QString shown = caption.trimmed();
    if (shown.isEmpty()) return;
    if (!shown.contains(QLatin1Char('\n')))
        shown = fontMetrics().elidedText(shown, Qt::ElideRight, area.width());
    p.drawText(area, flags, shown);
}

const CTextBlock* CButtonST::textBlock(const QString& caption, const QRect& area, int flags) {
    // Comparing the raw caption avoids eliding again on a hit. The block is handed its own text,
    // which leaves font, area, flags and direction to decide the match.
    for (const std::unique_ptr<TextCache>& c : m_textCache)
        if (c && c->caption == caption && c->dpi == logicalDpiY() &&
            c->block.Matches(c->block.Text(), font(), area, flags, layoutDirection()))
            return c->block.Text().isEmpty() ? nullptr : &c->block;
    QString shown = caption.trimmed();
    if (!shown.isEmpty() && !shown.contains(QLatin1Char('\n')))
        shown = fontMetrics().elidedText(shown, Qt::ElideRight, area.width());
    // The two slots are refilled in turn and a hit does not change whose turn it is: after A and B
    // are stored, C replaces A even if A was drawn last. The pointer returned is good until its
    // slot is refilled.
    std::unique_ptr<TextCache>& c = m_textCache[static_cast<size_t>(m_textNext)];
    m_textNext = 1 - m_textNext;
    if (!c) c = std::make_unique<TextCache>();
    c->caption = caption;
    c->dpi = logicalDpiY();
    c->block.Set(shown, font(), area, flags, this, layoutDirection());
    // A blank caption is cached as well, but gives null so that nothing is drawn.
    return shown.isEmpty() ? nullptr : &c->block;
}

}  // namespace talvo

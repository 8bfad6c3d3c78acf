/*
 * Keeps channel states and turns them into pictures, tooltips, menus and posted messages. State
 * enters through SetConnected, SetState and SetChannelText; unless forced, SetState skips a state
 * equal to the one last drawn. CChLed hands its picture straight to CButtonST, while CChLedM
 * paints it into m_image and applyImage hands over the whole grid. Clicks and menu choices return
 * through the command sink to OnCommand, which posts them with unit and channel packed together. A
 * key filter on the application and one remembered button per class keep the Ctrl display current.
 * InitLed follows construction and sets the first picture and the menus.
 */
#include "unitpanels/ch_led.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "unitpanels/ch_led_rules.h"
#include "unitpanels/unit_bar_host.h"
#include "unitpanels/unit_icons.h"
#include "unitpanels/unit_menus.h"
#include "unitpanels/unit_panel_messages.h"

namespace talvo {

namespace {

// The button last drawn under the mouse, one per class.
struct HotLed {
    // Becomes null by itself when the button is destroyed, so a later Ctrl press finds nothing to
    // update.
    QPointer<CButtonST> button;
    bool hot = false;
    bool ctrlShown = false;
};
HotLed g_ledHot;
HotLed g_matrixHot;

// Another button takes the entry only when it is empty or its holder is no longer hot. With B
// recorded as hot, a late report from A that the mouse has left it is dropped instead of wiping
// out B.
void remember(HotLed& h, CButtonST* button, bool hot, bool ctrlShown) {
    if (!h.button || h.button == button || !h.hot) h = HotLed{button, hot, ctrlShown};
}

// ctrlShown is not changed here; it follows when the button reports through its hot hook. Calls
// repeated before that only ask for update() again, which Qt merges into one paint.
void ctrlChanged(HotLed& h, bool down) {
    if (h.button && h.hot && h.ctrlShown != down) h.button->update();
}

// Watches the Ctrl key for every indicator (the application's key pre-translation).
class CtrlKeyWatcher : public QObject {
public:
    // The static pointer makes the filter be installed once, however many indicators there are.
    // The application object must already exist; as the parent it owns the watcher.
    static void ensure() {
        static CtrlKeyWatcher* watcher = [] {
            auto* w = new CtrlKeyWatcher;
            w->setParent(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(w);
            return w;
        }();
        (void)watcher;
    }

protected:
    // Auto-repeat is ignored, so a held Ctrl counts as one press. The base class returns false,
    // which lets the key go on to its receiver.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Control &&
                !static_cast<QKeyEvent*>(e)->isAutoRepeat()) {
                const bool down = e->type() == QEvent::KeyPress;
                CChLed::OnCtrlKeyChanged(down);
                CChLedM::OnCtrlKeyChanged(down);
            }
        }
        return QObject::eventFilter(o, e);
    }
};

void setupFace(CButtonST* b) {
    b->SetFaceColors(QColor(), QColor(), QColor(0x20, 0x20, 0x20));
    b->SetFontPixelHeight(10);
    b->SetHotBrightness(30);
}

// The channel commands that post one message with a fixed parameter, the same for an indicator
// and a matrix cell.
struct ChannelMessage {
    int command;
    uint32_t id;
    // Tells apart commands that share an id: 0 starts recording and 1 stops it, 0 is work and 1 is
    // idle.
    int64_t lParam;
};
// The result points into a static table and stays valid. ID_CH_EXAMINE is absent because its
// parameter depends on the listen state, so each OnCommand handles it separately.
const ChannelMessage* PlainChannelCommand(int command) {
    static const ChannelMessage table[] = {
        {ID_CH_SELECT, UM_SELECT_CHANNEL, 0},      {ID_CH_RECORD_START, UM_CHANNEL_RECORD, 0},
        {ID_CH_RECORD_STOP, UM_CHANNEL_RECORD, 1}, {ID_CH_SETTINGS, UM_CHANNEL_SETTINGS, 0},
        {ID_CH_WORK, UM_CHANNEL_WORKSTATE, 0},     {ID_CH_IDLE, UM_CHANNEL_WORKSTATE, 1},
    };
    for (const auto& m : table)
        if (m.command == command) return &m;
    return nullptr;
}

}  // namespace

uint32_t ChannelCommandMessage(int command) {
    if (command == ID_CH_EXAMINE) return UM_CHANNEL_EXAMINE;
    const ChannelMessage* m = PlainChannelCommand(command);
    return m ? m->id : 0;
}

// ---------------------------------------------------------------------------------------------
// CChLed

CChLed::CChLed(IUnitBarHost* host, bool monitor, QWidget* parent)
    : CButtonST(parent), m_host(host), m_monitor(monitor) {
    m_receiver.map().on(UM_LED_MENU_ACCESS, [this](Message& m) { SetMenuAccess(m.wParam != 0); });
    SetCommandSink([this](int id) { OnCommand(id); });
    SetHotHook([this](bool hot, bool ctrl) { SetHotLed(this, hot, ctrl); });
    CtrlKeyWatcher::ensure();
}

void CChLed::InitLed(const QString& caption) {
    m_number = ChannelNumberFromCaption(caption);
    setText(QStringLiteral("  ") + caption);
    Reset();
    setupFace(this);
    if (m_monitor) {
        SetMenu(LoadUnitMenu(IDR_CHANNEL_MONITOR, true), MenuButton::Right);
    } else {
        SetRightClickCommand(ID_CH_SELECT);
        SetMenu(LoadUnitMenu(IDR_CHANNEL, true), MenuButton::Left);
    }
    // The lambda reads m_connected and m_write when it runs, so the items follow the state of that
    // moment and not that of InitLed.
    SetMenuInit([this](QMenu* menu) {
        ApplyMenuRules(menu, ChannelMenuRules(true, m_connected, m_write));
    });
}

void CChLed::SetMenuAccess(bool full) {
    // The monitor layout keeps its own right-button menu: a left-button menu there would take
    // the click that speaks the channel.
    if (m_monitor) return;
    SetMenu(LoadUnitMenu(full ? IDR_CHANNEL : IDR_CHANNEL_RESTRICTED, true), MenuButton::Left);
}

// A changed m_connected no longer equals m_lastDrawn, which carries Redraw past the comparison in
// SetState although line, listen and write are the same.
void CChLed::SetConnected(bool connected) {
    m_connected = connected;
    Redraw();
}

// Making the two flags differ forces a draw; a button already holding 0, 0, false would otherwise
// return early from SetState.
void CChLed::Reset() {
    m_lastDrawn = !m_connected;
    SetState(0, 0, false);
}

void CChLed::SetState(int line, int listen, bool write) {
    if (line == m_line && listen == m_listen && write == m_write && m_lastDrawn == m_connected)
        return;
    m_lastDrawn = m_connected;
    m_line = line;
    m_listen = listen;
    m_write = write;
    if (m_connected) {
        if (const auto icon = ChLedIcon(line, listen, write, m_monitor)) SetIcon(UnitIcon(*icon));
        const auto ctrl = ChLedCtrlIcon(line, m_monitor);
        SetCtrlIcon(ctrl ? UnitIcon(*ctrl) : QPixmap());
        updateTooltip();
    } else {
        SetIcon(UnitIcon(ChLedIdleIcon(m_monitor)));
        SetCtrlIcon(QPixmap());
    }
    update();
}

// A null pointer leaves that text as it was, so name and number can arrive separately.
void CChLed::SetChannelText(const QString* name, const QString* number) {
    if (name) m_name = ChannelTextFromUnit(*name, 20);
    if (number) m_numberText = ChannelTextFromUnit(*number, 11);
    updateTooltip();
}

void CChLed::updateTooltip() {
    setToolTip(ChannelTooltip(ChannelNumberText(m_number), m_name, m_numberText, m_line, m_listen,
                              m_write));
}

// The unit sits above the low 16 bits and the channel in them: unit 2, channel 5 gives 0x20005.
void CChLed::post(uint32_t id, int64_t lParam) const {
    const uint64_t w = (static_cast<uint64_t>(m_unit) << 16) | static_cast<uint16_t>(m_channel);
    m_host->MainWindow().post(id, w, lParam);
}

void CChLed::OnCommand(int command) {
    switch (command) {
        case ID_CH_EXAMINE:
            return post(UM_CHANNEL_EXAMINE, m_listen != 0 ? 1 : 0);
        case ID_CH_HEAR_PLUS:
            return m_host->NotifyFunctionInaccessible();
        default:
            if (const auto* m = PlainChannelCommand(command)) post(m->id, m->lParam);
            return;
    }
}

void CChLed::SetHotLed(CChLed* led, bool hot, bool ctrlShown) {
    remember(g_ledHot, led, hot, ctrlShown);
}

void CChLed::OnCtrlKeyChanged(bool down) {
    ctrlChanged(g_ledHot, down);
}

// ---------------------------------------------------------------------------------------------
// CChLedM

CChLedM::CChLedM(IUnitBarHost* host, QWidget* parent) : CButtonST(parent), m_host(host) {
    m_receiver.map().on(UM_LED_MENU_ACCESS, [this](Message& m) { SetMenuAccess(m.wParam != 0); });
    SetCommandSink([this](int id) { OnCommand(id); });
    SetHotHook([this](bool hot, bool ctrl) { remember(g_matrixHot, this, hot, ctrl); });
    // TrackPoint subtracts this corner to get from button coordinates to grid coordinates.
    SetImageRectHook([this](const QRect& r) { m_origin = r.topLeft(); });
    // Without tracking, Qt sends move events only while a mouse button is held, and the hot cell
    // would not follow the pointer.
    setMouseTracking(true);
    CtrlKeyWatcher::ensure();
}

// SetChannelCount must come before ResetAll: it creates m_image, and drawCell does nothing while
// that is null. ResetAll then replaces the initial line state -1, for which there is no picture,
// with 0.
void CChLedM::InitLed() {
    setText(QString());
    SetChannelCount(m_cells);
    ResetAll();
    setupFace(this);
    SetRightClickCommand(ID_CH_SELECT);
    SetCtrlClickCommand(ID_CH_EXAMINE);
    SetMenuAccess(true);
}

void CChLedM::SetMenuAccess(bool full) {
    SetMenu(LoadUnitMenu(full ? IDR_CHANNEL : IDR_CHANNEL_RESTRICTED, true), MenuButton::Left);
    SetMenuInit([this](QMenu* menu) {
        // With m_hot at -1 there is no cell to index, so the rules for a missing channel apply and
        // the item texts stay.
        if (m_hot < 0) {
            ApplyMenuRules(menu, ChannelMenuRules(false, false, false));
            return;
        }
        for (int id : {ID_CH_EXAMINE, ID_CH_RECORD_START, ID_CH_RECORD_STOP}) {
            if (QAction* a = FindCommand(menu, id))
                a->setText(RewriteMenuItemChannel(a->text(), m_hot + 1));
        }
        const Cell& c = m_cell[static_cast<size_t>(m_hot)];
        ApplyMenuRules(menu, ChannelMenuRules(true, c.connected, c.write));
    });
}

// The old hot index may not exist in the new grid, so it is dropped. A new QImage has undefined
// pixels, hence the fill before the cells are redrawn from their kept states. Ten cells give 8
// columns and a 96 x 24 picture.
void CChLedM::SetChannelCount(int n) {
    m_cells = std::max(0, n);
    m_columns = MatrixColumns(m_cells);
    m_hot = -1;
    m_image = QImage(m_columns * 12, 24, QImage::Format_ARGB32);
    m_image.fill(Qt::black);
    RefreshAll(false);
}

// Drawing changes m_image only; repaint also passes the picture to the button, so loops over the
// cells pass false and call applyImage once. RefreshAll needs force because a fresh image is blank
// although the cell states have not changed.
bool CChLedM::SetState(int cell, int line, int listen, bool write, bool repaint, bool force) {
    if (cell < 0 || cell >= usable()) return false;
    Cell& c = m_cell[static_cast<size_t>(cell)];
    if (!force && line == c.line && listen == c.listen && write == c.write &&
        c.lastDrawn == c.connected)
        return false;
    c.lastDrawn = c.connected;
    c.line = line;
    c.listen = listen;
    c.write = write;
    if (c.connected) {
        if (const auto icon = ChLedIcon(line, listen, write, false))
            drawCell(cell, MatrixSubstitute(*icon));
        if (cell == m_hot) updateTooltip();
    } else {
        drawCell(cell, ChLedIdleIcon(false));
    }
    if (repaint) applyImage();
    return true;
}

void CChLedM::ResetAll() {
    bool drawn = false;
    for (int i = 0; i < usable(); ++i) {
        Cell& c = m_cell[static_cast<size_t>(i)];
        c.lastDrawn = !c.connected;
        // With |= SetState runs for each cell; a short-circuiting || would stop calling it after
        // the first one that drew.
        drawn |= SetState(i, 0, 0, false, false, false);
    }
    if (drawn) applyImage();
}

void CChLedM::ResetChannel(int cell) {
    if (cell < 0 || cell >= usable()) return;
    m_cell[static_cast<size_t>(cell)].lastDrawn = !m_cell[static_cast<size_t>(cell)].connected;
    SetState(cell, 0, 0, false, false, false);
}

// Line, listen and write are kept, so only cells whose connection really changed are redrawn.
void CChLedM::SetConnected(bool connected) {
    bool drawn = false;
    for (int i = 0; i < usable(); ++i) {
        Cell& c = m_cell[static_cast<size_t>(i)];
        c.connected = connected;
        drawn |= SetState(i, c.line, c.listen, c.write, false, false);
    }
    if (drawn) applyImage();
}

void CChLedM::RefreshAll(bool repaint) {
    for (int i = 0; i < usable(); ++i) {
        const Cell& c = m_cell[static_cast<size_t>(i)];
        SetState(i, c.line, c.listen, c.write, false, true);
    }
    // Runs even with no cells, so a count of 0 replaces the former picture with a blank one.
    applyImage();
    if (repaint) update();
}

int CChLedM::CellIcon(int cell) const {
    return cell >= 0 && cell < 32 ? m_cell[static_cast<size_t>(cell)].icon : 0;
}

void CChLedM::drawCell(int cell, int icon) {
    if (cell >= usable() || m_image.isNull()) return;
    m_cell[static_cast<size_t>(cell)].icon = icon;
    // A missing picture converts to an image of width 0; the cell's pixels then stay as they were,
    // though its icon number is already recorded.
    const QImage src = UnitIcon(icon).toImage().convertToFormat(QImage::Format_ARGB32);
    if (src.width() < 16) return;
    // The central 12 x 12 pixels of the 16 x 16 picture fill the cell.
    QPainter p(&m_image);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // Cells run row by row: with 16 columns, cell 18 starts at x = 24, y = 12.
    const QRect cellRect((cell % m_columns) * 12, (cell / m_columns) * 12, 12, 12);
    // Clearing to black first removes the former picture and lets the new one's transparent pixels
    // end up in the mask colour.
    p.fillRect(cellRect, Qt::black);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(cellRect.topLeft(), src, QRect(2, 2, 12, 12));
    // The pixel at (4, 8) serves as the fill colour from which the number's contrast is chosen.
    drawCellFrame(p, cellRect, src.pixelColor(4, 8), cell + 1, m_cell[size_t(cell)].listen != 0);
}

void CChLedM::drawCellFrame(QPainter& p, const QRect& cellRect, const QColor& fill, int number,
                            bool heard) {
    // Neighbouring cells of one colour would run into one bar: each cell gets a dark frame
    // (not black, which is the mask colour) and, unless its speaker is drawn, its number.
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.setBrush(Qt::NoBrush);
    // A one-pixel pen draws one pixel beyond the rectangle's width and height, so shrinking by 1
    // keeps the frame inside its 12 x 12 cell.
    p.drawRect(cellRect.adjusted(0, 0, -1, -1));
    if (heard) return;
    QFont font = p.font();
    font.setPixelSize(number < 10 ? 9 : 8);
    font.setStretch(number < 10 ? QFont::Unstretched : QFont::Condensed);
    p.setFont(font);
    p.setPen(fill.lightness() > 150 ? QColor(0x10, 0x10, 0x10) : QColor(Qt::white));
    p.drawText(cellRect.adjusted(1, 1, -1, -1), Qt::AlignCenter, QString::number(number));
}

void CChLedM::applyImage() {
    // Black is the mask colour: those pixels stay transparent.
    QImage shown = m_image;
    // scanLine detaches the copy, so m_image keeps its opaque black for further drawing.
    for (int y = 0; y < shown.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(shown.scanLine(y));
        for (int x = 0; x < shown.width(); ++x)
            if ((line[x] & 0x00FFFFFF) == 0) line[x] = 0;
    }
    SetIcon(QPixmap::fromImage(shown));
}

void CChLedM::SetChannelText(int cell, const QString* name, const QString* number) {
    // The bound is the array size and not usable(), so texts set before the cell count are kept.
    if (cell < 0 || cell >= 32) return;
    Cell& c = m_cell[static_cast<size_t>(cell)];
    if (name) c.name = ChannelTextFromUnit(*name, 20);
    if (number) c.number = ChannelTextFromUnit(*number, 11);
    if (cell == m_hot) updateTooltip();
}

void CChLedM::updateTooltip() {
    if (m_hot < 0 || m_hot > 31) {
        setToolTip(QString());
        return;
    }
    const Cell& c = m_cell[static_cast<size_t>(m_hot)];
    setToolTip(
        ChannelTooltip(QString::number(m_hot + 1), c.name, c.number, c.line, c.listen, c.write));
}

// Places past the last cell count as outside: 10 cells in 8 columns leave 6 of 16 places without a
// hot cell. Two rows of at most 16 keep m_hot below 32 even for a larger m_cells.
void CChLedM::TrackPoint(const QPoint& pos) {
    const int cell =
        MatrixCellAt(pos.x() - m_origin.x(), pos.y() - m_origin.y(), m_columns, m_cells);
    const QRect grid(m_origin, QSize(m_columns * 12, 24));
    if (grid.contains(pos) && cell >= 0) {
        if (cell != m_hot) {
            m_hot = cell;
            updateTooltip();
        }
    } else if (m_hot >= 0) {
        m_hot = -1;
        updateTooltip();
    }
}

void CChLedM::mouseMoveEvent(QMouseEvent* e) {
    CButtonST::mouseMoveEvent(e);
    TrackPoint(e->position().toPoint());
}

void CChLedM::post(uint32_t id, int64_t lParam) const {
    const uint64_t w = (static_cast<uint64_t>(m_unit) << 16) | static_cast<uint16_t>(m_hot);
    m_host->MainWindow().post(id, w, lParam);
}

void CChLedM::OnCommand(int command) {
    if (command == ID_CH_HEAR_PLUS) return m_host->NotifyFunctionInaccessible();
    // post would pack -1 as channel 0xFFFF.
    if (m_hot < 0) return;
    const Cell& c = m_cell[static_cast<size_t>(m_hot)];
    switch (command) {
        case ID_CH_EXAMINE:
            // Ctrl + click also sends this command, without the menu's greying, so the connection
            // is checked here.
            if (c.connected) post(UM_CHANNEL_EXAMINE, c.listen != 0 ? 1 : 0);
            return;
        default:
            if (const auto* m = PlainChannelCommand(command)) post(m->id, m->lParam);
            return;
    }
}

void CChLedM::OnCtrlKeyChanged(bool down) {
    ctrlChanged(g_matrixHot, down);
}

}  // namespace talvo

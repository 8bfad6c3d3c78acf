/*
 * Lets the user edit the text and background colours of the application's components directly in
 * the table passed in. A click in the list, on a radio or in the picker's menu goes to
 * ColourEditState, which changes the table and its own picker state; refresh() then copies that
 * state to the widgets. The widgets hold no rules of their own, so each handler has to end with
 * refresh(). OK and Cancel differ only in the dialog's result: changes are already in the table,
 * and the caller decides whether to keep that copy.
 */
#include "controls/dlg_color.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include "platform/strings.h"

// Red is the lowest byte: 0xFF0000 gives red 0, green 0, blue 255. The top byte is ignored.
QColor ColorFromRef(uint32_t ref) {
    return QColor(int(ref & 0xFF), int(ref >> 8 & 0xFF), int(ref >> 16 & 0xFF));
}

// Red 16, green 32, blue 48 give 0x302010. Alpha is dropped.
uint32_t RefFromColor(const QColor& c) {
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

// ---- The rules.

ColourEditState::ColourEditState(AppColourTable* table) : m_table(table) {}

// The mode is set last because setRadiosFor may have moved the radio to the other colour.
void ColourEditState::Init() {
    m_selected = 0;
    show(0);
    setRadiosFor(0);
    setMode();
}

// Does not check the index; callers pass 0 or an entry already known to be in range.
void ColourEditState::show(int entry) {
    const CVornexAppColourEntry& e = (*m_table)[size_t(entry)];
    m_picker.background = e.background;
    m_picker.text = e.foreground;
    m_picker.defaultBackground = e.defaultBackground;
    m_picker.defaultText = e.defaultForeground;
}

// The editing switches only when a radio goes from enabled to disabled. Moving from an entry with
// both colours to one with just a background sets m_radio to 1, and it stays 1 when an entry with
// both is selected next.
void ColourEditState::setRadiosFor(int entry) {
    const CVornexAppColourEntry& e = (*m_table)[size_t(entry)];
    // A component without the colour being edited switches the editing to the one it has.
    if (e.hasForeground) {
        m_textRadio = true;
    } else if (m_textRadio) {
        m_textRadio = false;
        m_radio = 1;
        setMode();
    }
    if (e.hasBackground) {
        m_backRadio = true;
    } else if (m_backRadio) {
        m_backRadio = false;
        m_radio = 0;
        setMode();
    }
}

void ColourEditState::Select(int entry) {
    if (entry < 0 || entry >= kAppColourCount) return;
    // A negative m_selected means that Deselect had turned the picker off.
    if (m_selected < 0) m_picker.enabled = true;
    m_selected = entry;
    show(entry);
    setRadiosFor(entry);
}

void ColourEditState::Deselect(int entry) {
    // A deselection reported for a line other than the current one must not clear the current
    // selection.
    if (entry != m_selected) return;
    m_selected = -1;
    m_picker.enabled = false;
}

void ColourEditState::SetRadio(int radio) {
    m_radio = radio == 0 ? 0 : 1;
    setMode();
}

// Does nothing without a selection. The default choice ignores the two colours passed in and
// resets both, whichever one is being edited.
void ColourEditState::PickerEnded(uint32_t text, uint32_t background, bool useDefault) {
    if (m_selected < 0 || m_selected >= kAppColourCount) return;
    CVornexAppColourEntry& e = (*m_table)[size_t(m_selected)];
    if (useDefault) {
        e.foreground = e.defaultForeground;
        e.background = e.defaultBackground;
        show(m_selected);
        return;
    }
    m_picker.text = text;
    m_picker.background = background;
    // Both colours arrive even if just one was chosen, so a colour the component lacks is kept out
    // of the table.
    if (e.hasBackground) e.background = background;
    if (e.hasForeground) e.foreground = text;
}

void ColourEditState::AllDefault() {
    for (CVornexAppColourEntry& e : *m_table) {
        e.foreground = e.defaultForeground;
        e.background = e.defaultBackground;
    }
    // The table is reset even with no line selected; only the picker needs an entry to show.
    if (m_selected >= 0) show(m_selected);
}

// ---- The picker button.

CColourPicker::CColourPicker(QWidget* parent) : QToolButton(parent) {
    setText(QStringLiteral("Test"));
    // Pressing the button opens the menu at once, so the choices arrive through the menu actions.
    setPopupMode(QToolButton::InstantPopup);
    setMinimumSize(120, 48);
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("Default"), this, [this] {
        emit selectionEnded(m_state.text, m_state.background, true);
    });
    menu->addAction(QStringLiteral("Other Colour..."), this, [this] { chooseOther(); });
    setMenu(menu);
}

void CColourPicker::SetState(const ColourPickerState& state) {
    m_state = state;
    setEnabled(state.enabled);
    // The base class knows nothing of the two colours, so a repaint has to be requested when they
    // change.
    update();
}

// Only the colour of the current mode is replaced; the other is sent back unchanged. In text mode
// with text 0 and background 0xFF0000, choosing 0x0000FF emits (0x0000FF, 0xFF0000, false). A
// cancelled choice emits nothing.
void CColourPicker::chooseOther() {
    const bool text = m_state.mode == ColourPickerState::kText;
    const uint32_t current = text ? m_state.text : m_state.background;
    uint32_t chosen = current;
    if (m_choose) {
        if (!m_choose(current, &chosen)) return;
    } else {
        // QColorDialog keeps its custom colours for the whole program, so the table is loaded into
        // it before the call and read back after OK.
        if (m_custom)
            for (int i = 0; i < kCustomColourCount; ++i)
                QColorDialog::setCustomColor(i, ColorFromRef((*m_custom)[size_t(i)]));
        const QColor c = QColorDialog::getColor(ColorFromRef(current), this);
        // A cancelled chooser changes nothing, its custom colours included.
        if (!c.isValid()) return;
        if (m_custom)
            for (int i = 0; i < kCustomColourCount; ++i)
                (*m_custom)[size_t(i)] = RefFromColor(QColorDialog::customColor(i));
        chosen = RefFromColor(c);
    }
    emit selectionEnded(text ? chosen : m_state.text, text ? m_state.background : chosen, false);
}

void CColourPicker::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionToolButton opt;
    initStyleOption(&opt);
    // The style draws the button without its text, which is painted below in the component's own
    // colours.
    opt.text.clear();
    p.drawComplexControl(QStyle::CC_ToolButton, opt);
    // The wider right inset leaves the menu arrow visible: a 120 x 48 button has a 92 x 36 swatch.
    const QRect swatch = rect().adjusted(6, 6, -22, -6);
    p.fillRect(swatch, isEnabled() ? ColorFromRef(m_state.background) : palette().window().color());
    p.setPen(isEnabled() ? ColorFromRef(m_state.text) : palette().color(QPalette::Disabled,
                                                                          QPalette::WindowText));
    p.drawText(swatch, Qt::AlignCenter, text());
}

// ---- The dialog.

CDlgColor::CDlgColor(AppColourTable* table, CustomColourTable* custom, QWidget* parent)
    : QDialog(parent), m_state(table) {
    setWindowTitle(QStringLiteral("Adjust Colour"));
    m_textRadio = new QRadioButton(QStringLiteral("Edit &Text colour"), this);
    m_backRadio = new QRadioButton(QStringLiteral("Edit &Background colour"), this);
    m_textRadio->setObjectName(QStringLiteral("textRadio"));
    m_backRadio->setObjectName(QStringLiteral("backgroundRadio"));
    auto* allDefault = new QPushButton(QStringLiteral("All Default"), this);
    allDefault->setObjectName(QStringLiteral("allDefault"));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("components"));
    // Rows are added in table order and must stay so, because the row number serves as the entry
    // index.
    for (const CVornexAppColourEntry& e : *table) m_list->addItem(talvo::loadString(e.nameId));
    m_picker = new CColourPicker(this);
    m_picker->setObjectName(QStringLiteral("picker"));
    m_picker->SetCustomColours(custom);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Component:"), this), 0, 0);
    grid->addWidget(m_list, 1, 0, 5, 1);
    grid->addWidget(m_textRadio, 1, 1);
    grid->addWidget(m_backRadio, 2, 1);
    grid->addWidget(m_picker, 3, 1);
    grid->addWidget(allDefault, 4, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 6, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    m_list->setMinimumWidth(m_list->sizeHintForColumn(0) + 32);

    m_state.Init();
    m_list->setCurrentRow(0);
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> selected = m_list->selectedItems();
        if (selected.isEmpty())
            m_state.Deselect(m_state.Selected());
        else
            m_state.Select(m_list->row(selected.first()));
        refresh();
    });
    // Uses clicked, which setChecked() in refresh() does not emit, so updating the radios cannot
    // call back into the state.
    connect(m_textRadio, &QRadioButton::clicked, this, [this] {
        m_state.SetRadio(0);
        refresh();
    });
    connect(m_backRadio, &QRadioButton::clicked, this, [this] {
        m_state.SetRadio(1);
        refresh();
    });
    connect(m_picker, &CColourPicker::selectionEnded, this,
            [this](uint32_t text, uint32_t back, bool useDefault) {
                m_state.PickerEnded(text, back, useDefault);
                refresh();
            });
    connect(allDefault, &QPushButton::clicked, this, [this] {
        m_state.AllDefault();
        refresh();
    });
    refresh();
}

void CDlgColor::refresh() {
    // Enabling comes from the component's colours, the check mark from the radio being edited.
    // Checking one radio unchecks the other, as both share a parent.
    m_textRadio->setEnabled(m_state.TextRadioEnabled());
    m_backRadio->setEnabled(m_state.BackgroundRadioEnabled());
    (m_state.Radio() == 0 ? m_textRadio : m_backRadio)->setChecked(true);
    m_picker->SetState(m_state.Picker());
}

/*
 * Builds a settings page from item descriptions, fills its controls and turns the user's input
 * into change marks. AddItem places an item and keeps it as a Row; MakeControl later makes the
 * widget for that row and ConnectControl wires its signals; OnInitDialog then puts the values in.
 * Input arrives in OnControlCommand, OnScroll and OnDateTimeChange, which mark the item and enable
 * Apply through SetModified. Rows are separate heap objects, because the signal handlers and
 * clockRow_ keep pointers to them.
 */
#include "config/my_dyn_dialog.h"
#include "config/my_dyn_dialog_row.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTimeEdit>
#include <QToolTip>
#include <QValidator>

#include "config/auto_edit.h"
#include "config/config_app.h"
#include "config/config_strings.h"
#include "config/page_controls.h"
#include "config/page_values.h"
#include "platform/strings.h"

namespace talvo::config {

namespace {

// The command code for typed text, beside 0 for a click and 1 for a selection. Only 0 and 1 go on
// to run a field action.
constexpr int kEnChange = 0x300;
constexpr int kClockPeriodMs = 1000;

struct KindStyle {
    std::string className;
    uint32_t style = 0;
    uint32_t exStyle = 0;
};

// AddItem refuses a kind that is not listed here. A new kind needs an entry in StyleFor too, whose
// default returns an empty class name.
bool KnownKind(int kind) {
    switch (kind) {
        case IK_EDIT: case IK_TEXT: case IK_LISTBOX: case IK_COMBOBOX: case IK_SPIN:
        case IK_SPIN_WIDE: case IK_SLIDER: case IK_IPADR: case IK_EDIT_DIR: case IK_EDIT_PASSW:
        case IK_EDIT_INFO: case IK_EDIT_HEXPASSW: case IK_EDIT_MHEX: case IK_RADIO_ITEM:
        case IK_RADIO_FIRST: case IK_CHECKBOX: case IK_DATE: case IK_TIME: case IK_LABEL:
        case IK_VALUE: case IK_VALUE_WIDE: case IK_BUTTON: case IK_NUMBER: return true;
        default: return false;
    }
}

KindStyle StyleFor(int kind) {
    switch (kind) {
        case IK_EDIT: return {"EDIT", kStyleTabStop, kExClientEdge};
        case IK_EDIT_PASSW: return {"EDIT", kStyleTabStop | kStylePassword, kExClientEdge};
        case IK_EDIT_INFO: return {"EDIT", kStyleTabStop | kStyleBorder | kStyleReadOnly, 0};
        case IK_EDIT_DIR:
        case IK_EDIT_MHEX: return {"EDIT", kStyleTabStop | kStyleUpperCase, kExClientEdge};
        case IK_EDIT_HEXPASSW:
            return {"EDIT", kStyleTabStop | kStyleUpperCase | kStylePassword, kExClientEdge};
        case IK_TEXT: return {"STATIC", 0, 0};
        case IK_LABEL: return {"STATIC", kStyleRight, 0};
        case IK_LISTBOX:
            return {"LISTBOX", kStyleTabStop | kStyleVScroll | kStyleBorder, kExClientEdge};
        case IK_COMBOBOX: return {"COMBOBOX", kStyleTabStop | kStyleGroup | kStyleVScroll, 0};
        case IK_SPIN:
        case IK_SPIN_WIDE: return {"msctls_updown32", kStyleTabStop, 0};
        case IK_SLIDER: return {"msctls_trackbar32", kStyleTabStop, 0};
        case IK_IPADR: return {"SysIPAddress32", kStyleTabStop, kExClientEdge};
        case IK_RADIO_FIRST: return {"BUTTON", kStyleTabStop | kStyleGroup | kStyleRadio, 0};
        case IK_RADIO_ITEM: return {"BUTTON", kStyleRadio, 0};
        case IK_CHECKBOX: return {"BUTTON", kStyleTabStop | kStyleGroup | kStyleCheck, 0};
        case IK_DATE: return {"SysDateTimePick32", kStyleTabStop, 0};
        case IK_TIME: return {"SysDateTimePick32", kStyleTabStop | kStyleTimeFormat, 0};
        case IK_VALUE:
        case IK_VALUE_WIDE:
            return {"EDIT", kStyleNumber | kStyleReadOnly | kStyleRight, kExClientEdge};
        case IK_BUTTON: return {"BUTTON", kStyleTabStop, 0};
        case IK_NUMBER: return {"EDIT", kStyleTabStop | kStyleNumber | kStyleRight, kExClientEdge};
        default: return {};
    }
}

// Kinds that show the description's text on the control itself. Elsewhere that text may serve
// another purpose, such as the entries of a combo box, and must not become a caption.
bool Captioned(int kind) {
    return kind == IK_TEXT || kind == IK_LABEL || kind == IK_RADIO_FIRST ||
           kind == IK_RADIO_ITEM || kind == IK_CHECKBOX || kind == IK_BUTTON;
}

}  // namespace

using namespace page_kinds;

// ---- host over the application ------------------------------------------------------------

bool CAppPageHost::ReadField(const FieldAddress& f, void* d, int* size, bool fromImage) {
    return app_.ReadField(f, d, size, fromImage);
}
bool CAppPageHost::WriteField(const FieldAddress& f, const void* s, int size, bool toImage) {
    return app_.WriteField(f, s, size, toImage);
}
bool CAppPageHost::AskError(const QString& text) {
    app_.Beep();
    // The text goes in as an argument and not as the format, so a percent sign in it is printed as
    // it is.
    return app_.AskError("%s", text.toUtf8().constData()) == IDYES;
}
void CAppPageHost::ShowError(const QString& text) {
    app_.ShowError("%s", text.toUtf8().constData());
}
bool CAppPageHost::DefaultAllBadItems() const { return app_.m_bBadItemsDefaulted; }
void CAppPageHost::SetDefaultAllBadItems() { app_.m_bBadItemsDefaulted = true; }
void CAppPageHost::SetBadItemMet() { app_.m_bFieldDefaulted = true; }
char CAppPageHost::PasswordChar() const { return app_.m_passwordChar; }
UnitCodePage CAppPageHost::CodePage() const { return CodePageForLanguage(app_.m_nLanguage); }
UnitCodePage CAppPageHost::ImageCodePage() const {
    // Files that do not say are read as this program writes them.
    const CConfigImage* image = app_.Image();
    // 0 stands for no image. Any mark other than the two below falls through to the code page of
    // the current language.
    const uint16_t page = image ? image->TextCodePage() : 0;
    if (page == static_cast<uint16_t>(UnitCodePage::Cyrillic)) return UnitCodePage::Cyrillic;
    if (page == static_cast<uint16_t>(UnitCodePage::Western)) return UnitCodePage::Western;
    return CodePage();
}
void CAppPageHost::ErrorBeep() { app_.Beep(); }
// createPage, when set, decides how the page comes into being; without it the page is created
// directly.
void CAppPageHost::CreatePageHidden(CMyDynDialog* page) {
    if (createPage)
        createPage(page);
    else
        page->CreatePage(nullptr);
}

// ---- building -----------------------------------------------------------------------------

CMyDynDialog::CMyDynDialog(IPageHost* host, QWidget* parent, int dpi)
    : CDynDialogEx(parent, dpi), host_(host) {
    RegisterConfigStrings();
}

CMyDynDialog::~CMyDynDialog() {
    // The timer's handler reaches into the rows, so it is stopped before anything is taken down.
    StopClock();
    // The controls outlive this part of the page: nothing of theirs may call back into it.
    for (auto& r : rows_)
        if (auto* edit = qobject_cast<CAutoEdit*>(r->Control())) {
            edit->SetUniqueCheck({});
            edit->SetBeep({});
        }
    DestroyWindow();
}

// Returns null for an unknown kind before the layout is touched, so a refused description takes up
// no room. The returned pointer stays good while further items are added, as the vector moves only
// the pointers to the rows.
SetupItem* CMyDynDialog::AddItem(const ControlDesc& desc) {
    if (!KnownKind(desc.kind)) return nullptr;
    auto row = std::make_unique<Row>();
    row->item.desc = desc;
    const QString caption = Captioned(desc.kind) ? Std(desc.text) : QString();
    // Only a centred text is measured; the page font is looked up for it alone.
    auto centred = [&](int) {
        const QFontMetrics fm(PageFont());
        const int average = fm.averageCharWidth();
        // The caption's width counted in average characters, truncated: 95 pixels at an average of
        // 6 give 15. A font that reports no average width gives -1 instead of a division by zero.
        return average > 0 ? fm.horizontalAdvance(caption) / average : -1;
    };
    const DlgRect rect = Layout().PlaceItem(desc.kind, desc.placement, centred);
    KindStyle ks = StyleFor(desc.kind);
    if (desc.disabled) ks.style |= kStyleDisabled;
    // A wide kind matters for the placement above and is then folded into the plain one, so the
    // later switches need to handle only IK_SPIN and IK_VALUE.
    if (desc.kind == IK_SPIN_WIDE) row->item.desc.kind = IK_SPIN;
    if (desc.kind == IK_VALUE_WIDE) row->item.desc.kind = IK_VALUE;
    const int id = AddPlacedControl(ks.className, caption, ks.style, ks.exStyle, rect,
                                    desc.controlId);
    // The id that comes back is the one to keep, since a description with id 0 gets one handed
    // out. FindItemById and the lookups of neighbouring ids depend on it.
    row->item.desc.controlId = id;
    // The control just added is the last in the list. MakeControl recognises the row by this
    // pointer.
    row->dlg = DlgItems().back().get();
    InitialValues(*row);
    rows_.push_back(std::move(row));
    return &rows_.back()->item;
}

// The values an item has before anything is read: the description's defaults.
void CMyDynDialog::InitialValues(Row& row) {
    SetupItem& it = row.item;
    const std::string& def = it.desc.defaultText;
    const std::string& second = it.desc.secondText;
    switch (it.desc.kind) {
        case IK_LISTBOX:
        case IK_COMBOBOX:
            // For lists the description's text holds the entries, defaultText the index to select
            // and secondText the index to fall back on.
            it.valueText = it.desc.text;
            it.value = DecimalOf(def);
            it.defaultValue = DecimalOf(second);
            break;
        case IK_SPIN:
        case IK_SLIDER:
            it.value = it.defaultValue = DecimalOf(def);
            break;
        case IK_IPADR:
            it.value = static_cast<int>(HexOf(def));
            it.defaultValue = static_cast<int>(HexOf(second));
            break;
        case IK_CHECKBOX:
            // Ticked unless the text begins with '0': an empty text and "1" both tick the box.
            it.value = def.empty() || def[0] != '0';
            it.defaultValue = second.empty() || second[0] != '0';
            break;
        case IK_RADIO_FIRST:
            it.value = DecimalOf(def);
            it.defaultValue = DecimalOf(second);
            break;
        case IK_DATE: row.date = Now().date(); break;
        // The time and the moment it was taken start out equal; the running clock later adds what
        // has passed since clockBase.
        case IK_TIME: row.time = row.clockBase = Now(); break;
        case IK_VALUE: break;
        default:
            if (IsTextKind(it.desc.kind) || IsAutoEditKind(it.desc.kind)) it.valueText = def;
            break;
    }
    it.infoOnly = it.desc.kind == IK_EDIT_INFO;
}

void CMyDynDialog::AddRowSpace() { Layout().AddToRow(Layout().Values().rowHeight); }
void CMyDynDialog::RemoveRowSpace() { Layout().AddToRow(-Layout().Values().rowHeight); }
// Integer division drops the remainder: a row height of 11 gives 5 here and 3 for a third of a
// row.
void CMyDynDialog::AddHalfRowSpace() { Layout().AddToRow(Layout().Values().rowHeight / 2); }
void CMyDynDialog::AddThirdRowSpace() { Layout().AddToRow(Layout().Values().rowHeight / 3); }
void CMyDynDialog::AddToRow(int n) { Layout().AddToRow(n); }
void CMyDynDialog::AddGroupOffset(int n) { Layout().AddGroupOffset(n); }
void CMyDynDialog::SetGroupWidth(int n) { Layout().SetGroupWidth(n); }

// Null, or an item that is not on this page, leaves the page without a running clock.
void CMyDynDialog::SetClockItem(SetupItem* item) { clockRow_ = item ? RowOf(*item) : nullptr; }

// Items are matched by address and not by content, so a copy of an item finds no row.
CMyDynDialog::Row* CMyDynDialog::RowOf(const SetupItem& item) const {
    for (const auto& r : rows_)
        if (&r->item == &item) return r.get();
    return nullptr;
}

// Gives the first row with this id, or -1. Rows keep the order in which they were added, and
// callers use the index to walk back to a label or to the first button of a radio group.
int CMyDynDialog::FindItemById(int controlId) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i]->item.desc.controlId == controlId) return static_cast<int>(i);
    return -1;
}

// The index is not checked here or in Control, so a -1 from FindItemById has to be sorted out by
// the caller.
SetupItem& CMyDynDialog::Item(int index) { return rows_[index]->item; }

QWidget* CMyDynDialog::Control(int index) const { return rows_[index]->Control(); }

QWidget* CMyDynDialog::ControlById(int controlId) const {
    const int i = FindItemById(controlId);
    return i >= 0 ? Control(i) : nullptr;
}

// ---- controls -----------------------------------------------------------------------------

QWidget* CMyDynDialog::MakeControl(CDynDlgItem& item) {
    // A row can be matched only once AddItem has put it into rows_. A control without a row is
    // made by the base class and gets none of the connections below.
    for (auto& row : rows_)
        if (row->dlg == &item) {
            QWidget* control = MakeKindControl(*row, item);
            if (control) ConnectControl(*row, control);
            return control;
        }
    return CDynDialogEx::MakeControl(item);
}

QWidget* CMyDynDialog::MakeKindControl(Row& row, CDynDlgItem& item) {
    const auto hex = QStringLiteral("0123456789ABCDEFabcdef");
    switch (row.Kind()) {
        case IK_EDIT_DIR: return new CAutoEdit(Window(), std::nullopt, true, true);
        case IK_EDIT_HEXPASSW: {
            auto* edit = new CAutoEdit(Window(), hex, false, true);
            edit->setEchoMode(QLineEdit::Password);
            return edit;
        }
        case IK_EDIT_MHEX: return new CAutoEdit(Window(), hex + QLatin1Char('-'), false, true);
        case IK_NUMBER: {
            auto* edit = new CAutoEdit(Window(), QStringLiteral("0123456789"), false, false);
            edit->setAlignment(Qt::AlignRight);
            // The limits follow from the item's range and byte length. They serve twice: to check
            // the input and to find the widest text the field must show.
            const auto [lo, hi] = NumberRange(row.item.minimum, row.item.maximum, row.item.cmosLength);
            edit->SetNumberRange(lo, hi);
            WidenForText(item, WidestNumberText(lo, hi));
            return edit;
        }
        case IK_VALUE: {
            auto* edit = new QLineEdit(Window());
            edit->setReadOnly(true);
            edit->setAlignment(Qt::AlignRight);
            edit->setFocusPolicy(Qt::NoFocus);
            return edit;
        }
        case IK_LISTBOX: return new QListWidget(Window());
        case IK_COMBOBOX: {
            auto* combo = new QComboBox(Window());
            // One visible entry for every 10 units of the item's height, and at least one: a
            // height of 64 shows 6.
            combo->setMaxVisibleItems(std::max(1, item.rect.Height() / 10));
            return combo;
        }
        case IK_SPIN: return new CSpinButton(Window());
        case IK_SLIDER: return new QSlider(Qt::Horizontal, Window());
        case IK_IPADR: return new CIpAddressCtrl(Window());
        case IK_DATE: {
            auto* date = new QDateEdit(Window());
            date->setCalendarPopup(true);
            date->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
            date->setAlignment(Qt::AlignRight);
            return date;
        }
        case IK_TIME: return new QTimeEdit(Window());
        // The remaining kinds, among them the plain edit, the check box and the radio buttons, are
        // left to the base class.
        default: return CDynDialogEx::MakeControl(item);
    }
}

void CMyDynDialog::ConnectControl(Row& row, QWidget* control) {
    // The handlers capture the Row itself, which stays in place when rows_ grows. With Window() as
    // the context object, Qt drops the connections when the window is destroyed.
    Row* r = &row;
    if (auto* b = qobject_cast<QAbstractButton*>(control))
        QObject::connect(b, &QAbstractButton::clicked, Window(), [this, r] { OnControlCommand(*r, 0); });
    else if (auto* c = qobject_cast<QComboBox*>(control))
        QObject::connect(c, &QComboBox::activated, Window(), [this, r] { OnControlCommand(*r, 1); });
    else if (auto* l = qobject_cast<QListWidget*>(control))
        QObject::connect(l, &QListWidget::currentRowChanged, Window(), [this, r] { OnControlCommand(*r, 1); });
    else if (auto* e = qobject_cast<QLineEdit*>(control))
        QObject::connect(e, &QLineEdit::textEdited, Window(), [this, r] { OnControlCommand(*r, kEnChange); });
    else if (auto* ip = qobject_cast<CIpAddressCtrl*>(control)) {
        QObject::connect(ip, &CIpAddressCtrl::Edited, Window(), [this, r] { OnControlCommand(*r, kEnChange); });
        QObject::connect(ip, &CIpAddressCtrl::Refused, Window(), [this, ip](const QString& why) {
            if (host_) host_->ErrorBeep();
            // The tip belongs under the part of the address being typed in; if the focus is
            // elsewhere, it goes under the whole control.
            QWidget* part = QApplication::focusWidget();
            if (!part || part->parentWidget() != ip) part = ip;
            QToolTip::showText(part->mapToGlobal(QPoint(0, part->height())), why, part);
        });
    } else if (auto* s = qobject_cast<CSpinButton*>(control))
        QObject::connect(s, &CSpinButton::Scrolled, Window(), [this, r](int code) { OnScroll(*r, code); });
    else if (auto* sl = qobject_cast<QSlider*>(control)) {
        QObject::connect(sl, &QSlider::valueChanged, Window(), [this, r] { OnScroll(*r, kThumbTrack); });
        QObject::connect(sl, &QSlider::sliderReleased, Window(), [this, r] { OnScroll(*r, kEndScroll); });
    } else if (auto* dt = qobject_cast<QDateTimeEdit*>(control))
        QObject::connect(dt, &QDateTimeEdit::dateTimeChanged, Window(),
                [this, r](const QDateTime& picked) { OnDateTimeChange(*r, picked); });
    // A radio group begins at an IK_RADIO_FIRST row, and each following IK_RADIO_ITEM joins the
    // nearest one before it. The first button must be made before its items, since the group
    // object is created along with it.
    if (row.Kind() == IK_RADIO_FIRST) {
        row.group = new QButtonGroup(Window());
        row.group->addButton(static_cast<QAbstractButton*>(control));
    } else if (row.Kind() == IK_RADIO_ITEM) {
        // The test comes before the decrement, so an item at index 5 looks at rows 4 down to 0 and
        // the unsigned index never passes below zero within the loop.
        for (std::size_t i = FindItemById(row.item.desc.controlId); i-- > 0;)
            if (rows_[i]->Kind() == IK_RADIO_FIRST) {
                if (rows_[i]->group)
                    rows_[i]->group->addButton(static_cast<QAbstractButton*>(control));
                break;
            }
    }
}

// The number column is narrow; a field whose widest value (sign included) would not show whole
// reaches further right, where nothing else stands on its row.
void CMyDynDialog::WidenForText(CDynDlgItem& item, const QString& widest) {
    const QFontMetrics fm(PageFont());
    // A throwaway line edit supplies the text margins and the frame width of the current style.
    QLineEdit probe;
    probe.setFont(PageFont());
    const QMargins text = probe.textMargins();
    const int frame = probe.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &probe);
    // The line edit's own inner margin (2 pixels a side) and a figure's room for the caret.
    const int pixels = fm.horizontalAdvance(widest + QLatin1Char('0')) + text.left() +
                       text.right() + 2 * frame + 4;
    const int unitX = std::max(1, Units().x);
    // The reverse of x * baseX / 4, rounded up: 50 pixels at a base of 6 need (200 + 5) / 6 = 34
    // units, since 33 would cover only 49.5 pixels. The base is held at 1 or more to keep the
    // division defined.
    const int units = (pixels * 4 + unitX - 1) / unitX;
    if (item.rect.Width() >= units) return;
    // The left edge stays, so the field remains in its column; Cover then lets the template grow
    // if the new right edge passes it.
    item.rect.right = item.rect.left + units;
    Layout().Cover(item.rect);
}

QString CMyDynDialog::FieldName(const Row& row) const {
    // The label stands just before its field's control.
    const int i = FindItemById(row.item.desc.controlId);
    // Looks at two rows, so the label is still found when one other item stands between it and the
    // control. "Port:" yields "Port"; an empty label is passed over, and without any the item's
    // own text serves.
    for (int j = i - 1; j >= 0 && j >= i - 2; --j)
        if (rows_[j]->Kind() == IK_LABEL) {
            QString name = Std(rows_[j]->item.desc.text).trimmed();
            if (name.endsWith(QLatin1Char(':'))) name.chop(1);
            if (!name.isEmpty()) return name;
        }
    return Std(row.item.desc.text);
}

// ---- filling ------------------------------------------------------------------------------

void CMyDynDialog::OnInitDialog() {
    CDynDialogEx::OnInitDialog();
    // While this is set SetModified returns at once, so signals raised by the filling do not
    // enable Apply.
    initialising_ = true;
    bool replaced = false;
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) FillControl(**it, &replaced);
    modified_ = false;
    initialising_ = false;
    fieldsInitialised_ = true;
    // A default that replaced a bad value is a real change, so Apply is offered although nobody
    // has typed. This has to follow the reset of initialising_, which would otherwise swallow it.
    if (replaced) SetModified();
    if (clockRow_) {
        StartClock();
        // Shows the running time at once instead of after the first period of the timer.
        ClockTick();
    }
}

// replaced is only ever set here and never cleared, so one flag collects the outcome of all rows.
// A row without a control is skipped.
void CMyDynDialog::FillControl(Row& row, bool* replaced) {
    QWidget* control = row.Control();
    if (!control) return;
    SetupItem& it = row.item;
    const int kind = it.desc.kind;
    bool bad = false;
    if (IsList(kind)) {
        bad = !FillList(row);
    } else if (kind == IK_SPIN) {
        static_cast<CSpinButton*>(control)->SetRange(it.minimum, it.maximum);
        SetSpin(row, it.value);
    } else if (kind == IK_SLIDER) {
        // The range goes in first: QSlider clamps a value to the range it has, and 500 set under
        // the default of 0 to 99 would end up as 99.
        static_cast<QSlider*>(control)->setRange(it.minimum, it.maximum);
        SetSlider(row, it.value);
    } else if (kind == IK_IPADR) {
        static_cast<CIpAddressCtrl*>(control)->SetAddress(static_cast<uint32_t>(it.value));
    } else if (IsTextKind(kind) || IsAutoEditKind(kind)) {
        auto* edit = static_cast<QLineEdit*>(control);
        // Texts are limited to the field's bytes (one byte a character in the unit's code
        // page); a number's limit is its range. A read-only text is shown whole.
        const bool limited = kind == IK_EDIT || (kind >= IK_EDIT_DIR && kind <= IK_EDIT_MHEX);
        if (limited && it.cmosLength > 0 && !edit->isReadOnly()) edit->setMaxLength(it.cmosLength);
        // A character the unit's code page lacks stays as typed, marked and named; Apply
        // refuses it (dropping it unseen would store another text than the one shown).
        if (kind == IK_EDIT || kind == IK_EDIT_PASSW) {
            Row* r = &row;
            // textChanged fires for texts set by the program as well and only renews the mark.
            // textEdited fires for the user's typing alone and adds the beep and the tip.
            QObject::connect(edit, &QLineEdit::textChanged, Window(),
                             [this, r] { MarkCodePage(*r, false); });
            QObject::connect(edit, &QLineEdit::textEdited, Window(),
                             [this, r] { MarkCodePage(*r, true); });
            MarkCodePage(row, false);
        }
        if (auto* autoEdit = qobject_cast<CAutoEdit*>(control)) {
            autoEdit->CreateInfoWindow();
            autoEdit->SetBeep([this](bool errorTone) {
                if (errorTone && host_)
                    host_->ErrorBeep();
                else
                    QApplication::beep();
            });
            const int id = it.desc.controlId;
            autoEdit->SetUniqueCheck([this, id] { return CheckUniqueText(id); });
            autoEdit->setText(Std(it.valueText));
            // From here on the description's default of this kind is the text the page started
            // with.
            if (kind == IK_EDIT_MHEX) it.desc.defaultText = it.valueText;
        }
    }
    if (!it.desc.helpText.empty()) control->setToolTip(Std(it.desc.helpText));
    if (bad) {
        // Only the item is marked here; the page's own mark waits until OnInitDialog has finished
        // filling.
        it.modified = true;
        *replaced = true;
    }
    // The action is asked for during the filling too, so that dependent controls need not wait for
    // the user's first choice.
    if (dialogId_ != 0 && it.fieldId != 0) RunFieldAction(it);
}

// False when the value was not in the list and the default replaced it.
bool CMyDynDialog::FillList(Row& row) {
    SetupItem& it = row.item;
    const std::vector<std::string> pieces = SplitListValue(it.valueText);
    QStringList texts;
    for (const std::string& p : pieces) texts << Std(p);
    const int count = static_cast<int>(pieces.size());
    bool good = true;
    // With 4 entries the valid indexes are 0 to 3; a stored -1 or 4 is reported and the default
    // takes its place.
    if (it.value < 0 || it.value >= count) {
        AskBad(PageMessage(IDS_OUT_OF_RANGE, it.cmosField, it.cmosLength, it.channel, 0, count,
                           it.value));
        it.value = it.defaultValue;
        good = false;
    }
    // A list widget reports a changed row even when the program sets it, which would pass for a
    // choice by the user.
    const QSignalBlocker block(row.Control());
    if (auto* combo = qobject_cast<QComboBox*>(row.Control())) {
        combo->clear();
        combo->addItems(texts);
        combo->setCurrentIndex(it.value);
    } else if (auto* list = qobject_cast<QListWidget*>(row.Control())) {
        list->clear();
        list->addItems(texts);
        list->setCurrentRow(it.value);
    }
    return good;
}

QString CMyDynDialog::CodePageProblem(const Row& row) const {
    if (row.Kind() != IK_EDIT && row.Kind() != IK_EDIT_PASSW) return {};
    const auto* edit = qobject_cast<const QLineEdit*>(row.Control());
    // Without a control the item's stored text is checked, so the test also works before the page
    // has been created.
    const std::string text = edit ? edit->text().toStdString() : row.item.valueText;
    const QString outside = Std(CharactersOutside(text, host_ ? host_->CodePage() : UnitCodePage::Western));
    if (outside.isEmpty()) return {};
    QStringList named;
    // Going through UCS-4 keeps a character outside the basic plane whole; in UTF-16 its two
    // halves would be named separately.
    for (const char32_t c : outside.toUcs4()) named << QString::fromUcs4(&c, 1);
    return translated(QStringLiteral("the unit cannot store the characters %1"))
        .arg(named.join(QLatin1Char(' ')));
}

void CMyDynDialog::MarkCodePage(Row& row, bool typed) {
    auto* edit = qobject_cast<QLineEdit*>(row.Control());
    if (!edit || (row.Kind() != IK_EDIT && row.Kind() != IK_EDIT_PASSW)) return;
    const QString problem = CodePageProblem(row);
    MarkFieldInvalid(edit, !problem.isEmpty());
    if (!typed || problem.isEmpty()) return;
    if (host_) host_->ErrorBeep();
    QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), problem, edit);
}

// The box that shows a spin's or slider's value has the id just below: id 1205 writes into 1204.
// If no line edit of this page has that id, nothing is written.
void CMyDynDialog::WriteValueBox(const Row& row, const QString& text) {
    if (auto* box = qobject_cast<QLineEdit*>(ControlById(row.item.desc.controlId - 1)))
        box->setText(text);
}

void CMyDynDialog::SetSpin(Row& row, int value) {
    auto* spin = qobject_cast<CSpinButton*>(row.Control());
    if (!spin) return;
    spin->SetPos(SpinPosition(value, row.item.minimum));
    // The text is made from the position read back and not from the argument, so the box shows
    // what the button really holds.
    WriteValueBox(row, Std(SpinText(spin->Pos(), row.item.minimum)));
}

void CMyDynDialog::SetSlider(Row& row, int value) {
    auto* slider = qobject_cast<QSlider*>(row.Control());
    if (!slider) return;
    // Keeps both the detour below and the final value from reaching OnScroll, which would mark the
    // item as changed.
    const QSignalBlocker block(slider);
    // A move away first, so that setting 0 always repaints the thumb.
    if (value == 0) slider->setValue(slider->minimum() < 0 ? -1 : 1);
    slider->setValue(value);
    WriteValueBox(row, QString::number(slider->value()));
}

// ---- change tracking ----------------------------------------------------------------------

void CMyDynDialog::SetModified() {
    if (initialising_) return;
    modified_ = true;
    if (host_) host_->EnableApply();
}

// Clears the page's mark together with those of the items; the Apply button is not touched here.
void CMyDynDialog::ClearModified() {
    for (auto& r : rows_) r->item.modified = false;
    modified_ = false;
}

void CMyDynDialog::OnControlCommand(Row& row, int code) {
    row.item.modified = true;
    // A page button (the clock page's "Sync clock") takes this computer's date and time into
    // the page's running date and clock, which the next Apply writes.
    if (row.Kind() == IK_BUTTON && code == 0)
        for (auto& r : rows_)
            if ((r->Kind() == IK_DATE || r->Kind() == IK_TIME) && r->item.defaultValue == 1)
                DefaultItem(*r);
    if (code == 0 || code == 1) {
        Row* actor = &row;
        // A group's value and defaults are kept in the row of its IK_RADIO_FIRST button. A click
        // on a later button therefore marks that row as well and runs that row's action instead of
        // its own.
        if (row.Kind() == IK_RADIO_ITEM) {
            for (int i = FindItemById(row.item.desc.controlId); i >= 0; --i)
                if (rows_[i]->Kind() == IK_RADIO_FIRST) {
                    actor = rows_[i].get();
                    actor->item.modified = true;
                    break;
                }
        }
        SetModified();
        if (dialogId_ != 0 && actor->item.fieldId != 0) RunFieldAction(actor->item);
    } else if (code == kEnChange) {
        // Typing marks the page but runs no field action; those depend on clicks and selections.
        SetModified();
    }
}

void CMyDynDialog::OnScroll(Row& row, int code) {
    // A slider sends kThumbTrack for each change of its value and kEndScroll when it is let go, so
    // the box beside it follows the drag. Other codes are passed over.
    if (code != kThumbPosition && code != kThumbTrack && code != kEndScroll) return;
    if (auto* slider = qobject_cast<QSlider*>(row.Control()))
        WriteValueBox(row, QString::number(slider->value()));
    else if (auto* spin = qobject_cast<CSpinButton*>(row.Control()))
        WriteValueBox(row, Std(SpinText(spin->Pos(), row.item.minimum)));
    else
        return;
    row.item.modified = true;
    SetModified();
}

void CMyDynDialog::OnDateTimeChange(Row& row, const QDateTime& picked) {
    if (&row == clockRow_ && picked.isValid()) {
        // A time picked by hand restarts the clock from there: time takes the picked time and
        // clockBase the present moment. The date is a fixed day, as the display uses only the time
        // of day.
        row.time = QDateTime(QDate(2000, 1, 1), picked.time());
        row.clockBase = Now();
    }
    row.item.modified = true;
    SetModified();
}

// ---- clock --------------------------------------------------------------------------------

void CMyDynDialog::StartClock() {
    // Made on first use: only a page with a running clock needs a timer.
    if (!clockTimer_) {
        clockTimer_ = std::make_unique<QTimer>();
        clockTimer_->setInterval(kClockPeriodMs);
        QObject::connect(clockTimer_.get(), &QTimer::timeout, [this] { ClockTick(); });
    }
    if (!clockTimer_->isActive()) clockTimer_->start();
}

void CMyDynDialog::StopClock() {
    if (clockTimer_) clockTimer_->stop();
}

QDateTime CMyDynDialog::ClockValue(int index) const {
    const Row& row = *rows_[index];
    // Nothing is counted in ticks, so a late or lost tick costs no time: a clock set to 14:00:00
    // ninety seconds ago gives 14:01:30.
    return row.time.addMSecs(row.clockBase.msecsTo(Now()));
}

void CMyDynDialog::ClockTick() {
    if (!clockRow_) return;
    auto* picker = qobject_cast<QDateTimeEdit*>(clockRow_->Control());
    if (!picker) return;
    // Without this each tick would come back through OnDateTimeChange, restart the clock and mark
    // the page as modified.
    const QSignalBlocker block(picker);
    picker->setTime(clockRow_->time.addMSecs(clockRow_->clockBase.msecsTo(Now())).time());
}

// ---- field-id actions ---------------------------------------------------------------------

void CMyDynDialog::EnableByField(int target, bool enable) {
    for (auto& r : rows_) {
        const int kind = r->Kind();
        if (kind != IK_COMBOBOX && kind != IK_SPIN && kind != IK_CHECKBOX) continue;
        // A control answers to its field plus channel less one: field 200 on channel 3 is target
        // 202. The first match ends the search, and a target that is not on this page changes
        // nothing.
        if (r->item.cmosField + r->item.channel != target + 1 || !r->Control()) continue;
        r->Control()->setEnabled(enable);
        return;
    }
}

int CMyDynDialog::Selection(const Row& row) const {
    if (auto* combo = qobject_cast<QComboBox*>(row.Control())) return combo->currentIndex();
    if (auto* list = qobject_cast<QListWidget*>(row.Control())) return list->currentRow();
    // A page never shown: its item holds the choice.
    if (!row.Control() && IsList(row.Kind())) return row.item.value;
    // The same value Qt gives for a list in which nothing is selected.
    return -1;
}

void CMyDynDialog::RunFieldAction(const SetupItem& item) {
    const Row* row = RowOf(item);
    if (!IsCreated() || !row || !row->Control()) return;
    const int f = item.cmosField, c = item.channel, kind = item.desc.kind;
    // The item's own number in the counting that EnableByField uses, with the channel included.
    const int t = c + f - 1;
    auto* box = qobject_cast<QAbstractButton*>(row->Control());
    const bool ticked = box && box->isChecked();
    auto enableNext = [&](bool on) {
        if (QWidget* next = ControlById(item.desc.controlId + 1)) next->setEnabled(on);
    };
    switch (item.fieldId) {
        case 100:
            if (kind != IK_COMBOBOX) return;
            // The seven fields after f are enabled only while entry 3, the fourth, is selected:
            // for f = 500 these are 501 to 507.
            for (int i = 0; i < 7; ++i) EnableByField(f + i + 1, Selection(*row) == 3);
            return;
        case 101:
        case 103: {
            if (kind != IK_COMBOBOX) return;
            const int sel = Selection(*row);
            // The first target is off only for entry 0; the second also goes off for entry 3 when
            // the action is 101. With f = 20 and c = 2, t is 21 and the targets are 3839 and 39.
            EnableByField(t + 3818, sel != 0);
            EnableByField(t + 18, item.fieldId == 101 ? sel != 0 && sel != 3 : sel != 0);
            return;
        }
        case 102:
        case 104:
            if (kind != IK_CHECKBOX) return;
            // Each step of f moves the target by two, and the channel plays no part: f = 4000
            // gives 100 for action 102 and 132 for 104, while f = 4001 gives 102 and 134.
            EnableByField(2 * f - (item.fieldId == 102 ? 7900 : 7868), ticked);
            enableNext(ticked);
            return;
        default: return;
    }
}

void CMyDynDialog::ShowPage(bool show) {
    // The echo mode is set anew each time the page is shown, so a changed password character takes
    // effect then. A zero character shows passwords in clear; any other hides them behind Qt's own
    // mark.
    if (show && host_) {
        for (auto& r : rows_)
            if (r->Kind() == IK_EDIT_PASSW || r->Kind() == IK_EDIT_HEXPASSW)
                if (auto* edit = qobject_cast<QLineEdit*>(r->Control()))
                    edit->setEchoMode(host_->PasswordChar() ? QLineEdit::Password
                                                            : QLineEdit::Normal);
    }
    if (Window()) Window()->setVisible(show);
}

void CMyDynDialog::ReportFailure(const QString& text) {
    if (host_) host_->ShowError(text);
}

void CMyDynDialog::OnMousePress(QMouseEvent* event) {
    if (event->button() == Qt::RightButton && host_)
        host_->ContextMenu(event->globalPosition().toPoint());
}

}  // namespace talvo::config

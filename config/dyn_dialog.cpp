/*
 * Turns a page described as a list of items into a real Qt window. Items are collected first as
 * plain data; CreatePage then makes the window, creates or adopts a widget for each item, places
 * the widgets in pixels and finally lets the page load its data into them. The page owns the
 * window and the window owns the controls, while the items hold guarded pointers that become null
 * when a widget goes. The parent's font decides the pixel size of a dialog unit, so the parent has
 * to be known before placement.
 */
#include "config/dyn_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <algorithm>

#include "config/auto_edit.h"
#include "platform/ui_translator.h"

namespace talvo::config {

namespace {

// Falls back to 96, the density at which the layout values stay unscaled, when there is no primary
// screen.
int ScreenDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<int>(screen->logicalDotsPerInchX()) : 96;
}

}  // namespace

CDynPageWindow::CDynPageWindow(CDynDialogEx* page, QWidget* parent)
    : QWidget(parent), page_(page) {}

void CDynPageWindow::mousePressEvent(QMouseEvent* event) {
    // The page sees the press before the default handling, which ignores the event and so lets it
    // travel on to the parent widget.
    page_->OnMousePress(event);
    QWidget::mousePressEvent(event);
}

// The layout is built from dpi_, not from the argument, so dpi_ must stay declared before layout_:
// members are initialised in declaration order. A dpi of zero or less means "ask the screen".
CDynDialogEx::CDynDialogEx(QWidget* parent, int dpi)
    : parentWnd_(parent), dpi_(dpi > 0 ? dpi : ScreenDpi()), layout_(ScaledLayout(dpi_)) {}

CDynDialogEx::~CDynDialogEx() {
    delete window_.data();  // and the controls with it
}

// An id of 0 asks for an automatic one. The id is copied before the move, because item is empty
// afterwards.
int CDynDialogEx::Append(std::unique_ptr<CDynDlgItem> item) {
    if (item->controlId == 0) item->controlId = NextAutoControlId();
    const int id = item->controlId;
    dlgItems_.push_back(std::move(item));
    return id;
}

int CDynDialogEx::AddPlacedControl(const std::string& className, const QString& caption,
                                   uint32_t style, uint32_t exStyle, const DlgRect& rect, int id) {
    auto item = std::make_unique<CDynDlgItem>();
    item->className = className;
    item->kind = KindForClassName(className);
    item->rect = rect;
    item->style = style;
    item->exStyle = exStyle;
    item->caption = caption;
    item->controlId = id;
    return Append(std::move(item));
}

QFont CDynDialogEx::PageFont() const {
    return parentWnd_ ? parentWnd_->font() : QApplication::font();
}

// Measures all 52 letters rather than using the font's average width, since DialogBaseUnits
// expects that total and divides it down itself.
BaseUnits CDynDialogEx::Units() const {
    const QFontMetrics fm(PageFont());
    return DialogBaseUnits(
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
        fm.height());
}

// Class names are compared exactly here, unlike the prefix match of KindForClassName. A page that
// uses other classes, such as COMBOBOX, has to override this or supply the control with the item.
// For BUTTON the radio bit wins over the check bit, and neither means a push button.
QWidget* CDynDialogEx::MakeControl(CDynDlgItem& item) {
    if (item.className == "STATIC") {
        auto* label = new QLabel(item.caption, window_);
        // A label's rectangle starts 2 units below its field's: like the system's static text
        // its text hangs from that top edge, which puts it on the field's text line.
        if (item.style & kStyleRight) label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        return label;
    }
    if (item.className == "EDIT") {
        auto* edit = new QLineEdit(window_);
        edit->setReadOnly(item.style & kStyleReadOnly);
        if (item.style & kStylePassword) edit->setEchoMode(QLineEdit::Password);
        if (item.style & kStyleRight) edit->setAlignment(Qt::AlignRight);
        return edit;
    }
    if (item.className == "BUTTON") {
        if (item.style & kStyleRadio) return new QRadioButton(item.caption, window_);
        if (item.style & kStyleCheck) return new QCheckBox(item.caption, window_);
        return new QPushButton(item.caption, window_);
    }
    return nullptr;
}

void CDynDialogEx::OnCreate() {
    const QFont font = PageFont();
    // Set before the controls exist so that they inherit the font from which Units computes their
    // rectangles.
    window_->setFont(font);
    for (auto& item : dlgItems_) {
        QWidget* control = item->control ? item->control.data() : MakeControl(*item);
        if (!control) {
            // The item stays in the list without a control; PlaceControls skips it, so one failure
            // does not stop the rest of the page.
            ReportFailure(QStringLiteral("Failed to create DlgItem."));
            continue;
        }
        if (control->parentWidget() != window_) control->setParent(window_);
        item->control = control;
        control->setProperty(kDlgCtrlIdProperty, item->controlId);
        control->setEnabled(!(item->style & kStyleDisabled));
        // Without the tab-stop bit a control leaves the tab chain but can still be clicked into.
        // Widgets that take no focus at all, such as labels, are left that way.
        if (!(item->style & kStyleTabStop) && control->focusPolicy() != Qt::NoFocus)
            control->setFocusPolicy(Qt::ClickFocus);
    }
}

void CDynDialogEx::PlaceControls() {
    const BaseUnits units = Units();
    for (auto& item : dlgItems_) {
        if (!item->control) continue;
        const DlgRect r = MapDialogRect(item->rect, units);
        int height = r.bottom - r.top;
        // A combo box's rectangle includes its drop-down list; the control is one line.
        if (item->className == "COMBOBOX")
            height = std::min(height, MapDialogRect({0, 0, 0, layout_.Values().rowHeight}, units).bottom);
        item->control->setGeometry(r.left, r.top, r.right - r.left, height);
    }
    // Only right and bottom are used, because the window's own origin is 0,0 and the controls are
    // placed relative to it.
    const DlgRect t = MapDialogRect(layout_.TemplateRect(), units);
    window_->resize(t.right, t.bottom);
    window_->setMinimumSize(t.right, t.bottom);
}

void CDynDialogEx::OnInitDialog() {
    PlaceControls();
    DoDataExchange(false);
}

// A page can be created once: created_ is never set back, so a second call returns -1 even if the
// window has since been destroyed. With a null parent the window becomes top-level, though an
// earlier parentWnd_ still supplies the font.
int CDynDialogEx::CreatePage(QWidget* parent) {
    if (created_) return -1;
    if (parent) parentWnd_ = parent;
    window_ = new CDynPageWindow(this, parent);
    window_->setProperty(kKeepTextsProperty, true);  // the unit's own texts, in its language
    window_->hide();
    created_ = true;
    OnCreate();
    OnInitDialog();
    return 0;
}

}  // namespace talvo::config

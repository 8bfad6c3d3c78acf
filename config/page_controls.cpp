/*
 * Two small input controls built from Qt widgets: an arrow pair that steps a number, and a
 * four-part editor for an IPv4 address. Arrow clicks and the Up and Down keys meet in Step, which
 * moves the clamped position and then notifies listeners with scroll codes. In the address editor
 * an event filter sees a part's key presses before the line edit does and handles dots, figures to
 * refuse and Backspace; a third accepted figure moves the focus on afterwards, through textEdited.
 * The texts of the parts are the only store of the address, so it is put together anew at each
 * reading.
 */
#include "config/page_controls.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>

namespace talvo::config {

namespace {

// Up to three figures of at most 255, so that a pasted "400" is refused like a typed one.
class OctetValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        // Intermediate lets the user clear a part and type a new number into it.
        if (input.isEmpty()) return Intermediate;
        if (input.size() > 3) return Invalid;
        // isDigit also accepts the digits of other scripts, so the comparison with '9' keeps the
        // text to ASCII figures.
        for (QChar c : input)
            if (!c.isDigit() || c.unicode() > '9') return Invalid;
        return input.toInt() <= 255 ? Acceptable : Invalid;
    }
};

}  // namespace

CSpinButton::CSpinButton(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton* b : {up_, down_}) {
        b->setArrowType(b == up_ ? Qt::UpArrow : Qt::DownArrow);
        // The arrows take no focus, so the Up and Down keys reach keyPressEvent of the whole
        // control.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setMinimumSize(1, 1);
        layout->addWidget(b);
    }
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

void CSpinButton::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    SetPos(pos_);
}

void CSpinButton::SetPos(int pos) {
    // std::clamp needs its lower bound first, so a range given backwards has its bounds swapped:
    // with 100 to 0, a position of 150 becomes 100.
    pos_ = lower_ <= upper_ ? std::clamp(pos, lower_, upper_) : std::clamp(pos, upper_, lower_);
}

void CSpinButton::Step(int delta) {
    const int before = pos_;
    SetPos(pos_ + delta);
    // At the end of the range nothing moves and no signal goes out. Otherwise pos_ already holds
    // the new value when listeners are called.
    if (pos_ == before) return;
    emit Scrolled(kThumbPosition);
    emit Scrolled(kEndScroll);
}

void CSpinButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up)
        Step(1);
    else if (event->key() == Qt::Key_Down)
        Step(-1);
    else
        QWidget::keyPressEvent(event);
}

CIpAddressCtrl::CIpAddressCtrl(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 0, 1, 0);
    layout->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) layout->addWidget(new QLabel(QStringLiteral("."), this));
        auto* part = new QLineEdit(this);
        part->setFrame(false);
        part->setAlignment(Qt::AlignCenter);
        part->setValidator(new OctetValidator(part));
        part->setMaxLength(3);
        part->setMinimumWidth(1);
        connect(part, &QLineEdit::textEdited, this, &CIpAddressCtrl::Edited);
        // textEdited follows the user's edits, not setText, so SetAddress does not move the focus.
        // Edited is connected first and goes out before the move.
        connect(part, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            // A part that holds three figures is full: typing goes on in the next one.
            if (text.size() == 3 && parts_[i]->cursorPosition() == 3 && i < 3) {
                FocusPart(i + 1);
                justAdvanced_ = i + 1;
            }
        });
        part->installEventFilter(this);
        layout->addWidget(part, 1);
        parts_[i] = part;
    }
    setFocusProxy(parts_[0]);
}

void CIpAddressCtrl::FocusPart(int i) {
    parts_[i]->setFocus(Qt::OtherFocusReason);
    parts_[i]->selectAll();
}

bool CIpAddressCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QFrame::eventFilter(watched, event);
    const int i = static_cast<int>(std::find(parts_.begin(), parts_.end(), watched) - parts_.begin());
    if (i >= 4) return QFrame::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    const bool advanced = justAdvanced_ == i;
    // The mark lasts for one key press: "192" typed in part 0 sets it to 1, and only a dot that
    // comes next in part 1 is swallowed.
    justAdvanced_ = -1;
    if (text == QLatin1String(".") || text == QLatin1String(",")) {
        // "192." after the third figure moved on already: that dot is taken, not a second move.
        if (advanced) return true;
        // An empty part takes no dot: "1..2" does not skip a part.
        if (i < 3 && !parts_[i]->text().isEmpty()) FocusPart(i + 1);
        return true;
    }
    if (text.size() == 1 && text[0].isDigit() && RefuseKey(i, text)) return true;
    // At the start of a part Backspace only moves the cursor to the end of the part before; it
    // deletes nothing there.
    if (key->key() == Qt::Key_Backspace && i > 0 && parts_[i]->cursorPosition() == 0 &&
        !parts_[i]->hasSelectedText()) {
        parts_[i - 1]->setFocus(Qt::OtherFocusReason);
        parts_[i - 1]->end(false);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

// A figure that would make the part more than 255 is refused where it is typed, with the
// reason, as the system's address control does.
bool CIpAddressCtrl::RefuseKey(int i, const QString& typed) {
    QLineEdit* part = parts_[i];
    QString after = part->text();
    const int from = part->hasSelectedText() ? part->selectionStart() : part->cursorPosition();
    // Builds the text as the line edit would: a selection is replaced, otherwise the figure goes
    // in at the cursor. "25" with 6 typed at its end gives "256" and is refused; a fully selected
    // "192" with 3 typed gives "3" and passes.
    after.replace(from, part->hasSelectedText() ? part->selectedText().size() : 0, typed);
    // A fourth figure is left to the part's length limit and brings no message.
    if (after.size() > 3 || after.toInt() <= 255) return false;
    lastRefusal_ =
        QStringLiteral("%1 is not a valid entry. Specify a value between 0 and 255.").arg(after);
    emit Refused(lastRefusal_);
    return true;
}

void CIpAddressCtrl::SetAddress(uint32_t address) {
    for (int i = 0; i < 4; ++i)
        parts_[i]->setText(QString::number((address >> (24 - 8 * i)) & 0xFF));
}

int CIpAddressCtrl::BadPart() const {
    for (int i = 0; i < 4; ++i) {
        bool ok = true;
        const QString t = parts_[i]->text();
        // toUInt returns 0 on failure, so the size test alone would let such a text pass; ok is
        // set by that call and read after it.
        if (!t.isEmpty() && (t.toUInt(&ok) > 255 || !ok)) return i;
    }
    return -1;
}

std::optional<uint32_t> CIpAddressCtrl::Address() const {
    if (BadPart() >= 0) return std::nullopt;
    uint32_t a = 0;
    for (int i = 0; i < 4; ++i) a = a << 8 | parts_[i]->text().toUInt();  // an empty part is 0
    return a;
}

}  // namespace talvo::config

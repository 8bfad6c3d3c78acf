#include "config/auto_edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QValidator>

#include "config/config_strings.h"
#include "platform/strings.h"

namespace talvo::config {

namespace {

constexpr int kVerticalGap = 2;
const QString kUpperAccepted =
    QStringLiteral("QWERTYUIOPASDFGHJKLZXCVBNM1234567890-+=.~#$%^&[]{}|()");

// The balloon colour is the one the first balloon of the run asked for.
QColor BalloonColour(QColor wanted) {
    static const QColor first = wanted;
    return first;
}

// Figures (a minus in front only where the range has negative numbers); a number outside the
// range is kept, as typed, for the page to mark and Apply to refuse.
class NumberValidator : public QValidator {
public:
    NumberValidator(int64_t lo, int64_t hi, QObject* parent) : QValidator(parent), lo_(lo), hi_(hi) {}
    State validate(QString& input, int&) const override {
        if (input.isEmpty()) return Intermediate;
        const bool negative = input.startsWith(QLatin1Char('-'));
        if (negative && lo_ >= 0) return Invalid;
        for (qsizetype i = negative ? 1 : 0; i < input.size(); ++i)
            if (input[i] < QLatin1Char('0') || input[i] > QLatin1Char('9')) return Invalid;
        // Figures beyond any number of the range are kept too: they show as out of range.
        const std::optional<int64_t> v = ParseSignedFieldNumber(input);
        return v && *v >= lo_ && *v <= hi_ ? Acceptable : Intermediate;
    }

private:
    int64_t lo_, hi_;
};

// The marked edit's background: the balloon's colour, lighter, so that the figures still read.
const QColor kOutOfRangeColour(255, 200, 200);

}  // namespace

std::optional<int64_t> ParseFieldNumber(const QString& text) {
    // Ten figures hold every 32-bit number; more can only be out of range.
    if (text.isEmpty() || text.size() > 10) return std::nullopt;
    int64_t v = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        v = v * 10 + (c.unicode() - '0');
    }
    return v;
}

std::optional<int64_t> ParseSignedFieldNumber(const QString& text) {
    if (text.startsWith(QLatin1Char('-'))) {
        const std::optional<int64_t> v = ParseFieldNumber(text.mid(1));
        return v ? std::optional<int64_t>(-*v) : std::nullopt;
    }
    return ParseFieldNumber(text);
}

QString WidestNumberText(int64_t lo, int64_t hi) {
    const QString a = QString::number(lo), b = QString::number(hi);
    return a.size() > b.size() ? a : b;
}

void MarkFieldInvalid(QLineEdit* edit, bool invalid) {
    if (!edit || edit->property("outOfRange").toBool() == invalid) return;
    edit->setProperty("outOfRange", invalid);
    QPalette p = edit->palette();
    p.setColor(QPalette::Base,
               invalid ? kOutOfRangeColour : QApplication::palette(edit).color(QPalette::Base));
    edit->setPalette(p);
}

QWidget* FindControlById(QWidget* w, int id) {
    if (!w) return nullptr;
    for (QWidget* child : w->findChildren<QWidget*>())
        if (child->property(kDlgCtrlIdProperty).toInt() == id) return child;
    return nullptr;
}

// ---- balloon ------------------------------------------------------------------------------

CInfoWnd::CInfoWnd(QColor background) : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    QPalette p = palette();
    p.setColor(QPalette::Window, BalloonColour(background));
    setPalette(p);
    setAutoFillBackground(true);
}

CInfoWnd::~CInfoWnd() = default;

void CInfoWnd::Create(QWidget* owner) {
    owner_ = owner;
    created_ = true;
}

void CInfoWnd::ShowText(QWidget* control, const QString& text) {
    if (!created_ || !control || isVisible() || !QApplication::focusWidget()) return;
    text_ = QLatin1Char(' ') + text + QLatin1Char(' ');
    const QFont font = owner_ ? owner_->font() : control->font();
    setFont(font);
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(text_) + 2;
    const int height = fm.height() + fm.descent() + 2;
    const QPoint topLeft = control->mapToGlobal(QPoint(0, 0));
    const int x = topLeft.x(), y = topLeft.y() - kVerticalGap - height;
    setGeometry(x - 3, y - 1, width + 3, height);
    show();
    raise();
}

void CInfoWnd::Hide() { hide(); }

void CInfoWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.drawText(rect().adjusted(3, 1, 0, 0), Qt::TextWordWrap | Qt::AlignLeft, text_);
}

// ---- edit ---------------------------------------------------------------------------------

CAutoEdit::CAutoEdit(QWidget* parent, std::optional<QString> allowed, bool upperCase,
                     bool upperOutput)
    : QLineEdit(parent),
      allowed_(std::move(allowed)),
      upperCase_(upperCase),
      upperOutput_(upperOutput || upperCase),
      info_(std::make_unique<CInfoWnd>(QColor(255, 129, 129))) {}

CAutoEdit::~CAutoEdit() = default;

void CAutoEdit::CreateInfoWindow() { info_->Create(this); }

void CAutoEdit::SetNumberRange(int64_t lo, int64_t hi) {
    range_ = {lo, hi};
    if (lo < 0 && allowed_ && !allowed_->contains(QLatin1Char('-'))) *allowed_ += QLatin1Char('-');
    setValidator(new NumberValidator(lo, hi, this));
    // Room for the widest number and one figure more, so that a figure too many shows as out
    // of range instead of being dropped unseen.
    setMaxLength(static_cast<int>(WidestNumberText(lo, hi).size()) + 1);
    connect(this, &QLineEdit::textChanged, this, [this] { MarkNumber(false); });
    connect(this, &QLineEdit::textEdited, this, [this] { MarkNumber(true); });
}

bool CAutoEdit::NumberOutOfRange() const {
    if (!range_) return false;
    const std::optional<int64_t> v = ParseSignedFieldNumber(text());
    return !v || *v < range_->first || *v > range_->second;
}

QString CAutoEdit::RangeMessage() const {
    if (!range_) return {};
    return QStringLiteral("out of range[%1..%2]: %3")
        .arg(range_->first)
        .arg(range_->second)
        .arg(text());
}

// A number outside the range stays as typed, on a red ground; typing it also says why once.
void CAutoEdit::MarkNumber(bool typed) {
    // An empty field or a lone minus is no number either: marked as Apply will refuse it, but
    // without the balloon and beep, which would only interrupt typing a negative number.
    const bool out = NumberOutOfRange();
    const bool partial = text().isEmpty() || text() == QLatin1String("-");
    MarkFieldInvalid(this, out);
    if (!typed) return;
    if (out && !partial) {
        if (!infoShown_) {
            info_->ShowText(this, RangeMessage());
            Beep(true);
            infoShown_ = true;
        }
    } else if (infoShown_) {
        HideInfo();
    }
}

void CAutoEdit::Beep(bool errorTone) {
    if (beep_)
        beep_(errorTone);
    else
        QApplication::beep();
}

void CAutoEdit::HideInfo() {
    info_->Hide();
    infoShown_ = false;
}

void CAutoEdit::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (upperCase_) setFocus();  // a carriage return is swallowed in the folder mode
        EnterPressed();
        return;
    }
    const QString text = event->text();
    if (key == Qt::Key_Backspace) {
        QLineEdit::keyPressEvent(event);
        if (infoShown_) HideInfo();
        return;
    }
    if (text.size() != 1 || !text[0].isPrint() || (event->modifiers() & Qt::ControlModifier)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    TypeCharacter(event, text[0]);
}

void CAutoEdit::TypeCharacter(QKeyEvent* event, QChar c) {
    if (upperCase_ && !kUpperAccepted.contains(c.toUpper())) {
        RejectInUpperMode(c);
        return;
    }
    if (!allowed_ || allowed_->contains(c)) {
        if (upperOutput_)
            insert(QString(c.toUpper()));
        else
            QLineEdit::keyPressEvent(event);
    } else {
        Beep(false);
    }
    // A number edit's balloon follows its range check, which the text change has just made.
    if (infoShown_ && !range_) HideInfo();
}

void CAutoEdit::RejectInUpperMode(QChar c) {
    setFocus();
    const QChar upper = c.toUpper();
    insert(QString(upper));
    // The rejected character stays selected so that the next keystroke replaces it.
    setSelection(cursorPosition() - 1, 1);
    HideInfo();
    const QString message = loadString(IDS_INCORRECT_SYMBOL).replace(QStringLiteral("%c"), upper);
    info_->ShowText(this, message);
    Beep(true);
    infoShown_ = true;
}

QWidget* CAutoEdit::FindButton(int id) const {
    QWidget* parent = parentWidget();
    QWidget* found = FindControlById(parent, id);
    // A sheet's page sits in a scroll area inside the sheet: the buttons are the window's.
    if (!found && parent && window() != parent) found = FindControlById(window(), id);
    return found;
}

void CAutoEdit::EnterPressed() {
    focusNextPrevChild(true);
    QWidget* focus = QApplication::focusWidget();
    if (focus == this || qobject_cast<CAutoEdit*>(focus)) {
        Beep(true);
        return;
    }
    if (auto* ok = qobject_cast<QPushButton*>(FindButton(kIdOk))) {
        ok->setFocus();
        ok->animateClick();
    }
}

void CAutoEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (upperCase_) CheckUnique();
}

void CAutoEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (infoShown_) HideInfo();
    QWidget* next = QApplication::focusWidget();
    // Leaving for Cancel or Page Default never complains: those buttons undo the text.
    if (next && (next == FindButton(kIdCancel) || next == FindButton(kIdPageDefault))) return;
    if (!upperCase_) return;
    QWidget* parent = parentWidget();
    if (parent && parent->isVisible() && qobject_cast<CAutoEdit*>(next))
        info_->Hide();
    else
        CheckUnique();
}

bool CAutoEdit::CheckUnique() {
    QWidget* parent = parentWidget();
    if (parent && parent->isVisible() && uniqueCheck_ && !uniqueCheck_()) {
        setFocus();
        selectAll();
        info_->ShowText(this, loadString(IDS_REQUEST_UNIQUE));
        infoShown_ = true;
        return false;
    }
    info_->Hide();
    return true;
}

}  // namespace talvo::config

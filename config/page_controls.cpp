#include "config/page_controls.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace talvo::config {

CSpinButton::CSpinButton(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton* b : {up_, down_}) {
        b->setArrowType(b == up_ ? Qt::UpArrow : Qt::DownArrow);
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
    pos_ = lower_ <= upper_ ? std::clamp(pos, lower_, upper_) : std::clamp(pos, upper_, lower_);
}

void CSpinButton::Step(int delta) {
    const int before = pos_;
    SetPos(pos_ + delta);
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
        part->setValidator(new QIntValidator(0, 255, part));
        part->setMaxLength(3);
        part->setMinimumWidth(1);
        connect(part, &QLineEdit::textEdited, this, &CIpAddressCtrl::Edited);
        layout->addWidget(part, 1);
        parts_[i] = part;
    }
    setFocusProxy(parts_[0]);
}

void CIpAddressCtrl::SetAddress(uint32_t address) {
    for (int i = 0; i < 4; ++i)
        parts_[i]->setText(QString::number((address >> (24 - 8 * i)) & 0xFF));
}

uint32_t CIpAddressCtrl::Address() const {
    uint32_t a = 0;
    for (int i = 0; i < 4; ++i) a = a << 8 | (parts_[i]->text().toUInt() & 0xFF);
    return a;
}

}  // namespace talvo::config

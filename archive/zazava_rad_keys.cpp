/*
 * Shows a modal password prompt and hands the result back through m_strPassword. The member is
 * copied into the edit when the dialog is shown and written again only by the two accepting
 * buttons, so a rejected dialog leaves the caller's value as it was.
 */
#include "archive/zazava_rad_keys.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace {

// A padlock, drawn here: the dialog guards the key of enciphered recordings.
QPixmap lockIcon() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x60, 0x60, 0x70), 3));
    // Qt counts angles in sixteenths of a degree, so 180 * 16 is the upper half. The ellipse's
    // centre is at y = 3 + 18 / 2 = 12, where the two straight lines take over.
    p.drawArc(QRectF(9, 3, 14, 18), 0, 180 * 16);
    p.drawLine(QPointF(9, 12), QPointF(9, 15));
    p.drawLine(QPointF(23, 12), QPointF(23, 15));
    p.setPen(QPen(QColor(0x80, 0x60, 0x10), 1));
    p.setBrush(QColor(0xE8, 0xB8, 0x30));
    // Drawn after the shackle so that its top edge at y = 14 covers the line ends at 15.
    p.drawRoundedRect(QRectF(5, 14, 22, 16), 3, 3);
    p.setBrush(QColor(0x40, 0x30, 0x10));
    p.drawEllipse(QPointF(16, 21), 2.5, 2.5);
    p.drawRect(QRectF(15, 22, 2, 5));
    return pm;
}

}  // namespace

CZazavaRADKeys::CZazavaRADKeys(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dialog20649"));
    setWindowTitle(tr("WAV Protect"));
    auto* grid = new QGridLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(lockIcon());
    icon->setAlignment(Qt::AlignTop);
    auto* label = new QLabel(tr("&Password:"), this);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("edit%1").arg(kIdPassword));
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setMinimumWidth(260);
    label->setBuddy(m_edit);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    // The button box emits neither accepted nor rejected for ResetRole, hence the separate clicked
    // connection below. "&&" shows one ampersand.
    m_clearExit = buttons->addButton(tr("C&lear && Exit"), QDialogButtonBox::ResetRole);
    m_clearExit->setObjectName(QStringLiteral("button%1").arg(kIdClearExit));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Stored before accept() so that the text is in place when exec() returns.
        m_strPassword = m_edit->text();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Ends with OK without taking the edit's text, so the caller stores an empty password.
    connect(m_clearExit, &QPushButton::clicked, this, [this] {
        m_strPassword.clear();
        accept();
    });

    grid->addWidget(icon, 0, 0, 2, 1);
    grid->addWidget(label, 0, 1);
    grid->addWidget(m_edit, 0, 2);
    grid->addWidget(buttons, 1, 1, 1, 2);
    grid->setColumnStretch(2, 1);
    setSizeGripEnabled(false);
}

// Filled here, not in the constructor, because the caller sets m_strPassword after construction.
void CZazavaRADKeys::showEvent(QShowEvent* e) {
    m_edit->setText(m_strPassword);
    m_edit->setFocus();
    QDialog::showEvent(e);
}

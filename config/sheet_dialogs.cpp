/*
 * Draws the program's icon with painter calls and builds two small dialogs, each a picture beside
 * text above an OK button. The About box shows the drawn icon, while the reboot warning takes its
 * picture from the current widget style. Widgets and layouts are owned by the dialog through Qt's
 * parent links, so nothing is deleted by hand. The warning box also carries a check box, whose
 * state the caller passes in and reads back through DontShow().
 */
#include "config/sheet_dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "config/config_strings.h"
#include "platform/process.h"
#include "platform/strings.h"

namespace talvo::config {

QPixmap ConfigProgramPixmap(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The coordinates below are on a 32 by 32 grid; a size of 64 scales them by 2.
    p.scale(size / 32.0, size / 32.0);
    // The unit: a dark box with a row of channel lights.
    p.setPen(QColor(40, 40, 50));
    p.setBrush(QColor(70, 80, 100));
    p.drawRoundedRect(QRectF(2, 8, 28, 16), 2, 2);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        p.setBrush(i == 1 ? QColor(230, 60, 50) : QColor(90, 220, 90));
        p.drawEllipse(QRectF(5 + i * 5, 18, 3, 3));
    }
    // The gear of the settings.
    p.setBrush(QColor(240, 200, 60));
    p.setPen(QPen(QColor(140, 100, 20), 1));
    // The origin moves to the gear's centre, so that each rotate(45) turns the next tooth around
    // it. Eight turns make 360 degrees.
    p.translate(24, 10);
    for (int i = 0; i < 8; ++i) {
        p.drawRect(QRectF(-1.5, -8, 3, 4));
        p.rotate(45);
    }
    // The teeth reach from 4 to 8 units out and the disc has a radius of 5.5, so it must come
    // after them to cover their inner ends.
    p.drawEllipse(QRectF(-5.5, -5.5, 11, 11));
    // The hub repeats the box's fill colour, which makes it look like a hole.
    p.setBrush(QColor(70, 80, 100));
    p.drawEllipse(QRectF(-2, -2, 4, 4));
    // The painter must let go of the pixmap before it is returned.
    p.end();
    return pm;
}

QIcon ConfigProgramIcon() {
    QIcon icon;
    for (int size : {16, 32, 64, 128}) icon.addPixmap(ConfigProgramPixmap(size));
    return icon;
}

CConfigAboutDlg::CConfigAboutDlg(const QString& homePage, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About talvoConfig"));
    setObjectName(QStringLiteral("aboutDialog"));
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout();
    auto* picture = new QLabel(this);
    picture->setPixmap(ConfigProgramIcon().pixmap(64, 64));
    row->addWidget(picture, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->addWidget(
        new QLabel(QStringLiteral("Remote TalvoLog Configuration Utility. Version 1.00.19"), this));
    auto* linkRow = new QHBoxLayout();
    linkRow->addWidget(new QLabel(QStringLiteral("Internet:"), this));
    // The address is escaped because it goes into rich text, both as the target and as the visible
    // words.
    auto* link =
        new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(homePage.toHtmlEscaped()), this);
    link->setObjectName(QStringLiteral("homePage"));
    link->setTextFormat(Qt::RichText);
    link->setToolTip(loadString(IDS_HOME_PAGE_TIP));
    connect(link, &QLabel::linkActivated, this, [](const QString& url) { openWithDesktop(url); });
    linkRow->addWidget(link, 1);
    texts->addLayout(linkRow);
    row->addLayout(texts, 1);
    top->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setCursor(Qt::PointingHandCursor);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    top->addWidget(buttons);
}

CRebootWarnDlg::CRebootWarnDlg(bool dontShow, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Reboot Request Warning"));
    setObjectName(QStringLiteral("rebootWarning"));
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout();
    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    row->addWidget(picture, 0, Qt::AlignTop);
    row->addWidget(
        new QLabel(QStringLiteral("To activate new changes, you must reboot remote device."), this),
        1);
    top->addLayout(row);
    dontShow_ = new QCheckBox(QStringLiteral("&Don't show this message in current session"), this);
    dontShow_->setObjectName(QStringLiteral("dontShow"));
    dontShow_->setChecked(dontShow);
    top->addWidget(dontShow_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    top->addWidget(buttons);
}

// Reads the live check box, so the dialog object must still exist when this is called.
bool CRebootWarnDlg::DontShow() const {
    return dontShow_->isChecked();
}

}  // namespace talvo::config

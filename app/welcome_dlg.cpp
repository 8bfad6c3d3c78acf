/*
 * Builds a small dialog with the tray icon, a hint, a check box and an OK button. DoModal carries
 * m_bDontShow into the check box and the finished handler carries it back, so a caller sets the
 * member before DoModal and reads it afterwards.
 */
#include "app/welcome_dlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "mainwnd/tray_icon.h"

CWelcomeDlg::CWelcomeDlg(QWidget* parent) : CCodeDialog(parent) {
    setWindowTitle(QStringLiteral("Welcome to talvoView"));
    auto* box = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(TrayIconImage(IDR_TRAY_NORMAL).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    auto* text = new QLabel(
        QStringLiteral(
            "To activate the talvoView window, double-click on the icon in the system tray."),
        this);
    text->setObjectName(QStringLiteral("text"));
    text->setWordWrap(true);
    top->addWidget(text, 1);
    box->addLayout(top);
    m_check = new QCheckBox(QStringLiteral("&Don't show this message in the future"), this);
    m_check->setObjectName(QStringLiteral("dontShow"));
    box->addWidget(m_check);
    auto* row = new QHBoxLayout;
    row->addStretch();
    QPushButton* ok = AddButton(QStringLiteral("OK"), kResultOk, "ok");
    ok->setDefault(true);
    row->addWidget(ok);
    box->addLayout(row);
    setMinimumWidth(380);
    // QDialog emits finished on rejection as well as on OK, so the tick is kept even when the
    // dialog is dismissed with Escape.
    connect(this, &QDialog::finished, this, [this] { m_bDontShow = m_check->isChecked(); });
}

int CWelcomeDlg::DoModal() {
    m_check->setChecked(m_bDontShow != 0);
    return exec();
}

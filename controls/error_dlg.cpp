/*
 * Lays the icon, the framed text and the OK button side by side once, in the constructor; OK ends
 * the dialog through accept(), which also ends the exec() that DoModal runs.
 */
#include "controls/error_dlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace talvo::config {

CErrorDlg::CErrorDlg(const QString& text, QWidget* parent) : QDialog(parent), m_strText(text) {
    setWindowTitle(QApplication::applicationName());
    auto* icon = new QLabel(this);
    // The size comes from the current style, so the icon is as large as in the platform's own
    // message boxes.
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);

    auto* group = new QGroupBox(this);
    m_label = new QLabel(group);
    m_label->setObjectName(QStringLiteral("text"));
    m_label->setTextFormat(Qt::PlainText);  // texts come from units and sockets
    m_label->setText(m_strText);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_label);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Vertical, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(icon);
    // Stretch 1 gives the text the extra width; icon and buttons keep theirs.
    layout->addWidget(group, 1);
    layout->addWidget(buttons);
}

}  // namespace talvo::config

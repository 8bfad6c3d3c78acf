/*
 * Shows a message box and returns at once, leaving the box to delete itself when closed.
 */
#include "mainwnd/frame_host.h"

#include <QMessageBox>

void IFrameHost::MessageBox(const QString& text, const QString& title, uint32_t icon,
                            std::function<void()> closed) {
    QMessageBox::Icon kind = QMessageBox::Information;
    // Bits 4 to 7 choose the icon; 0x40 or 0 keeps Information.
    if ((icon & 0xF0) == 0x10) kind = QMessageBox::Critical;
    if ((icon & 0xF0) == 0x30) kind = QMessageBox::Warning;
    auto* box = new QMessageBox(kind, title, text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (closed) QObject::connect(box, &QMessageBox::finished, box, [closed] { closed(); });
    box->open();
}

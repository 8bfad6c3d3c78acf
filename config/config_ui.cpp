/*
 * Answers the program's message requests either with Qt boxes or with text on standard error. In
 * the widget version every box first passes showBoxOrPrint, and a false result ends the request
 * with the same fallback answer that the console version gives.
 */
#include "config/config_ui.h"

#include <QApplication>
#include <QMessageBox>

#include <iostream>

#include "config/file_chooser.h"  // IDOK
#include "controls/error_dlg.h"
#include "platform/gui_session.h"

namespace talvo::config {

namespace {

// What a box that was not shown answers: No, or Cancel.
int NotShownAnswer(IConfigUi::Box kind) {
    // Both question kinds refuse, so an operation that needs consent does not go ahead unseen.
    // Boxes that merely inform fall through to IDOK.
    if (kind == IConfigUi::Box::AskError || kind == IConfigUi::Box::Question) return IDNO;
    if (kind == IConfigUi::Box::AskErrorOkCancel) return IDCANCEL;
    return IDOK;
}

}  // namespace

int CWidgetUi::MessageBox(Box kind, const QString& text) {
    return TitledBox(kind, QApplication::applicationName(), text);
}

int CWidgetUi::TitledBox(Box kind, const QString& title, const QString& text) {
    if (!showBoxOrPrint(title, text)) return NotShownAnswer(kind);
    QMessageBox::Icon icon = QMessageBox::Critical;
    if (kind == Box::Info || kind == Box::Question) icon = QMessageBox::Information;
    QMessageBox box(icon, title, text, QMessageBox::NoButton, QApplication::activeWindow());
    // Qt would otherwise guess the format, and a message containing something like "<b>" could be
    // rendered as markup.
    box.setTextFormat(Qt::PlainText);
    if (kind == Box::AskError || kind == Box::Question) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Anything but an explicit Yes counts as No, including closing the box with Escape.
        return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
    }
    if (kind == Box::AskErrorOkCancel) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        return box.exec() == QMessageBox::Ok ? IDOK : IDCANCEL;
    }
    box.exec();
    return IDOK;
}

void CWidgetUi::ErrorDialog(const QString& text) {
    if (!showBoxOrPrint(QApplication::applicationName(), text)) return;
    CErrorDlg dialog(text, QApplication::activeWindow());
    dialog.DoModal();
}

void CWidgetUi::Beep() {
    QApplication::beep();
}

int CConsoleUi::MessageBox(Box kind, const QString& text) {
    std::cerr << text.toStdString() << std::endl;
    return NotShownAnswer(kind);
}

void CConsoleUi::ErrorDialog(const QString& text) {
    std::cerr << text.toStdString() << std::endl;
}

}  // namespace talvo::config

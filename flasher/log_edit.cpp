/*
 * Shows a growing log in a read-only text widget. The colour setters store their value and then
 * call ApplyColours, which rebuilds the palette from the stored members, so they work in any
 * order. Append edits the document through a cursor, which the read-only state does not block.
 */
#include "flasher/log_edit.h"

#include <QScrollBar>
#include <QTextCursor>

namespace talvo::flasher {

CLogEdit::CLogEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setUndoRedoEnabled(false);
    ApplyColours();
}

void CLogEdit::SetReadOnlyColours(bool on) {
    m_readOnlyColours = on;
    ApplyColours();
}

void CLogEdit::SetTextColour(const QColor& colour) {
    m_text = colour;
    ApplyColours();
}

void CLogEdit::SetBackColour(const QColor& colour) {
    m_back = colour;
    ApplyColours();
}

void CLogEdit::ApplyColours() {
    QPalette p = palette();
    const QColor back = m_readOnlyColours ? m_back : QColor(Qt::white);
    // Setting all three groups keeps the colours unchanged when the window loses focus or is
    // disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, back);
        p.setColor(group, QPalette::Text, m_text);
    }
    setPalette(p);
}

void CLogEdit::Append(const QString& text) {
    // Checked before the insertion, so one long text can still take the console past the limit
    // until the next call.
    if (blockCount() > kMaxLines) clear();
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(plain);  // literal text, never a format
    setTextCursor(cursor);
    ensureCursorVisible();
}

}  // namespace talvo::flasher

#pragma once

// The flasher's log console: a read-only multi-line text with its own colours. Texts are
// appended literally; past 1000 lines the console starts again empty.

#include <QColor>
#include <QPlainTextEdit>
#include <QString>

namespace talvo::flasher {

class CLogEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 1000;
    explicit CLogEdit(QWidget* parent = nullptr);

    // On: the background is the chosen colour; off: white.
    void SetReadOnlyColours(bool on);
    void SetTextColour(const QColor& colour);
    void SetBackColour(const QColor& colour);
    // Appends text at the end ("\r\n" is a line break) and scrolls it into view.
    void Append(const QString& text);
    QString Text() const { return toPlainText(); }

private:
    void ApplyColours();

    QColor m_text = Qt::black;
    QColor m_back = Qt::white;
    bool m_readOnlyColours = false;
};

}  // namespace talvo::flasher

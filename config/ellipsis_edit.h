#pragma once

// The status line of the connection dialog and the sheet: a read-only field that draws its text
// in the parent's font, cut with an ellipsis (at the end, or in the middle for paths) so that a
// long host or file name never pushes the rest out of sight.

#include <QElapsedTimer>
#include <QLineEdit>

namespace talvo::config {

class CEllipsisEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CEllipsisEdit(QWidget* parent = nullptr, bool pathEllipsis = false,
                           Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
    // The text as it fits the width now.
    QString ShownText() const;
    // Puts the text in and draws it at once (long operations do not return to the event loop),
    // at most every kRepaintMs: a write of thousands of fields reports each step, and the eye
    // takes no more; a text not drawn at once is drawn by the next pass of the event loop.
    void SetTextNow(const QString& text);
    static constexpr int kRepaintMs = 40;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool pathEllipsis_;
    Qt::Alignment alignment_;
    QElapsedTimer sinceRepaint_;
};

}  // namespace talvo::config

#pragma once

// The status line of the connection dialog and the sheet: a read-only field that draws its text
// in the parent's font, cut with an ellipsis (at the end, or in the middle for paths) so that a
// long host or file name never pushes the rest out of sight.

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>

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
    // takes no more. A text that comes sooner is kept and put in when that time is up (by the
    // event loop, which the long operations pump), so only the last of a burst is laid out.
    void SetTextNow(const QString& text);
    // The text last given to SetTextNow (or setText), drawn or not yet.
    QString LatestText() const { return pendingSet_ ? pending_ : text(); }
    // A text given to SetTextNow now would be drawn at once rather than kept for later.
    bool DrawsNow() const;
    static constexpr int kRepaintMs = 40;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool pathEllipsis_;
    Qt::Alignment alignment_;
    void PutPending();

    QElapsedTimer sinceRepaint_;
    QTimer pendingTimer_;
    QString pending_;
    bool pendingSet_ = false;
};

}  // namespace talvo::config

#pragma once

// A one-line label for a file path: a path too long for the label loses its middle (or its end),
// so the folder's start and the file name stay readable.

#include <QString>
#include <QWidget>

namespace talvo::flasher {

class CPathLabel : public QWidget {
    Q_OBJECT
public:
    explicit CPathLabel(QWidget* parent = nullptr);

    void SetText(const QString& text);
    QString Text() const { return m_text; }
    // On: a long path is shortened in its middle; off: at its end.
    void SetPathEllipsis(bool on);
    // The text as it fits the current width.
    QString ShownText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    bool m_pathEllipsis = false;
};

}  // namespace talvo::flasher

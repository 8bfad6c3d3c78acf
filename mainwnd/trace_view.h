#pragma once

// The trace window: a coloured list of the last 256 diagnostic lines.

#include <QColor>
#include <QString>
#include <QWidget>

class QListWidget;
class QMenu;

class CTraceView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 256;

    explicit CTraceView(QWidget* parent = nullptr);
    ~CTraceView() override;

    // Adds one finished line (level 0 plain, 1 green, 2 blue, 3 red). "%%" becomes "%"; nothing
    // else in the text is interpreted. A line equal to the last one marks the last item with one
    // more "*" instead of adding it. Does nothing once shut-down has begun.
    void AddTrace(int level, const QString& text);
    // Empties the list; the last text stays, so the next identical line is a new line.
    void Clear();

    // "TraceColor": with it off every line is black.
    void SetTraceColor(bool on) { m_colorOn = on; }
    bool TraceColor() const { return m_colorOn; }

    static QColor LevelColor(int level);

    QListWidget* list() const { return m_list; }
    int LineCount() const;
    QString LineText(int row) const;
    QColor LineColor(int row) const;
    // The list's popup menu, with "&Clear" enabled only when there are lines.
    QMenu* CreatePopupMenu(QWidget* parent);

private:
    QListWidget* m_list = nullptr;
    QString m_lastText;
    bool m_colorOn = true;
};

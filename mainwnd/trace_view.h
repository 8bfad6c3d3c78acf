#pragma once

// The trace window: a coloured list of the last 256 diagnostic lines.

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <mutex>
#include <vector>

class QListView;
class QMenu;

// The trace window's lines: a ring of the last kMaxLines, shown by a list view. A batch of new
// lines is one removal at the top and one insertion at the end, with no object per line.
class CTraceModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 256;
    struct Line {
        QString text;
        QColor color;
        // The list's measure of the line, kept for the font it was made with.
        mutable QSize hint;
        mutable QFont hintFont;
    };

    explicit CTraceModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    int Count() const { return m_count; }
    const Line& At(int row) const { return m_ring[slot(row)]; }
    // Appends the lines (only the last kMaxLines count), dropping the oldest beyond kMaxLines.
    void Append(std::vector<Line>& lines);
    // Gives the last line new text (its colour stays).
    void SetLastText(const QString& text);
    void Clear();

private:
    size_t slot(int row) const { return (m_first + size_t(row)) % kMaxLines; }
    std::vector<Line> m_ring;
    size_t m_first = 0;
    int m_count = 0;
};

class CTraceView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLines = CTraceModel::kMaxLines;

    explicit CTraceView(QWidget* parent = nullptr);
    ~CTraceView() override;

    // Adds one finished line (level 0 plain, 1 green, 2 blue, 3 red). "%%" becomes "%"; nothing
    // else in the text is interpreted. A line equal to the last one marks the last item with one
    // more "*" instead of adding it. Does nothing once shut-down has begun.
    // Hundreds of units trace hundreds of lines a second: the list takes them in batches, at most
    // kBatchMs after the first, with one trim, one append and one scroll; a hidden pane takes
    // them when it is shown. The readers below see every line at once.
    void AddTrace(int level, const QString& text);
    // Empties the list; the last text stays, so the next identical line is a new line.
    void Clear();

    // "TraceColor": with it off every line is black.
    void SetTraceColor(bool on) { m_colorOn = on; }
    bool TraceColor() const { return m_colorOn; }

    static QColor LevelColor(int level);

    static constexpr int kBatchMs = 250;

    // The list with every line added so far.
    QListView* list() const;
    int CurrentRow() const;
    int LineCount() const;
    QString LineText(int row) const;
    QColor LineColor(int row) const;
    // The list's popup menu, with "&Clear" enabled only when there are lines.
    QMenu* CreatePopupMenu(QWidget* parent);

protected:
    void showEvent(QShowEvent* e) override;

private:
    // Puts the waiting lines into the list. Const: what the list holds does not change, only
    // when it is shown.
    void flush() const;

    CTraceModel* m_model = nullptr;
    QListView* m_list = nullptr;
    QString m_lastText;
    bool m_colorOn = true;
    mutable std::vector<CTraceModel::Line> m_waiting;
    mutable QTimer m_flushTimer;
};

// Trace lines from any thread, handed to the GUI thread in batches: the first line of a batch
// wakes it once and everything arriving in the next kBatchMs goes in one go, in order. Lines
// posted on the GUI thread go straight to the sink, after any still waiting. Build and destroy it
// on the GUI thread, and post nothing once it is gone.
class CTraceInbox {
public:
    using Sink = std::function<void(int level, const QString& text)>;
    explicit CTraceInbox(Sink sink);

    // Any thread.
    void Post(int level, const QString& text);
    // GUI thread: hands over what waits now, as before shut-down.
    void Flush();

private:
    struct Line {
        int level;
        QString text;
    };

    Sink m_sink;
    QTimer m_timer;  // GUI thread
    std::mutex m_mutex;
    std::vector<Line> m_lines;
    bool m_woken = false;
};

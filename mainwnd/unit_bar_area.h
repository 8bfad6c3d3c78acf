#pragma once

// Where the unit bars stand when there are many units: one docked, scrolling area in which the
// bars flow in rows as wide as the window. Every unit stays reachable, the user sets the area's
// height, and what the window keeps does not grow with the number of rows (only the rows in view
// are painted). With few units the bars are bands of the rebar instead.

#include <QDockWidget>

class QMainWindow;
class QScrollArea;
class QToolBar;

class CUnitBarArea : public QDockWidget {
    Q_OBJECT
public:
    // More units than this take the area instead of one rebar band each.
    static constexpr int kMaxBandUnits = 12;
    // Rows shown at first; the rest are scrolled to.
    static constexpr int kInitialRows = 4;

    explicit CUnitBarArea(QMainWindow* frame);
    ~CUnitBarArea() override;

    // Appends a bar after the others (unit order).
    void AddBar(QToolBar* bar);
    int BarCount() const;
    QScrollArea* ScrollArea() const { return m_scroll; }
    QWidget* Content() const { return m_content; }
    // The height of the first rows of bars at the area's current width (for the first layout).
    int RowsHeight(int rows) const;
    // Tells each bar whether it lies in the scrolled view (bars out of view skip their clock's
    // text); runs after every scroll, resize and new layout.
    void UpdateBarsInView();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void scheduleInViewUpdate();
    bool m_inViewQueued = false;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
};

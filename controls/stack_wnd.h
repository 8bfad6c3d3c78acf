#pragma once

// A vertical stack of modeless panels, one below the other, each with an optional caption bar.
// A panel collapses to its caption bar and expands again; the window holding the stack is resized
// to the content, and content larger than the window is panned by dragging an empty area.

#include <QCursor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

struct StackPage {
    enum Flag : uint32_t {
        kVisible = 1,
        kCollapsed = 2,
        kCaptionHidden = 4,
        kPressed = 0x8000,
    };
    std::unique_ptr<QWidget> dialog;
    uint16_t templateId = 0;
    QSize size;  // of the panel right after it was made
    QRect slot;  // caption bar, gaps and (expanded) the panel, in content coordinates
    uint32_t flags = 0;
    QString caption;

    bool HasCaption() const { return !(flags & kCaptionHidden) && !caption.isEmpty(); }
};

// How far the content moves so that slot is in view and no gap shows at the right or bottom; the
// offset (scroll + result) never becomes positive.
// The desktop's default GUI font, the base of the page captions' font.
QFont GetDefaultGuiLogFont();

QPoint StackScrollDelta(const QRect& slot, QPoint scroll, QSize client, QSize content,
                        bool intoView);

class CStackWnd : public QWidget {
public:
    static constexpr int kCaptionHeight = 18;
    static constexpr int kCaptionGap = 2;
    static constexpr int kPageGap = 2;
    static constexpr int kFirstPageId = 59649;
    static constexpr int kFirstCaptionId = 60649;
    static constexpr int kDefaultWidth = 100;
    static constexpr int kHoverPanMs = 300;

    explicit CStackWnd(QWidget* parent = nullptr);
    ~CStackWnd() override;

    // Takes the panel (which must not be shown yet) into the stack at position (0 first, past the
    // end or -1 last); its object name becomes "page<59649 + landed position>".
    bool InsertPage(std::unique_ptr<QWidget> dialog, uint16_t templateId, const QString& caption,
                    uint32_t flags, int position);
    bool AddPage(std::unique_ptr<QWidget> dialog, uint32_t templateId, const QString& caption,
                 uint32_t flags, int position) {
        return InsertPage(std::move(dialog), static_cast<uint16_t>(templateId), caption, flags,
                          position);
    }
    int PageCount() const { return static_cast<int>(m_pages.size()); }
    // Iteration in stack order: the panel at index, and the next index or -1 at the end.
    int GetNextPage(int index, QWidget** dialog) const;
    QWidget* FindPage(uint32_t templateId) const;
    StackPage* PageOf(QWidget* dialog) const;
    StackPage* PageAt(int index) const { return m_pages.at(size_t(index)).get(); }

    void ShowPage(StackPage* page, bool show, bool collapse, bool scrollIntoView);
    void RecalcLayout(bool move);
    // Content width (the default width while it is 0) and the total height (WM_APP+400).
    QSize QueryContentSize() const;
    // A panel asks to be collapsed or expanded (WM_APP+401); unknown panels are ignored.
    void OnCompactRequest(QWidget* dialog);

    QSize ContentSize() const { return m_content; }
    QPoint ScrollOffset() const { return m_scroll; }
    bool Pannable() const;
    bool HoverPan() const { return m_hoverPan; }
    bool Panning() const { return m_panning; }
    QRect CaptionRect(const StackPage& page) const;
    QSize sizeHint() const override { return QueryContentSize(); }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    virtual void DrawCaption(QPainter& p, const StackPage& page, const QRect& rect);

private:
    StackPage* CaptionAt(QPoint point) const;
    void FitWindowToContent();
    void EndPress(bool toggle, QPoint point);
    void PanTo(QPoint point);
    void HoverEmptyArea(QPoint point);

    std::vector<std::unique_ptr<StackPage>> m_pages;
    StackPage* m_pressed = nullptr;
    QSize m_content{0, 0};
    int m_totalHeight = 0;
    QPoint m_scroll{0, 0};
    bool m_panning = false;
    bool m_hoverPan = false;
    QPoint m_lastPoint;
    QTimer m_hoverTimer;
    QFont m_captionFont;
};

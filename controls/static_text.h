#pragma once

// Static-text controls: a path line with an ellipsis, grey labels, a fading text and a text field
// that can flash its background.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>

// The text shortened to maxWidth: with path true the start and the last path component are kept
// with "..." between (only the component is cut when even it does not fit); else "..." at the
// end. width measures a text.
QString EllipsizeText(const QString& text, int maxWidth, bool path,
                      const std::function<int(const QString&)>& width);

// The colour of a fade from background to target after elapsedMs (12 ms a step), each channel
// cut to 8 bits.
QColor FadeColour(QColor background, QColor target, uint32_t steps, uint64_t elapsedMs);

// A one-line text drawn with a path ellipsis (in its middle) or an end ellipsis.
class CStaticFilespec : public QWidget {
public:
    explicit CStaticFilespec(bool pathEllipsis = false, QWidget* parent = nullptr);
    void SetPathEllipsis(bool on);
    void setText(const QString& text);
    QString text() const { return m_text; }
    // The text as painted at the present width.
    QString ShownText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString m_text;
    bool m_pathEllipsis;
};

// A dark grey label that paints the text it was made with (later window texts are not shown).
class CStaticText : public QWidget {
public:
    explicit CStaticText(const QString& text, QWidget* parent = nullptr);
    QString Text() const { return m_text; }
    // Left and vertically centred unless told otherwise.
    void SetAlignment(Qt::Alignment alignment);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    QFont m_font;

private:
    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// The same in the small font of the panels.
class CStaticTextSF : public CStaticText {
public:
    explicit CStaticTextSF(const QString& text, QWidget* parent = nullptr);
};

// A text that fades in from the background colour over 1200 ms.
class CStaticFader : public QWidget {
public:
    static constexpr int kFadeMs = 1200;
    static constexpr int kFrameMs = 20;

    explicit CStaticFader(const QString& text, QWidget* parent = nullptr);
    // Bold sets weight 700; the fade starts again with the current text.
    void Display(bool bold, bool shadow);
    bool Animating() const { return m_animating; }
    QColor TextColour() const;  // as painted now
    void SetSteps(uint32_t steps) { m_steps = steps; }
    // One animation frame (the 20 ms timer).
    void OnTimer();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_textColour;
    QColor m_background;
    uint32_t m_steps = 100;
    bool m_shadow = false;
    bool m_animating = false;
    uint64_t m_start = 0;
    QTimer m_timer;
};

// A plain-looking text field of the unit bars and panels; Flash paints its background green-grey
// until the given time has passed.
class CStaticButtonST : public QLabel {
public:
    static constexpr uint32_t kFirstTimerId = 100;

    explicit CStaticButtonST(const QString& text = {}, QWidget* parent = nullptr);
    void Flash(int ms);
    bool Flashing() const { return m_running; }
    // Id of the last flash; runs 101 .. 60001 and starts again.
    uint32_t TimerId() const { return m_timerId; }
    // The flash timer with this id has expired.
    void OnTimer(uint32_t id);
    QColor Background() const;
    // The background alone (a slider lights its readout so); the text keeps its colour.
    void SetBackground(const QColor& background);

private:
    void StopFlash();
    void SetColours(QColor background, QColor text);

    uint32_t m_timerId = kFirstTimerId;
    bool m_running = false;
    QTimer m_timer;
};

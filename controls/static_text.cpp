/*
 * Draws one-line texts in several styles: shortened with an ellipsis, plain grey, fading in, or on
 * a background that flashes. EllipsizeText and FadeColour hold the arithmetic and touch no widget;
 * the controls call them at paint time, so the result follows the present width or the time gone
 * by. The fader and the flashing field each run a timer of their own: the first to ask for frames,
 * the second to end the flash.
 */
#include "controls/static_text.h"

#include <QPaintEvent>
#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "controls/control_strings.h"
#include "platform/sync.h"

namespace {

const QColor kDarkGrey(64, 64, 64);
const QString kDots = QStringLiteral("...");

int lastSeparator(const QString& text) {
    // lastIndexOf gives -1 when there is no match, so the larger value is the last separator of
    // either kind, or -1 for a bare name.
    return std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
}

QString endEllipsis(const QString& text, int maxWidth,
                    const std::function<int(const QString&)>& width) {
    if (width(text) <= maxWidth) return text;
    // Cuts one character at a time from the end. At n = 0 just the dots are left, and they come
    // back even when they are wider than maxWidth.
    for (int n = int(text.size()) - 1; n >= 0; --n) {
        const QString s = text.left(n) + kDots;
        if (width(s) <= maxWidth) return s;
    }
    return kDots;
}

}  // namespace

QString EllipsizeText(const QString& text, int maxWidth, bool path,
                      const std::function<int(const QString&)>& width) {
    if (width(text) <= maxWidth) return text;
    const int sep = path ? lastSeparator(text) : -1;
    if (sep < 0) return endEllipsis(text, maxWidth, width);
    const QString name = text.mid(sep);  // with its separator
    // With one unit per character, /home/docs/a.txt in 8 units cannot take .../a.txt at 9, so the
    // result is .../a... instead.
    if (width(kDots + name) > maxWidth) return endEllipsis(kDots + name, maxWidth, width);
    // The start gives way while the name stays whole: /home/docs/a.txt in 14 units ends at n = 5
    // with /home.../a.txt.
    for (int n = sep - 1; n > 0; --n) {
        const QString s = text.left(n) + kDots + name;
        if (width(s) <= maxWidth) return s;
    }
    return kDots + name;
}

QColor FadeColour(QColor background, QColor target, uint32_t steps, uint64_t elapsedMs) {
    const uint64_t step = elapsedMs / 12;
    // steps is a divisor below, so 0 must leave here. With 100 steps the target is reached at 1200
    // ms.
    if (steps == 0 || step >= steps) return target;
    auto channel = [&](int b, int t) {
        // From 240 to 0 in 100 steps, 600 ms is step 50: 2.4 * 50 = 120 is taken off and 120
        // remains. A target above the background makes b - t negative, so the channel rises.
        const int v = b - static_cast<int>(std::trunc(double(b - t) / steps * double(step)));
        return v & 0xFF;
    };
    return QColor(channel(background.red(), target.red()),
                  channel(background.green(), target.green()),
                  channel(background.blue(), target.blue()));
}

// ---- CStaticFilespec

CStaticFilespec::CStaticFilespec(bool pathEllipsis, QWidget* parent)
    : QWidget(parent), m_pathEllipsis(pathEllipsis) {
    setMinimumHeight(fontMetrics().height() + 2);
}

void CStaticFilespec::SetPathEllipsis(bool on) {
    m_pathEllipsis = on;
    update();
}

void CStaticFilespec::setText(const QString& text) {
    m_text = text;
    update();
}

QString CStaticFilespec::ShownText() const {
    const QFontMetrics fm = fontMetrics();
    return EllipsizeText(m_text, width(), m_pathEllipsis,
                         [&fm](const QString& s) { return fm.horizontalAdvance(s); });
}

QSize CStaticFilespec::sizeHint() const {
    // A width of 40 average characters whatever the text, so a long path does not widen the
    // layout; it is shortened in painting.
    return {fontMetrics().averageCharWidth() * 40, fontMetrics().height() + 2};
}

void CStaticFilespec::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, ShownText());
}

// ---- CStaticText

CStaticText::CStaticText(const QString& text, QWidget* parent)
    : QWidget(parent), m_font(font()), m_text(text) {}

QSize CStaticText::sizeHint() const {
    const QFontMetrics fm(m_font);
    return {fm.horizontalAdvance(m_text) + 2, fm.height() + 2};
}

void CStaticText::paintEvent(QPaintEvent*) {
    if (m_text.isEmpty()) return;
    QPainter p(this);
    p.setFont(m_font);
    p.setPen(kDarkGrey);
    p.drawText(rect(), int(m_alignment) | Qt::TextSingleLine, m_text);
}

void CStaticText::SetAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

CStaticTextSF::CStaticTextSF(const QString& text, QWidget* parent) : CStaticText(text, parent) {
    // Small, but still readable at 100 %.
    m_font.setFamily(QStringLiteral("Small Fonts"));
    // sizeHint and paintEvent of the base read m_font, so changing it here is enough for both.
    m_font.setPointSize(8);
}

// ---- CStaticFader

CStaticFader::CStaticFader(const QString& text, QWidget* parent)
    : QWidget(parent),
      m_text(text),
      m_font(font()),
      m_textColour(palette().color(QPalette::ButtonText)),
      m_background(palette().color(QPalette::Button)) {
    m_timer.setInterval(kFrameMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

void CStaticFader::Display(bool bold, bool shadow) {
    // Without bold the weight stays as it is, so an earlier bold call keeps its effect.
    if (bold) m_font.setWeight(QFont::Bold);
    m_shadow = shadow;
    // Resets what SetSteps chose; 100 steps of 12 ms match kFadeMs.
    m_steps = 100;
    m_start = talvo::tickCount64();
    m_timer.start();
    m_animating = true;
    update();
}

void CStaticFader::OnTimer() {
    // Past 1200 ms FadeColour yields the target at the 100 steps set by Display, so the update
    // below paints the final colour after the timer has stopped.
    if (m_animating && talvo::tickCount64() - m_start > uint64_t(kFadeMs)) {
        m_timer.stop();
        m_animating = false;
    }
    update();
}

QColor CStaticFader::TextColour() const {
    return FadeColour(m_background, m_textColour, m_steps, talvo::tickCount64() - m_start);
}

QSize CStaticFader::sizeHint() const {
    const QFontMetrics fm(m_font);
    return {fm.horizontalAdvance(m_text) + 4, fm.height() + 4};
}

void CStaticFader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_background);
    p.setFont(m_font);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    const QRect box = rect().adjusted(0, 0, -1, 0);
    // Read once, so shadow and text are at the same step.
    const uint64_t elapsed = talvo::tickCount64() - m_start;
    if (m_shadow) {
        const QColor shade(std::max(m_background.red() - 50, 0),
                           std::max(m_background.green() - 50, 0),
                           std::max(m_background.blue() - 50, 0));
        p.setPen(FadeColour(m_background, shade, m_steps, elapsed));
        p.drawText(box.adjusted(2, 2, 0, 0), flags, m_text);
    }
    p.setPen(FadeColour(m_background, m_textColour, m_steps, elapsed));
    p.drawText(box, flags, m_text);
}

// ---- CStaticButtonST

CStaticButtonST::CStaticButtonST(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // Looks like a plain text and takes no clicks or focus.
    setEnabled(false);
    setAutoFillBackground(true);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(10);
    setFont(f);
    SetColours(palette().color(QPalette::Button), kDarkGrey);
    setToolTip(ControlString(60519));
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(m_timerId); });
}

void CStaticButtonST::SetColours(QColor background, QColor text) {
    QPalette pal = palette();
    // The control is disabled, so Qt paints it with the Disabled group; Background and
    // SetBackground read that group too.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Window, background);
        pal.setColor(group, QPalette::WindowText, text);
    }
    setPalette(pal);
}

void CStaticButtonST::SetBackground(const QColor& background) {
    SetColours(background, palette().color(QPalette::Disabled, QPalette::WindowText));
}

QColor CStaticButtonST::Background() const {
    return palette().color(QPalette::Disabled, QPalette::Window);
}

void CStaticButtonST::StopFlash() {
    if (m_running) {
        m_timer.stop();
        m_running = false;
    }
    // After id 60001 the count falls back to 100, and the next Flash uses 101.
    if (m_timerId > 60000) m_timerId = kFirstTimerId;
}

void CStaticButtonST::Flash(int ms) {
    StopFlash();
    ++m_timerId;
    m_timer.start(std::max(ms, 0));
    m_running = true;
    SetColours(QColor(210, 219, 198), palette().color(QPalette::Disabled, QPalette::WindowText));
}

void CStaticButtonST::OnTimer(uint32_t id) {
    // An expiry with an old id, or after StopFlash, must not end a newer flash.
    if (id != m_timerId || !m_running) return;
    StopFlash();
    // Back to the system colours, not the grey text of the set-up.
    const QPalette system = QApplication::palette();
    SetColours(system.color(QPalette::Button), system.color(QPalette::ButtonText));
}

#pragma once

// The play status window in the play bar: on the left the name of what plays (with the play-list
// position), its format and the playing time; on the right a 43-segment level meter with a dB
// scale. Hovering the meter tells the level under the pointer; hovering the text shows the
// recording's file information. A click plays the current item again (command 143).
//
// Everything is drawn on the GUI thread: a GUI-thread timer repaints the meter alone, at most
// every 32 ms, and only while the level it shows changes; it stops once the meter shows idle and
// starts again with the panel's next texts.

#include <QFont>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/messages.h"

class CWinAmp;

// Level byte (1 dB steps, 127 full scale) to lit segments (0..43).
int MeterSegments(int level);
// dB value of meter segment s (0..42).
int MeterSegmentDb(int segment);
// The recording information markup as Qt rich text.
QString FileInfoToHtml(const QString& markup);

// What the window reads of the settings and colours; the frame fills it.
struct PlayStatusSettings {
    bool levelPeak = true;
    bool levelEx = true;
    bool rmsLevel = false;
    bool absTime = true;
    // Colour table entry (0x00BBGGRR): 3 background, 4 RMS, 5 peak, 6 overshoot.
    std::function<uint32_t(int entry)> colour;
};

class CPlayStatusWnd : public QWidget {
public:
    static constexpr int kMeterWidth = 178;
    static constexpr int kTextTipWidth = 120;
    static constexpr int kMeterRefreshMs = 32;
    // High enough for the segments and, below them, the dB scale at a readable size.
    static constexpr int kHeight = 36;
    static constexpr int kCommandId = 143;

    // commands: where the click's command is posted.
    explicit CPlayStatusWnd(const talvo::MessageTarget& commands, QWidget* parent = nullptr);
    ~CPlayStatusWnd() override;

    PlayStatusSettings settings;

    // Starts the meter refresh.
    bool AttachPanel(CWinAmp* panel);
    void SetDisplayFont(const QFont& font);
    // Null texts stay as they are. Wakes the meter refresh.
    void SetTexts(const QString* status, const QString* position, const QString* format,
                  const QString* list);
    void SetPositionText(const QString& position) {
        SetTexts(nullptr, &position, nullptr, nullptr);
    }
    // None puts back the default "None" text.
    void SetFileInfo(const std::optional<QString>& info);

    const QString& Status() const { return m_strStatus; }
    const QString& Position() const { return m_strPosition; }
    const QString& Format() const { return m_strFormat; }
    const QString& List() const { return m_strList; }
    const QString& FileInfo() const { return m_strFileInfo; }
    // The tip text for a point of the window (the meter's level, the file information, or the
    // caption).
    QString TipAt(const QPoint& p) const;
    // The level word last drawn and whether it was drawn dimmed.
    uint16_t ShownLevel() const { return m_shownLevel; }
    int MeterRepaints() const { return m_nMeterRepaints; }
    bool MeterRunning() const { return m_meterTimer.isActive(); }
    // One run of the meter refresh (the timer calls it).
    void RefreshMeter();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;

private:
    QRect meterRect(bool levelOnly) const;
    // Height of the level segments (the rest of the meter below them is the scale).
    int segmentHeight() const;
    void drawTexts(QPainter& p, QRect inner, bool idle);
    void drawMeter(QPainter& p, bool idle, uint16_t level, bool scale);
    QColor entry(int n, uint32_t fallback) const;

    talvo::MessageTarget m_commands;
    CWinAmp* m_pPanel = nullptr;
    QTimer m_meterTimer;
    QString m_strStatus = QStringLiteral("(none)");
    QString m_strPosition, m_strFormat, m_strList, m_strFileInfo;
    QFont m_fontPosition, m_fontText, m_fontScale;
    uint16_t m_shownLevel = 0;
    bool m_bShownIdle = true;
    int m_nMeterRepaints = 0;
};

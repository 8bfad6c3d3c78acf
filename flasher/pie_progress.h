#pragma once

// The flasher's progress pie: a sector from 12 o'clock clockwise for the percentage done, with
// the percentage, "OK" when complete or "Error" when marked failed.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace talvo::flasher {

class CPieProgress : public QWidget {
    Q_OBJECT
public:
    explicit CPieProgress(QWidget* parent = nullptr);

    // The whole percentage of pos in [low, high], computed in double precision as the unit's
    // tools do (29 of 0..100 shows 28).
    static int Percent(int pos, int low, int high);
    // What the pie shows for a percentage.
    static QString Text(int percent, bool failed);

    void SetRange(int a, int b);
    void SetPos(int pos);  // clamped to the range
    int Pos() const { return m_pos; }
    int PercentShown() const { return Percent(m_pos, m_low, m_high); }
    QString TextShown() const { return Text(PercentShown(), m_failed); }
    void ShowText(bool on);
    bool TextOn() const { return m_showText; }
    void SetTextColour(const QColor& c) { m_textColour = c, update(); }
    void SetBackColour(const QColor& c) { m_backColour = c, update(); }
    void SetFillColour(const QColor& c) { m_fillColour = c, update(); }
    void SetPenColour(const QColor& c) { m_penColour = c, update(); }
    void SetUsePenColour(bool on) { m_usePen = on, update(); }
    // The fill of a complete pie that shows "OK" (none: the fill colour as for any other).
    void SetDoneColour(const QColor& c) { m_doneColour = c, update(); }
    // The colour the sector is filled with now.
    QColor FillShown() const;

    bool m_failed = false;  // the failure mark: "Error" is shown

    QSize sizeHint() const override { return {96, 96}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_low = 0, m_high = 100, m_pos = 0;
    bool m_showText = false;
    QColor m_textColour, m_backColour, m_fillColour, m_penColour, m_doneColour;
    bool m_usePen = false;
};

}  // namespace talvo::flasher

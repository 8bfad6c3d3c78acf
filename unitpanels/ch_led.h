#pragma once

// Channel indicators of a unit bar: CChLed, one button per channel, and CChLedM, one button for
// all channels drawn as a grid of 12 x 12 cells whose cell under the mouse is the current
// channel. Both post the channel commands to the main window. GUI thread only.

#include <QImage>
#include <QPointer>

#include <array>

#include "controls/st_button.h"
#include "platform/messages.h"

class QPainter;

namespace talvo {

class IUnitBarHost;

// The message a channel menu command posts to the frame; 0 for commands the indicator serves
// itself or does not know.
uint32_t ChannelCommandMessage(int command);

class CChLed : public CButtonST {
    Q_OBJECT
public:
    CChLed(IUnitBarHost* host, bool monitor, QWidget* parent = nullptr);

    // Binding: reads the caption's channel number, sets the caption, the menus and the reset state.
    void InitLed(const QString& caption);
    void SetChannelIndex(int channel) { m_channel = channel; }
    void SetUnitIndex(int unit) { m_unit = unit; }
    void SetConnected(bool connected);
    void Reset();
    void SetState(int line, int listen, bool write);
    void Redraw() { SetState(m_line, m_listen, m_write); }
    void SetChannelText(const QString* name, const QString* number);
    // Full menus (UM_LED_MENU_ACCESS).
    void SetMenuAccess(bool full);
    void OnCommand(int command);
    MessageTarget target() const { return m_receiver.target(); }

    int ChannelNumber() const { return m_number; }
    int LineState() const { return m_line; }
    int ListenState() const { return m_listen; }
    bool Writes() const { return m_write; }
    // Repaints the button under the mouse when the Ctrl state changed.
    static void OnCtrlKeyChanged(bool down);

private:
    void updateTooltip();
    void post(uint32_t id, int64_t lParam) const;
    static void SetHotLed(CChLed* led, bool hot, bool ctrlShown);

    IUnitBarHost* m_host;
    MessageReceiver m_receiver;
    bool m_monitor;
    int m_channel = 0;
    int m_unit = 0;
    bool m_connected = false;
    bool m_lastDrawn = true;
    int m_line = 0;
    int m_listen = 0;
    bool m_write = false;
    int m_number = -1;
    QString m_name;
    QString m_numberText;
};

class CChLedM : public CButtonST {
    Q_OBJECT
public:
    explicit CChLedM(IUnitBarHost* host, QWidget* parent = nullptr);

    void InitLed();
    void SetUnitIndex(int unit) { m_unit = unit; }
    void SetConnected(bool connected);
    void ResetAll();
    void ResetChannel(int cell);
    // Whether it drew.
    bool SetState(int cell, int line, int listen, bool write, bool repaint, bool force);
    void RefreshAll(bool repaint);
    void SetChannelText(int cell, const QString* name, const QString* number);
    void SetChannelCount(int n);
    int GetColumnCount() const { return m_columns; }
    int CellCount() const { return m_cells; }
    int HotCell() const { return m_hot; }
    void SetMenuAccess(bool full);
    void OnCommand(int command);
    MessageTarget target() const { return m_receiver.target(); }
    int CellIcon(int cell) const;
    // The matrix picture as drawn (black pixels are the transparent ones).
    const QImage& Picture() const { return m_image; }
    // The hot cell under a point of the button (as the mouse would make it).
    void TrackPoint(const QPoint& pos);
    static void OnCtrlKeyChanged(bool down);

protected:
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    struct Cell {
        bool connected = false;
        bool lastDrawn = true;
        int line = -1;
        int listen = 0;
        bool write = false;
        int icon = 0;
        QString name;
        QString number;
    };
    void drawCell(int cell, int icon);
    static void drawCellFrame(QPainter& p, const QRect& cellRect, const QColor& fill, int number,
                              bool heard);
    void applyImage();
    void updateTooltip();
    void post(uint32_t id, int64_t lParam) const;
    int usable() const { return std::min(m_cells, 32); }

    IUnitBarHost* m_host;
    MessageReceiver m_receiver;
    std::array<Cell, 32> m_cell{};
    QImage m_image;
    int m_columns = 16;
    int m_cells = 0;
    int m_hot = -1;
    int m_unit = 0;
    QPoint m_origin;
};

}  // namespace talvo

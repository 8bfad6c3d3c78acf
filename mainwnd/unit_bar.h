/*
 * Separates what the frame asks of a unit bar from the widget that shows it. Calls go through
 * IUnitBar, and Bar() leads from there to the tool bar itself. CSimpleUnitBar implements the
 * interface by keeping the values in fields and drawing its labels from them. CUnitBarBase creates
 * and owns such a bar and hands out just the interface pointer, which stays valid no longer than
 * the holder.
 */
#pragma once

// What the frame calls on a unit's tool bar. The full unit bar (buttons, channel indicators,
// menus) comes with the unit panels; until then CSimpleUnitBar shows the unit's name, on/off,
// state, clock and the channel states.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "mainwnd/frame_controls.h"

class QLabel;

class IUnitBar {
public:
    virtual ~IUnitBar() = default;
    // The interface is no widget itself, so code that needs the tool bar, for instance to place
    // it, gets it here.
    virtual CInitDialogBar* Bar() = 0;

    virtual void SetUnit(int unit, const QString& name, const QString& address) = 0;
    virtual void SetVisibleChannels(int count) = 0;
    virtual void UpdateBandSize(bool relayout) = 0;
    // With force the display is redone even when the state has not changed.
    virtual void SetConnected(bool connected, bool force) = 0;
    virtual bool IsConnected() const = 0;
    // 0 active, 1 waiting, 2 writing, 3 error; anything else "Unknown".
    virtual void SetUnitState(int state) = 0;
    virtual int GetUnitState() const = 0;
    // Line state 0..5 and whether the channel records.
    virtual void SetChannelState(int channel, int lineState, bool write) = 0;
    virtual void SetChannelText(int channel, const QString& description, const QString& number) = 0;
    virtual void SetUnitTime(const QDateTime& time) = 0;
    // The unit clock advanced by the desktop time since it arrived, or invalid when none.
    virtual QDateTime GetUnitTime() const = 0;
    // Makes GetUnitTime invalid until the next SetUnitTime.
    virtual void ResetUnitClock() = 0;
    virtual void SetBufferUsage(int used, int total) = 0;
    virtual void SetFlushActive(bool on) = 0;
    virtual void SetBufferPresent(bool on) = 0;
    virtual void SetFreeSpace(uint32_t kb) = 0;
    virtual void UpdateClockText() = 0;
    virtual void StopBlinkTimer() = 0;
    virtual void SetListenMode(bool on) = 0;
    virtual void SetListenChannel(int channel) = 0;
};

// Channels are numbered from 0. Setters ignore a channel out of range, and the queries answer 0 or
// false for it. The widget base stands first because moc expects the QObject side of a Q_OBJECT
// class there.
class CSimpleUnitBar : public CInitDialogBar, public IUnitBar {
    Q_OBJECT
public:
    explicit CSimpleUnitBar(int channels, bool compact, QWidget* parent = nullptr);

    CInitDialogBar* Bar() override { return this; }
    void SetUnit(int unit, const QString& name, const QString& address) override;
    void SetVisibleChannels(int count) override;
    void UpdateBandSize(bool relayout) override;
    void SetConnected(bool connected, bool force) override;
    bool IsConnected() const override { return m_connected; }
    void SetUnitState(int state) override;
    int GetUnitState() const override { return m_state; }
    void SetChannelState(int channel, int lineState, bool write) override;
    void SetChannelText(int channel, const QString& description, const QString& number) override;
    void SetUnitTime(const QDateTime& time) override;
    QDateTime GetUnitTime() const override;
    void ResetUnitClock() override;
    void SetBufferUsage(int used, int total) override;
    void SetFlushActive(bool on) override { m_flush = on; }
    void SetBufferPresent(bool on) override { m_bufferPresent = on; }
    void SetFreeSpace(uint32_t kb) override;
    void UpdateClockText() override;
    // Just recorded, for BlinkStopped to report.
    void StopBlinkTimer() override { m_blinkStopped = true; }
    void SetListenMode(bool on) override;
    void SetListenChannel(int channel) override { m_listenChannel = channel; }

    int UnitIndex() const { return m_unit; }
    int VisibleChannels() const { return m_visible; }
    int ChannelLineState(int channel) const;
    bool ChannelWrites(int channel) const;
    // "none" without a unit time, otherwise the time followed by the buffer percentage and, on a
    // bar that is not compact, the free space, as far as they are known.
    QString ClockText() const;
    QString StateText() const;
    bool BlinkStopped() const { return m_blinkStopped; }
    // Tests move the desktop clock.
    void SetNowForTest(std::function<QDateTime()> now) { m_now = std::move(now); }

private:
    void refresh();

    // -1 until SetUnit is called.
    int m_unit = -1;
    // Fixed by the constructor at 1..32; m_lineStates, m_writes and m_leds have this many entries.
    // Keep it declared before the members initialised from it.
    int m_channels;
    // From 0 to m_channels; the indicators below this index are shown.
    int m_visible;
    bool m_compact;
    bool m_connected = false;
    // -1 matches no known state, so a connected bar reads "Unknown" until SetUnitState.
    int m_state = -1;
    // Invalid means no time is known, and m_arrival then has no meaning.
    QDateTime m_unitTime;
    QDateTime m_arrival;
    uint32_t m_freeKB = 0;
    bool m_freeKnown = false;
    // A total of 0 means no usage to show.
    int m_bufferUsed = 0, m_bufferTotal = 0;
    bool m_flush = false, m_bufferPresent = false;
    bool m_blinkStopped = false;
    bool m_listenMode = false;
    // -1 means no channel.
    int m_listenChannel = -1;
    std::vector<int> m_lineStates;
    std::vector<bool> m_writes;
    // Read when a unit time arrives and again when it is shown. A test should replace it before
    // SetUnitTime, or the difference mixes two clocks.
    std::function<QDateTime()> m_now;
    // The labels are children of the bar, so Qt deletes them and these pointers own nothing.
    QLabel* m_name = nullptr;
    QLabel* m_onOff = nullptr;
    QLabel* m_stateLabel = nullptr;
    QLabel* m_clock = nullptr;
    std::vector<QLabel*> m_leds;
};

// Holder of one unit's bar; the frame keeps one per unit.
class CUnitBarBase {
public:
    CUnitBarBase(int channels, bool compact);
    ~CUnitBarBase();
    IUnitBar* GetUnitBar() const { return m_bar.get(); }

private:
    std::unique_ptr<CSimpleUnitBar> m_bar;
};

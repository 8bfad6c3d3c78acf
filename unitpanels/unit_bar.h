#pragma once

// One unit's tool bar: the on/off button (monitoring, with the unit's name and state), the unit
// button (clock, free space, buffer), the operation button and one indicator per channel, or one
// matrix of cells for all channels. Every click and command is posted to the main window; the
// frame calls the setters with what the unit link reports. GUI thread only.

#include <QBasicTimer>
#include <QDateTime>
#include <QToolBar>

#include <array>
#include <functional>
#include <memory>

#include "platform/messages.h"
#include "unitpanels/unit_bar_rules.h"

class QMenu;

namespace talvo {

class CButtonST;
class CChLed;
class CChLedM;
class IUnitBarHost;

class CUnitBar : public QToolBar {
    Q_OBJECT
public:
    static constexpr int kMaxChannels = 32;
    static constexpr int kBlinkTimerMs = 300;

    // channels: 8 in the monitor layout, else the unit's count (at most 32).
    CUnitBar(IUnitBarHost* host, UnitBarLayout layout, int channels, QWidget* parent = nullptr);
    ~CUnitBar() override;

    void SetUnit(int unit, const QString& name, const QString& address);
    void SetVisibleChannels(int n);
    void UpdateBandSize(bool relayout);
    void SetConnected(bool connected, bool force);
    void SetUnitState(int state);
    void SetChannelState(int channel, int line, bool write);
    void SetChannelListen(int channel, int listen);
    void SetChannelText(int channel, const QString& name, const QString& number);
    void SetRtWriting(bool on);
    void SetSelected(bool on);
    void SetSelectedChannel(int channel);
    void SetUnitTime(const QDateTime& time);
    // The same from the unit's clock in seconds since 1970 (UTC), without a zone look-up.
    void SetUnitTimeSecs(int64_t secs);
    // Without refresh the text waits for the next clock refresh (the frame sets the time next).
    void SetFreeSpace(uint32_t kb, bool refresh = true);
    void SetBufferUsage(uint32_t used, uint32_t total);
    void SetFlushActive(bool on);
    void SetBufferPresent(bool on);
    void ResetUnitClock();
    void RefreshClock();
    void UpdateClockText();
    QDateTime GetUnitTime() const;
    void GetUnitTimeAndFreeSpace(QDateTime* time, uint32_t* kb) const;
    int GetChannelListen(int channel) const;
    int GetBitrateLimit() const { return m_bitrate; }
    bool GetRtWriting() const { return m_rtWriting; }
    int GetUnitState() const { return m_state; }
    bool IsConnected() const { return m_connected; }
    void StopBlinkTimer();

    // Commands of the bar's menus and buttons (posted to the main window).
    void OnCommand(int command);
    void OnMonitorToggle();
    void OnUnitButton();
    void OnRtAudioButton();
    void OnChannelButton(int channel);
    // Full or restricted menus (UM_MENU_ACCESS).
    void OnMenuAccessChanged(bool full);
    // One tick of the error blink.
    void OnBlinkTimer();
    // Enables, greys, removes and checks the unit menu's items; full adds the local archive.
    void ApplyUnitMenuRules(QMenu* menu, bool full);

    MessageTarget target() const { return m_receiver.target(); }
    UnitBarLayout Layout() const { return m_layout; }
    int TemplateId() const { return UnitBarTemplateId(m_layout); }
    int BarId() const { return 390 + m_unit; }
    int ChannelLineState(int channel) const {
        return channel >= 0 && channel < kMaxChannels ? m_ch[static_cast<size_t>(channel)].line : 0;
    }
    bool ChannelWrites(int channel) const {
        return channel >= 0 && channel < kMaxChannels && m_ch[static_cast<size_t>(channel)].write;
    }
    int UnitIndex() const { return m_unit; }
    int ChannelCount() const { return m_channels; }
    int VisibleChannels() const { return m_visible; }
    int FullBandWidth() const { return m_fullWidth; }
    int CompactBandWidth() const { return m_compactWidth; }
    bool IsBlinking() const { return m_blink.isActive(); }
    QString ClockButtonText() const;
    CButtonST* OnOffButton() const { return m_onOff; }
    CButtonST* UnitButton() const { return m_unitButton; }
    CButtonST* OperationButton() const { return m_opButton; }
    CChLed* Led(int channel) const;
    CChLedM* Matrix() const { return m_matrix; }
    QMenu* BarMenu() const { return m_barMenu.get(); }
    // Whether the bar shows on screen (a bar scrolled out of the many-units area, or in the area
    // hidden, does not): a bar out of view keeps its clock's beat but makes no text and takes no
    // status colours, and brings both up to date on coming back.
    void SetInView(bool inView);
    bool IsInView() const { return m_inView; }
    // Tests move the desktop clock.
    void SetClockForTest(std::function<QDateTime()> now) { m_now = std::move(now); }

protected:
    void timerEvent(QTimerEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    bool monitor() const { return m_layout == UnitBarLayout::Monitor; }
    bool matrix() const { return m_layout == UnitBarLayout::Matrix; }
    void createControls();
    void setupButtons();
    void greyUnserved(QMenu* menu);
    QWidget* channelControl(int index) const;
    void UpdateOnOffIcon();
    void UpdateUnitButtonColors();
    void statusColorsChanged();
    void UpdateRecordIcon();
    void RepaintChannel(int channel);
    void resetIndicators();
    void makeClockText();
    int64_t nowMs() const;
    QDateTime unitClock() const;
    void post(uint32_t id, int64_t lParam = 0) const;

    IUnitBarHost* m_host;
    MessageReceiver m_receiver;
    UnitBarLayout m_layout;
    QWidget* m_panel = nullptr;
    CButtonST* m_unitButton = nullptr;
    CButtonST* m_onOff = nullptr;
    CButtonST* m_opButton = nullptr;
    std::array<CChLed*, kMaxChannels> m_leds{};
    CChLedM* m_matrix = nullptr;
    std::unique_ptr<QMenu> m_barMenu;

    QString m_name = QStringLiteral("UnitN");
    QString m_address = QStringLiteral("empty");
    int m_channels;
    int m_visible;
    int m_unit = 0;
    bool m_connected = false;
    bool m_lastApplied = true;
    int m_state = 0;
    bool m_selected = false;
    int m_selectedChannel = -1;
    int m_fullWidth = 0;
    int m_compactWidth = 0;

    // One row per channel.
    struct Channel {
        int line = 0;
        int listen = 0;
        bool write = false;
    };
    std::array<Channel, kMaxChannels> m_ch{};
    bool m_rtWriting = false;
    QBasicTimer m_blink;
    int m_blinkPhase = 0;

    bool m_timeKnown = false;
    bool m_statusKnown = false;
    // The unit's clock when it was reported and the desktop's clock then (UTC milliseconds):
    // hundreds of bars keep time without local-time arithmetic, which looks at the zone file.
    int64_t m_unitTimeMs = 0;
    int64_t m_receivedAtMs = 0;
    bool m_unitTimeValid = true;
    uint32_t m_freeKB = 0;
    uint32_t m_bufferUsed = 0;
    uint32_t m_bufferTotal = 0;
    bool m_bufferPresent = false;
    bool m_flushActive = false;
    int m_tick = 0;
    bool m_inView = true;
    bool m_clockStale = false;
    bool m_colorsStale = false;
    // The last text made for each beat (colon on, colon off) and what it was made from: within
    // a minute the two texts only take turns, so they are made once and then reused.
    struct ClockTextCache {
        bool valid = false;
        int64_t minute = 0;  // unit time in whole minutes; INT64_MIN for an invalid time
        uint32_t freeKB = 0, bufferUsed = 0, bufferTotal = 0;
        bool bufferPresent = false, flushActive = false;
        QString text;
    };
    std::array<ClockTextCache, 2> m_clockTexts{};
    int m_bitrate = 0;
    std::function<QDateTime()> m_now;  // set by tests only
};

// Holder of one unit's bar; the frame keeps one per unit.
class CUnitBarBase {
public:
    CUnitBarBase(IUnitBarHost* host, UnitBarLayout layout, int channels);
    ~CUnitBarBase();
    CUnitBar* GetUnitBar() const { return m_bar.get(); }

private:
    std::unique_ptr<CUnitBar> m_bar;
};

}  // namespace talvo

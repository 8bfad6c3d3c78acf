// The unit bar's setters (what the frame learns over the unit link), its clock and its commands.

#include <QContextMenuEvent>
#include <QMenu>
#include <QTimerEvent>

#include <time.h>

#include <climits>

#include "controls/st_button.h"
#include "playback/play_messages.h"
#include "unitpanels/ch_led.h"
#include "unitpanels/unit_bar.h"
#include "unitpanels/unit_bar_host.h"
#include "unitpanels/unit_icons.h"
#include "unitpanels/unit_panel_messages.h"
#include "unitpanels/unit_panel_strings.h"

namespace talvo {

// Sends a message with the unit's number in wParam. The number is 0 until SetUnit has run.
void CUnitBar::post(uint32_t id, int64_t lParam) const {
    m_host->MainWindow().post(id, static_cast<uint64_t>(m_unit), lParam);
}

// The name, address and number are stored first because SetUnitState reads them to make the
// tooltip.
void CUnitBar::SetUnit(int unit, const QString& name, const QString& address) {
    m_name = name;
    m_address = address;
    m_unit = unit;
    m_onOff->setText(name);
    // Setting this to the opposite of the connection defeats the early return in SetUnitState, so
    // the tooltip is made again with the new address although the state is the same.
    m_lastApplied = !m_connected;
    SetUnitState(m_state);
    m_opButton->setToolTip(monitor() ? UnitPanelString(61204)
                                     : UnitPanelString(60521).replace(QLatin1String("%s"), address));
    if (m_matrix) m_matrix->SetUnitIndex(unit);
    for (int i = 0; i < m_channels; ++i) {
        if (CChLed* led = Led(i)) {
            led->SetUnitIndex(unit);
            led->SetChannelIndex(i);
        }
    }
}

// Works out the bar's two widths as well as which indicators show. UpdateBandSize does nothing
// until this has run, and applies the widths afterwards.
void CUnitBar::SetVisibleChannels(int n) {
    m_visible = std::min(n, m_channels);
    if (m_matrix) {
        m_matrix->SetChannelCount(m_visible);
        if (m_visible != 0) {
            QRect g = m_matrix->geometry();
            // 12 pixels a column plus 12 over, for at least two columns: five columns give 72.
            g.setWidth(12 * std::max(2, m_matrix->GetColumnCount()) + 12);
            m_matrix->setGeometry(g);
        }
    }
    int edge = -1;
    for (int i = 0; i < m_channels; ++i) {
        QWidget* c = channelControl(i);
        if (!c) continue;
        // The edge comes from the first hidden indicator or, when none is hidden, from the last
        // one; both ways agree. In a small layout with 8 channels and 4 shown, the fifth starts at
        // 431 and gives 437, and the fourth ends at 429, which plus 8 is 437 too. The full width
        // is then 444.
        if (i >= n && edge < 0) edge = c->geometry().left() + 6;
        c->setVisible(i < n && m_connected);
    }
    if (edge < 0) {
        QWidget* last = matrix() ? static_cast<QWidget*>(m_matrix) : Led(m_channels - 1);
        if (last) edge = last->geometry().right() + 1 + 7;
    }
    // Without any indicator there is nothing to measure from, and the widths stay as they were.
    if (edge < 0) return;
    m_compactWidth = m_onOff->geometry().right() + 1 + 7;
    m_fullWidth = matrix() ? edge : edge + 7;
}

void CUnitBar::UpdateBandSize(bool relayout) {
    if (m_fullWidth == 0 || m_compactWidth == 0) return;
    // The compact width holds just the on/off button, the full one everything up to the last shown
    // channel.
    const int width = m_connected ? m_fullWidth : m_compactWidth;
    for (int i = 0; i < m_channels; ++i)
        if (QWidget* c = channelControl(i)) c->setVisible(m_connected && i < m_visible);
    m_opButton->setVisible(m_connected);
    m_unitButton->setVisible(m_connected);
    m_panel->setFixedWidth(width);
    if (relayout) adjustSize();
}

// Clears only what the indicators show. The rows in m_ch keep their values, so the getters still
// return the last report.
void CUnitBar::resetIndicators() {
    for (CChLed* led : m_leds)
        if (led) led->Reset();
    if (m_matrix) m_matrix->ResetAll();
}

// The new value is stored before anything else because the steps below read m_connected. With
// force they run again even when nothing changed.
void CUnitBar::SetConnected(bool connected, bool force) {
    if (connected == m_connected && !force) return;
    m_connected = connected;
    // A bar that is not connected is in state 0: an error state kept from a lost link would turn
    // the next switch-on into a switch-off.
    if (!connected) SetUnitState(0);
    // The check comes before the icon, which is chosen by it. setChecked does not emit clicked, so
    // this does not run OnMonitorToggle.
    m_onOff->setChecked(connected);
    UpdateOnOffIcon();
    for (CChLed* led : m_leds)
        if (led) led->SetConnected(connected);
    if (m_matrix) m_matrix->SetConnected(connected);
    if (!connected) resetIndicators();
    UpdateUnitButtonColors();
    UpdateRecordIcon();
    if (!connected) ResetUnitClock();
    UpdateBandSize(true);
}

void CUnitBar::SetUnitState(int state) {
    // The same state still has to be applied after the connection changed, since the tooltip and
    // icon depend on both.
    if (state == m_state && m_lastApplied == m_connected) return;
    // The blink starts on entering state 3 only; repeated reports of state 3 do not restart its
    // phase.
    if (state == 3 && m_state != 3 && !m_blink.isActive()) {
        m_blink.start(kBlinkTimerMs, this);
        m_blinkPhase = 0;
    } else if (state != 3 && m_blink.isActive()) {
        StopBlinkTimer();
    }
    m_state = state;
    m_lastApplied = m_connected;
    m_onOff->setToolTip(OnOffTooltip(m_address, m_connected, state, m_host->UseUnitLocalLog(m_unit)));
    UpdateOnOffIcon();
    // The indicators go blank on an error, and RepaintChannel keeps them so for as long as state 3
    // lasts.
    if (state == 3) resetIndicators();
}

// Has to be called after each change of the state, the connection or the button's check, as it
// reads all three.
void CUnitBar::UpdateOnOffIcon() {
    const OnOffIcons icons = OnOffIconsFor(m_state, m_connected, monitor());
    const int id = m_onOff->isChecked() ? icons.checked : icons.unchecked;
    m_onOff->SetIcon(UnitIcon(id));
}

void CUnitBar::OnBlinkTimer() {
    ++m_blinkPhase;
    if (m_state == 3) {
        m_onOff->SetIcon(UnitIcon(BlinkIcon(m_blinkPhase, monitor())));
    } else {
        StopBlinkTimer();
    }
}

void CUnitBar::StopBlinkTimer() {
    m_blink.stop();
}

void CUnitBar::timerEvent(QTimerEvent* e) {
    // Timers other than the blink belong to the base class and are passed on.
    if (e->timerId() == m_blink.timerId()) {
        OnBlinkTimer();
        return;
    }
    QToolBar::timerEvent(e);
}

// Draws one channel from its stored row. The index is not checked here; both callers have done so.
// In state 3 the values are kept but not drawn.
void CUnitBar::RepaintChannel(int channel) {
    const Channel& c = m_ch[static_cast<size_t>(channel)];
    if (m_matrix) {
        if (m_state == 3) m_matrix->ResetChannel(channel);
        else m_matrix->SetState(channel, c.line, c.listen, c.write, true, false);
    } else if (CChLed* led = Led(channel)) {
        if (m_state == 3) led->Reset();
        else led->SetState(c.line, c.listen, c.write);
    }
}

void CUnitBar::SetChannelState(int channel, int line, bool write) {
    if (channel < 0 || channel >= m_channels) return;
    m_ch[static_cast<size_t>(channel)].line = line;
    m_ch[static_cast<size_t>(channel)].write = write;
    RepaintChannel(channel);
}

void CUnitBar::SetChannelListen(int channel, int listen) {
    if (channel < 0 || channel >= m_channels) return;
    m_ch[static_cast<size_t>(channel)].listen = listen;
    RepaintChannel(channel);
}

// Channels between the bar's count and kMaxChannels read as 0, since the setters refuse them.
int CUnitBar::GetChannelListen(int channel) const {
    return channel >= 0 && channel < kMaxChannels ? m_ch[static_cast<size_t>(channel)].listen : 0;
}

void CUnitBar::SetChannelText(int channel, const QString& name, const QString& number) {
    if (channel < 0 || channel >= m_channels) return;
    if (m_matrix) m_matrix->SetChannelText(channel, &name, &number);
    else if (CChLed* led = Led(channel)) led->SetChannelText(&name, &number);
}

void CUnitBar::SetRtWriting(bool on) {
    // The flag stays false in the other layouts, where the operation button has no recording
    // picture.
    if (!monitor()) return;
    m_rtWriting = on;
    UpdateRecordIcon();
}

void CUnitBar::UpdateRecordIcon() {
    if (monitor()) {
        m_opButton->SetIcon(UnitIcon(m_rtWriting ? 389 : 388));
    } else if (m_connected) {
        m_opButton->SetIcons(UnitIcon(259), UnitIcon(258));
    } else {
        m_opButton->SetIcon(UnitIcon(259));
    }
}

void CUnitBar::UpdateUnitButtonColors() {
    if (!m_connected) {
        m_unitButton->SetFaceColors(QColor(), QColor(), QColor(0x40, 0x40, 0x40));
        return;
    }
    // Entries 9 and 10 are the background pair during a flush, 7 and 8 otherwise. The flush flag
    // counts only with a buffer present.
    const int c = m_bufferPresent && m_flushActive ? 9 : 7;
    m_unitButton->SetFaceColors(m_host->GetAppBkColor(c), m_host->GetAppBkColor(c + 1),
                                m_host->GetAppFgColor(7));
}

void CUnitBar::SetSelected(bool on) {
    // Selecting the unit again is not a repeat while one of its channels is selected: the selected
    // look then has to go back from the channel to the operation button.
    if (on == m_selected && m_selectedChannel < 0) return;
    m_selected = on;
    m_opButton->SetSelectedLook(on);
    if (!matrix() && m_selectedChannel >= 0 && m_selectedChannel < m_channels) {
        if (CChLed* led = Led(m_selectedChannel)) led->SetSelectedLook(false);
        m_selectedChannel = -1;
    }
}

void CUnitBar::SetSelectedChannel(int channel) {
    // A channel can be selected only in a selected bar, so SetSelected(true) has to come first.
    if (!m_selected || channel == m_selectedChannel || channel < 0 || channel >= m_channels) return;
    m_selectedChannel = channel;
    m_opButton->SetSelectedLook(false);
    if (!matrix())
        if (CChLed* led = Led(channel)) led->SetSelectedLook(true);
}

// ---------------------------------------------------------------------------------------------
// Clock and status

void CUnitBar::SetUnitTime(const QDateTime& time) {
    // The report is kept with the desktop time of its arrival, and later readings add the time
    // passed since then. The flags and stamps have to be set before RefreshClock, which makes the
    // text from them.
    m_timeKnown = true;
    m_unitTimeValid = time.isValid();
    m_unitTimeMs = m_unitTimeValid ? time.toMSecsSinceEpoch() : 0;
    m_receivedAtMs = nowMs();
    RefreshClock();
}

void CUnitBar::SetUnitTimeSecs(int64_t secs) {
    SetUnitTime(QDateTime::fromSecsSinceEpoch(secs, Qt::UTC));  // UTC: no zone look-up
}

int64_t CUnitBar::nowMs() const {
    return m_now ? m_now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

QDateTime CUnitBar::unitClock() const {
    if (!m_unitTimeValid) return {};
    // A unit time of 10:00:00 received at 10:00:07 on the desktop reads 10:00:05 when the desktop
    // shows 10:00:12. A wrong desktop clock does no harm as long as it runs evenly.
    return QDateTime::fromMSecsSinceEpoch(m_unitTimeMs + nowMs() - m_receivedAtMs);
}

void CUnitBar::SetFreeSpace(uint32_t kb, bool refresh) {
    m_statusKnown = true;
    m_freeKB = kb;
    if (refresh) RefreshClock();
}

// Nothing is redrawn here; the new numbers appear with the next clock text, whose cache compares
// them.
void CUnitBar::SetBufferUsage(uint32_t used, uint32_t total) {
    m_statusKnown = true;
    m_bufferUsed = used;
    m_bufferTotal = total;
}

void CUnitBar::SetFlushActive(bool on) {
    m_statusKnown = true;
    m_flushActive = on;
    statusColorsChanged();
}

void CUnitBar::SetBufferPresent(bool on) {
    m_statusKnown = true;
    m_bufferPresent = on;
    statusColorsChanged();
}

void CUnitBar::statusColorsChanged() {
    // SetConnected sets the colours itself, so a report that arrives before the connection needs
    // no note.
    if (!m_connected) return;
    // Every status report comes here, and the colours are read anew each time (the options may
    // have changed them): a bar out of view takes them when it comes back.
    if (!m_inView) {
        m_colorsStale = true;
        return;
    }
    UpdateUnitButtonColors();
}

void CUnitBar::ResetUnitClock() {
    // The free space and buffer values stay stored, but the button shows "none" until a time and a
    // status have both been reported again.
    m_timeKnown = m_statusKnown = false;
    // Equal stamps make unitClock return the desktop time until the next report.
    m_unitTimeMs = m_receivedAtMs = nowMs();
    m_unitTimeValid = true;
    m_tick = 0;
    m_unitButton->setText(QStringLiteral("none"));
}

void CUnitBar::RefreshClock() {
    // UpdateClockText raises the tick to 1, which is odd, so a bar in view shows the colon right
    // after a report.
    m_tick = 0;
    UpdateClockText();
}

QDateTime CUnitBar::GetUnitTime() const {
    if (!m_timeKnown) return m_now ? m_now() : QDateTime::currentDateTime();
    return unitClock();
}

// There is no test for a known time: before the first report the two stamps are equal and the
// result is the desktop time. Either pointer may be null.
void CUnitBar::GetUnitTimeAndFreeSpace(QDateTime* time, uint32_t* kb) const {
    if (time) *time = unitClock();
    if (kb) *kb = m_freeKB;
}

QString CUnitBar::ClockButtonText() const {
    return m_unitButton->text();
}

void CUnitBar::UpdateClockText() {
    if (!m_connected) return;
    if (!m_timeKnown || !m_statusKnown) {
        m_unitButton->setText(QStringLiteral("none"));
        return;
    }
    // The beat goes on out of view too, so the bar comes back in step with the others.
    ++m_tick;
    // Local-time arithmetic costs a look at the zone file: with hundreds of units only the
    // bars on screen pay it.
    if (!m_inView) {
        m_clockStale = true;
        return;
    }
    makeClockText();
}

// Makes the text for the present beat without moving the tick, so SetInView can call it between
// two beats.
void CUnitBar::makeClockText() {
    m_clockStale = false;
    const int64_t ms = m_unitTimeMs + nowMs() - m_receivedAtMs;
    // Rounds down for times before 1970 as well: -1 ms belongs to second -1, where plain division
    // would give 0. The minute below is rounded the same way.
    const time_t secs = time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    // One slot for each beat, as only the colon and the flush marker differ between odd and even
    // ticks.
    ClockTextCache& cache = m_clockTexts[static_cast<size_t>(m_tick % 2 != 0)];
    const int64_t minute = m_unitTimeValid ? (secs >= 0 ? secs / 60 : (secs - 59) / 60) : INT64_MIN;
    // Seconds are not in the text, so the whole minute and the status values decide whether the
    // stored text still holds.
    if (cache.valid && cache.minute == minute && cache.freeKB == m_freeKB &&
        cache.bufferUsed == m_bufferUsed && cache.bufferTotal == m_bufferTotal &&
        cache.bufferPresent == m_bufferPresent && cache.flushActive == m_flushActive) {
        if (cache.text != m_unitButton->text()) m_unitButton->setText(cache.text);
        return;
    }
    ClockInputs in;
    if (m_unitTimeValid) {
        // The local fields by localtime_r, which reads the zone once; QDateTime would look at
        // the zone file again for every bar and tick.
        struct tm local {};
        // If the conversion fails, unitTime stays invalid. The UTC label only stops QDateTime from
        // converting again; the fields are already local.
        if (::localtime_r(&secs, &local))
            in.unitTime = QDateTime(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                                    QTime(local.tm_hour, local.tm_min, local.tm_sec), Qt::UTC);
    }
    in.freeKB = m_freeKB;
    in.bufferPresent = m_bufferPresent;
    in.flushActive = m_flushActive;
    in.bufferUsed = m_bufferUsed;
    in.bufferTotal = m_bufferTotal;
    in.tick = m_tick;
    // The values follow the declaration order of ClockTextCache and have to be changed together
    // with it.
    cache = {true,          minute,          m_freeKB,      m_bufferUsed,
             m_bufferTotal, m_bufferPresent, m_flushActive, ClockText(in)};
    if (cache.text != m_unitButton->text()) m_unitButton->setText(cache.text);
}

void CUnitBar::SetInView(bool inView) {
    if (inView == m_inView) return;
    m_inView = inView;
    if (!inView) return;
    // Without a connection the note is simply dropped, because the next SetConnected sets the
    // colours anyway.
    if (m_colorsStale && m_connected) UpdateUnitButtonColors();
    m_colorsStale = false;
    // The text is made at once instead of waiting for the next beat; makeClockText clears the
    // note.
    if (m_clockStale && m_connected && m_timeKnown && m_statusKnown) makeClockText();
}

// ---------------------------------------------------------------------------------------------
// Commands

void CUnitBar::OnMonitorToggle() {
    // The box toggled itself; it shows the new value only once the frame switches the unit.
    const bool wanted = m_onOff->isChecked();
    // A click on an unchecked button makes wanted true, puts the check back to false and posts 1.
    // The check comes on later, when SetConnected is called.
    m_onOff->setChecked(!wanted);
    UpdateOnOffIcon();
    post(UM_UNIT_MONITOR, wanted ? 1 : 0);
    if (QWidget* w = window()) w->setFocus();
}

void CUnitBar::OnUnitButton() {
    post(UM_UNIT_BUTTON);
}

void CUnitBar::OnRtAudioButton() {
    if (monitor()) post(UM_UNIT_RTAUDIO);
}

void CUnitBar::OnChannelButton(int channel) {
    if (!monitor() || channel < 0 || channel >= m_channels) return;
    // The unit sits above the low 16 bits and the channel in them: unit 3 and channel 5 give
    // 196613. post() would carry the unit alone.
    const uint64_t w = (static_cast<uint64_t>(m_unit) << 16) | static_cast<uint16_t>(channel);
    m_host->MainWindow().post(UM_CHANNEL_EXAMINE, w,
                              m_ch[static_cast<size_t>(channel)].listen != 0 ? 1 : 0);
}

void CUnitBar::OnCommand(int command) {
    const int code = BitrateCodeForCommand(command);
    if (code >= 0) {
        const bool changed = code != m_bitrate;
        // The limit is stored before the message goes out, because the message names only the unit
        // and the new code has to be read through GetBitrateLimit.
        m_bitrate = code;
        if (changed) post(UM_UNIT_BITRATE);
        return;
    }
    // This item has no route, so without this line it would do nothing.
    if (command == ID_UNIT_REPORT) return m_host->NotifyFunctionInaccessible();
    const UnitCommandRoute route = UnitCommandRouteOf(command);
    // The order matters for a route with both parts: the frame command does not name a unit, so
    // the message that selects the unit has to be posted first.
    if (route.message) post(route.message);
    if (route.frameCommand)
        m_host->MainWindow().post(WM_COMMAND, static_cast<uint64_t>(route.frameCommand));
}

void CUnitBar::contextMenuEvent(QContextMenuEvent* e) {
    if (!m_barMenu || (e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)))
        return;
    // The bar menu belongs to no button and gets no SetMenuInit callback, so the rules are applied
    // here just before it opens.
    ApplyUnitMenuRules(m_barMenu.get(), true);
    // popup returns at once; the chosen item arrives later through the connection made in
    // OnMenuAccessChanged.
    m_barMenu->popup(e->globalPos());
}

// The bar is created without a parent, and m_bar owns it.
CUnitBarBase::CUnitBarBase(IUnitBarHost* host, UnitBarLayout layout, int channels)
    : m_bar(std::make_unique<CUnitBar>(host, layout, channels)) {}

CUnitBarBase::~CUnitBarBase() = default;

}  // namespace talvo

// Channel commands and live listening: the unit bars' and menus' listen, record and work/idle
// requests become channel commands on the unit's link; a listened channel's audio is played
// through the live source.

#include <QThread>

#include "controls/message_pump.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/units_part.h"
#include "platform/debug_trace.h"
#include "platform/wave.h"
#include "playback/win_amp.h"

namespace {

// Turns menu commands and posted messages about a unit's channel into calls on that unit's link,
// and keeps the unit bar's listen and recording flags in step. The menu commands pack unit and
// channel into one number and post it; the message handlers registered beside them unpack it and
// act. Listening works as a toggle: OnChannelExamine stops what is live, then StartListening
// enters play mode 3, tells the host the live channel, arms the unit and starts playback. Stopping
// and replaying rely on that mode, LiveUnit and LiveChannel.
constexpr int ID_CHANNEL_LISTEN = 32781;
constexpr int ID_CHANNEL_RECORD_START = 32783;
constexpr int ID_CHANNEL_RECORD_STOP = 32784;
constexpr int ID_CHANNEL_WORK = 32786;
constexpr int ID_CHANNEL_IDLE = 32787;
// Firmware above this learns the audio target from keep-alives; older units are told the port.
constexpr int kKeepAliveFirmware = 258;

// The unit sits above the low 16 bits and the channel in them, so unit 2, channel 5 gives 131077.
// The mask keeps a negative channel from spilling into the unit's bits.
uint64_t UnitChannel(int unit, int channel) {
    return (uint64_t(unit) << 16) | uint64_t(channel & 0xFFFF);
}

}  // namespace

QString LiveChannelLabel(int channel) {
    // Channels count from 0: 0 reads "1", 31 reads "32", and from 32 on letters follow, since 32 +
    // 33 is 65, the code of "A".
    return channel < 32 ? QString::number(channel + 1) : QString(QChar(channel + 33));
}

// Returns 0 when no port is to be sent. Firmware 258 itself, and a unit whose version is not known
// yet, still get the real port.
int CMainFrame::liveAudioPort(IFrameUnitLink* link) const {
    if (link->IsVersionKnown() && link->GetFirmwareVersion() > kKeepAliveFirmware) return 0;
    return link->GetAudioLocalPort();
}

// A repeated call finds the listen flag at 0 and returns, so the unit gets the stop command once.
// The play mode stays as it is.
void CMainFrame::StopRealTimeChannel(int unit, int channel) {
    talvo::CUnitBar* bar = m_unitsPart->GetUnitBar(unit);
    if (m_nPlayMode != 3 || !bar || bar->GetChannelListen(channel) == 0) return;
    bar->SetChannelListen(channel, 0);
    bar->SetRtWriting(false);
    // The bar's flags are cleared before this check, so a unit that is no longer ready does not
    // stay marked as listened; just the link commands are skipped.
    if (!m_unitsPart->unitReady(unit)) return;
    IFrameUnitLink* link = m_unitsPart->GetUnitConnection(unit);
    const int port = liveAudioPort(link);
    link->SetAudioListening(false);
    link->SetChannelExam(channel, port, false, 0);
}

// True means that play mode 3 was on, even if StopRealTimeChannel found nothing left to stop.
bool CMainFrame::StopRealTimeChannelCurrent() {
    if (m_nPlayMode != 3) return false;
    StopRealTimeChannel(LiveUnit(), LiveChannel());
    return true;
}

bool CMainFrame::StopRealTimeIfUnit(int unit) {
    if (m_nPlayMode != 3 || unit != LiveUnit()) return false;
    StopRealTimeChannel(LiveUnit(), LiveChannel());
    return true;
}

// Stricter than a test of play mode 3 alone: the player panel must also exist and be playing.
bool CMainFrame::IsRealTimeUnit(int unit) const {
    CWinAmp* panel = m_host->GetWinAmp();
    return panel && panel->IsPlaying() && m_nPlayMode == 3 && unit == LiveUnit();
}

bool CMainFrame::IsRealTimeChannel(uint64_t unitChannel) const {
    return IsRealTimeUnit(int(unitChannel >> 16)) && int(unitChannel & 0xFFFF) == LiveChannel();
}

void CMainFrame::StartListening(int unit, int channel) {
    const QString name =
        QStringLiteral("%1_ch%2").arg(m_unitsPart->GetUnitName(unit), LiveChannelLabel(channel));
    talvo::debugTrace("RealTimePlay %s\n", name.toUtf8().constData());
    m_nPlayMode = 3;
    // The path set below is a label such as "Name_ch5" for channel 4, not a file; the mode and
    // this pair are what identify the live stream elsewhere.
    m_host->SetLiveChannel(unit, channel);
    armListening(unit, channel);
    m_strCurrentPath = name.toStdString();
    m_nCurrentSource = 3;
    const talvo::CUnitBar* bar = m_unitsPart->GetUnitBar(unit);
    StartPlayback(m_strCurrentPath, 3, false, false, bar && bar->GetRtWriting(), false);
}

void CMainFrame::armListening(int unit, int channel) {
    if (channel < 0 || !m_unitsPart->unitReady(unit)) return;
    IFrameUnitLink* link = m_unitsPart->GetUnitConnection(unit);
    talvo::CUnitBar* bar = m_unitsPart->GetUnitBar(unit);
    // StopRealTimeChannel and replayLive go by this flag: were it left at 0, a later stop would
    // return before telling the unit.
    if (bar) bar->SetChannelListen(channel, 1);
    const int code = bar ? bar->GetBitrateLimit() : 0;
    const int port = liveAudioPort(link);
    link->SetChannelExam(channel, port, true, code);
    // Without a port the unit learns where to send from the keep-alives.
    if (port == 0) link->SetAudioListening(true);
}

// The second argument is the channel's listen state when the request was made. Nonzero means it
// was being listened to, so the stop alone completes the toggle; 0 starts it. Channels 0 to 35 are
// accepted, labelled "1" to "32" and "A" to "D".
void CMainFrame::OnChannelExamine(uint64_t wParam, int64_t listening) {
    const int unit = int(wParam >> 16), channel = int(wParam & 0xFFFF);
    StopRealTimePlay();
    if (listening == 0 && m_unitsPart->validUnit(unit) && channel < 32 + 4)
        StartListening(unit, channel);
}

// Restarts the live stream so that a changed bitrate limit or recording flag is picked up by
// armListening and StartListening. If nothing is being listened to, a recording request just
// clicks.
void CMainFrame::replayLive(int unit, bool flipRecording) {
    talvo::CUnitBar* bar = m_unitsPart->GetUnitBar(unit);
    const bool listened = bar && m_nPlayMode == 3 && bar->GetChannelListen(LiveChannel()) != 0;
    if (!listened) {
        if (flipRecording) talvo::BeepClick();
        return;
    }
    StopRealTimePlay();
    // The unit needs a moment between stopping and starting a stream.
    QThread::msleep(10);
    // StartListening reads this flag from the bar and passes it to StartPlayback, so it has to
    // change before the restart.
    if (flipRecording) bar->SetRtWriting(!bar->GetRtWriting());
    StartListening(LiveUnit(), LiveChannel());
}

void CMainFrame::registerChannelCommands() {
    talvo::MessageMap& m = m_receiver->map();
    m.on(UM_CHANNEL_EXAMINE, [this](talvo::Message& msg) { OnChannelExamine(msg.wParam, msg.lParam); });
    // The flag is inverted: lParam 0 starts recording and 1 stops it. The work state message below
    // follows the same pattern, 0 for work and 1 for idle.
    m.on(UM_CHANNEL_RECORD, [this](talvo::Message& msg) {
        const int unit = int(msg.wParam >> 16), channel = int(msg.wParam & 0xFFFF);
        if (m_unitsPart->unitReady(unit))
            m_unitsPart->GetUnitConnection(unit)->SetChannelRecord(channel, msg.lParam == 0);
    });
    m.on(UM_CHANNEL_WORKSTATE, [this](talvo::Message& msg) {
        const int unit = int(msg.wParam >> 16), channel = int(msg.wParam & 0xFFFF);
        if (m_unitsPart->unitReady(unit))
            m_unitsPart->GetUnitConnection(unit)->SetChannelState(channel, msg.lParam == 0);
    });
    // Unit and channel arrive here in separate parameters, not packed. The comparison keeps a late
    // notice about an earlier channel from stopping the one now live.
    m.on(WM_PLAYER_RT_CLOSED, [this](talvo::Message& msg) {
        const int unit = int(msg.wParam), channel = int(msg.lParam);
        if (m_nPlayMode == 3 && unit == LiveUnit() && channel == LiveChannel())
            StopRealTimeChannel(unit, channel);
    });
    m.on(UM_UNIT_BITRATE, [this](talvo::Message& msg) {
        if (int(msg.wParam) == LiveUnit()) replayLive(LiveUnit(), false);
    });
    m.on(UM_UNIT_RTAUDIO, [this](talvo::Message& msg) {
        if (int(msg.wParam) == LiveUnit()) replayLive(LiveUnit(), true);
        else talvo::BeepClick();
    });
    m.on(WM_PLAYER_RT_REOPEN, [this](talvo::Message& msg) {
        if (IFrameUnitLink* link = m_unitsPart->GetUnitConnection(int(msg.wParam)))
            link->RestartAudio();
    });

    talvo::CommandRegistry& c = m_commands;
    auto selected = [this] {
        return m_unitsPart->SelectedUnit() >= 0 &&
               m_unitsPart->IsUnitMonitored(m_unitsPart->SelectedUnit());
    };
    // m_nSelectedChannel counts from 1, with 0 or less meaning no channel, while messages count
    // from 0: the fifth channel of unit 2 is posted as UnitChannel(2, 4).
    auto post = [this](uint32_t id, int64_t lParam) {
        const int unit = m_unitsPart->SelectedUnit();
        if (unit < 0 || m_nSelectedChannel <= 0) return;
        target().post(id, UnitChannel(unit, m_nSelectedChannel - 1), lParam);
    };
    c.add(
        ID_CHANNEL_LISTEN,
        [this, post] {
            const int unit = m_unitsPart->SelectedUnit();
            talvo::CUnitBar* bar = m_unitsPart->GetUnitBar(unit);
            if (!bar || m_nSelectedChannel <= 0) return;
            // Sending the present listen state lets OnChannelExamine decide between starting and
            // stopping.
            post(UM_CHANNEL_EXAMINE, bar->GetChannelListen(m_nSelectedChannel - 1));
        },
        selected);
    c.add(ID_CHANNEL_RECORD_START, [post] { post(UM_CHANNEL_RECORD, 0); }, selected);
    c.add(ID_CHANNEL_RECORD_STOP, [post] { post(UM_CHANNEL_RECORD, 1); }, selected);
    c.add(ID_CHANNEL_WORK, [post] { post(UM_CHANNEL_WORKSTATE, 0); }, selected);
    c.add(ID_CHANNEL_IDLE, [post] { post(UM_CHANNEL_WORKSTATE, 1); }, selected);
}

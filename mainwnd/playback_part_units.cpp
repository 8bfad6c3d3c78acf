// The playback part's plays from the units. A recording on a unit's storage, asked for by the
// call log or the FTP browser, plays through the engine's FTP source as it is read, or is
// downloaded first into the cache and played from there ("PlayFTPBuff"); the call log's play
// list holds such requests. A unit's channel is heard live: the unit bars' and menus' listen,
// record and work/idle requests become channel commands on the unit's link, and a listened
// channel's audio plays through the live source.

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "controls/common_dialogs.h"
#include "controls/message_pump.h"
#include "mainwnd/call_log_requests.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/playback_part.h"
#include "mainwnd/transfer_part.h"
#include "mainwnd/units_part.h"
#include "platform/debug_trace.h"
#include "platform/setting_keys.h"
#include "platform/wave.h"
#include "playback/ftp_play_params.h"
#include "playback/win_amp.h"

namespace {

constexpr uint32_t kIconStop = 0x10;
constexpr int ID_CHANNEL_LISTEN = 32781;
constexpr int ID_CHANNEL_RECORD_START = 32783;
constexpr int ID_CHANNEL_RECORD_STOP = 32784;
constexpr int ID_CHANNEL_WORK = 32786;
constexpr int ID_CHANNEL_IDLE = 32787;
// Firmware above this learns the audio target from keep-alives; older units are told the port.
constexpr int kKeepAliveFirmware = 258;

// Packs a unit and channel into one message parameter: unit 2, channel 5 becomes 0x20005. The
// handlers below and IsRealTimeChannel split it with the same shift and mask, so both sides must
// change together.
uint64_t UnitChannel(int unit, int channel) {
    return (uint64_t(unit) << 16) | uint64_t(channel & 0xFFFF);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Recordings on a unit

void CPlaybackPart::OnGridFtpPlay(int flags, const FtpFileRequest* given,
                                  FtpFileRequestList* list) {
    // The flags are bits: 1 plays to a file, 2 brings a new play list, 4 marks a request that
    // postFtpListItem took from the list already held. With 2 set, given is not looked at.
    FtpFileRequest request;
    if (flags & 2) {
        if (!list) return;
        m_ftpPlayList = std::move(*list);
        m_nListIndex = 0;
        m_nLastIndex = 0;
        if (m_ftpPlayList.empty()) {
            // An earlier list's next and previous do nothing now.
            m_bListMode = false;
            return;
        }
        m_bListMode = true;
        request = m_ftpPlayList[0];
    } else {
        if (!given) return;
        // A single request ends list mode. Without bit 4 the second item of a list would end it
        // too.
        if (!(flags & 4)) m_bListMode = false;
        request = *given;
    }
    const bool toFile = flags & 1;
    const bool listMode = m_bListMode && request.m_bListItem;

    // A local recording carries its path in m_strRemoteFile and goes to the player as source 0,
    // without the connection fields being read.
    if (request.m_bLocal) {
        talvo::debugTrace("Play=%s\n", request.m_strRemoteFile.toUtf8().constData());
        StopRealTimePlay();
        m_strCurrentPath = request.m_strRemoteFile.toStdString();
        m_nCurrentSource = 0;
        StartPlayback(m_strCurrentPath, 0, listMode, toFile, false, false);
        return;
    }
    if (m_frame.setting(SettingKey::PlayFTPBuff)) {
        PlayViaDownload(std::move(request), toFile);
        return;
    }
    // Real time: the engine's FTP source reads the file while it plays.
    StopRealTimePlay();
    // The current path keeps just the part after the last slash, "rec/a.wav" giving "a.wav"; the
    // whole remote path goes into the parameters.
    const QString name = request.m_strRemoteFile.section('/', -1);
    talvo::debugTrace("FTPPlay %s\n", name.toUtf8().constData());
    m_strCurrentPath = name.toStdString();
    m_nCurrentSource = 2;
    FtpPlayParams params;
    params.host = request.m_strHost.toStdString();
    params.user = request.m_strUser.toStdString();
    params.password = request.m_strPassword.toStdString();
    params.remoteFile = request.m_strRemoteFile.toStdString();
    params.remoteFolder = request.m_strRemoteFolder.toStdString();
    params.passive = request.m_bPassive;
    params.size = request.m_nSize;
    params.port = uint16_t(request.m_nPort);
    // StartPlayback gets just the name and source number 2, so the connection details must be in
    // the store before it is called.
    FtpPlayParamsStore::Set(std::move(params));
    StartPlayback(m_strCurrentPath, 2, listMode, toFile, false, false);
}

// Ignores an index outside the held list, so a step past either end does nothing. Bit 4 in the
// message keeps OnGridFtpPlay in list mode.
void CPlaybackPart::postFtpListItem(int index) {
    if (index < 0 || index >= int(m_ftpPlayList.size())) return;
    m_frame.target().post(UM_GRID_FTP_PLAY, 4, 0, talvo::Payload::of(m_ftpPlayList[size_t(index)]));
}

// Ends in a posted UM_PLAY_FILE: at once when the cache has the file, otherwise from
// OnFtpDownloadFinished after the download queued here.
void CPlaybackPart::PlayViaDownload(FtpFileRequest request, bool toFile) {
    QString cacheName;
    const QString error = CacheFileFor(request, &cacheName);
    if (!error.isEmpty()) {
        m_host->MessageBox(QStringLiteral("ERROR: Load File For Buffered Play\n%1").arg(error),
                           m_host->GetAppTitle(), kIconStop);
        return;
    }
    const QString cachePath = m_host->GetTextSetting(SettingKey::TMPDir) + '/' + cacheName;
    const QFileInfo cached(cachePath);
    // A cache file of size 0 is a download that never got anywhere: fetched again.
    if (!cached.isFile() || cached.size() == 0) {
        if (m_nPlayMode == 3) StopRealTimePlay();
        request.m_strLocalPath = cachePath;
        request.m_bForPlayback = true;
        // One set of fields describes the awaited download. A request for another file overwrites
        // it, and the older download's end then starts nothing. They are set before QueueDownload
        // so that an early finish finds them complete.
        m_strPlayCachePath = cachePath;
        m_strPlayCacheRemote = request.m_strRemoteFile;
        m_bPlayToFile = toFile;
        m_bPlayListItem = request.m_bListItem;
        m_bPlayPending = true;
        m_frame.Transfers().QueueDownload(request);
        return;
    }
    // Bit 1 is to file and bit 2 is list item, so a list item played to a file gives 3.
    // OnFtpDownloadFinished builds the same value from the saved fields.
    const uint64_t options = (toFile ? 1 : 0) | (request.m_bListItem ? 2 : 0);
    m_frame.target().post(UM_PLAY_FILE, options, 0, talvo::Payload::of(cachePath.toStdString()));
}

void CPlaybackPart::OnFtpDownloadFinished(const QString& result, const QString& path) {
    if (path.isEmpty()) return;
    // Matches on the cache path, so the end of a download to another path passes by. An empty
    // result means success; otherwise it holds the error text.
    if (m_bPlayPending && path == m_strPlayCachePath) {
        m_bPlayPending = false;
        if (result.isEmpty()) {
            const uint64_t options = (m_bPlayToFile ? 1 : 0) | (m_bPlayListItem ? 2 : 0);
            m_frame.target().post(UM_PLAY_FILE, options, 0, talvo::Payload::of(path.toStdString()));
        } else {
            if (m_nCurrentSource == 3) StopRealTimePlay();
            // A partial file left here would have a size above 0, and PlayViaDownload would take
            // it for a complete cached recording next time.
            QFile::remove(path);
            // The file on the unit and the server's words.
            const QString text = QStringLiteral("ERROR: Load File For Buffered Play\n\"%1\"\n%2")
                                     .arg(m_strPlayCacheRemote, result);
            m_frame.target().post(WM_PLAYER_ERROR, kIconStop, 0,
                                  talvo::Payload::of(text.toStdString()));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Live channels

QString LiveChannelLabel(int channel) {
    // Channels count from 0: 0 to 31 are shown as 1 to 32, and later ones as letters, 32 + 33 = 65
    // giving A and 35 giving D.
    return channel < 32 ? QString::number(channel + 1) : QString(QChar(channel + 33));
}

// Returns 0 when the unit needs no port told, which armListening takes as the sign to switch audio
// listening on. A unit whose version is not known gets the port, like an old one.
int CPlaybackPart::liveAudioPort(IFrameUnitLink* link) const {
    if (link->IsVersionKnown() && link->GetFirmwareVersion() > kKeepAliveFirmware) return 0;
    return link->GetAudioLocalPort();
}

// Needs live mode and a channel marked as listened, so a second call sends nothing. The bar is
// cleared before the link is checked, so the mark goes even when the unit is not ready for the
// command.
void CPlaybackPart::StopRealTimeChannel(int unit, int channel) {
    talvo::CUnitBar* bar = m_frame.Units().GetUnitBar(unit);
    if (m_nPlayMode != 3 || !bar || bar->GetChannelListen(channel) == 0) return;
    bar->SetChannelListen(channel, 0);
    bar->SetRtWriting(false);
    if (!m_frame.Units().unitReady(unit)) return;
    IFrameUnitLink* link = m_frame.Units().GetUnitConnection(unit);
    const int port = liveAudioPort(link);
    link->SetAudioListening(false);
    link->SetChannelExam(channel, port, false, 0);
}

bool CPlaybackPart::StopRealTimeChannelCurrent() {
    if (m_nPlayMode != 3) return false;
    StopRealTimeChannel(LiveUnit(), LiveChannel());
    return true;
}

bool CPlaybackPart::StopRealTimeIfUnit(int unit) {
    if (m_nPlayMode != 3 || unit != LiveUnit()) return false;
    StopRealTimeChannel(LiveUnit(), LiveChannel());
    return true;
}

int CPlaybackPart::LiveUnit() const {
    return m_host->GetLiveUnit();
}

int CPlaybackPart::LiveChannel() const {
    return m_host->GetLiveChannel();
}

// The mode alone does not tell: StopRealTimeChannel leaves m_nPlayMode at 3, so the panel must be
// playing as well.
bool CPlaybackPart::IsRealTimeUnit(int unit) const {
    CWinAmp* panel = m_host->GetWinAmp();
    return panel && panel->IsPlaying() && m_nPlayMode == 3 && unit == LiveUnit();
}

bool CPlaybackPart::IsRealTimeChannel(uint64_t unitChannel) const {
    return IsRealTimeUnit(int(unitChannel >> 16)) && int(unitChannel & 0xFFFF) == LiveChannel();
}

// The mode and live channel are set first because the stop and query methods here test them; the
// unit is then asked for the stream before the player opens source 3.
void CPlaybackPart::StartListening(int unit, int channel) {
    const QString name =
        QStringLiteral("%1_ch%2").arg(m_frame.Units().GetUnitName(unit), LiveChannelLabel(channel));
    talvo::debugTrace("RealTimePlay %s\n", name.toUtf8().constData());
    m_nPlayMode = 3;
    m_host->SetLiveChannel(unit, channel);
    armListening(unit, channel);
    m_strCurrentPath = name.toStdString();
    m_nCurrentSource = 3;
    const talvo::CUnitBar* bar = m_frame.Units().GetUnitBar(unit);
    StartPlayback(m_strCurrentPath, 3, false, false, bar && bar->GetRtWriting(), false);
}

// Does nothing for a unit that is not ready or a negative channel. The bar is optional: without
// one no listen mark is set and the bitrate code sent is 0.
void CPlaybackPart::armListening(int unit, int channel) {
    if (channel < 0 || !m_frame.Units().unitReady(unit)) return;
    IFrameUnitLink* link = m_frame.Units().GetUnitConnection(unit);
    talvo::CUnitBar* bar = m_frame.Units().GetUnitBar(unit);
    if (bar) bar->SetChannelListen(channel, 1);
    const int code = bar ? bar->GetBitrateLimit() : 0;
    const int port = liveAudioPort(link);
    link->SetChannelExam(channel, port, true, code);
    // Without a port the unit learns where to send from the keep-alives.
    if (port == 0) link->SetAudioListening(true);
}

// The message carries the channel's present listen state, so it works as a switch: nonzero only
// stops, 0 stops and then starts this channel. The bound admits channels 0 to 35, labelled 1 to 32
// and A to D.
void CPlaybackPart::OnChannelExamine(uint64_t wParam, int64_t listening) {
    const int unit = int(wParam >> 16), channel = int(wParam & 0xFFFF);
    StopRealTimePlay();
    if (listening == 0 && m_frame.Units().validUnit(unit) && channel < 32 + 4)
        StartListening(unit, channel);
}

// Restarts the listened channel so that StartListening reads the bar's bitrate limit and recording
// flag anew. With nothing listened it does nothing, or clicks if a recording change was asked for.
void CPlaybackPart::replayLive(int unit, bool flipRecording) {
    talvo::CUnitBar* bar = m_frame.Units().GetUnitBar(unit);
    const bool listened = bar && m_nPlayMode == 3 && bar->GetChannelListen(LiveChannel()) != 0;
    if (!listened) {
        if (flipRecording) talvo::BeepClick();
        return;
    }
    StopRealTimePlay();
    // The unit needs a moment between stopping and starting a stream.
    QThread::msleep(10);
    if (flipRecording) bar->SetRtWriting(!bar->GetRtWriting());
    StartListening(LiveUnit(), LiveChannel());
}

void CPlaybackPart::registerChannelCommands() {
    talvo::MessageMap& m = m_frame.m_receiver->map();
    m.on(UM_CHANNEL_EXAMINE,
         [this](talvo::Message& msg) { OnChannelExamine(msg.wParam, msg.lParam); });
    // lParam is turned round here: 0 starts the recording and anything else stops it, as the start
    // and stop commands post 0 and 1.
    m.on(UM_CHANNEL_RECORD, [this](talvo::Message& msg) {
        const int unit = int(msg.wParam >> 16), channel = int(msg.wParam & 0xFFFF);
        if (m_frame.Units().unitReady(unit))
            m_frame.Units().GetUnitConnection(unit)->SetChannelRecord(channel, msg.lParam == 0);
    });
    m.on(UM_CHANNEL_WORKSTATE, [this](talvo::Message& msg) {
        const int unit = int(msg.wParam >> 16), channel = int(msg.wParam & 0xFFFF);
        if (m_frame.Units().unitReady(unit))
            m_frame.Units().GetUnitConnection(unit)->SetChannelState(channel, msg.lParam == 0);
    });
    // Unit and channel come apart in wParam and lParam here, not packed. A late close of a channel
    // no longer live must not stop the one heard now.
    m.on(WM_PLAYER_RT_CLOSED, [this](talvo::Message& msg) {
        const int unit = int(msg.wParam), channel = int(msg.lParam);
        if (m_nPlayMode == 3 && unit == LiveUnit() && channel == LiveChannel())
            StopRealTimeChannel(unit, channel);
    });
    // armListening sends the limit only when a channel starts, so a change needs a restart.
    m.on(UM_UNIT_BITRATE, [this](talvo::Message& msg) {
        if (int(msg.wParam) == LiveUnit()) replayLive(LiveUnit(), false);
    });
    m.on(UM_UNIT_RTAUDIO, [this](talvo::Message& msg) {
        if (int(msg.wParam) == LiveUnit())
            replayLive(LiveUnit(), true);
        else
            talvo::BeepClick();
    });
    m.on(WM_PLAYER_RT_REOPEN, [this](talvo::Message& msg) {
        if (IFrameUnitLink* link = m_frame.Units().GetUnitConnection(int(msg.wParam)))
            link->RestartAudio();
    });

    talvo::CommandRegistry& c = m_frame.Commands();
    auto selected = [this] {
        return m_frame.Units().SelectedUnit() >= 0 &&
               m_frame.Units().IsUnitMonitored(m_frame.Units().SelectedUnit());
    };
    // m_nSelectedChannel counts from 1 with 0 for none, the messages from 0: unit 1 with channel 5
    // selected posts 0x10004.
    auto post = [this](uint32_t id, int64_t lParam) {
        const int unit = m_frame.Units().SelectedUnit();
        if (unit < 0 || m_nSelectedChannel <= 0) return;
        m_frame.target().post(id, UnitChannel(unit, m_nSelectedChannel - 1), lParam);
    };
    c.add(
        ID_CHANNEL_LISTEN,
        [this, post] {
            const int unit = m_frame.Units().SelectedUnit();
            talvo::CUnitBar* bar = m_frame.Units().GetUnitBar(unit);
            if (!bar || m_nSelectedChannel <= 0) return;
            // Sends the listen state as it is now; OnChannelExamine turns it round.
            post(UM_CHANNEL_EXAMINE, bar->GetChannelListen(m_nSelectedChannel - 1));
        },
        selected);
    c.add(
        ID_CHANNEL_RECORD_START, [post] { post(UM_CHANNEL_RECORD, 0); }, selected);
    c.add(
        ID_CHANNEL_RECORD_STOP, [post] { post(UM_CHANNEL_RECORD, 1); }, selected);
    c.add(
        ID_CHANNEL_WORK, [post] { post(UM_CHANNEL_WORKSTATE, 0); }, selected);
    c.add(
        ID_CHANNEL_IDLE, [post] { post(UM_CHANNEL_WORKSTATE, 1); }, selected);
}

// Without a link host the request is dropped silently.
void CPlaybackPart::SetRealTimeRate(int unit, int rate) {
    if (talvo::IUnitLinkHost* app = m_host->AppLinkHost()) app->SetRealTimeRate(unit, rate);
}

void CPlaybackPart::QueryRealTimeCodec(int unit) {
    if (talvo::IUnitLinkHost* app = m_host->AppLinkHost()) app->QueryRealTimeCodec(unit);
}

// The playback part: the play and sound bars with the panel's sliders and the play status
// window, the transport commands, the play list, and the reports of the engine, the panel, the
// mixer and the play-to-file output. The part keeps the current item and the list; all playback
// logic is the panel's.

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QMenuBar>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

#include "archive/sound_file_dlg.h"
#include "controls/common_dialogs.h"
#include "controls/message_pump.h"
#include "controls/sound_tool_bar.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/frame_menu_rules.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/playback_part.h"
#include "mainwnd/units_part.h"
#include "platform/debug_trace.h"
#include "platform/setting_keys.h"
#include "platform/shell.h"
#include "playback/play_sound_to_file.h"
#include "playback/play_status_wnd.h"
#include "playback/win_amp.h"
#include "playback/win_amp_sliders.h"

namespace {

constexpr int ID_PLAY_STATUS = 143;
constexpr int ID_PLAY_NEXT = 32889;
constexpr int ID_PLAY_PREV = 32980;
// Scanning uses two commands for each direction: the _START id runs the press handler that speeds
// playback up, and the plain id, which the bar's button carries, runs the release handler that
// puts it back. Each pair must stay registered together, or playback would be left at scan speed.
constexpr int ID_SCAN_BACK = 32927;
constexpr int ID_SCAN_FORWARD = 32928;
constexpr int ID_SCAN_FORWARD_START = 32929;
constexpr int ID_SCAN_BACK_START = 32930;
constexpr int ID_GAIN_BURST_20 = 32946;
constexpr int ID_GAIN_BURST_40 = 32947;
constexpr int ID_DYN_COMPRESSOR = 33837;
constexpr int ID_SOUND_TUNING = 32931;

// The sound-settings entries of the gain group.
constexpr int kBurst20 = 61;
constexpr int kBurst40 = 62;
constexpr int kCompressor = 25;

// Reads the bytes as UTF-8, as Qt's fromStdString does; toStdString is the way back, so names and
// paths survive the round trip between the engine's strings and the window's.
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// The frame's m_host must be set before this runs, since the body calls through it. m_tuneLink
// starts as a link of its own and is replaced when the host hands one over, so it is not null and
// the Post forwarders use it without a test.
CPlaybackPart::CPlaybackPart(CMainFrame& frame) : m_frame(frame), m_host(frame.m_host) {
    if (auto link = m_host->GetTuneLink()) m_tuneLink = std::move(link);
}

CPlaybackPart::~CPlaybackPart() = default;

bool CPlaybackPart::createPlayBar() {
    m_playBar = new talvo::CSoundToolBar(QStringLiteral("Play Bar"), m_frame.target(), &m_frame);
    m_playBar->setObjectName(QStringLiteral("bar117"));
    m_pPlayStatus = new CPlayStatusWnd(m_frame.target(), m_playBar);
    m_pPlayStatus->setFixedSize(m_frame.setting(SettingKey::AbsTime) ? 676 : 619,
                                CPlayStatusWnd::kHeight);
    m_pPlayStatus->settings.absTime = m_frame.setting(SettingKey::AbsTime) != 0;
    m_pPlayStatus->settings.levelPeak = m_frame.setting(SettingKey::LevelPeak) != 0;
    m_pPlayStatus->settings.levelEx = m_frame.setting(SettingKey::LevelEx) != 0;
    m_pPlayStatus->settings.rmsLevel = m_frame.setting(SettingKey::RMSLevel) != 0;
    // A callback rather than a stored colour, so the window gets the host's present colour each
    // time it asks.
    m_pPlayStatus->settings.colour = [this](int entry) { return m_host->GetAppBkColor(entry); };
    m_pPlayStatus->SetDisplayFont(m_frame.font());
    // The window's action carries a command id like a button's; registerPlayCommands ties it to
    // the same PlayCurrent call as Play.
    talvo::SetActionCommandId(m_playBar->addWidget(m_pPlayStatus), ID_PLAY_STATUS);
    m_playBar->addSeparator();
    QStyle* st = m_frame.style();
    const struct {
        int id;
        const char* tip;
        QStyle::StandardPixmap icon;
    } buttons[] = {
        {ID_PLAY_PREV, "Go Prev Play File", QStyle::SP_MediaSkipBackward},
        {ID_PLAY, "Play Current", QStyle::SP_MediaPlay},
        {ID_STOP_PLAY, "Stop Play", QStyle::SP_MediaStop},
        {ID_PLAY_NEXT, "Go Next Play File", QStyle::SP_MediaSkipForward},
    };
    for (const auto& b : buttons) {
        QAction* a = m_frame.addCommand(m_playBar, CMainFrame::tr(b.tip), b.id);
        a->setIcon(st->standardIcon(b.icon));
        // The object name is fixed here from the first command id. ShowPlayButtonState later swaps
        // the Play button's command id for the pause one, but the name stays, so look the button
        // up by command id when its present role matters.
        a->setObjectName(QStringLiteral("cmd%1").arg(b.id));
    }
    m_playBar->addSeparator();
    m_frame.addCommand(m_playBar, CMainFrame::tr("Sound Tuning"), ID_SOUND_TUNING)
        ->setObjectName(QStringLiteral("cmd%1").arg(ID_SOUND_TUNING));
    m_pPitch = new CWinAmpTimePitch(m_playBar);
    m_pPitch->setObjectName(QStringLiteral("slider32932"));
    m_pPitch->setToolTip(CMainFrame::tr("Play Speed (Time Pitch)"));
    m_pPitch->setFixedSize(80, 18);
    m_pPitch->SetTipMode(true, true);
    m_playBar->addWidget(m_pPitch);
    m_playBar->addSeparator();
    for (auto [id, tip, icon] :
         {std::tuple{ID_SCAN_BACK, "Scan Back x4 (holding)", QStyle::SP_MediaSeekBackward},
          std::tuple{ID_SCAN_FORWARD, "Scan Forward x4 (holding)", QStyle::SP_MediaSeekForward}}) {
        QAction* a = m_frame.addCommand(m_playBar, CMainFrame::tr(tip), id);
        a->setIcon(st->standardIcon(icon));
        a->setObjectName(QStringLiteral("cmd%1").arg(id));
    }
    // Qt draws a tool button that has no icon by its text even in this mode, so a command without
    // an icon stays readable.
    m_playBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    CWinAmp* panel = m_host->GetWinAmp();
    // The slider is in place before the stored speed is applied below: setting the pitch can
    // enable or disable the slider, and that handler skips the request while m_pPitch is null.
    m_pPitch->Create(panel, true);
    if (panel) {
        // The stored play speed applies once, at creation.
        panel->Host().SetTimePitch(panel->Host().GetTimePitchSlider(), false, true);
    }
    m_frame.step("playbar");
    return true;
}

bool CPlaybackPart::createSoundBar() {
    m_soundBar = new QToolBar(QStringLiteral("Sound Bar"), &m_frame);
    m_soundBar->setObjectName(QStringLiteral("bar32874"));
    CWinAmp* panel = m_host->GetWinAmp();
    m_pVolume = new CWinAmpVolume(m_soundBar);
    m_pVolume->setObjectName(QStringLiteral("slider32875"));
    m_pVolume->setToolTip(CMainFrame::tr("Adjust sound level"));
    m_pVolume->setFixedSize(120, 18);
    m_pVolume->SetTipMode(true, false);
    m_soundBar->addWidget(m_pVolume);
    for (auto [id, text] : {std::pair{ID_GAIN_BURST_20, "+20dB"},
                            {ID_GAIN_BURST_40, "+40dB"},
                            {ID_DYN_COMPRESSOR, "Comp"}}) {
        QAction* a = m_frame.addCommand(m_soundBar, CMainFrame::tr(text), id);
        a->setObjectName(QStringLiteral("cmd%1").arg(id));
        // Only makes the button able to show a check. Whether it is checked comes from the rule
        // given to the command in registerPlayCommands, which reads the sound settings.
        a->setCheckable(true);
    }
    m_soundBar->addSeparator();
    m_pBalance = new CWinAmpBalance(m_soundBar);
    m_pBalance->setObjectName(QStringLiteral("slider32876"));
    m_pBalance->setToolTip(CMainFrame::tr("Adjust sound balance"));
    m_pBalance->setFixedSize(60, 18);
    m_pBalance->SetTipMode(true, true);
    m_soundBar->addWidget(m_pBalance);
    m_soundBar->addSeparator();
    // The position slider goes in last, because FitPositionSlider takes the sum of the bar's other
    // items as its left edge and gives it the room that remains.
    m_pPosition = new CWinAmpPos(m_soundBar);
    m_pPosition->setObjectName(QStringLiteral("slider32877"));
    m_pPosition->setToolTip(CMainFrame::tr("Set track position"));
    // The width is a starting value that FitPositionSlider replaces.
    m_pPosition->setFixedSize(300, 18);
    m_pPosition->SetTipMode(true, false);
    m_soundBar->addWidget(m_pPosition);
    m_pVolume->Create(panel, true);
    m_pBalance->Create(panel, true);
    m_pPosition->Create(panel, true);
    m_frame.step("soundbar");
    return true;
}

// A command is added with its handler, then an optional rule for being enabled and an optional
// rule for being checked. The rules read the state when they are called, so a change here shows
// once the command state is refreshed.
void CPlaybackPart::registerPlayCommands() {
    talvo::CommandRegistry& c = m_frame.Commands();
    // The panel is asked from the host at each call instead of being kept, and may be null, so the
    // handlers and rules that use it test it first.
    auto panel = [this] { return m_host->GetWinAmp(); };
    auto playing = [panel] { return panel() && panel()->IsPlaying(); };
    c.add(ID_PLAY_STATUS, [this] { PlayCurrent(false, false); });
    c.add(ID_PLAY, [this] { PlayCurrent(false, false); }, {});
    c.add(ID_STOP_PLAY, [this] {
        // List mode ends before the stop: the stop's report reaches OnSetPlayEOF, which would
        // otherwise take it for the end of a list item and could start the next one.
        m_bListMode = false;
        StopRealTimePlay();
    });
    c.add(
        ID_PLAY_PAUSE,
        [panel] {
            if (!panel()) return;
            if (panel()->IsPaused())
                panel()->Resume();
            else
                panel()->Pause();
        },
        playing, [panel] { return panel() && panel()->IsPaused(); });
    // Next and Prev step through the play list; outside one they play the call-log row after
    // or before the focus row of the current page.
    c.add(
        ID_PLAY_NEXT,
        [this] {
            if (m_bListMode)
                OnPlayNext(1);
            else if (m_frame.LogView())
                m_frame.LogView()->PlayNextRow();
        },
        [this] {
            // Next needs an item after the current one. In a list of 3, index 1 gives 2 < 3 and
            // the command is enabled; index 2 gives 3 < 3 and it is disabled.
            if (m_bListMode)
                return !m_frame.IsQuitting() && m_nListIndex + 1 < int(m_ftpPlayList.size());
            return m_frame.LogView() && m_frame.LogView()->CanPlayNext();
        });
    c.add(
        ID_PLAY_PREV,
        [this] {
            if (m_bListMode)
                OnPlayNext(-1);
            else if (m_frame.LogView())
                m_frame.LogView()->PlayPrevRow();
        },
        [this] {
            if (m_bListMode) return m_nListIndex != 0;
            return m_frame.LogView() && m_frame.LogView()->CanPlayPrev();
        });
    c.add(ID_SCAN_FORWARD_START, [this] { OnScanForwardPress(); });
    c.add(ID_SCAN_FORWARD, [this] { OnScanRelease(false); });
    c.add(ID_SCAN_BACK_START, [this] { OnScanBackPress(); });
    c.add(ID_SCAN_BACK, [this] { OnScanRelease(true); });
    c.add(ID_VOICE_DETECT, [this] { OnVoiceDetect(); });
    for (auto [id, index] : {std::pair{ID_GAIN_BURST_20, kBurst20},
                             {ID_GAIN_BURST_40, kBurst40},
                             {ID_DYN_COMPRESSOR, kCompressor}}) {
        // The lambdas outlive the loop, so they take the entry by value through this plain
        // variable.
        const int entry = index;
        c.add(
            id, [this, entry] { OnGainSwitch(entry); },
            [this] { return m_host->UpdateDspActive(); },
            [this, entry] {
                // The check needs both the stored setting and an active DSP: a setting that is on
                // shows unchecked while the DSP is inactive, and its stored value is kept.
                return m_host->GetSoundSetting(entry) != 0 && m_host->UpdateDspActive();
            });
    }
    c.add(ID_FILE_OPEN, [this] { OnFileOpen(); });
    // The tuning window lives in a thread of its own: the command only asks it to show.
    c.add(
        ID_SOUND_TUNING, [this] { m_tuneLink->Post(WM_TUNE_SHOW); },
        [this] { return m_tuneLink->IsAttached() && !m_host->IsMenuRestricted(); });
    // The dialog is looked up when the command runs and when its rule is read, so it may be
    // plugged in after registration.
    c.add(
        ID_SIGNAL_GENERATION,
        [this] {
            if (runSignalGenDialog) runSignalGenDialog(&m_frame);
        },
        [this] { return bool(runSignalGenDialog); });
}

// The frame installs these handlers before the bars are created, so a message can arrive while the
// sliders and the status window do not exist yet. That is why the handlers test those pointers.
void CPlaybackPart::installPlayMessages() {
    talvo::MessageMap& m = m_frame.m_receiver->map();
    // The application enables or disables the time-pitch slider as it sets the pitch.
    m.on(UM_TIME_PITCH_ENABLE, [this](talvo::Message& msg) {
        if (m_pPitch) m_pPitch->setEnabled(msg.wParam != 0);
    });
    m.on(WM_PLAYER_STOPPED, [this](talvo::Message&) {
        OnSetPlayEOF();
        return int64_t{1};
    });
    // No value is taken from the message: the slider reads the level from the panel, so several
    // late reports still end on the current one.
    m.on(UM_VOLUME_CHANGED, [this](talvo::Message&) {
        if (m_pVolume) m_pVolume->UpdateFromModel();
        return int64_t{1};
    });
    m.on(UM_PLAY_POSITION, [this](talvo::Message&) {
        if (m_pPosition && m_soundBar && m_soundBar->isVisible()) m_pPosition->UpdateFromModel();
        // The progress dialog gets a percentage: a slider at half of kSliderRange is posted as 50.
        // The fraction is dropped, so 100 is sent only when the slider reaches the full range.
        if (m_pPlayToFileDlg && m_host->GetWinAmp())
            m_pPlayToFileDlg->Target().post(
                UM_PLAY_POSITION,
                uint64_t(m_host->GetWinAmp()->GetSliderPosition() * 100 / CWinAmp::kSliderRange));
        return int64_t{1};
    });
    m.on(UM_PLAY_STATUS_TEXT, [this](talvo::Message& msg) {
        // A text the timer posted just before a stop arrives late: it no longer applies.
        CWinAmp* panel = m_host->GetWinAmp();
        const auto* text = msg.payload.get<std::string>();
        if (text && m_pPlayStatus && panel && panel->IsPlaying())
            m_pPlayStatus->SetPositionText(qs(*text));
        return int64_t{1};
    });
    m.on(UM_PLAY_FILE_NAME, [this](talvo::Message& msg) {
        if (const auto* text = msg.payload.get<std::string>(); text && m_pPlayStatus) {
            // A new name clears the position and format texts of the item before it. The list text
            // is built now from the current index, so the index must already be moved when this
            // message is handled.
            const QString status = qs(*text), empty, list = listText();
            m_pPlayStatus->SetTexts(&status, &empty, &empty, &list);
        }
        return int64_t{1};
    });
    m.on(UM_PLAY_STATE, [this](talvo::Message& msg) {
        // A nonzero wParam means stopped and brings back the Play button; zero means running and
        // turns it into Pause.
        ShowPlayButtonState(msg.wParam != 0);
        return int64_t{1};
    });
    m.on(WM_PLAYER_ERROR, [this](talvo::Message& msg) {
        if (const auto* text = msg.payload.get<std::string>())
            m_host->MessageBox(qs(*text), m_host->GetAppTitle(), uint32_t(msg.wParam));
        return int64_t{1};
    });
    m.on(WM_PLAYER_STATUS, [this](talvo::Message& msg) {
        // Written as it is: a status text is never a format.
        if (const auto* text = msg.payload.get<std::string>())
            m_frame.TraceSound(int(msg.wParam), qs(*text));
        return int64_t{1};
    });
    m.on(WM_PLAYER_FILE_INFO, [this](talvo::Message& msg) {
        if (!m_pPlayStatus) return int64_t{1};
        const auto* text = msg.payload.get<std::string>();
        // A message without a text is passed on as "no value", which the status window can tell
        // from a text that is empty.
        m_pPlayStatus->SetFileInfo(text ? std::optional<QString>(qs(*text)) : std::nullopt);
        return int64_t{1};
    });
    m.on(WM_PLAYTOFILE_TARGET, [this](talvo::Message& msg) {
        OnPlayToFileTarget(msg);
        return int64_t{1};
    });
    m.on(WM_PLAYTOFILE_PROGRESS, [this](talvo::Message& msg) {
        OnPlayToFileProgress(msg);
        return int64_t{1};
    });
    m.on(UM_PLAY_FILE, [this](talvo::Message& msg) {
        OnPlayRequest(msg);
        return int64_t{1};
    });
    m.on(WM_SIGNALGEN_PLAY, [this](talvo::Message& msg) { OnSignalGenPlay(msg.wParam != 0); });
    m.on(WM_PLAYER_BUSY, [this](talvo::Message& msg) { OnPlayerBusy(msg.wParam != 0); });
    m.on(UM_GRID_FTP_PLAY, [this](talvo::Message& msg) {
        const int flags = int(msg.wParam);
        // Bit 2 decides which payload is expected: a whole list when set, one request when clear.
        // A message whose payload is of the other type is dropped.
        if (flags & 2) {
            if (auto* list = msg.payload.get<FtpFileRequestList>())
                OnGridFtpPlay(flags, nullptr, list);
        } else if (const auto* request = msg.payload.get<FtpFileRequest>()) {
            OnGridFtpPlay(flags, request, nullptr);
        }
    });
    // The flags are fixed at 1, play into a file, whatever wParam holds.
    m.on(UM_GRID_FTP_PLAY_TO_FILE, [this](talvo::Message& msg) {
        if (const auto* request = msg.payload.get<FtpFileRequest>())
            OnGridFtpPlay(1, request, nullptr);
    });
}

// The index counts from 0 and the text from 1: index 0 of a 12-item list gives "[1/12]". Outside
// list mode the text is empty, which clears the field.
QString CPlaybackPart::listText() const {
    return m_bListMode ? QStringLiteral("[%1/%2]").arg(m_nListIndex + 1).arg(m_ftpPlayList.size())
                       : QString();
}

void CPlaybackPart::StartPlayback(const std::string& path, int sourceType, bool listMode,
                                  bool toFile, bool feedBoth, bool option) {
    // Set before Play is called because listText reads it. StartPlayback does not record the path
    // or the source type: a caller whose item should be played again by PlayCurrent stores them
    // itself.
    m_bListMode = listMode;
    CWinAmp* panel = m_host->GetWinAmp();
    if (!panel) return;
    panel->Play(path, listText().toStdString(), sourceType, toFile, feedBoth, option);
}

// The live channel is ended first, then the panel. The messages are pumped last so that reports
// posted by the stop are handled here and not after the caller has started its next item. Handlers
// can therefore run inside this call: state they read, such as m_bListMode and m_nLastIndex, must
// be set before it.
void CPlaybackPart::StopRealTimePlay() {
    StopRealTimeChannelCurrent();
    if (CWinAmp* panel = m_host->GetWinAmp()) panel->Stop();
    PumpMessages();
}

// The generator plays as source type 4, and neither m_strCurrentPath nor m_nCurrentSource is
// changed, so a later Play goes back to the item that was current before. With stop set, the call
// ends after stopping what runs.
void CPlaybackPart::OnSignalGenPlay(bool stop) {
    StopRealTimePlay();
    if (stop) return;
    m_bListMode = false;
    StartPlayback(CMainFrame::tr("Signal Generator").toStdString(), 4, false, false, false, false);
}

void CPlaybackPart::PlayCurrent(bool feedBoth, bool option) {
    if (m_bListMode) m_nLastIndex = -1;  // the stop of the running item does not advance
    StopRealTimePlay();
    if (m_nCurrentSource == 3) {
        // The stop above told the unit to end the channel's stream: ask for it again, or the
        // live source opens on silence.
        if (m_frame.Units().GetUnitBar(LiveUnit())) armListening(LiveUnit(), LiveChannel());
        m_bListMode = false;
    }
    // Tested after the stop, so Play without a current item still ends whatever is running.
    if (m_strCurrentPath.empty()) return;
    StartPlayback(m_strCurrentPath, m_nCurrentSource, m_bListMode, false, feedBoth, option);
}

// Moves m_nListIndex but leaves m_nLastIndex, and that difference keeps the old item's end from
// advancing the list. From item 0, Next makes the index 1 while the last index is 0; OnSetPlayEOF
// sees the two differ and just sets the last index to 1. When item 1 ends by itself they match,
// and item 2 follows.
void CPlaybackPart::OnPlayNext(int step) {
    if (!m_bListMode || m_ftpPlayList.empty()) return;
    const int next = m_nListIndex + step;
    // A step past either end changes nothing: at index 0 a step of -1 gives -1, and at index 2 of
    // 3 a step of 1 gives 3.
    if (next < 0 || next >= int(m_ftpPlayList.size())) return;
    m_nListIndex = next;
    postFtpListItem(next);
}

void CPlaybackPart::OnSetPlayEOF() {
    talvo::debugTrace("CMainFrame::OnSetPlayEOF\n");
    // The progress dialog hears of the end before the list logic below, which has early returns
    // that would skip it.
    if (m_pPlayToFileDlg) m_pPlayToFileDlg->Target().post(WM_PLAYER_STOPPED);
    if (CWinAmp* panel = m_host->GetWinAmp()) panel->OnPlayEnd();
    PostEqBandCount(1000, false);  // every equaliser band usable again
    if (!m_bListMode || m_frame.IsQuitting()) return;
    // Equal indexes mean the item that ended is the one the list stands on, so its end was a
    // natural one. PlayCurrent sets the last index to -1 before its stop, so a replay of item 2
    // compares -1 with 2, starts nothing, and leaves both at 2 for the next end.
    if (m_nLastIndex == m_nListIndex) {
        // After the last item nothing is posted and list mode stays on, so Prev can still step
        // back through the list.
        if (m_nListIndex + 1 < int(m_ftpPlayList.size())) {
            ++m_nListIndex;
            m_nLastIndex = m_nListIndex;
            postFtpListItem(m_nListIndex);
        }
    } else {
        // The end of an item left by Next, Prev or a replay: nothing starts.
        m_nLastIndex = m_nListIndex;
    }
}

void CPlaybackPart::OnScanForwardPress() {
    CWinAmp* panel = m_host->GetWinAmp();
    if (!panel) return;
    // Starting the item goes through StopRealTimePlay, which pumps messages, so the button's
    // release can be handled in here, before the speed is raised. The mouse test at the end then
    // sets the speed back.
    if (!panel->IsPlaying()) PlayCurrent(false, false);
    // Normal speed is 0x10000, the value OnScanRelease restores, so 0x40000 is four times that, as
    // the button's tip says.
    m_host->SetPlaySpeed(0x40000);
    panel->ClearPauseMark();
    // The release may have come before this press was handled.
    if (!(QApplication::mouseButtons() & Qt::LeftButton)) OnScanRelease(false);
}

// Unlike the forward scan, this does not start playback when nothing runs. The speed and the
// reverse direction set here are both undone by OnScanRelease(true).
void CPlaybackPart::OnScanBackPress() {
    CWinAmp* panel = m_host->GetWinAmp();
    if (!panel) return;
    m_host->SetPlaySpeed(0x40000);
    m_host->SetPlayReverse(true);
    panel->ClearPauseMark();
}

// The direction is put back only for the backward scan; the forward one did not change it.
void CPlaybackPart::OnScanRelease(bool back) {
    CWinAmp* panel = m_host->GetWinAmp();
    if (!panel) return;
    m_host->SetPlaySpeed(0x10000);
    if (back) m_host->SetPlayReverse(false);
    panel->ClearPauseMark();
}

void CPlaybackPart::OnVoiceDetect() {
    CWinAmp* panel = m_host->GetWinAmp();
    if (!panel) return;
    // The skip needs running playback, so an idle panel is started and a paused one resumed before
    // SkipToNextSpeech is called.
    if (!panel->IsPlaying()) PlayCurrent(false, false);
    if (panel->IsPaused()) panel->Resume();
    panel->ClearPauseMark();
    panel->SkipToNextSpeech();
}

// Toggles one entry of the gain group and keeps at most one on unless Ctrl is held. With +20dB on,
// a click on +40dB sets entry 62 to 1 and entry 61 to 0; with Ctrl both stay on. Switching an
// entry off leaves the others as they are.
void CPlaybackPart::OnGainSwitch(int index) {
    const int on = m_host->GetSoundSetting(index) ? 0 : 1;
    m_host->SetSoundSetting(index, on);
    const bool ctrl = QApplication::keyboardModifiers() & Qt::ControlModifier;
    bool othersOn = false;
    for (int other : {kBurst20, kBurst40, kCompressor})
        if (other != index && m_host->GetSoundSetting(other)) othersOn = true;
    // Ctrl keeps the others: the group is exclusive only without it.
    const bool exclusive = !ctrl && on && othersOn;
    if (exclusive)
        for (int other : {kBurst20, kBurst40, kCompressor})
            if (other != index) m_host->SetSoundSetting(other, 0);
    // The compressor panel's Enable box follows the compressor's entry.
    if (index == kCompressor)
        PostCompressorState(on);
    else if (exclusive)
        PostCompressorState(0);
    // Comes after the entries have their final values, so the DSP state is worked out from the
    // whole change and not from a half-made one. The result matters to the command rules, not
    // here.
    m_host->UpdateDspActive();
}

void CPlaybackPart::OnFileOpen() {
    constexpr int kAutoPlay = 33, kFileInfo = 34;  // entries of the sound settings
    // The dialog pre-listens through its own window; the first time it plays, it tells this
    // window to stop the program's playback ("Stop Play").
    CSoundFileDlg dlg(&m_frame, CMainFrame::tr("Open Sound File"),
                      QStringLiteral("Audio Files (*.wav,*.mp3,*.flac)|*.wav; *.mp3; "
                                     "*.flac|All Files (*.*)|*.*||"),
                      m_host->GetSoundSetting(kAutoPlay) != 0,
                      m_host->GetSoundSetting(kFileInfo) != 0, m_frame.target());
    const int result = runSoundFileDlg ? runSoundFileDlg(dlg) : dlg.exec();
    // The two choices are kept whatever the dialog's end.
    m_host->SetSoundSetting(kAutoPlay, dlg.AutoPlay() ? 1 : 0);
    m_host->SetSoundSetting(kFileInfo, dlg.Info() ? 1 : 0);
    const QStringList chosen = dlg.selectedFiles();
    // The name is trimmed before the test, so a selection made of blanks counts as none.
    const QString path = chosen.isEmpty() ? QString() : chosen.first().trimmed();
    if (result != QDialog::Accepted || path.isEmpty()) return;
    // Posted instead of called, so the play starts from the message loop after the dialog is gone.
    // The zero wParam means audible play outside list mode, so opening a file ends a running play
    // list.
    m_frame.target().post(UM_PLAY_FILE, 0, 0, talvo::Payload::of(path.toStdString()));
}

std::string ShortcutTarget(const std::string& path) {
    // Shortcuts here are symbolic links or desktop entries; one that does not resolve is played
    // under its own name, and the engine reports what it finds there.
    const QString p = QString::fromStdString(path);
    // ".lnk" counts anywhere in the path but ".desktop" only at its end. A path such as
    // "a.lnk.bak" is therefore tried as a shortcut too, and comes back unchanged when it does not
    // resolve.
    if (!p.contains(QLatin1String(".lnk"), Qt::CaseInsensitive) &&
        !p.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive))
        return path;
    std::string target;
    return talvo::ResolveShellLink(path, target) ? target : path;
}

void CPlaybackPart::OnPlayRequest(talvo::Message& msg) {
    const auto* path = msg.payload.get<std::string>();
    if (!path || path->empty()) return;
    // wParam: bit 0 play into a file, bit 1 list mode.
    const bool toFile = msg.wParam & 1;
    // An item of the running list has to come with this bit, because StartPlayback overwrites the
    // list mode with it: wParam 2 keeps the list going, 0 ends it.
    const bool listMode = msg.wParam & 2;
    talvo::debugTrace("Play=%s\n", path->c_str());
    StopRealTimePlay();
    // The resolved path is stored, so a replay does not resolve the shortcut again. Source 0 marks
    // a file. The to-file choice is not stored: PlayCurrent plays the same path audibly.
    m_strCurrentPath = ShortcutTarget(*path);
    m_nCurrentSource = 0;
    StartPlayback(m_strCurrentPath, 0, listMode, toFile, false, false);
}

// The answer goes back through the request shared with the sender: accepted, overwrite and the
// final name. When the user cancels, the request is left as it came, so the sender has to set
// "accepted" to its refusal value beforehand.
void CPlaybackPart::OnPlayToFileTarget(talvo::Message& msg) {
    auto* held = msg.payload.get<std::shared_ptr<PlayToFileRequest>>();
    if (!held || !*held) return;
    PlayToFileRequest& req = **held;
    const QFileInfo proposed(qs(req.name));
    QString name = proposed.fileName();
    const QString ext = proposed.suffix().toLower();
    // A compressed source is offered as a wave file. Only the last suffix is replaced:
    // "talk.v2.mp3" becomes "talk.v2.WAV".
    if (ext == QLatin1String("flac") || ext == QLatin1String("fla") || ext == QLatin1String("mp3"))
        name = proposed.completeBaseName() + QStringLiteral(".WAV");
    const bool monitor = m_frame.setting(SettingKey::MonitorMode) != 0;
    // In monitor mode the file is named without a dialog, but only when the request allows it and
    // both a folder and a name are known; if one of these is missing, the user is asked as usual.
    if (monitor && req.feedBoth && req.noPrompt && !m_strPlayToFileFolder.empty() &&
        !name.isEmpty()) {
        // Trailing blanks go first, then the separators, so one slash can be added below: "/rec/ "
        // becomes "/rec", and the target "/rec/name". The root "/" becomes empty and still gives
        // "/name".
        QString folder = qs(m_strPlayToFileFolder);
        while (folder.endsWith(QLatin1Char(' '))) folder.chop(1);
        while (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
            folder.chop(1);
        QString target = folder + QLatin1Char('/') + name;
        // A name that ends in a dot has an empty suffix too, so the dots are cut before the
        // extension is added: "call." becomes "call.wav", not "call..wav".
        if (QFileInfo(name).suffix().isEmpty()) {
            while (target.endsWith(QLatin1Char('.'))) target.chop(1);
            target += QStringLiteral(".wav");
        }
        req.accepted = true;
        // Nobody was asked about replacing a file here, so the request must not permit it.
        req.overwrite = false;
        req.name = target.toStdString();
        return;
    }
    const QString title =
        req.feedBoth ? CMainFrame::tr("Save to Audio File") : CMainFrame::tr("Save Play to File");
    // The proposed name comes with the folder of its source (often the temporary copy of a
    // recording): only the name is offered, in the user's own folder.
    QString start = QDir(m_frame.saveStartFolder(qs(m_strPlayToFileFolder), false)).filePath(name);
    if (QFileInfo(start).suffix().isEmpty()) start += QStringLiteral(".wav");
    const QString filter = m_frame.setting(SettingKey::Language) == 1
                               ? QStringLiteral("Аудио файлы (*.wav *.mp3 *.flac);;Все файлы (*)")
                               : QStringLiteral("Audio Files (*.wav *.mp3 *.flac);;All Files (*)");
    const QString chosen = m_frame.askSavePath(title, start, filter);
    if (chosen.isEmpty()) return;
    req.accepted = true;
    // The save dialog asked before an existing file is replaced.
    req.overwrite = true;
    req.name = chosen.toStdString();
    // Kept as the starting folder of the next dialog and as the folder that monitor mode needs to
    // save without asking. It is set after the choice, so a cancelled dialog leaves the former
    // folder.
    m_strPlayToFileFolder = QFileInfo(chosen).absolutePath().toStdString();
}

void CPlaybackPart::OnPlayToFileProgress(talvo::Message& msg) {
    const auto* progress = msg.payload.get<PlayToFileProgress>();
    // The first report opens the dialog; while it is open, later ones are ignored here.
    if (!progress || m_pPlayToFileDlg) return;
    auto* dlg = new CWaitToFileDlg(&m_frame);
    // Qt deletes the dialog when it closes, so m_pPlayToFileDlg does not own it and has to be
    // cleared as it finishes.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->m_strSource = QStringLiteral("From: ") + qs(progress->source);
    dlg->m_strTarget = QStringLiteral("To: ") + qs(progress->target);
    m_pPlayToFileDlg = dlg;
    QObject::connect(dlg, &QDialog::finished, &m_frame, [this](int result) {
        // Cleared before the stop below: StopRealTimePlay pumps messages, and OnSetPlayEOF or a
        // position report would otherwise post to a dialog that is closing. A result other than
        // kResultOk counts as an abort and ends the playback that feeds the file.
        m_pPlayToFileDlg = nullptr;
        if (result != kResultOk) {
            talvo::debugTrace("Abort PlayToFile\n");
            StopRealTimePlay();
        }
    });
    // Window-modal without a nested loop: the frame keeps handling the reports meanwhile.
    dlg->open();
}

void CPlaybackPart::ShowPlayButtonState(bool stopped) {
    if (!m_playBar) return;
    QAction* play = nullptr;
    for (QAction* a : m_playBar->actions()) {
        // One button serves both commands, so it is searched under either id; it may already have
        // been swapped by an earlier report.
        const int id = talvo::ActionCommandId(a);
        if (id == ID_PLAY || id == ID_PLAY_PAUSE) play = a;
    }
    if (!play) return;
    if (!stopped) {
        talvo::SetActionCommandId(play, ID_PLAY_PAUSE);
        play->setIcon(m_frame.style()->standardIcon(QStyle::SP_MediaPause));
        play->setText(CMainFrame::tr("Pause current Play"));
    } else {
        talvo::SetActionCommandId(play, ID_PLAY);
        play->setIcon(m_frame.style()->standardIcon(QStyle::SP_MediaPlay));
        play->setText(CMainFrame::tr("Play Current"));
    }
    // The enabled and checked rules belong to the command id, so after the swap the button's state
    // must be worked out again: Pause has both rules, Play has neither.
    m_frame.UpdateCommandUI();
}

void CPlaybackPart::SetPlayTexts(const QString& status, const QString& position,
                                 const QString& format, const QString& list) {
    if (m_pPlayStatus) m_pPlayStatus->SetTexts(&status, &position, &format, &list);
}

void CPlaybackPart::SetPositionRealTime(bool realTime) {
    if (m_pPosition) m_pPosition->SetRealTime(realTime);
}

void CPlaybackPart::ClearPlayStatus() {
    CWinAmp* panel = m_host->GetWinAmp();
    if (!m_pPlayStatus || !panel) return;
    m_pPlayStatus->AttachPanel(panel);
    panel->ShowIdle();
}

// Qt stacks override cursors, so each one set needs one restore. Two busy reports and one end
// leave the count at 1 and the wait cursor on. An end without a start is ignored, or it would
// remove a cursor set by other code.
void CPlaybackPart::OnPlayerBusy(bool busy) {
    if (busy) {
        ++m_nPlayerBusy;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (m_nPlayerBusy > 0) {
        --m_nPlayerBusy;
        QApplication::restoreOverrideCursor();
    }
}

void CPlaybackPart::ApplyPlayStatusSettings() {
    if (!m_pPlayStatus) return;
    const bool absTime = m_host->GetSetting(SettingKey::AbsTime) != 0;
    m_pPlayStatus->settings.absTime = absTime;
    m_pPlayStatus->settings.levelPeak = m_host->GetSetting(SettingKey::LevelPeak) != 0;
    m_pPlayStatus->settings.levelEx = m_host->GetSetting(SettingKey::LevelEx) != 0;
    m_pPlayStatus->settings.rmsLevel = m_host->GetSetting(SettingKey::RMSLevel) != 0;
    // The absolute time needs the wider window.
    m_pPlayStatus->setFixedSize(absTime ? 676 : 619, 22);
    // Asked for explicitly because setting the same fixed size again causes no repaint, although
    // the level settings may have changed.
    m_pPlayStatus->update();
}

// ---------------------------------------------------------------------------------------------
// Sound bar and play texts

void CPlaybackPart::FitPositionSlider(int frameWidth) {
    // A floating bar has no row to fill, so its slider keeps the width it has.
    if (!m_pPosition || !m_soundBar || m_soundBar->isFloating()) return;
    // The room is the bar's own width once it is laid out (its row may hold other bars), and
    // never more than the frame's. The slider's left edge is where the bar's other items end,
    // from their sizes: its own place is stale while the bar keeps it in the overflow.
    int room = frameWidth < 0 ? m_frame.width() : frameWidth;
    if (m_soundBar->isVisible()) room = std::min(room, m_soundBar->width());
    // The bar lays the slider out at its fixed width, whatever the slider's own hint says.
    const int slider = std::clamp(m_pPosition->sizeHint().width(), m_pPosition->minimumWidth(),
                                  m_pPosition->maximumWidth());
    if (QLayout* layout = m_soundBar->layout()) layout->invalidate();  // its hint is cached
    // Taking the slider's own width off keeps the result stable over repeated calls. With a slider
    // of 300 and a hint of 620 the left edge is 320; once the slider is 600 wide the hint is 920
    // and the edge is 320 again.
    const int left = m_soundBar->sizeHint().width() - slider;
    m_pPosition->setFixedWidth(PositionSliderWidth(room, left));
}

namespace {
// Calls back when the watched widget is resized.
class ResizeWatch : public QObject {
public:
    // The watched widget becomes the parent, so the watch is deleted with it and the caller keeps
    // no pointer.
    ResizeWatch(QWidget* watched, std::function<void()> onResize)
        : QObject(watched), m_onResize(std::move(onResize)) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize) m_onResize();
        // False lets the event go on to the widget. Qt has set the widget's new size before it
        // sends the resize event, so the callback already reads the new width.
        return false;
    }

private:
    std::function<void()> m_onResize;
};
}  // namespace

// Has to follow createSoundBar: without a bar nothing is watched. One call is enough, as each
// further one would add another watch.
void CPlaybackPart::watchSoundBarWidth() {
    // The frame's resize gives the bar its new width only in the layout that follows.
    if (m_soundBar) new ResizeWatch(m_soundBar, [this] { FitPositionSlider(); });
}

void CPlaybackPart::updatePlayTexts() {
    const int count = int(m_ftpPlayList.size());
    const int index = m_bListMode ? m_nListIndex : -1;
    // The tips are rewritten only when the index or the count differs from the last time. Outside
    // list mode the index is -1, and the stored one starts at -2, so the first call gets through.
    if (m_playTextsIndex == index && m_playTextsCount == count) return;
    m_playTextsIndex = index;
    m_playTextsCount = count;
    for (QObject* owner :
         {static_cast<QObject*>(m_playBar), static_cast<QObject*>(m_frame.menuBar())}) {
        // The play bar may not exist yet; the menu bar's actions are still updated then.
        if (!owner) continue;
        for (QAction* a : owner->findChildren<QAction*>()) {
            const int id = talvo::ActionCommandId(a);
            if (id != ID_STOP_PLAY && id != ID_PLAY_PAUSE && id != ID_PLAY && id != ID_PLAY_NEXT &&
                id != ID_PLAY_PREV)
                continue;
            // The command's own texts, kept the first time.
            if (!a->property("baseTip").isValid()) {
                // The suffix is added to this saved text and not to the current tip, or each step
                // through the list would append one more.
                a->setProperty("baseTip", a->toolTip());
                a->setProperty("baseStatus",
                               a->statusTip().isEmpty() ? a->toolTip() : a->statusTip());
            }
            // Outside list mode the suffix is empty, so the same two lines below put the command's
            // own texts back.
            const QString suffix = m_bListMode ? PlayCommandSuffix(id, index, count) : QString();
            a->setToolTip(a->property("baseTip").toString() + suffix);
            a->setStatusTip(a->property("baseStatus").toString() + suffix);
        }
    }
}

// The main frame's playback side: the play and sound bars with the panel's sliders and the play
// status window, the transport commands, the play list, and the reports of the engine, the panel,
// the mixer and the play-to-file output. The frame keeps the current item and the list; all
// playback logic is the panel's.

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QStyle>
#include <QToolButton>

#include "archive/sound_file_dlg.h"
#include "controls/common_dialogs.h"
#include "controls/message_pump.h"
#include "controls/sound_tool_bar.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/units_part.h"
#include "platform/debug_trace.h"
#include "platform/shell.h"
#include "playback/play_sound_to_file.h"
#include "playback/play_status_wnd.h"
#include "playback/win_amp.h"
#include "playback/win_amp_sliders.h"

namespace {

constexpr int ID_PLAY_STATUS = 143;
constexpr int ID_PLAY_NEXT = 32889;
constexpr int ID_PLAY_PREV = 32980;
constexpr int ID_SCAN_BACK = 32927;
constexpr int ID_SCAN_FORWARD = 32928;
// The two _START ids are sent for a press; ID_SCAN_BACK and ID_SCAN_FORWARD stand for the release,
// and those are the ids the bar's own buttons carry.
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

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// Builds the transport bar. Each button is just a command id: what it runs and when it is enabled
// comes from registerPlayCommands(), and ShowPlayButtonState() later turns the Play button into
// Pause and back.
bool CMainFrame::createPlayBar() {
    m_playBar = new talvo::CSoundToolBar(QStringLiteral("Play Bar"), target(), this);
    // QMainWindow::saveState() tells toolbars apart by object name, so a changed name would lose a
    // layout saved under the old one.
    m_playBar->setObjectName(QStringLiteral("bar117"));
    m_pPlayStatus = new CPlayStatusWnd(target(), m_playBar);
    m_pPlayStatus->setFixedSize(setting(SettingKey::AbsTime) ? 676 : 619, CPlayStatusWnd::kHeight);
    m_pPlayStatus->settings.absTime = setting(SettingKey::AbsTime) != 0;
    m_pPlayStatus->settings.levelPeak = setting(SettingKey::LevelPeak) != 0;
    m_pPlayStatus->settings.levelEx = setting(SettingKey::LevelEx) != 0;
    m_pPlayStatus->settings.rmsLevel = setting(SettingKey::RMSLevel) != 0;
    // The colour is asked from the host at each call instead of being copied like the flags above.
    // The lambda holds the frame's pointer, so the frame must outlive the status window's use of
    // it.
    m_pPlayStatus->settings.colour = [this](int entry) { return m_host->GetAppBkColor(entry); };
    m_pPlayStatus->SetDisplayFont(font());
    // addWidget() returns the action that wraps the status window; with an id on it, the window
    // belongs to the command registry like a button, and its command there does the same as Play.
    talvo::SetActionCommandId(m_playBar->addWidget(m_pPlayStatus), ID_PLAY_STATUS);
    m_playBar->addSeparator();
    QStyle* st = style();
    const struct {
        int id;
        // These texts reach tr() as variables, so the lookup happens at run time: a changed text
        // needs the same change in the translations.
        const char* tip;
        QStyle::StandardPixmap icon;
    } buttons[] = {
        {ID_PLAY_PREV, "Go Prev Play File", QStyle::SP_MediaSkipBackward},
        {ID_PLAY, "Play Current", QStyle::SP_MediaPlay},
        {ID_STOP_PLAY, "Stop Play", QStyle::SP_MediaStop},
        {ID_PLAY_NEXT, "Go Next Play File", QStyle::SP_MediaSkipForward},
    };
    for (const auto& b : buttons) {
        QAction* a = addCommand(m_playBar, tr(b.tip), b.id);
        a->setIcon(st->standardIcon(b.icon));
        // The name is formed from the id at creation and stays: the Play button keeps its ID_PLAY
        // name even while it carries ID_PLAY_PAUSE.
        a->setObjectName(QStringLiteral("cmd%1").arg(b.id));
    }
    m_playBar->addSeparator();
    addCommand(m_playBar, tr("Sound Tuning"), ID_SOUND_TUNING)
        ->setObjectName(QStringLiteral("cmd%1").arg(ID_SOUND_TUNING));
    m_pPitch = new CWinAmpTimePitch(m_playBar);
    m_pPitch->setObjectName(QStringLiteral("slider32932"));
    m_pPitch->setToolTip(tr("Play Speed (Time Pitch)"));
    m_pPitch->setFixedSize(80, 18);
    m_pPitch->SetTipMode(true, true);
    m_playBar->addWidget(m_pPitch);
    m_playBar->addSeparator();
    for (auto [id, tip, icon] :
         {std::tuple{ID_SCAN_BACK, "Scan Back x4 (holding)", QStyle::SP_MediaSeekBackward},
          std::tuple{ID_SCAN_FORWARD, "Scan Forward x4 (holding)", QStyle::SP_MediaSeekForward}}) {
        QAction* a = addCommand(m_playBar, tr(tip), id);
        a->setIcon(st->standardIcon(icon));
        a->setObjectName(QStringLiteral("cmd%1").arg(id));
    }
    m_playBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    CWinAmp* panel = m_host->GetWinAmp();
    // The panel may be null here. The slider is handed the pointer as it is, while the stored
    // speed below needs a real panel.
    m_pPitch->Create(panel, true);
    if (panel) {
        // The stored play speed applies once, at creation.
        panel->Host().SetTimePitch(panel->Host().GetTimePitchSlider(), false, true);
    }
    step("playbar");
    return true;
}

// Builds the sliders for volume, balance and position and the three gain switches. The sliders are
// laid out first and tied to the panel at the end, all to the same pointer, which may be null.
bool CMainFrame::createSoundBar() {
    m_soundBar = new QToolBar(QStringLiteral("Sound Bar"), this);
    m_soundBar->setObjectName(QStringLiteral("bar32874"));
    CWinAmp* panel = m_host->GetWinAmp();
    m_pVolume = new CWinAmpVolume(m_soundBar);
    m_pVolume->setObjectName(QStringLiteral("slider32875"));
    m_pVolume->setToolTip(tr("Adjust sound level"));
    m_pVolume->setFixedSize(120, 18);
    m_pVolume->SetTipMode(true, false);
    m_soundBar->addWidget(m_pVolume);
    // The first element spells out std::pair so that the list's type can be deduced; the two after
    // it convert to that type.
    for (auto [id, text] : {std::pair{ID_GAIN_BURST_20, "+20dB"},
                            {ID_GAIN_BURST_40, "+40dB"},
                            {ID_DYN_COMPRESSOR, "Comp"}}) {
        QAction* a = addCommand(m_soundBar, tr(text), id);
        a->setObjectName(QStringLiteral("cmd%1").arg(id));
        // Without this the checked rule that registerPlayCommands() gives these ids could not show
        // on the buttons.
        a->setCheckable(true);
    }
    m_soundBar->addSeparator();
    m_pBalance = new CWinAmpBalance(m_soundBar);
    m_pBalance->setObjectName(QStringLiteral("slider32876"));
    m_pBalance->setToolTip(tr("Adjust sound balance"));
    m_pBalance->setFixedSize(60, 18);
    m_pBalance->SetTipMode(true, true);
    m_soundBar->addWidget(m_pBalance);
    m_soundBar->addSeparator();
    m_pPosition = new CWinAmpPos(m_soundBar);
    m_pPosition->setObjectName(QStringLiteral("slider32877"));
    m_pPosition->setToolTip(tr("Set track position"));
    m_pPosition->setFixedSize(300, 18);
    m_pPosition->SetTipMode(true, false);
    m_soundBar->addWidget(m_pPosition);
    m_pVolume->Create(panel, true);
    m_pBalance->Create(panel, true);
    m_pPosition->Create(panel, true);
    step("soundbar");
    return true;
}

// Gives each playback id its action and, where needed, a rule for being enabled and one for being
// checked, in that order of arguments. The rules are evaluated anew at each update, so they read
// the members and the panel as they are at that moment.
void CMainFrame::registerPlayCommands() {
    talvo::CommandRegistry& c = m_commands;
    // The panel is fetched at each use and not kept, because the host may have none; that is why
    // each caller tests the result before it goes on.
    auto panel = [this] { return m_host->GetWinAmp(); };
    auto playing = [panel] { return panel() && panel()->IsPlaying(); };
    c.add(ID_PLAY_STATUS, [this] { PlayCurrent(false, false); });
    c.add(ID_PLAY, [this] { PlayCurrent(false, false); }, {});
    c.add(ID_STOP_PLAY, [this] {
        // List mode ends before the stop. OnSetPlayEOF() would otherwise take the stop for the
        // natural end of the item and start the next one.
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
            else if (m_logView)
                m_logView->PlayNextRow();
        },
        [this] {
            // The size is cast to int so the comparison stays signed. With three items, index 1
            // gives 2 < 3 and Next is enabled; index 2 gives 3 < 3 and it is not.
            if (m_bListMode) return !m_bQuit && m_nListIndex + 1 < int(m_playList.size());
            return m_logView && m_logView->CanPlayNext();
        });
    c.add(
        ID_PLAY_PREV,
        [this] {
            if (m_bListMode)
                OnPlayNext(-1);
            else if (m_logView)
                m_logView->PlayPrevRow();
        },
        [this] {
            // OnPlayNext() refuses to go below 0, so the first item has no Prev.
            if (m_bListMode) return m_nListIndex != 0;
            return m_logView && m_logView->CanPlayPrev();
        });
    c.add(ID_SCAN_FORWARD_START, [this] { OnScanForwardPress(); });
    c.add(ID_SCAN_FORWARD, [this] { OnScanRelease(false); });
    c.add(ID_SCAN_BACK_START, [this] { OnScanBackPress(); });
    c.add(ID_SCAN_BACK, [this] { OnScanRelease(true); });
    c.add(ID_VOICE_DETECT, [this] { OnVoiceDetect(); });
    for (auto [id, index] : {std::pair{ID_GAIN_BURST_20, kBurst20},
                             {ID_GAIN_BURST_40, kBurst40},
                             {ID_DYN_COMPRESSOR, kCompressor}}) {
        // A structured binding cannot be captured by a lambda before C++20, hence the plain copy.
        const int entry = index;
        c.add(
            id, [this, entry] { OnGainSwitch(entry); },
            [this] { return m_host->UpdateDspActive(); },
            [this, entry] {
                // A switch shows as checked only while its entry is set and the host also reports
                // the processing as active; a stored entry alone is not enough.
                return m_host->GetSoundSetting(entry) != 0 && m_host->UpdateDspActive();
            });
    }
    c.add(ID_FILE_OPEN, [this] { OnFileOpen(); });
    // The tuning window lives in a thread of its own: the command only asks it to show.
    c.add(
        ID_SOUND_TUNING, [this] { m_tuneLink->Post(WM_TUNE_SHOW); },
        [this] { return m_tuneLink->IsAttached() && !m_host->IsMenuRestricted(); });
    // The generator's dialog is a replaceable function: while none is set, the item is disabled
    // and running the command does nothing.
    c.add(
        ID_SIGNAL_GENERATION,
        [this] {
            if (runSignalGenDialog) runSignalGenDialog(this);
        },
        [this] { return bool(runSignalGenDialog); });
}

// Connects the reports of the engine, the panel and the mixer to the frame. Handlers that use a
// widget of the bars test it for null first, so a report may come before the bars exist.
void CMainFrame::installPlayMessages() {
    talvo::MessageMap& m = m_receiver->map();
    // The application enables or disables the time-pitch slider as it sets the pitch.
    m.on(UM_TIME_PITCH_ENABLE, [this](talvo::Message& msg) {
        if (m_pPitch) m_pPitch->setEnabled(msg.wParam != 0);
    });
    m.on(WM_PLAYER_STOPPED, [this](talvo::Message&) {
        OnSetPlayEOF();
        return int64_t{1};
    });
    m.on(UM_VOLUME_CHANGED, [this](talvo::Message&) {
        if (m_pVolume) m_pVolume->UpdateFromModel();
        return int64_t{1};
    });
    // The slider is refreshed only while its bar can be seen, but the play-to-file dialog gets its
    // progress either way. The slider position is turned into whole percent, multiplied before the
    // division so that the fraction is not lost: a quarter of kSliderRange gives 25.
    m.on(UM_PLAY_POSITION, [this](talvo::Message&) {
        if (m_pPosition && m_soundBar && m_soundBar->isVisible()) m_pPosition->UpdateFromModel();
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
            // A new file name clears the position and the format with the empty text, so nothing
            // of the previous item remains. The texts are passed as pointers to locals, which live
            // until this block ends.
            const QString status = qs(*text), empty, list = listText();
            m_pPlayStatus->SetTexts(&status, &empty, &empty, &list);
        }
        return int64_t{1};
    });
    m.on(UM_PLAY_STATE, [this](talvo::Message& msg) {
        // A nonzero wParam means stopped, which brings the Play face back; zero means running and
        // shows Pause.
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
            TraceSound(int(msg.wParam), qs(*text));
        return int64_t{1};
    });
    m.on(WM_PLAYER_FILE_INFO, [this](talvo::Message& msg) {
        if (!m_pPlayStatus) return int64_t{1};
        const auto* text = msg.payload.get<std::string>();
        // A report without a text is passed on as nullopt, which keeps "no information" apart from
        // an empty text.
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
}

// Gives the place in the list counted from 1: index 2 of 5 items reads "[3/5]". Outside list mode
// the text is empty, which clears the field.
QString CMainFrame::listText() const {
    return m_bListMode ? QStringLiteral("[%1/%2]").arg(m_nListIndex + 1).arg(m_playList.size())
                       : QString();
}

// isHidden() tells whether the bar itself was hidden; unlike isVisible() it does not turn true
// just because the frame is not shown yet.
bool CMainFrame::playBarVisible() const {
    return m_pPlayStatus && m_playBar && !m_playBar->isHidden();
}

// The one way from the frame into the panel's Play(). It does not stop what is running, nor does
// it record the item as current: callers do both as they need.
void CMainFrame::StartPlayback(const std::string& path, int sourceType, bool listMode, bool toFile,
                               bool feedBoth, bool option) {
    // Set before the call below, because listText() reads it to build the list position passed to
    // the panel.
    m_bListMode = listMode;
    CWinAmp* panel = m_host->GetWinAmp();
    if (!panel) return;
    panel->Play(path, listText().toStdString(), sourceType, toFile, feedBoth, option);
}

// Ends the live channel first, then the panel, and then lets waiting messages run, so that reports
// already queued by the stop are handled before a caller starts the next item. Handlers such as
// OnSetPlayEOF() can therefore run inside this call: a member that must steer them has to be set
// before it.
void CMainFrame::StopRealTimePlay() {
    StopRealTimeChannelCurrent();
    if (CWinAmp* panel = m_host->GetWinAmp()) panel->Stop();
    PumpMessages();
}

// Plays the generator as source 4, or just stops. The current path and source are left alone, so a
// later Play returns to the item chosen before the generator.
void CMainFrame::OnSignalGenPlay(bool stop) {
    StopRealTimePlay();
    if (stop) return;
    m_bListMode = false;
    StartPlayback(tr("Signal Generator").toStdString(), 4, false, false, false, false);
}

// Replays the current item from its kept path and source; what is running is stopped even when
// there is no path to play.
void CMainFrame::PlayCurrent(bool feedBoth, bool option) {
    // -1 matches no list index, so OnSetPlayEOF() takes its other branch: it sets the mark back to
    // the current index and starts nothing.
    if (m_bListMode) m_nLastIndex = -1;  // the stop of the running item does not advance
    StopRealTimePlay();
    if (m_nCurrentSource == 3) {
        // The stop above told the unit to end the channel's stream: ask for it again, or the
        // live source opens on silence.
        if (m_unitsPart->GetUnitBar(LiveUnit())) armListening(LiveUnit(), LiveChannel());
        m_bListMode = false;
    }
    if (m_strCurrentPath.empty()) return;
    StartPlayback(m_strCurrentPath, m_nCurrentSource, m_bListMode, false, feedBoth, option);
}

// Plays a unit's channel as source 3. The host is told the channel before the panel starts; the
// path is a readable name with the channel counted from 1, so channel 0 shows as "ch 1". Path and
// source are kept so that PlayCurrent() can open the channel again.
void CMainFrame::PlayLiveChannel(int unit, int channel, bool record) {
    StopRealTimePlay();
    m_host->SetLiveChannel(unit, channel);
    m_strCurrentPath = QStringLiteral("%1 ch %2")
                           .arg(m_unitsPart->GetUnitName(unit))
                           .arg(channel + 1)
                           .toStdString();
    m_nCurrentSource = 3;
    StartPlayback(m_strCurrentPath, 3, false, false, record, false);
}

// Takes over the paths and starts with the first. An empty list is refused before the stop, so the
// running item plays on. Both indexes start equal, which is the state in which OnSetPlayEOF()
// moves to the next item.
void CMainFrame::PlayList(std::vector<std::string> paths, int sourceType) {
    if (paths.empty()) return;
    StopRealTimePlay();
    m_bFtpList = false;
    m_playList = std::move(paths);
    m_nListSource = sourceType;
    m_nListIndex = 0;
    m_nLastIndex = 0;
    m_strCurrentPath = m_playList[0];
    m_nCurrentSource = sourceType;
    StartPlayback(m_strCurrentPath, sourceType, true, false, false, false);
}

// Moves by step within the list, 1 for Next and -1 for Prev; a move past either end changes
// nothing and the running item continues.
void CMainFrame::OnPlayNext(int step) {
    if (!m_bListMode || m_playList.empty()) return;
    const int next = m_nListIndex + step;
    if (next < 0 || next >= int(m_playList.size())) return;
    // m_nListIndex moves before the stop while m_nLastIndex stays behind. This difference tells
    // OnSetPlayEOF() that the item was left on purpose. From item 0, Next gives 1 against 0: the
    // end of item 0 only brings the mark to 1, and the natural end of item 1 then goes on to 2.
    m_nListIndex = next;
    // An item of an FTP list is requested by its index instead of being started from m_playList
    // here.
    if (m_bFtpList) {
        postFtpListItem(next);
        return;
    }
    StopRealTimePlay();
    m_strCurrentPath = m_playList[size_t(next)];
    m_nCurrentSource = m_nListSource;
    StartPlayback(m_strCurrentPath, m_nListSource, true, false, false, false);
}

// Handles the end of an item, whether it ran out or was stopped. The dialog, the panel and the
// equaliser are told in every case; only then is it decided whether the list goes on.
void CMainFrame::OnSetPlayEOF() {
    talvo::debugTrace("CMainFrame::OnSetPlayEOF\n");
    if (m_pPlayToFileDlg) m_pPlayToFileDlg->Target().post(WM_PLAYER_STOPPED);
    if (CWinAmp* panel = m_host->GetWinAmp()) panel->OnPlayEnd();
    PostEqBandCount(1000, false);  // every equaliser band usable again
    if (!m_bListMode || m_bQuit) return;
    // Equal indexes mean the item ended by itself. In a list of three, 0 and 0 become 1 and 1 and
    // the second item starts; at 2 and 2 there is no next, so nothing starts and list mode stays
    // on.
    if (m_nLastIndex == m_nListIndex) {
        if (m_nListIndex + 1 < int(m_playList.size())) {
            ++m_nListIndex;
            m_nLastIndex = m_nListIndex;
            if (m_bFtpList) {
                postFtpListItem(m_nListIndex);
                return;
            }
            m_strCurrentPath = m_playList[size_t(m_nListIndex)];
            StartPlayback(m_strCurrentPath, m_nListSource, true, false, false, false);
        }
    } else {
        // The end of an item left by Next, Prev or a replay: nothing starts.
        m_nLastIndex = m_nListIndex;
    }
}

// Starts the current item if nothing plays, then sets the fast speed: 0x40000 is four times the
// 0x10000 that OnScanRelease() sets, the x4 of the button's tip.
void CMainFrame::OnScanForwardPress() {
    CWinAmp* panel = m_host->GetWinAmp();
    if (!panel) return;
    if (!panel->IsPlaying()) PlayCurrent(false, false);
    m_host->SetPlaySpeed(0x40000);
    panel->ClearPauseMark();
    // The release may have come before this press was handled.
    if (!(QApplication::mouseButtons() & Qt::LeftButton)) OnScanRelease(false);
}

void CMainFrame::OnScanBackPress() {
    CWinAmp* panel = m_host->GetWinAmp();
    if (!panel) return;
    m_host->SetPlaySpeed(0x40000);
    // Scanning back is the same fast speed with the direction turned, so its release must pass
    // true to OnScanRelease() or playback would stay reversed.
    m_host->SetPlayReverse(true);
    panel->ClearPauseMark();
}

void CMainFrame::OnScanRelease(bool back) {
    CWinAmp* panel = m_host->GetWinAmp();
    if (!panel) return;
    m_host->SetPlaySpeed(0x10000);
    if (back) m_host->SetPlayReverse(false);
    panel->ClearPauseMark();
}

// Playback must be running before the skip: an idle panel is started with the current item and a
// paused one resumed.
void CMainFrame::OnVoiceDetect() {
    CWinAmp* panel = m_host->GetWinAmp();
    if (!panel) return;
    if (!panel->IsPlaying()) PlayCurrent(false, false);
    if (panel->IsPaused()) panel->Resume();
    panel->ClearPauseMark();
    panel->SkipToNextSpeech();
}

// Toggles one entry of the gain group and, when it goes on without Ctrl, clears the others. With
// the compressor on, a plain +20dB leaves only +20dB and reports the compressor off; with Ctrl
// both stay on. Switching an entry off leaves the others as they are.
void CMainFrame::OnGainSwitch(int index) {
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
    // Called for its effect, with the result ignored: it comes last, after all entries of the
    // group have their final values.
    m_host->UpdateDspActive();
}

void CMainFrame::OnFileOpen() {
    constexpr int kAutoPlay = 33, kFileInfo = 34;  // entries of the sound settings
    // The dialog pre-listens through its own window; the first time it plays, it tells this
    // window to stop the program's playback ("Stop Play").
    CSoundFileDlg dlg(this, tr("Open Sound File"),
                      QStringLiteral("Audio Files (*.wav,*.mp3,*.flac)|*.wav; *.mp3; "
                                     "*.flac|All Files (*.*)|*.*||"),
                      m_host->GetSoundSetting(kAutoPlay) != 0,
                      m_host->GetSoundSetting(kFileInfo) != 0, target());
    // A function set in runSoundFileDlg replaces the modal dialog; its result is compared with
    // QDialog::Accepted in the same way.
    const int result = runSoundFileDlg ? runSoundFileDlg(dlg) : dlg.exec();
    // The two choices are kept whatever the dialog's end.
    m_host->SetSoundSetting(kAutoPlay, dlg.AutoPlay() ? 1 : 0);
    m_host->SetSoundSetting(kFileInfo, dlg.Info() ? 1 : 0);
    const QStringList chosen = dlg.selectedFiles();
    const QString path = chosen.isEmpty() ? QString() : chosen.first().trimmed();
    if (result != QDialog::Accepted || path.isEmpty()) return;
    // Posted and not played directly, so playback starts from the message loop, after the local
    // dialog is gone. wParam 0 asks for a single file, neither into a file nor as part of a list.
    target().post(UM_PLAY_FILE, 0, 0, talvo::Payload::of(path.toStdString()));
}

std::string ShortcutTarget(const std::string& path) {
    // Shortcuts here are symbolic links or desktop entries; one that does not resolve is played
    // under its own name, and the engine reports what it finds there.
    const QString p = QString::fromStdString(path);
    // ".lnk" counts anywhere in the path, ".desktop" only at its end, both in any case. Other
    // paths return unchanged without a lookup.
    if (!p.contains(QLatin1String(".lnk"), Qt::CaseInsensitive) &&
        !p.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive))
        return path;
    std::string target;
    return talvo::ResolveShellLink(path, target) ? target : path;
}

void CMainFrame::OnPlayRequest(talvo::Message& msg) {
    const auto* path = msg.payload.get<std::string>();
    if (!path || path->empty()) return;
    // wParam: bit 0 play into a file, bit 1 list mode.
    const bool toFile = msg.wParam & 1;
    // In list mode the file plays as the current entry of a list set up before: neither the list
    // nor its indexes are touched here, so they must already fit this path.
    const bool listMode = msg.wParam & 2;
    talvo::debugTrace("Play=%s\n", path->c_str());
    StopRealTimePlay();
    m_strCurrentPath = ShortcutTarget(*path);
    m_nCurrentSource = 0;
    StartPlayback(m_strCurrentPath, 0, listMode, toFile, false, false);
}

// Answers where a play-to-file output goes by filling in the request that is shared with its
// sender. Returning early leaves accepted as it came, which is how a cancelled dialog is reported.
void CMainFrame::OnPlayToFileTarget(talvo::Message& msg) {
    auto* held = msg.payload.get<std::shared_ptr<PlayToFileRequest>>();
    if (!held || !*held) return;
    PlayToFileRequest& req = **held;
    const QFileInfo proposed(qs(req.name));
    QString name = proposed.fileName();
    const QString ext = proposed.suffix().toLower();
    // Compressed sources are offered as WAV: "talk.flac" becomes "talk.WAV". completeBaseName()
    // cuts only the last suffix, so "a.b.mp3" becomes "a.b.WAV".
    if (ext == QLatin1String("flac") || ext == QLatin1String("fla") || ext == QLatin1String("mp3"))
        name = proposed.completeBaseName() + QStringLiteral(".WAV");
    const bool monitor = setting(SettingKey::MonitorMode) != 0;
    // The silent path needs a folder to be known already; without one the save dialog opens even
    // for a request that asks for no prompt.
    if (monitor && req.feedBoth && req.noPrompt && !m_strPlayToFileFolder.empty() &&
        !name.isEmpty()) {
        QString folder = qs(m_strPlayToFileFolder);
        while (folder.endsWith(QLatin1Char(' '))) folder.chop(1);
        while (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
            folder.chop(1);
        // The folder has lost its trailing separators, so exactly one is put back: "/rec/" and
        // "call." first give "/rec/call." and, with the dot cut and the suffix added,
        // "/rec/call.wav".
        QString target = folder + QLatin1Char('/') + name;
        if (QFileInfo(name).suffix().isEmpty()) {
            while (target.endsWith(QLatin1Char('.'))) target.chop(1);
            target += QStringLiteral(".wav");
        }
        req.accepted = true;
        // Nobody was asked about an existing file here, so permission to replace one is not given,
        // unlike after the dialog.
        req.overwrite = false;
        req.name = target.toStdString();
        return;
    }
    const QString title = req.feedBoth ? tr("Save to Audio File") : tr("Save Play to File");
    // The proposed name comes with the folder of its source (often the temporary copy of a
    // recording): only the name is offered, in the user's own folder.
    QString start = QDir(saveStartFolder(qs(m_strPlayToFileFolder), false)).filePath(name);
    if (QFileInfo(start).suffix().isEmpty()) start += QStringLiteral(".wav");
    const QString filter = setting(SettingKey::Language) == 1
                               ? QStringLiteral("Аудио файлы (*.wav *.mp3 *.flac);;Все файлы (*)")
                               : QStringLiteral("Audio Files (*.wav *.mp3 *.flac);;All Files (*)");
    const QString chosen = askSavePath(title, start, filter);
    if (chosen.isEmpty()) return;
    req.accepted = true;
    // The save dialog asked before an existing file is replaced.
    req.overwrite = true;
    req.name = chosen.toStdString();
    // The chosen folder becomes the start of the next dialog and the target of the silent path
    // above.
    m_strPlayToFileFolder = QFileInfo(chosen).absolutePath().toStdString();
}

void CMainFrame::OnPlayToFileProgress(talvo::Message& msg) {
    const auto* progress = msg.payload.get<PlayToFileProgress>();
    // The first report opens the dialog; while it is open, further ones are ignored here and the
    // bar moves by the percent posted from UM_PLAY_POSITION.
    if (!progress || m_pPlayToFileDlg) return;
    auto* dlg = new CWaitToFileDlg(this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->m_strSource = QStringLiteral("From: ") + qs(progress->source);
    dlg->m_strTarget = QStringLiteral("To: ") + qs(progress->target);
    m_pPlayToFileDlg = dlg;
    connect(dlg, &QDialog::finished, this, [this](int result) {
        // Cleared before the stop below, which lets messages run: OnSetPlayEOF() must not post to
        // a dialog that is closing and deletes itself.
        m_pPlayToFileDlg = nullptr;
        if (result != kResultOk) {
            talvo::debugTrace("Abort PlayToFile\n");
            StopRealTimePlay();
        }
    });
    // Window-modal without a nested loop: the frame keeps handling the reports meanwhile.
    dlg->open();
}

// Play and Pause are one button whose id, icon and text are exchanged. It is searched under both
// ids, since it may carry either when the report comes.
void CMainFrame::ShowPlayButtonState(bool stopped) {
    if (!m_playBar) return;
    QAction* play = nullptr;
    for (QAction* a : m_playBar->actions()) {
        const int id = talvo::ActionCommandId(a);
        if (id == ID_PLAY || id == ID_PLAY_PAUSE) play = a;
    }
    if (!play) return;
    if (!stopped) {
        talvo::SetActionCommandId(play, ID_PLAY_PAUSE);
        play->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
        play->setText(tr("Pause current Play"));
    } else {
        talvo::SetActionCommandId(play, ID_PLAY);
        play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        play->setText(tr("Play Current"));
    }
    // The button now stands for another command, so its enabled and checked states must be taken
    // from that command's rules.
    UpdateCommandUI();
}

void CMainFrame::SetPlayTexts(const QString& status, const QString& position, const QString& format,
                              const QString& list) {
    if (m_pPlayStatus) m_pPlayStatus->SetTexts(&status, &position, &format, &list);
}

void CMainFrame::SetPositionRealTime(bool realTime) {
    if (m_pPosition) m_pPosition->SetRealTime(realTime);
}

void CMainFrame::ClearPlayStatus() {
    CWinAmp* panel = m_host->GetWinAmp();
    if (!m_pPlayStatus || !panel) return;
    // The status window is attached first, so that it is connected when the panel shows its idle
    // state.
    m_pPlayStatus->AttachPanel(panel);
    panel->ShowIdle();
}

// Counts the nested busy reports, since Qt keeps override cursors on a stack and each one set
// needs its own restore. Two starts and one end leave the wait cursor on; an end without a start
// is ignored, so a cursor set elsewhere is not removed.
void CMainFrame::OnPlayerBusy(bool busy) {
    if (busy) {
        ++m_nPlayerBusy;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (m_nPlayerBusy > 0) {
        --m_nPlayerBusy;
        QApplication::restoreOverrideCursor();
    }
}

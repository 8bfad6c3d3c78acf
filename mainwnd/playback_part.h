#pragma once

// The playback part of the main frame: the play and sound bars with the panel's sliders and the
// play status window, the transport commands, the play list, play-to-file, the call log's and
// the FTP browser's plays (from the unit as it plays, or through a downloaded copy), the DSP
// tuning window's line and live listening to a unit's channel. It owns their state and
// registers their commands and messages with the frame; all playback logic is the panel's.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ftp/ftp_file_request.h"
#include "mainwnd/tune_link.h"

class CMainFrame;
class IFrameHost;
class IFrameUnitLink;
class CPlayStatusWnd;
class CSoundFileDlg;
class CWaitToFileDlg;
class CWinAmpBalance;
class CWinAmpPos;
class CWinAmpTimePitch;
class CWinAmpVolume;
class QToolBar;
class QWidget;
namespace talvo {
class CSoundToolBar;
struct Message;
}  // namespace talvo

// A channel's label: 1..32 as a number, the Hi-Fi channels above as letters (32 is "A").
QString LiveChannelLabel(int channel);

// The path to play for a requested one: a shortcut (a path holding ".lnk", or a desktop entry)
// resolved to its target; any other path, or one that does not resolve, as it is.
std::string ShortcutTarget(const std::string& path);

class CPlaybackPart {
public:
    explicit CPlaybackPart(CMainFrame& frame);
    ~CPlaybackPart();
    CPlaybackPart(const CPlaybackPart&) = delete;
    CPlaybackPart& operator=(const CPlaybackPart&) = delete;

    // ---- Set-up, called by the frame in its order: the messages with the frame's own, the
    // commands (transport, sound and channel commands), then the two bars.
    void installPlayMessages();
    void registerPlayCommands();
    void registerChannelCommands();
    bool createPlayBar();
    bool createSoundBar();
    // The position slider takes the frame's width (-1: the current one) unless its bar floats.
    void FitPositionSlider(int frameWidth = -1);
    void watchSoundBarWidth();
    // The play commands' tips name the list's item while a play list runs.
    void updatePlayTexts();
    // The play status window takes the level and time settings again.
    void ApplyPlayStatusSettings();

    // ---- Playback. The current item: path or source name and source type (0 file, 2 FTP,
    // 3 live channel).
    void StartPlayback(const std::string& path, int sourceType, bool listMode, bool toFile,
                       bool feedBoth, bool option);
    void PlayCurrent(bool feedBoth, bool option);
    void StopRealTimePlay();
    // The Signal Generation dialog's Play (false) and Stop (true).
    void OnSignalGenPlay(bool stop);
    void SetPlayTexts(const QString& status, const QString& position, const QString& format,
                      const QString& list);
    void SetPositionRealTime(bool realTime);
    void ClearPlayStatus();
    // Playback's busy cursor, while the engine opens a source.
    void OnPlayerBusy(bool busy);
    const std::string& CurrentPath() const { return m_strCurrentPath; }

    // ---- The play list: the call log's "Play Selected" hands it over (OnGridFtpPlay); Next,
    // Prev and the end of an item step through it. Other code reads where it stands, or ends
    // the list mode before a play of its own.
    bool ListMode() const { return m_bListMode; }
    int ListIndex() const { return m_nListIndex; }
    void EndListMode() { m_bListMode = false; }

    // ---- The call log's and the FTP browser's recording plays (UM_GRID_FTP_PLAY and kin).
    // flags: 1 play into a file, 2 `list` holds a play list, 4 keep the list mode (an item of
    // the current list).
    void OnGridFtpPlay(int flags, const FtpFileRequest* request, FtpFileRequestList* list);
    // Buffered play: plays the cached copy, or downloads it first into the cache.
    void PlayViaDownload(FtpFileRequest request, bool toFile);
    bool IsBufferedPlayPending() const { return m_bPlayPending; }
    // The end of a download: a pending buffered play of the same path plays it, or says why not.
    void OnFtpDownloadFinished(const QString& result, const QString& path);

    // ---- Live listening to a unit's channel (playback_part_units.cpp).
    void OnChannelExamine(uint64_t unitChannel, int64_t listening);
    void StopRealTimeChannel(int unit, int channel);
    bool StopRealTimeChannelCurrent();
    bool StopRealTimeIfUnit(int unit);
    bool IsRealTimeUnit(int unit) const;
    bool IsRealTimeChannel(uint64_t unitChannel) const;
    int PlayMode() const { return m_nPlayMode; }
    int LiveUnit() const;
    int LiveChannel() const;
    // The channel the unit bars and menus selected: 1-based, 0 none.
    int SelectedChannel() const { return m_nSelectedChannel; }
    void SetSelectedChannel(int channel) { m_nSelectedChannel = channel; }
    // The live audio's reports, handed on to the application's link services.
    void SetRealTimeRate(int unit, int rate);
    void QueryRealTimeCodec(int unit);

    // ---- The DSP tuning window's thread: it plugs in here once it runs; the forwarders post
    // to it from any thread and do nothing while there is none.
    void SetTuningThread(const talvo::MessageTarget& thread) { m_tuneLink->Attach(thread); }
    std::shared_ptr<CTuneLink> TuneLink() const { return m_tuneLink; }
    void PostDspCpuLoad(int percent) { m_tuneLink->PostDspCpuLoad(percent); }
    void PostLimiterLevel(int level) { m_tuneLink->PostLimiterLevel(level); }
    void PostEqBandCount(int count, bool flag) { m_tuneLink->PostEqBandCount(count, flag); }
    void PostCompressorState(int on) { m_tuneLink->PostCompressorState(on); }

    // ---- The bars' windows.
    CPlayStatusWnd* PlayStatusWnd() const { return m_pPlayStatus; }
    CWinAmpVolume* VolumeSlider() const { return m_pVolume; }
    CWinAmpPos* PositionSlider() const { return m_pPosition; }
    CWinAmpTimePitch* PitchSlider() const { return m_pPitch; }
    talvo::CSoundToolBar* PlayBar() const { return m_playBar; }
    QToolBar* SoundBar() const { return m_soundBar; }

    // Test seam: runs the Open command's dialog (default: modally) -> its result code.
    std::function<int(CSoundFileDlg& dialog)> runSoundFileDlg;
    // The signal generator's dialog, run modally over the frame by "Signal Generation..";
    // while none is plugged in the command stays disabled.
    std::function<void(QWidget* parent)> runSignalGenDialog;

private:
    void OnPlayNext(int step);
    void OnScanForwardPress();
    void OnScanRelease(bool back);
    void OnScanBackPress();
    void OnVoiceDetect();
    void OnGainSwitch(int index);
    void OnFileOpen();
    void OnSetPlayEOF();
    void OnPlayRequest(talvo::Message& msg);
    void OnPlayToFileTarget(talvo::Message& msg);
    void OnPlayToFileProgress(talvo::Message& msg);
    void ShowPlayButtonState(bool stopped);
    QString listText() const;
    // Posts the call-log play list's item as a play request that keeps the list mode.
    void postFtpListItem(int index);
    int liveAudioPort(IFrameUnitLink* link) const;
    void StartListening(int unit, int channel);
    // Asks a monitored, connected unit to stream the channel again (bar, exam, keep-alives).
    void armListening(int unit, int channel);
    void replayLive(int unit, bool flipRecording);

    CMainFrame& m_frame;
    IFrameHost* m_host;

    // The bars and their windows (children of the frame).
    talvo::CSoundToolBar* m_playBar = nullptr;
    QToolBar* m_soundBar = nullptr;
    CPlayStatusWnd* m_pPlayStatus = nullptr;
    CWinAmpVolume* m_pVolume = nullptr;
    CWinAmpBalance* m_pBalance = nullptr;
    CWinAmpPos* m_pPosition = nullptr;
    CWinAmpTimePitch* m_pPitch = nullptr;

    // The current item, the play list and the play-to-file progress.
    std::string m_strCurrentPath;
    int m_nCurrentSource = 0;
    int m_nListIndex = 0;
    int m_nLastIndex = 0;
    bool m_bListMode = false;
    CWaitToFileDlg* m_pPlayToFileDlg = nullptr;
    std::string m_strPlayToFileFolder;
    std::shared_ptr<CTuneLink> m_tuneLink = std::make_shared<CTuneLink>();
    // The play commands' tips as last set: the list's index and count.
    int m_playTextsIndex = -2;
    int m_playTextsCount = -1;

    // Live listening.
    int m_nSelectedChannel = 0;  // 1-based, 0 none
    int m_nPlayMode = 0;         // 3 while a live channel plays
    int m_nPlayerBusy = 0;

    // The pending buffered play: its cache file, to-file flag and the request it came from.
    QString m_strPlayCachePath;
    QString m_strPlayCacheRemote;
    bool m_bPlayPending = false;
    bool m_bPlayToFile = false;
    bool m_bPlayListItem = false;
    // The call log's play list ("Play Selected") while its items are played.
    FtpFileRequestList m_ftpPlayList;
};

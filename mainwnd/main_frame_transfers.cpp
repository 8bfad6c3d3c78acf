// The main frame's side of FTP plays: the call log's play requests, played from the unit as
// they are read or from a copy downloaded into the cache first.

#include <QFile>
#include <QFileInfo>

#include "mainwnd/call_log_requests.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/transfer_part.h"
#include "mainwnd/units_part.h"
#include "platform/debug_trace.h"
#include "platform/setting_keys.h"
#include "playback/ftp_play_params.h"

namespace {

// Starts a requested recording by one of three routes: a local file plays at once, a remote one is
// read by the engine's FTP source, or it goes through a cache copy and a posted UM_PLAY_FILE. A
// list request replaces the stored list and plays its first item; postFtpListItem sends later
// items back through the same message. The buffered route remembers a single pending play, which
// EndBufferedPlay recognises by its cache path.
constexpr uint32_t kIconStop = 0x10;

}  // namespace

void CMainFrame::installTransferMessages() {
    m_unitsPart->installUnitPageMessages();
    talvo::MessageMap& m = m_receiver->map();
    m.on(UM_GRID_FTP_PLAY, [this](talvo::Message& msg) {
        const int flags = int(msg.wParam);
        // Bit 2 says the payload is a whole list, bit 1 asks for play to a file, and bit 4 marks
        // an item of the current list. A payload of another type is ignored.
        if (flags & 2) {
            if (auto* list = msg.payload.get<FtpFileRequestList>())
                OnGridFtpPlay(flags, nullptr, list);
        } else if (const auto* request = msg.payload.get<FtpFileRequest>()) {
            OnGridFtpPlay(flags, request, nullptr);
        }
    });
    m.on(UM_GRID_FTP_PLAY_TO_FILE, [this](talvo::Message& msg) {
        if (const auto* request = msg.payload.get<FtpFileRequest>())
            OnGridFtpPlay(1, request, nullptr);
    });
}

// ---- The call log's play requests.

void CMainFrame::OnGridFtpPlay(int flags, const FtpFileRequest* given, FtpFileRequestList* list) {
    FtpFileRequest request;
    if (flags & 2) {
        if (!list) return;
        // The list is moved out of the message, so the payload must not be read after this.
        // m_playList is rebuilt with the same order and indexes.
        m_ftpPlayList = std::move(*list);
        m_playList.clear();
        for (const FtpFileRequest& item : m_ftpPlayList)
            m_playList.push_back(item.m_strRemoteFile.toStdString());
        m_bFtpList = true;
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
        // A lone request ends list mode. Bit 4, set by postFtpListItem, keeps it on while stepping
        // through the list.
        if (!(flags & 4)) m_bListMode = false;
        request = *given;
    }
    const bool toFile = flags & 1;
    const bool listMode = m_bListMode && request.m_bListItem;

    if (request.m_bLocal) {
        talvo::debugTrace("Play=%s\n", request.m_strRemoteFile.toUtf8().constData());
        StopRealTimePlay();
        m_strCurrentPath = request.m_strRemoteFile.toStdString();
        m_nCurrentSource = 0;
        StartPlayback(m_strCurrentPath, 0, listMode, toFile, false, false);
        return;
    }
    if (setting(SettingKey::PlayFTPBuff)) {
        PlayViaDownload(std::move(request), toFile);
        return;
    }
    // Real time: the engine's FTP source reads the file while it plays.
    StopRealTimePlay();
    // Keeps what follows the last slash: "/rec/a.wav" gives "a.wav", and a name without a slash
    // stays whole.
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
    // StartPlayback gets just the bare name, so the server, login and full path must be in the
    // store before it is called.
    FtpPlayParamsStore::Set(std::move(params));
    StartPlayback(m_strCurrentPath, 2, listMode, toFile, false, false);
}

void CMainFrame::postFtpListItem(int index) {
    // An index past either end does nothing.
    if (index < 0 || index >= int(m_ftpPlayList.size())) return;
    target().post(UM_GRID_FTP_PLAY, 4, 0, talvo::Payload::of(m_ftpPlayList[size_t(index)]));
}

void CMainFrame::PlayViaDownload(FtpFileRequest request, bool toFile) {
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
        // These fields are set before the download is queued, so that its end finds them however
        // soon it comes. A newer buffered play overwrites them, and the earlier download then
        // starts nothing when it ends.
        m_strPlayCachePath = cachePath;
        m_strPlayCacheRemote = request.m_strRemoteFile;
        m_bPlayToFile = toFile;
        m_bPlayListItem = request.m_bListItem;
        m_bPlayPending = true;
        m_transfers->QueueDownload(request);
        return;
    }
    // Bit 1 is play to file and bit 2 a list item, so a list item played to a file gives 3.
    const uint64_t options = (toFile ? 1 : 0) | (request.m_bListItem ? 2 : 0);
    target().post(UM_PLAY_FILE, options, 0, talvo::Payload::of(cachePath.toStdString()));
}

void CMainFrame::EndBufferedPlay(const QString& result, const QString& path) {
    // Downloads that were not made for the pending play end here without effect.
    if (m_bPlayPending && path == m_strPlayCachePath) {
        m_bPlayPending = false;
        if (result.isEmpty()) {
            const uint64_t options = (m_bPlayToFile ? 1 : 0) | (m_bPlayListItem ? 2 : 0);
            target().post(UM_PLAY_FILE, options, 0, talvo::Payload::of(path.toStdString()));
        } else {
            if (m_nCurrentSource == 3) StopRealTimePlay();
            // PlayViaDownload takes any cache file that is not empty as complete, so a partial one
            // left here would be played next time.
            QFile::remove(path);
            // The file on the unit and the server's words.
            const QString text = QStringLiteral("ERROR: Load File For Buffered Play\n\"%1\"\n%2")
                                     .arg(m_strPlayCacheRemote, result);
            target().post(WM_PLAYER_ERROR, kIconStop, 0, talvo::Payload::of(text.toStdString()));
        }
    }
}

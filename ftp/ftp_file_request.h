#pragma once

// The record of one file hand-over between the call log, the main frame and the transfer
// manager: where a recording lies (on a unit over FTP, or in a unit's local log copy) and where
// its copy goes. The sender owns it; copies are plain value copies (a play list holds copies).

#include <QString>

#include <cstdint>
#include <vector>

struct FtpFileRequest {
    QString m_strHost;          // FTP server; "127.0.0.1" when the unit is reached through the proxy
    QString m_strUser;          // FTP user; the compound proxy form when proxied
    QString m_strPassword;
    QString m_strRemoteFile;    // full path with '/' from the server root, or relative to the folder;
                                // the local file's full path when m_bLocal
    QString m_strLocalPath;     // download target, or upload source
    QString m_strRemoteFolder;  // folder m_strRemoteFile is relative to; empty for a full path
    int32_t m_nSize = 0;          // bytes, as the call log knows it
    int32_t m_nTransferType = 2;  // 1 ASCII, 2 binary
    int32_t m_nRetries = 0;
    int32_t m_nRetryDelay = 0;  // seconds
    int32_t m_nPort = 21;
    bool m_bPassive = false;
    bool m_bAddToListing = false;  // uploads: add the new entry to the remote listing
    bool m_bAppend = false;        // uploads: append; forces the own FTP client
    bool m_bForPlayback = false;   // made to play the recording
    bool m_bLocal = false;         // read from the unit's local copy, not over FTP
    bool m_bLocalLogRegen = false; // also add the row's record to the archive's TOTAL.LOG
    bool m_bListItem = false;      // an item of a "Play Selected" list
    bool m_bMayBeMissing = false;  // downloads: a file the server does not have is no failure
};

// The requests collected by "Play Selected"; every item has m_bListItem set.
using FtpFileRequestList = std::vector<FtpFileRequest>;

// Payload of the frame's UM_FTP_DOWNLOAD_FINISHED and UM_FTP_UPLOAD_FINISHED: the transfer's
// result line (empty on success) and its local file.
struct FtpTransferEnd {
    QString result;
    QString localPath;
};

// Where the frame queues its transfers: the transfer manager implements it. The end of each
// transfer reaches the frame as UM_FTP_DOWNLOAD_FINISHED / UM_FTP_UPLOAD_FINISHED.
class IFtpTransferQueue {
public:
    virtual ~IFtpTransferQueue() = default;
    // On the engine the settings choose (an append always on the own client).
    virtual void QueueDownload(const FtpFileRequest& request) = 0;
    virtual void QueueUpload(const FtpFileRequest& request) = 0;
    // On the engine the caller chooses (the FTP browser's commands), with a 64-bit size.
    virtual void QueueDownloadOn(const FtpFileRequest& request, int64_t size, bool ownClient) {
        (void)size;
        (void)ownClient;
        QueueDownload(request);
    }
    virtual void QueueUploadOn(const FtpFileRequest& request, bool ownClient) {
        (void)ownClient;
        QueueUpload(request);
    }
    // An archive task (0 Clear, 1 Log Recreate, 2 Decrypt, 3 Info) on a local folder; false
    // when it could not be queued.
    virtual bool AddArchiveTask(int mode, const QString& title, const QString& root) {
        (void)mode;
        (void)title;
        (void)root;
        return false;
    }
    // A download that cannot be made (a folder the server refused to list): a "Failed" row that
    // names it and why, never run unless resubmitted.
    virtual void QueueRefusedDownload(const FtpFileRequest& request, const QString& why) {
        (void)request;
        (void)why;
    }
    // While held nothing starts (a whole folder being queued).
    virtual void SetHold(bool hold) { (void)hold; }
    // The number the next queued task takes in the trace lines ("ftp [<n>] ..."); 0 unknown.
    virtual int NextTaskNumber() const { return 0; }
};

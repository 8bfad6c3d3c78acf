#pragma once

// Downloads one file from a unit on the own FTP client (or creates one local folder when the
// local path ends in '/'). The file is received into a ".part" file of its own beside the local
// file and replaces the local file only when it is complete.

#include <memory>

#include "ftp/own_client_thread.h"

class CFtpDownloadThread : public COwnClientTransferThread {
public:
    CFtpDownloadThread();
    ~CFtpDownloadThread() override;

    int m_nTransferType = 2;  // always binary here
    bool m_bPlayback = false;
    // A file the server does not have (550) is no failure: nothing is downloaded (a unit
    // without notes has no COMMENT.LOG).
    bool m_bMayBeMissing = false;
    int64_t m_nSize = 0;  // expected size; asked with SIZE when 0
    bool m_bFolder = false;

protected:
    QString CancelledText() const override;
    QString SuccessText() const override;
    uint32_t DoneMessage() const override { return UM_FTP_DOWNLOAD_DONE; }
    QString RunJob() override { return DoDownload(m_strRemote, m_strLocal); }

private:
    bool m_bAbsent = false;  // the server has no such file and that was allowed
    QString DoDownload(const QString& remote, const QString& local);
};

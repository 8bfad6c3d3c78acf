#pragma once

// Uploads one local file to a unit on the own FTP client, replacing the remote file (STOR) or
// appending to it (APPE).

#include <memory>

#include "ftp/own_client_thread.h"

class CFtpUploadThread : public COwnClientTransferThread {
public:
    CFtpUploadThread();
    ~CFtpUploadThread() override;

    int64_t m_nCreatedSize = 0;
    int m_nTransferType = 2;  // always binary here
    bool m_bAddToListing = true;
    bool m_bAppend = false;

protected:
    QString CancelledText() const override;
    QString SuccessText() const override;
    uint32_t DoneMessage() const override { return UM_FTP_UPLOAD_DONE; }
    int64_t DoneLParam() const override { return !Failed() && !Cancelled() ? 1 : 0; }
    QString RunJob() override { return DoUpload(m_strLocal, m_strRemote); }

private:
    QString DoUpload(const QString& local, const QString& remote);
    // After a refused append: makes the file's folder; true when the append may be tried again.
    bool MakeMissingFolder(const QString& remote);
    // After a cancel: deletes the cut remote file; true when it is gone.
    bool RemovePartialFile(const QString& remote);
    bool m_bRemoteIncomplete = false;  // STOR or APPE went out and the transfer did not end
};

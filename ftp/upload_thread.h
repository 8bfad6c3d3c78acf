#pragma once

// Uploads one local file to a unit over the system FTP path, or creates a remote folder when the
// remote name ends in '/'. The file is read straight into the send buffer, in blocks sized to
// the link (16 KiB to 1 MiB); the kill event is looked at between blocks and aborts the wait
// inside one.

#include "ftp/system_ftp_thread.h"

class CUploadThread : public CSystemFtpTransferThread {
public:
    CUploadThread();
    ~CUploadThread() override;

    int64_t m_nCreatedSize = 0;  // the uploaded length, -1 when a folder was created
    bool m_bAddToListing = true;
    bool m_bAppend = false;  // add to the remote file instead of replacing it

protected:
    QString CancelledText() const override;
    QString SuccessText() const override;
    uint32_t DoneMessage() const override { return UM_UPLOAD_DONE; }
    int64_t DoneLParam() const override { return !Failed() && !Cancelled() ? 1 : 0; }
    QString RunJob() override { return DoUpload(m_strLocal, m_strRemote); }

private:
    QString DoUpload(const QString& local, QString remote);
    // The block loop; an error text, or empty when every byte was sent (*complete) or the kill
    // came.
    QString SendBlocks(talvo::inet::InetFile& file, FILE* in, const QString& local, bool* complete);
    QString Finish();
    // After a cancel: deletes the cut remote file; true when it is gone.
    bool RemovePartialFile(const QString& remote);
    // The size of a file of the current folder now (-1: nothing tells; *missing: not listed).
    int64_t RemoteSize(const QString& remote, bool* missing);

    bool m_bRemoteIncomplete = false;
};

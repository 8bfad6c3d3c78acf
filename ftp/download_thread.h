#pragma once

// Downloads one file from a unit over the system FTP path (or creates one local folder when the
// local path ends in '/', or copies a file of a unit's local copy when the source is local). It
// changes to the remote folder first, reads the file in 4096-byte blocks with a 128 KB
// read-ahead and looks at the kill event between blocks. The file is received into a ".part"
// file of its own beside the local file and replaces the local file only when it is complete.

#include "ftp/system_ftp_thread.h"
#include "platform/atomic_file.h"

class CDownloadThread : public CSystemFtpTransferThread {
public:
    CDownloadThread();
    ~CDownloadThread() override;

    int m_nTransferType = 2;  // 1 ASCII, 2 binary
    bool m_bPlayback = false;
    // A file the server does not have (550) is no failure: nothing is downloaded (a unit
    // without notes has no COMMENT.LOG).
    bool m_bMayBeMissing = false;
    int64_t m_nSize = 0;  // expected size; never asked of the server
    bool m_bFolder = false;
    // m_strRemote is a local file (a unit's local copy), copied rather than downloaded.
    bool m_bLocalSource = false;

    bool IsLocalCopy() const { return m_bLocalCopy; }

protected:
    QString CancelledText() const override;
    QString SuccessText() const override;
    uint32_t DoneMessage() const override { return UM_DOWNLOAD_DONE; }
    QString RunJob() override { return DoDownload(m_strRemote, m_strLocal); }

    bool PrepareTransport() override;

private:
    bool m_bAbsent = false;
    bool m_bLocalCopy = false;  // the job copied a local file
    QString CopyLocalFile(const QString& source, const QString& destination);
    // The end of a download or copy into its ".part" file: the target replaced when the file is
    // whole, else left as it was; the final status of a copy or of a transfer.
    QString Conclude(talvo::PartFile& part, const std::string& target, const QString& error,
                     bool complete, bool copy);
    // The block loop of a copy or a download: from `read` into the ".part" file.  // the server has no such file and that was allowed
    // After a refusal: true (and the download done) when it says the file is missing and that
    // is allowed.
    bool Absent();
    QString DoDownload(QString remote, const QString& local);
    // The block loop; an error text, or empty when the file is complete (*complete) or the kill
    // came.
    QString ReceiveBlocks(talvo::inet::InetFile& file, FILE* out, const QString& remote,
                          bool* complete);
    static QString FileError(int error, const QString& path);
};

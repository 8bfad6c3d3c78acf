/*
 * Answers the stream's reads with blocks from an FTP reader made by the factory. Connect comes
 * before Open: it starts the reader, and Open waits for the remote file and then gives the stream
 * an IoProc sharing that reader. Closing an open stream also drops the reader, so playing again
 * needs a new Connect.
 */
#include "playback/multimedia_ftp_io.h"

#include "platform/debug_trace.h"

class CMultimediaFtpIO::IoProc final : public RiffIoProc {
public:
    explicit IoProc(std::shared_ptr<IFtpPlayReader> reader) : reader_(std::move(reader)) {}

    int64_t ioRead(uint8_t* buf, int64_t count) override {
        talvo::debugTrace("MMIOM_READ curoff=%d n=%d\n", int(offset_), int(count));
        if (count <= 0) return 0;
        const int64_t n = reader_->ReadBlock(buf, count);
        // -1 means failure and must not move the offset.
        if (n != -1) offset_ += n;
        return n;
    }
    int64_t ioSeek(int64_t offset, int origin) override {
        talvo::debugTrace("MMIOM_SEEK off=%d par=%d\n", int(offset), origin);
        return -1;
    }

private:
    // Shared with the source: the reader stays valid while a read is in progress even when the
    // source forgets it meanwhile.
    std::shared_ptr<IFtpPlayReader> reader_;
    int64_t offset_ = 0;
};

CMultimediaFtpIO::CMultimediaFtpIO(FtpPlayReaderFactory factory) : m_factory(std::move(factory)) {}

CMultimediaFtpIO::~CMultimediaFtpIO() {
    CMultimediaFtpIO::Close();
    // Close returns early when no stream is open, so a reader that was only connected is ended
    // here.
    ForgetThread();
}

bool CMultimediaFtpIO::Connect(const FtpPlayConnect& params) {
    ForgetThread();
    std::unique_ptr<IFtpPlayReader> reader = m_factory ? m_factory(params) : nullptr;
    if (!reader) return false;
    m_nFileSize = params.fileSize;
    std::lock_guard lock(m_lock);
    m_pThread = std::move(reader);
    // Passes on an Abort that came before this reader existed. The flag is not cleared, so later
    // readers are aborted too.
    if (m_bAborted) m_pThread->Abort();
    talvo::debugTrace("FTP Play Thread created\n");
    return true;
}

bool CMultimediaFtpIO::Open(const std::string&, uint32_t flags) {
    std::shared_ptr<IFtpPlayReader> reader;
    {
        std::lock_guard lock(m_lock);
        // The copy keeps the reader alive through WaitOpened without holding m_lock, which Abort
        // needs to end that wait.
        reader = m_pThread;
    }
    if (!reader) return false;
    // The override would also forget the reader this call is about to use.
    CMultimediaIO::Close();
    talvo::debugTrace("MMIOM_OPEN\n");
    if (!reader->WaitOpened()) return false;
    return OpenProc(std::make_unique<IoProc>(reader),
                    flags & ~(kRiffWrite | kRiffReadWrite | kRiffCreate));
}

bool CMultimediaFtpIO::Close() {
    if (!m_hmmio.isOpen()) return true;
    talvo::debugTrace("MMIOM_CLOSE\n");
    m_hmmio.close();
    ForgetThread();
    return true;
}

void CMultimediaFtpIO::ForgetThread() {
    std::shared_ptr<IFtpPlayReader> reader;
    {
        std::lock_guard lock(m_lock);
        // Taken under the lock but asked to close outside it, so RequestClose cannot hold up
        // Abort.
        reader = std::move(m_pThread);
        m_pThread.reset();
    }
    if (reader) reader->RequestClose();
    // The last holder's release ends the reader (bounded).
}

void CMultimediaFtpIO::Abort() {
    std::lock_guard lock(m_lock);
    m_bAborted = true;
    if (m_pThread) m_pThread->Abort();
}

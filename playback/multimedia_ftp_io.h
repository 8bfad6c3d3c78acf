#pragma once

// The FTP source: plays a recording straight from a unit's storage without downloading it first.
// It does not speak FTP itself: an FTP play reader (built above this layer) connects to the unit,
// opens the remote file and reads blocks on request; the source turns the engine's reads into
// such requests and waits for the answers. The stream cannot seek: the engine plays it from start
// to end.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "playback/base_io.h"

// What the reader is started with.
struct FtpPlayConnect {
    std::string host, user, password;
    std::string remotePath, remoteFolder;
    int32_t fileSize = 0;
    uint32_t openFlags = 2;  // binary
    int32_t attempts = 1;
    int32_t retryDelaySec = 10;
    uint16_t port = 21;
    bool passive = false;
    int32_t timeoutSec = 3;
};

// The FTP play reader as the source drives it. Started (connecting and opening) when made.
// Destroying it ends it within a bounded time, whatever the server does.
class IFtpPlayReader {
public:
    virtual ~IFtpPlayReader() = default;
    // Waits until the remote file is open (true) or the reader gave up (false).
    virtual bool WaitOpened() = 0;
    // One block: bytes read (0 at the end of the recording) or -1 when nothing was delivered.
    virtual int64_t ReadBlock(uint8_t* buffer, int64_t count) = 0;
    // Asks the reader to close the file and end.
    virtual void RequestClose() = 0;
    // Ends every wait at once (any thread).
    virtual void Abort() = 0;
};

// Makes a started reader; null when it cannot be created.
using FtpPlayReaderFactory = std::function<std::unique_ptr<IFtpPlayReader>(const FtpPlayConnect&)>;

class CMultimediaFtpIO : public CMultimediaIO {
public:
    explicit CMultimediaFtpIO(FtpPlayReaderFactory factory);
    ~CMultimediaFtpIO() override;

    // Starts the reader, which at once begins to connect and open the remote file. False when it
    // could not be created (the following Open then fails).
    bool Connect(const FtpPlayConnect& params);

    bool Open(const std::string& path, uint32_t flags) override;
    bool Close() override;
    int64_t GetSize() override { return m_pThread ? m_nFileSize : -1; }
    bool CanSeek() override { return false; }
    bool SetupBuffer() override { return true; }
    void Abort() override;

private:
    class IoProc;
    // Asks the reader to end and forgets it (exactly once per reader).
    void ForgetThread();

    FtpPlayReaderFactory m_factory;
    // Guarded: Abort comes from another thread.
    std::mutex m_lock;
    std::shared_ptr<IFtpPlayReader> m_pThread;
    int64_t m_nFileSize = 0;
    bool m_bAborted = false;
};

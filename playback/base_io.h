// The media source the playback engine reads every recording and live stream through, and the
// file source. Qt-free. Sources that are not files (FTP, live channel, generator) derive from
// CMultimediaIO and open over a byte source of their own (OpenProc).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/riff.h"

class CBaseIO {
public:
    virtual ~CBaseIO() = default;

    virtual bool Open(const std::string& path, uint32_t flags) = 0;
    // Bytes read, 0 at the end, -1 on error.
    virtual int64_t Read(uint8_t* buffer, int64_t count) = 0;
    // New position, or -1 (also when the source cannot seek; it then stays where it was).
    virtual int64_t Seek(int64_t offset, int origin) = 0;
    virtual bool Close() { return true; }
    virtual bool CanSeek() = 0;
    virtual bool IsOpen() { return false; }
    virtual bool SetupBuffer() = 0;
    virtual int64_t GetSize() = 0;
    virtual int64_t Tell() = 0;
    // 0 or a RiffResult error number.
    virtual uint32_t Descend(RiffChunk& ck, const RiffChunk* parent, uint32_t flags) = 0;
    virtual uint32_t Ascend(RiffChunk& ck, uint32_t flags) = 0;
    // A live, endless stream without a header: the engine takes GetFormat and GetCodecMode.
    virtual bool IsRealTime() = 0;
    // 32-bit float samples in place of the integer samples the format names.
    virtual bool IsFloat() = 0;
    // Format of a real-time stream, owned by the source; null for the others.
    virtual const WaveFormat* GetFormat() = 0;
    virtual int32_t GetCodecMode() = 0;
    // Ends, from any thread, every wait of a source that waits on a peer (a read or an open in
    // progress returns a failure soon); the source fails from then on. Local sources never wait.
    virtual void Abort() {}
};

// A local file.
class CMultimediaIO : public CBaseIO {
public:
    CMultimediaIO() = default;
    // Closes an open stream exactly as Close would.
    ~CMultimediaIO() override;

    bool Open(const std::string& path, uint32_t flags) override;
    int64_t Read(uint8_t* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    bool Close() override;
    bool CanSeek() override { return true; }
    bool IsOpen() override { return m_hmmio.isOpen(); }
    bool SetupBuffer() override;
    int64_t GetSize() override;
    int64_t Tell() override { return m_hmmio.isOpen() ? m_hmmio.tell() : 0; }
    uint32_t Descend(RiffChunk& ck, const RiffChunk* parent, uint32_t flags) override;
    uint32_t Ascend(RiffChunk& ck, uint32_t flags) override;
    bool IsRealTime() override { return false; }
    bool IsFloat() override { return false; }
    const WaveFormat* GetFormat() override { return nullptr; }
    int32_t GetCodecMode() override { return 0; }

protected:
    // Opens over a derived source's own byte source (writes are refused by RiffIoProc).
    bool OpenProc(std::unique_ptr<RiffIoProc> proc, uint32_t flags);

    RiffStream m_hmmio;
};

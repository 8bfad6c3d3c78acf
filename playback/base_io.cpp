/*
 * Plays a local RIFF file through one RiffStream, which derived sources reuse by handing OpenProc
 * a byte source of their own. Both ways of opening close the earlier stream first, so one object
 * can serve several recordings in turn.
 */
#include "playback/base_io.h"

namespace {
constexpr int64_t kFileBuffer = 4096;
}

CMultimediaIO::~CMultimediaIO() {
    CMultimediaIO::Close();
}

bool CMultimediaIO::Open(const std::string& path, uint32_t flags) {
    Close();
    // Only reading: a source never writes into the recording it plays.
    return m_hmmio.open(path, flags & ~(kRiffWrite | kRiffReadWrite | kRiffCreate));
}

bool CMultimediaIO::OpenProc(std::unique_ptr<RiffIoProc> proc, uint32_t flags) {
    Close();
    return m_hmmio.open(std::move(proc), flags);
}

int64_t CMultimediaIO::Read(uint8_t* buffer, int64_t count) {
    if (!m_hmmio.isOpen()) return -1;
    return m_hmmio.read(buffer, count);
}

int64_t CMultimediaIO::Seek(int64_t offset, int origin) {
    // CanSeek is virtual, so a derived source that answers false gets -1 here before its stream is
    // touched.
    if (!CanSeek() || !m_hmmio.isOpen()) return -1;
    return m_hmmio.seek(offset, origin);
}

bool CMultimediaIO::Close() {
    if (m_hmmio.isOpen()) m_hmmio.close();
    return true;
}

bool CMultimediaIO::SetupBuffer() {
    m_hmmio.setBuffer(kFileBuffer);
    return true;
}

int64_t CMultimediaIO::GetSize() {
    // The end is found by seeking there, so the position is saved first and restored for the next
    // Read.
    const int64_t here = m_hmmio.tell();
    const int64_t end = m_hmmio.seek(0, 2);
    m_hmmio.seek(here, 0);
    return end;
}

uint32_t CMultimediaIO::Descend(RiffChunk& ck, const RiffChunk* parent, uint32_t flags) {
    return m_hmmio.descend(ck, parent, flags);
}

uint32_t CMultimediaIO::Ascend(RiffChunk& ck, uint32_t flags) {
    return m_hmmio.ascend(ck, flags);
}

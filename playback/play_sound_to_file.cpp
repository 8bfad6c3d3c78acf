/*
 * Records the played blocks into a WAVE file on the output's message thread. A start asks the
 * notify window for the target, then creates a temporary file; data messages append to it, and the
 * end completes it and moves it to its final name. Past a size limit the file is ended the same
 * way and m_bContinue makes the next block open another. After a write error m_bAborted stays set
 * while the output remains open, so blocks are dropped but their slots still go back and the
 * sender is not held up.
 */
#include "playback/play_sound_to_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

using talvo::Message;

namespace {

int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
    // A zero divisor yields -1. Halves round away from zero: 3 * 1 / 2 gives 2, and -3 * 1 / 2
    // gives -2.
    if (c == 0) return -1;
    const int64_t p = a * b;
    return (p >= 0 ? p + c / 2 : p - c / 2) / c;
}

std::tm localNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace

CPlaySoundToFile::CPlaySoundToFile() : CPlaySoundBase(8000) {
    // The header gives this setting no default, and calling an empty std::function throws when a
    // live recording is named.
    settings.now = localNow;
    auto& map = messages();
    map.on(WM_OUTPUT_START, [this](Message& m) { return onStart(m); });
    map.on(WM_OUTPUT_END, [this](Message&) {
        // Cleared on a real end, so that a block still queued behind it cannot open another file.
        m_bContinue = false;
        return onEnd();
    });
    map.on(WM_OUTPUT_DATA, [this](Message& m) { onData(m); });
    map.on(WM_OUTPUT_GET_POS, [this](Message&) {
        // Bytes written stand in for bytes played, held at the 32-bit maximum.
        m_dwPlayed = m_bOpen ? uint32_t(std::min<int64_t>(m_dwWritten, UINT32_MAX)) : 0;
    });
}

CPlaySoundToFile::~CPlaySoundToFile() {
    // Stopped here, while the file members and the CloseOutput override still exist for the
    // handlers to use.
    StopThread();
}

std::string CPlaySoundToFile::Target() const {
    std::lock_guard lock(m_targetLock);
    return m_strTarget;
}

bool CPlaySoundToFile::IsSameFile(const std::string& source, const std::string& target) {
    struct stat a {
    }, b{};
    const bool hasSource = ::stat(source.c_str(), &a) == 0;
    const bool hasTarget = ::stat(target.c_str(), &b) == 0;
    // stat follows symbolic links, so a link to the source counts as the source; writing there
    // would destroy the recording being read.
    if (hasSource && hasTarget) return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    return !hasSource && !hasTarget && source == target;
}

std::string CPlaySoundToFile::ProposedName(const std::string& source) {
    std::string name = source;
    const size_t slash = name.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    // Searching starts after the first character of the name, so a name that begins with ".tmp" is
    // not emptied. "/rec/call.tmp12.wav" becomes "/rec/call", folder included.
    const size_t tmp = name.find(".tmp", base + 1);
    if (tmp != std::string::npos) name.resize(tmp);
    const size_t dot = name.rfind('.');
    // A dot in a folder name or at the start of the file name is not an extension: "/a.b/call" and
    // ".call" stay whole.
    if (dot != std::string::npos && dot > base) name.resize(dot);
    return name;
}

std::string CPlaySoundToFile::AbortText(int code) {
    std::string text = "Error create file";
    switch (code) {
        case kWavErrFileNotFound:
            return text + "\nFile not found or used by another application";
        case kWavErrCannotOpen:
            return text + "\nCannot open";
        case kWavErrPathNotFound:
            return text + "\nThe directory specification is incorrect";
        case kWavErrAccessDenied:
            return text + "\nThe file is protected and cannot be opened";
        case kWavErrSharingViolation:
            return text + "\nThe file is being used by another application and is unavailable";
        case kWavErrNetworkError:
            return text + "\nNetwork is not responding";
        case kWavErrTooManyOpenFiles:
            return text + "\nThe number of files simultaneously open is at a maximum level";
        case kWavErrInvalidFile:
            return text + "\nOpen-file failure";
        default:
            // A code without a case of its own gets the first line alone.
            return text;
    }
}

// "/rec/call.wav" yields "/rec/call (2).wav" if that is free, then "(3)" and so on. The name is
// free just at the moment of the check, so the caller still has to cope with it being taken.
std::string CPlaySoundToFile::NextFreeName(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= base) dot = path.size();
    const std::string stem = path.substr(0, dot), ext = path.substr(dot);
    for (int n = 2; n < 10000; ++n) {
        const std::string name = stem + " (" + std::to_string(n) + ")" + ext;
        struct stat st {};
        // lstat makes a dangling link count as taken, and an error other than ENOENT is not read
        // as a free name.
        if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) return name;
    }
    return stem + " (" + std::to_string(::getpid()) + ")" + ext;
}

void CPlaySoundToFile::sendError(const std::string& text) {
    const talvo::MessageTarget wnd = NotifyWnd();
    if (wnd.isAlive())
        wnd.send(talvo::makeMessage(WM_PLAYER_ERROR, kErrorBoxFlags, 0,
                                    talvo::Payload::of(std::string(text))));
}

void CPlaySoundToFile::failStart() {
    // Only the engine is told to stop; a start from elsewhere has no engine target to use.
    if (m_pStart && m_pStart->fromEngine) m_pStart->engine.post(WM_PLAYER_STOP);
}

// The temporary file beside the target, created exclusively so that nothing is overwritten.
bool CPlaySoundToFile::createFile() {
    const WaveFormat fmt = GetFormat();
    const std::string base = m_strTarget + ".part";
    m_hFile = std::make_unique<CWavWriter>();
    const bool bigBuffer = m_pStart && m_pStart->feedBoth;
    // A name taken by another file is skipped; the exclusive create still refuses a race.
    for (int n = 0;; ++n) {
        // For "/rec/a.wav" the names tried are "/rec/a.wav.part", "/rec/a.wav.1.part" and so on;
        // number 99 is used without looking, leaving the create to refuse it if taken.
        m_strTemp = n == 0 ? base : m_strTarget + "." + std::to_string(n) + ".part";
        struct stat st {};
        if (n == 99 || (::lstat(m_strTemp.c_str(), &st) != 0 && errno == ENOENT)) break;
    }
    if (!m_hFile->Create(m_strTemp, fmt, nullptr, 0644, bigBuffer)) {
        // Read before the writer is destroyed. Clearing m_strTemp next keeps giveUp from deleting
        // a file that belongs to someone else.
        const int code = m_hFile->LastError();
        // A file we made and could not write the head of goes; another's file stays.
        if (!m_hFile->Created()) m_strTemp.clear();
        m_hFile.reset();
        giveUp(code);
        return false;
    }
    // The tag goes in ahead of the data, so it has to be written before BeginData.
    if ((m_pStart && m_pStart->tag && !m_hFile->WriteTag(*m_pStart->tag)) ||
        !m_hFile->BeginData()) {
        giveUp(m_hFile->LastError());
        return false;
    }
    return true;
}

// Returns false if no file was opened, with m_bOpen still false. m_pStart must be set; the callers
// ensure it.
bool CPlaySoundToFile::startFile(bool continuation) {
    m_dwWritten = 0;
    m_dwPlayed = 0;
    const OutputStartRecord& start = *m_pStart;
    if (GetFormat().wFormatTag != kWaveFormatPcm) {
        if (NotifyWnd().isAlive()) sendError("Non PCM File Format");
        return false;
    }
    // The window supplies the target name, so without one there is nowhere to write.
    if (!NotifyWnd().isAlive() || start.path.empty()) return false;
    m_strSource = start.path;

    auto request = std::make_shared<PlayToFileRequest>();
    if (start.feedBoth) {
        request->name = MakePlayToFileName(unsigned(settings.liveChannel() + 1), settings.now());
    } else {
        request->name = ProposedName(start.path);
    }
    request->feedBoth = start.feedBoth;
    request->noPrompt = start.noPrompt;
    // The send waits for the answer, and the shared pointer lets the window fill in the very
    // object read below.
    NotifyWnd().send(talvo::makeMessage(WM_PLAYTOFILE_TARGET, 0, 0, talvo::Payload::of(request)));
    if (!request->accepted || request->name.empty()) return false;
    {
        std::lock_guard lock(m_targetLock);
        m_strTarget = request->name;
    }
    m_bOverwrite = request->overwrite;
    // Tested before createFile, so a refused target leaves nothing on disk.
    if (IsSameFile(m_strSource, m_strTarget)) {
        sendError("Can't play itself");
        return false;
    }
    if (!createFile()) return false;
    if (!start.feedBoth && !continuation)
        NotifyWnd().post(WM_PLAYTOFILE_PROGRESS, 0, 0,
                         talvo::Payload::of(PlayToFileProgress{m_strSource, m_strTarget}));
    m_bAborted = false;
    m_nBlocks = 0;
    m_bOpen = true;
    m_bPaused = false;
    trace("Start Play to File OK\n");
    return true;
}

int64_t CPlaySoundToFile::onStart(Message& m) {
    auto rec = m.payload.take<OutputStartRecord>();
    m_dwWritten = 0;
    m_dwPlayed = 0;
    if (rec) {
        m_pStart = std::shared_ptr<OutputStartRecord>(std::move(rec));
        if (m_pStart->format) {
            std::lock_guard lock(m_formatLock);
            m_wfx = *m_pStart->format;
        }
        // The base rate is taken from the format before the tempo is applied below; a start
        // without a record keeps it, so tempo is not applied twice.
        m_nBaseRate = int32_t(GetFormat().nSamplesPerSec);
        if (m_pStart->fromEngine) {
            m_pEngine = m_pStart->engine;
            m_nTempo = m_pStart->tempo;
        }
    }
    m_nRate = int32_t(MulDiv(m_nBaseRate, m_nTempo, 0x10000));
    {
        // The file declares the rate at which it was played.
        std::lock_guard lock(m_formatLock);
        // With a base of 8000, a tempo of 0x8000 and 2 bytes per frame, the head declares 4000 Hz
        // and 8000 bytes per second.
        m_wfx.nSamplesPerSec = uint32_t(m_nRate);
        m_wfx.nAvgBytesPerSec = uint32_t(int64_t(m_wfx.nBlockAlign) * m_nRate);
    }
    if (m_bOpen) return 0;  // a file is open already: no slot given back
    m_bContinue = false;
    const bool ok = m_pStart && startFile(false);
    if (!ok) failStart();
    GiveBackSlot();
    return ok ? 1 : 0;
}

void CPlaySoundToFile::onData(Message& m) {
    auto held = m.payload.take<WaveBlock>();
    // An empty message holds no slot, so none is returned.
    if (!held || !*held) return;
    const WaveBlock block = std::move(*held);
    const bool hasData = block->data && block->dwBufferLength > 0;
    // The next file of a long recording starts with its first block, so none is left empty.
    if (m_bContinue && !m_bOpen && hasData) continueFile();
    if (m_bOpen && hasData && m_hFile && !m_bAborted) {
        if (!m_hFile->Write(block->data.get(), block->dwBufferLength)) {
            // The temporary file is deleted here, and later blocks skip the write because
            // m_bAborted is set.
            giveUp(0);
        } else {
            m_dwWritten += block->dwBufferLength;
            ++m_nBlocks;
        }
    }
    // Tested after the write, so a file ends up past its limit by as much as its last block.
    // maxDataBytes stops 65536 bytes short of the 32-bit maximum to leave room for that block and
    // the head.
    const bool monitorSplit = settings.monitorMode() && m_dwWritten > settings.monitorSplitBytes;
    const bool sizeLimit = m_dwWritten > settings.maxDataBytes;
    if (m_bOpen && !m_bAborted && (monitorSplit || sizeLimit)) {
        m_strPrevious = Target();
        m_bAskNext = monitorSplit;
        // Calls onEnd directly, since the end message would clear m_bContinue; the flag is set
        // afterwards for the next block.
        onEnd();
        m_bContinue = true;
    }
    GiveBackSlot();
}

void CPlaySoundToFile::continueFile() {
    // Cleared before trying, so a failed continuation is not attempted again with each following
    // block.
    m_bContinue = false;
    m_pStart->noPrompt = true;
    if (m_bAskNext) {
        // In the monitoring layout the frame names the next file (without asking the user).
        if (!startFile(true)) failStart();
        return;
    }
    // Named beside the first file without asking: the user chose where it goes.
    {
        std::lock_guard lock(m_targetLock);
        m_strTarget = NextFreeName(m_strPrevious);
    }
    // Consent to replace a file covered the name the user chose, not this generated one.
    m_bOverwrite = false;
    m_dwWritten = 0;
    if (createFile()) {
        m_bAborted = false;
        m_bOpen = true;
    }
}

// Completes the file and gives it its final name. With the user's consent an existing target is
// replaced; otherwise a name already taken gets the next free one. A file system without hard
// links (vfat, many network mounts) gets a rename to a name that was free just before.
CPlaySoundToFile::FinishResult CPlaySoundToFile::finishFile() {
    const WaveFormat fmt = GetFormat();
    const int64_t frameBits = int64_t(fmt.nChannels) * fmt.wBitsPerSample;
    // Counts sample frames, not single samples: 32000 bytes of 16-bit stereo is 32000 * 8 / 32 =
    // 8000. A format with zero frame bits gives 0 instead of dividing by it.
    const int64_t samples = frameBits > 0 ? MulDiv(m_dwWritten, 8, frameBits) : 0;
    // On failure the writer is left in place for giveUp to close.
    if (!m_hFile->Finish(uint32_t(std::min<int64_t>(samples, UINT32_MAX))))
        return FinishResult::WriteFailed;
    m_hFile.reset();
    std::string target = Target();
    if (m_bOverwrite) {
        if (::rename(m_strTemp.c_str(), target.c_str()) != 0) return FinishResult::NameFailed;
    } else {
        bool linked = false;
        for (int tries = 0; tries < 10000; ++tries) {
            // link refuses an existing target with EEXIST, where rename would silently replace it;
            // that is why the name is claimed this way first.
            if (settings.link(m_strTemp.c_str(), target.c_str()) == 0) {
                linked = true;
                break;
            }
            if (errno == EEXIST) {
                target = NextFreeName(target);
                continue;
            }
            struct stat st {};
            // Some other link error, but the target exists: treated as a taken name as well.
            if (::lstat(target.c_str(), &st) == 0) {
                target = NextFreeName(target);
                continue;
            }
            // errno now comes from lstat. ENOENT means the target is free and a rename may follow;
            // any other error leaves that unknown, so nothing is renamed.
            if (errno != ENOENT || ::rename(m_strTemp.c_str(), target.c_str()) != 0)
                return FinishResult::NameFailed;
            break;
        }
        // After a link both names refer to the same file, so the temporary one is dropped; a
        // rename has already removed it.
        if (linked) ::unlink(m_strTemp.c_str());
        std::lock_guard lock(m_targetLock);
        // Target() then reports the name really used, which may differ from the one requested.
        m_strTarget = target;
    }
    // An empty name tells onEnd that there is no temporary file left to delete.
    m_strTemp.clear();
    return FinishResult::Done;
}

int64_t CPlaySoundToFile::onEnd() {
    if (!m_bOpen) return 0;
    // Cleared first, so a second end returns 0 at once and IsWriting is already false while the
    // file is completed.
    m_bOpen = false;
    if (m_hFile && !m_bAborted) {
        switch (finishFile()) {
            case FinishResult::Done:
                break;
            case FinishResult::WriteFailed:
                giveUp(kWavErrCannotWrite);
                break;
            case FinishResult::NameFailed: {
                // The recording is complete: keep it under its temporary name and say where.
                const std::string kept = m_strTemp;
                // Emptied so that the unlink further down spares the finished recording.
                m_strTemp.clear();
                trace("Play to File: final name refused, kept " + kept + "\n");
                if (NotifyWnd().isAlive())
                    sendError(AbortText(kWavErrCannotWrite) + "\nThe recording is kept as\n\"" +
                              kept + "\"");
                break;
            }
        }
    }
    m_hFile.reset();
    if (!m_strTemp.empty()) ::unlink(m_strTemp.c_str());
    m_strTemp.clear();
    m_dwPlayed = 0;
    // 1 says that a file was open, not that it was completed.
    return 1;
}

void CPlaySoundToFile::CloseOutput() {
    // A quit while recording completes the file just as an end message does.
    onEnd();
}

// Leaves m_bOpen alone: after a write error the output counts as open until its end message, which
// then finds nothing to finish.
void CPlaySoundToFile::giveUp(int code) {
    trace("Abort Code=" + std::to_string(code) + "\n");
    m_bAborted = true;
    if (m_hFile) {
        m_hFile->Close();
        m_hFile.reset();
    }
    if (!m_strTemp.empty()) ::unlink(m_strTemp.c_str());
    m_strTemp.clear();
    // Comes last because the send waits for the window; the file is closed and deleted by then.
    if (NotifyWnd().isAlive()) sendError(AbortText(code));
}

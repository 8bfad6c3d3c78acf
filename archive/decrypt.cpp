// Decrypt: enciphered WAVE recordings replaced by plain copies under the same name.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "archive/archive_services.h"
#include "archive/disk_file_ops.h"
#include "archive/erase_thread.h"
#include "playback/wav_writer.h"
#include "codecs/block_cipher.h"

namespace {

// Two tags have a frame layout of their own: Decipher walks 0x53 in frames of 27 bytes and 0x31 in
// frames of 65. Data under another tag is deciphered as one run per step.
constexpr uint16_t kFormatM2400 = 0x53;
constexpr uint16_t kFormatGsm610 = 0x31;
// A block is only a step of the copy; a broken header must not make it huge.
constexpr int64_t kMaxBlock = 4 << 20;

// The result keeps its dot: "/a/REC.WAV" gives ".wav". A dot in a folder name does not count, so
// "/a.b/rec" gives an empty string.
std::string LowerExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Rounds down to a multiple of unit: 1000 cut to 65 gives 975. A unit of 0 leaves the value alone
// instead of dividing by zero.
int64_t CutTo(int64_t value, int64_t unit) {
    return unit > 0 ? value - value % unit : value;
}

// Source bytes handled per step; 0 when the format cannot be copied.
int64_t BlockSize(const WaveFormat& f) {
    const int64_t align = f.nBlockAlign;
    if (f.wFormatTag == kWaveFormatPcm) {
        // About one second of sound, rounded up to a multiple of 320 and at least 256: 22050 bytes
        // a second give 22080. The 64-bit sum cannot wrap on a huge rate from the header.
        int64_t b = std::max<int64_t>((int64_t(f.nAvgBytesPerSec) + 319) / 320 * 320, 256);
        b = std::min(b, kMaxBlock);
        return CutTo(CutTo(b, align), 8);
    }
    if (align == 0) return 0;
    int64_t b;
    if (f.wFormatTag == kFormatM2400)
        b = int64_t(f.nSamplesPerSec) * 27 / 720;
    else if (f.wFormatTag == kFormatGsm610)
        b = int64_t(f.nSamplesPerSec) * 65 / 320;
    else
        b = f.nAvgBytesPerSec;
    // The limit comes before the cut, so a limited step is still cut to the alignment. GSM at 8000
    // samples a second gives 1625, which is 25 frames of 65. An alignment larger than the step
    // gives 0, which the caller refuses.
    b = CutTo(std::min(b, kMaxBlock), align);
    if (f.wFormatTag != kFormatGsm610 && f.wFormatTag != kFormatM2400) b = CutTo(b, 8);
    return b;
}

// Extension bytes the header reader took from the "fmt " chunk: only when the chunk holds
// exactly 18 + cbSize bytes, and at most 32.
int ExtensionBytesRead(CBaseIO& src, uint16_t cbSize) {
    // This moves the read position of src, so the caller must seek to the sound data afterwards.
    if (cbSize == 0 || src.Seek(0, 0) != 0) return 0;
    RiffChunk riff;
    riff.fccType = MakeFourCC('W', 'A', 'V', 'E');
    if (src.Descend(riff, nullptr, kRiffFindRiff) != kRiffOk) return 0;
    // A RIFF size of 0 is replaced by the file size less the 8 bytes of the chunk's id and size,
    // held to what 32 bits can store.
    if (riff.cksize == 0)
        riff.cksize = uint32_t(std::clamp<int64_t>(src.GetSize() - 8, 0, UINT32_MAX));
    RiffChunk fmt;
    fmt.ckid = MakeFourCC('f', 'm', 't', ' ');
    if (src.Descend(fmt, &riff, kRiffFindChunk) != kRiffOk) return 0;
    // With a cbSize of 2 the chunk must hold 20 bytes. A chunk of 16 counts as 18, so it never
    // matches here, where cbSize is not 0.
    if (std::max<int64_t>(fmt.cksize, WaveFormat::kBytes) != WaveFormat::kBytes + int64_t(cbSize))
        return 0;
    return std::min<int>(cbSize, 32);
}

void Decipher(const uint8_t key[8], uint16_t formatTag, uint8_t* buf, int64_t n) {
    if (formatTag == kFormatM2400) {
        // Each frame is deciphered by a call of its own, in place. Of 60 bytes two frames are done
        // and the last 6 stay as read.
        for (int64_t i = 0; i + 27 <= n; i += 27) CryptoDecrypt(key, buf + i, buf + i, 27);
    } else if (formatTag == kFormatGsm610) {
        // Only the first 64 bytes of a frame are deciphered; the 65th is carried over as it is.
        for (int64_t i = 0; i + 65 <= n; i += 65) CryptoDecrypt(key, buf + i, buf + i, 64);
    } else {
        CryptoDecrypt(key, buf, buf, uint32_t(n));
    }
}

}  // namespace

void CEraseThread::DecryptArchive(const std::string& root) {
    BeginMode("Decrypt ", root);
    m_nFiles = m_nCrypto = m_nAudio = 0;
    PostStatusString(IDS_TASK_DECRYPTING);
    const auto status = [this] {
        ShowStatus(QStringLiteral("Total Aidio Files: %1    ZazavaRAD:%2    Decrypted: %3")
                       .arg(m_nFiles)
                       .arg(m_nCrypto)
                       .arg(m_nAudio));
    };
    status();
    m_progressDlg.SetPos(0);
    // DecryptFile returns true only for a recording it replaced, so plain, skipped and failed ones
    // raise the file count but not the decrypted count.
    WalkRecordings(
        root,
        [&](const Recording& r) {
            ++m_nFiles;
            if (DecryptFile(r.path)) ++m_nAudio;
            status();
        },
        [](const std::string&) {});
    PostStatus(m_szMessage);
    PostStatusString(IDS_TASK_FINISHED);
    // Each of these has its status line; the result must not read as a success.
    if (m_nFailed > 0)
        Raise(QStringLiteral("%1: Failed: %2 recording(s) or folder(s) could not be decrypted "
                             "(see the status lines).")
                  .arg(m_strTitle)
                  .arg(m_nFailed));
}

namespace {
// Clears a recording's key however the decryption ends.
struct KeyWipe {
    uint8_t* k;
    ~KeyWipe() {
        // Written through volatile because plain writes to memory that is not read again may be
        // optimised away.
        volatile uint8_t* v = k;
        for (int i = 0; i < 8; ++i) v[i] = 0;
    }
};
}  // namespace

// Runs three steps that each stop the work by returning false: open and get the key, settle the
// format, write the copy. The recording itself is not touched before the rename at the end of the
// last step.
bool CEraseThread::DecryptFile(const std::string& path) {
    const std::string ext = LowerExtension(path);
    if (ext.empty() || ext == ".flac" || ext == ".fla" || ext == ".mp3") return false;

    CMultimediaIO source;
    RecordingHeader h;
    uint8_t key[8] = {};
    const KeyWipe wipe{key};
    if (!OpenEncipheredRecording(path, source, h, key)) return false;
    // A copy, because the next step changes cbSize while h keeps the header as it was read.
    WaveFormat fmt = h.wfx;
    if (!PrepareDecryptedFormat(path, source, h, fmt)) return false;
    return WriteDecryptedCopy(path, source, h, fmt, key);
}

bool CEraseThread::OpenEncipheredRecording(const std::string& path, CMultimediaIO& source,
                                           RecordingHeader& h, uint8_t key[8]) {
    if (!source.Open(path, kRiffRead | kRiffAllocBuf)) {
        // Listed a moment ago: gone or unreadable now (a folder moved away, rights changed).
        ReportFailed(QStringLiteral("Cannot open (%1)").arg(SystemErrorText(errno)), path);
        return false;
    }
    if (!ReadArchiveRecordingHeader(source, path.substr(path.rfind('/') + 1), h)) {
        ReportSkipped("Not decrypted (bad header)", path);
        return false;
    }
    // A plain recording is no failure, so it is passed over without a status line. The count below
    // comes before the password test and so includes recordings whose password does not fit.
    if (!h.hasTag || !h.enciphered) return false;
    ++m_nCrypto;
    const ZazavaRadTag& zt = h.cipherTag();
    if (zt.passwordType[0] != 1 || zt.passwordType[1] != 1) {
        ReportSkipped(WavPasswordText(WavPasswordResult::UnknownType), path);
        return false;
    }
    // Without an application object the password is empty and the default check block is used.
    std::string password = m_pApp ? m_pApp->GetZazavaRadPassword() : std::string();
    const auto check = m_pApp ? m_pApp->GetWavCheckBlock() : kDefaultWavCheckBlock;
    const WavPasswordResult r = CheckWavPassword(zt, password, check, key);
    std::fill(password.begin(), password.end(), '\0');
    if (r != WavPasswordResult::Ok) {
        ReportSkipped(WavPasswordText(r), path);
        return false;
    }
    return true;
}

// Runs before any file is created and leaves source at the first byte of sound, where the copy
// loop starts reading.
bool CEraseThread::PrepareDecryptedFormat(const std::string& path, CMultimediaIO& source,
                                          const RecordingHeader& h, WaveFormat& fmt) {
    // Without channels no sample count can be given; such a file is left as it is.
    if (fmt.nChannels == 0) {
        ReportSkipped("Not decrypted (no channels)", path);
        return false;
    }
    // A step of 0 would read nothing, and the copy loop would end at once with no sound in the
    // copy.
    if (BlockSize(fmt) <= 0) {
        ReportSkipped("Not decrypted (format)", path);
        return false;
    }
    const bool pcm = fmt.wFormatTag == kWaveFormatPcm;
    // The copy may announce only extension bytes that were really read, since they are written
    // from h.wfxExt. PCM gets none.
    fmt.cbSize = pcm ? 0 : uint16_t(ExtensionBytesRead(source, fmt.cbSize));
    source.SetupBuffer();
    if (source.Seek(h.dataOffset, 0) != h.dataOffset) {
        ReportSkipped("Not decrypted (bad header)", path);
        return false;
    }
    return true;
}

bool CEraseThread::WriteDecryptedCopy(const std::string& path, CMultimediaIO& source,
                                      const RecordingHeader& h, const WaveFormat& fmt,
                                      const uint8_t key[8]) {
    const int64_t block = BlockSize(fmt);
    const bool pcm = fmt.wFormatTag == kWaveFormatPcm;
    const int bits = fmt.wBitsPerSample ? fmt.wBitsPerSample : 16;
    RecordingTag tag = h.tag;
    // Changed in a copy of the tag, so the one in h stays as read.
    reinterpret_cast<uint8_t*>(&tag)[123] = 0;

    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        ReportFailed(QStringLiteral("Not decrypted (%1)").arg(SystemErrorText(errno)), path);
        return false;
    }
    // "/a/rec.wav" gives "/a/rec.WA~". The same folder keeps both names on one file system, which
    // the rename needs. DecryptFile has already made sure that there is an extension to cut.
    const std::string temp = path.substr(0, path.rfind('.')) + ".WA~";
    CDiskFileOps ops;
    // A copy left by an earlier run that stopped; anything else of that name stays.
    if (ops.GetPathKind(temp) == 1) ops.DeleteFile(temp);
    CWavWriter out;
    // Closes the copy and removes it on every way out until keep is set. It is declared after out,
    // so it is destroyed first and its reference is still valid.
    struct TempGuard {
        CWavWriter& out;
        const std::string& path;
        bool keep = false;
        ~TempGuard() {
            out.Close();
            if (!keep) ::unlink(path.c_str());
        }
    } guard{out, temp};
    // Cleared so that a failure that sets no errno is not reported with an older error.
    errno = 0;
    if (!out.Create(temp, fmt, h.wfxExt.extra.data(), st.st_mode & 07777)) {
        guard.keep = !out.IsOpen();  // a file of that name that is not ours stays
        ReportFailed(QStringLiteral("Cannot create (%1)").arg(SystemErrorText(errno)), temp);
        return false;
    }
    if (!out.WriteTag(tag) || !out.BeginData()) {
        ReportFailed(QStringLiteral("Not decrypted, writing the header failed (%1)")
                         .arg(SystemErrorText(errno)),
                     temp);
        return false;
    }

    std::vector<uint8_t> buf(static_cast<size_t>(block));
    int64_t read = 0, written = 0;
    while (read < h.dataSize) {
        const int64_t want = std::min(block, h.dataSize - read);
        const int64_t got = source.Read(buf.data(), want);
        if (got < 0) Raise(QStringLiteral("Reading Error: %1").arg(DisplayPath(path)));
        // The file ended before the size its header gives; what was read up to here still makes a
        // copy.
        if (got == 0) break;
        // A short read (a recording cut off) gives only the bytes that were read.
        Decipher(key, fmt.wFormatTag, buf.data(), got);
        if (!out.Write(buf.data(), got))
            Raise(QStringLiteral("Writing Error: %1").arg(DisplayPath(temp)));
        written += got;
        read += got;
    }
    // PCM is counted from the bytes written: 16000 bytes in 2 channels of 16 bits are 4000
    // samples. Other formats keep the header's count unless it is negative. Channels cannot be 0
    // here, as PrepareDecryptedFormat refused that.
    const int64_t samples =
        pcm || h.sampleCount < 0 ? written * 8 / (int64_t(fmt.nChannels) * bits) : h.sampleCount;
    if (!out.Finish(uint32_t(std::min<int64_t>(samples, UINT32_MAX)))) {
        ReportFailed(QStringLiteral("Not decrypted, finishing the copy failed (%1)")
                         .arg(SystemErrorText(errno)),
                     temp);
        return false;
    }
    source.Close();

    // One rename puts the plain copy in the recording's place: never a moment without either.
    if (!ops.Replace(temp, path)) {
        // Set before Raise, so the finished copy stays on disk under the name the message gives.
        guard.keep = true;
        Raise(QStringLiteral("%1 File: %2").arg(ops.GetErrorText(), DisplayPath(temp)));
    }
    // The temporary name is gone after the rename, so the guard has nothing to remove.
    guard.keep = true;
    return true;
}

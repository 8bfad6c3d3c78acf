/*
 * Works out what a recording holds from its name and its first bytes, and fills one
 * RecordingHeader with format, sample count, place of the audio, tag and cipher mark.
 * ReadRecordingHeader applies the player's rules and words a refusal; ExamineRecording reports on
 * a file without those rules, and ExamineRecordingFile opens a path for it. For WAVE both run the
 * same WaveWalk, told apart by its examine switch, while FLAC and MP3 heads go to the parsers of
 * the tag code. The source is read forward from where it stands, so it must be freshly opened. The
 * remaining functions compare a format with what a decoder takes and word it for display.
 */
#include "playback/recording_header.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/text_format.h"

namespace {

std::string Lower(std::string s) {
    // The cast matters: tolower is undefined for negative values, which the bytes of non-ASCII
    // names are wherever char is signed.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    // The length is tested first because s.size() - n would wrap around for a name shorter than
    // the tail.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Takes the id lowest byte first, the order in which its letters stand in the file. Zero bytes
// become blanks, so an empty chunk shows as four blanks and cannot cut the diagnostic short.
std::string FourCCText(uint32_t id) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = char(id >> (8 * i));
        s[size_t(i)] = c == 0 ? ' ' : c;
    }
    return s;
}

constexpr uint32_t kFmt = MakeFourCC('f', 'm', 't', ' ');
constexpr uint32_t kFact = MakeFourCC('f', 'a', 'c', 't');
constexpr uint32_t kData = MakeFourCC('d', 'a', 't', 'a');
constexpr uint32_t kPhcd = MakeFourCC('P', 'H', 'C', 'D');
constexpr uint32_t kWave = MakeFourCC('W', 'A', 'V', 'E');

// One pass over the chunks of a RIFF WAVE. It holds references, so it must not outlive the call
// that makes it; riff and child stay readable after run() for the diagnostic. The callers fill it
// by position in a brace list, so the order of the fields must not change.
struct WaveWalk {
    CBaseIO& src;
    RecordingHeader& out;
    const TraceSink& trace;
    int64_t fileSize;
    RiffChunk riff;
    RiffChunk child;
    bool examine = false;  // note what the player refuses instead of refusing it

    void note(const std::string& s) {
        // ExamineRecordingFile passes no sink, and calling an empty std::function would throw.
        if (trace) trace(s);
    }

    // Enters the RIFF chunk and visits its children in file order. A short read or a child that
    // overruns its parent gives false, with the fields filled so far left in out. True does not
    // promise that a format or data chunk was met: formatFound and dataFound tell that.
    bool run() {
        riff.fccType = kWave;
        if (src.Descend(riff, nullptr, kRiffFindRiff) != kRiffOk) {
            note("bad WAVE 'WAVE'\n");
            return false;
        }
        // A size of 0 means the recorder has not yet written the final one. The file's length less
        // the 8 bytes of id and size takes its place: a file of 16596 bytes gives 16588. Without
        // this the first child with any content would fail the overrun test below.
        if (riff.cksize == 0 && fileSize > 8) {
            riff.cksize = uint32_t(std::min<int64_t>(fileSize - 8, UINT32_MAX));
            out.repaired = true;
        }
        bool countToCompute = false;
        // The child is cleared on each round so that nothing of the previous chunk reaches
        // Descend; with flags 0 no particular id is asked for.
        while (src.Descend(child = RiffChunk{}, &riff, 0) == kRiffOk) {
            // This must come before the data chunk is handled, since a data size of 0 may be
            // enlarged there and is then not measured against the parent.
            if (child.end() > riff.end()) {
                note("bad WAVE size2\n");
                note(talvo::FormatText<1023>("parent: offset=%lld cize=%u %X\n",
                                             (long long)riff.dataOffset, riff.cksize, riff.ckid));
                note(talvo::FormatText<1023>("child:  offset=%lld cize=%u %X\n",
                                             (long long)child.dataOffset, child.cksize,
                                             child.ckid));
                return false;
            }
            if (child.ckid == kFmt) {
                uint8_t raw[WaveFormat::kBytes];
                if (src.Read(raw, sizeof raw) != int64_t(sizeof raw)) {
                    note("bad WAVE fmt\n");
                    return false;
                }
                out.wfx = WaveFormat::load(raw);
                out.wfxExt.fmt = out.wfx;
                out.formatFound = true;
                const int64_t cb = out.wfx.cbSize;
                // The extra bytes are read only when cbSize agrees with the chunk's own length.
                // The signed difference is negative for a chunk shorter than the structure, so it
                // can never match, and a cbSize read from beyond such a chunk is not followed.
                if (cb != 0 && int64_t(child.cksize) - WaveFormat::kBytes == cb) {
                    const int64_t n = std::min<int64_t>(cb, int64_t(out.wfxExt.extra.size()));
                    if (src.Read(out.wfxExt.extra.data(), n) != n) {
                        note("bad WAVE exfmt\n");
                        return false;
                    }
                }
            } else if (child.ckid == kFact) {
                // The first count wins: -1 means that none has been read yet.
                if (out.sampleCount == -1) {
                    uint8_t c[4];
                    if (src.Read(c, 4) != 4) {
                        note("bad WAVE fact\n");
                        return false;
                    }
                    // Low byte first. The value passes through uint32_t so that FF FF FF FF
                    // becomes 4294967295 and not -1, which would read as unknown.
                    out.sampleCount =
                        int64_t(uint32_t(c[0] | c[1] << 8 | c[2] << 16 | uint32_t(c[3]) << 24));
                    // The count can't be worked out yet, because the data size may only come with
                    // a later chunk; it is done after the loop.
                    if (out.sampleCount == 0 && out.repaired) countToCompute = true;
                }
            } else if (child.ckid == kFourccCrwv) {
                out.enciphered = true;
                // 128 is the room in cryptTag. A shorter chunk leaves the rest zero, and a longer
                // one is cut.
                const int64_t n = std::min<int64_t>(child.cksize, 128);
                if (src.Read(out.cryptTag.data(), n) != n) {
                    note("bad ZazavaRAD Tag\n");
                    return false;
                }
            } else if (child.ckid == kFourccTalv) {
                out.hasTag = true;
                // The bytes go straight into the structure, so its memory layout is the file
                // layout. A short chunk leaves the later fields zero.
                const int64_t n = std::min<int64_t>(child.cksize, kRecordingTagBytes);
                if (src.Read(reinterpret_cast<uint8_t*>(&out.tag), n) != n) {
                    note("bad TALV\n");
                    return false;
                }
            } else if (child.ckid == kPhcd) {
                out.hiddenMark = true;
                // For the player the mark ends the walk as a refusal; an examining caller gets
                // hiddenMark and the chunks that follow.
                if (!examine) return false;
            } else if (child.ckid == kData && !out.dataFound) {
                int64_t size = child.cksize;
                // In an unfinished recording the audio reaches to the end of the file: data
                // starting at 596 in a file of 16596 bytes is 16000 bytes long.
                if (size == 0 && out.repaired && child.dataOffset < fileSize) {
                    // The chunk itself grows, so that leaving it lands at the file's end.
                    size = fileSize - child.dataOffset;
                    child.cksize = uint32_t(std::min<int64_t>(size, UINT32_MAX));
                }
                out.dataSize = size;
                out.dataOffset = child.dataOffset;
                out.dataFound = true;
            }
            // Chunks behind the data are never seen on a source that cannot go back.
            if (out.dataFound && !src.CanSeek()) break;
            // Leaving the chunk goes to its end however little of it was read, which is why the
            // branches above may read just a part. A failure here ends the walk without refusing;
            // what was gathered is judged below.
            if (src.Ascend(child, 0) != kRiffOk) break;
        }
        // Past the loop no single chunk is to blame, so a refusal from here on shows a blank item.
        // The returns inside the loop keep the offending chunk.
        child = RiffChunk{};
        if (out.repaired && !out.hasTag && !examine) return false;
        const WaveFormat& f = out.wfx;
        // Only an unfinished recording whose count was stored as 0 gets here. PCM keeps the 0.
        if (countToCompute && f.wFormatTag != kWaveFormatPcm && f.nBlockAlign != 0) {
            // A block this small is taken as one sample per channel: 16000 bytes at 2 bytes a
            // block are 8000 samples.
            if (f.nBlockAlign <= 4) {
                out.sampleCount = out.dataSize / f.nBlockAlign;
            } else if (f.cbSize > 0) {
                // Larger blocks are coded, and the first extra word says how many samples one
                // holds. Dividing first drops an incomplete last block: 6550 bytes in blocks of 65
                // with 320 samples give 100 blocks, 32000 samples.
                const int64_t perBlock = out.wfxExt.extra[0] | out.wfxExt.extra[1] << 8;
                out.sampleCount = out.dataSize / f.nBlockAlign * perBlock;
            }
        }
        return true;
    }
};

}  // namespace

// FLAC is tested before MP3, so "a.mp3.flac" is FLAC. A name that fits neither, even an empty one,
// counts as WAVE; the content is not looked at.
RecordingKind IdentifyRecording(const std::string& name) {
    const std::string n = Lower(name);
    const bool tmp = EndsWith(n, ".tmp") || EndsWith(n, ".temp");
    if (EndsWith(n, ".flac") || EndsWith(n, ".fla") || (tmp && n.find(".fla") != std::string::npos))
        return RecordingKind::Flac;
    // Unlike the FLAC test, the temporary mark may stand anywhere, so "/x.tmp/a.mp3.part" is MP3.
    const bool tmpAnywhere =
        n.find(".tmp") != std::string::npos || n.find(".temp") != std::string::npos;
    if (EndsWith(n, ".mp3") || (n.find(".mp3") != std::string::npos && tmpAnywhere))
        return RecordingKind::Mp3;
    return RecordingKind::Wave;
}

bool ReadRecordingHeader(CBaseIO& src, const std::string& requestName, const std::string& path,
                         int64_t fileSize, RecordingHeader& out, const TraceSink& trace) {
    out = RecordingHeader{};
    out.kind = IdentifyRecording(requestName);
    bool ok = false;
    // Filled by the WAVE branch alone; for the other kinds the diagnostic shows zeros and a blank
    // item.
    RiffChunk parent, item;
    switch (out.kind) {
        case RecordingKind::Flac: {
            out.sampleCount = 0;
            const int64_t n = src.Read(out.flacHead.data(), kFlacHeadBytes);
            FlacHead head;
            if (n == kFlacHeadBytes && ParseFlacHead(out.flacHead.data(), n, head)) {
                // A total of 0 in a FLAC stream means unknown, so it is replaced by the endless
                // count instead of passing for an empty recording.
                out.sampleCount = head.totalSamples ? int64_t(head.totalSamples) : kEndlessCount;
                // The stream's own channels and sample size: the set-up refuses what the
                // decoder cannot play (it decodes mono 16-bit only) instead of playing silence.
                out.wfx.wFormatTag = kWaveFormatFlac;
                out.wfx.nChannels = head.channels;
                out.wfx.nSamplesPerSec = head.sampleRate;
                out.wfx.wBitsPerSample = head.bitsPerSample;
                // Sample sizes are rounded up to whole bytes: 12 bits take 2 bytes. Mono 16-bit at
                // 8000 Hz gives a block of 2 and 16000 bytes per second.
                out.wfx.nBlockAlign = uint16_t(head.channels * ((head.bitsPerSample + 7) / 8));
                out.wfx.nAvgBytesPerSec = head.sampleRate * out.wfx.nBlockAlign;
                out.wfxExt.fmt = out.wfx;
                out.hasTag = head.hasTag;
                out.tag = head.tag;
                out.enciphered = head.enciphered;
                out.dataSize = kEndlessCount;
                out.dataOffset = 0;
                // The fields are filled even for an enciphered stream; only the result says no,
                // and the flag picks the error text below.
                ok = !head.enciphered;
            }
            break;
        }
        case RecordingKind::Mp3: {
            out.sampleCount = 0;
            uint8_t head[kMp3HeaderBytes];
            // There must be at least one byte of audio behind the head. The parser may fill the
            // format and tag and still return non-zero, so its result alone decides success.
            if (fileSize >= kMp3HeaderBytes + 1 &&
                src.Read(head, kMp3HeaderBytes) == kMp3HeaderBytes &&
                std::memcmp(head, "ID3", 3) == 0 &&
                ParseMp3RecordingHeader(head, &out.wfx, &out.wfxExt, &out.tag, fileSize,
                                        &out.sampleCount) == 0) {
                out.hasTag = true;
                out.dataSize = fileSize - kMp3HeaderBytes;
                out.dataOffset = kMp3HeaderBytes;
                ok = true;
            }
            break;
        }
        case RecordingKind::Wave: {
            WaveWalk walk{src, out, trace, fileSize, {}, {}, false};
            ok = walk.run();
            // Copied out because the walk ends with this block while the diagnostic needs both
            // chunks.
            parent = walk.riff;
            item = walk.child;
            break;
        }
    }
    if (ok) return true;
    if (out.kind == RecordingKind::Flac && out.enciphered)
        out.errorText = "Error. Crypto FLAC not support:\n" + path;
    else
        out.errorText = talvo::FormatText<1023>("Error %s header in file:\n%s",
                                                out.kind == RecordingKind::Flac ? "FLAC" : "WAVE",
                                                path.c_str());
    out.diagnostic = talvo::FormatText<1023>(
        "rate=%d channels=%d  parent: off=%lld len=%u  item: '%s' off=%lld len=%u",
        int(out.wfx.nSamplesPerSec), int(out.wfx.nChannels), (long long)parent.dataOffset,
        parent.cksize, FourCCText(item.ckid).c_str(), (long long)item.dataOffset, item.cksize);
    return false;
}

bool ExamineRecording(CBaseIO& src, RecordingKind kind, int64_t fileSize, RecordingHeader& out,
                      const TraceSink& trace) {
    out = RecordingHeader{};
    out.kind = kind;
    if (kind == RecordingKind::Flac) {
        // Zero-filled: a short head decodes zeros past its end, never stale bytes.
        const int64_t n = src.Read(out.flacHead.data(), kFlacHeadBytes);
        if (n < 4) return false;
        FlacHead head;
        // The full length is passed although fewer bytes may have been read, which relies on the
        // array being zero-filled by the reset above. Four real bytes are enough to test the
        // signature.
        if (!ParseFlacHead(out.flacHead.data(), kFlacHeadBytes, head)) return false;
        // An unknown total stays 0 here, where ReadRecordingHeader turns it into the endless
        // count.
        out.sampleCount = head.totalSamples;
        out.wfx.wFormatTag = kWaveFormatFlac;
        out.wfx.nSamplesPerSec = head.sampleRate;
        out.hasTag = head.hasTag;
        out.tag = head.tag;
        out.enciphered = head.enciphered;
        return true;
    }
    if (kind == RecordingKind::Mp3) {
        uint8_t head[kMp3HeaderBytes];
        if (fileSize < kMp3HeaderBytes + 1 || src.Read(head, kMp3HeaderBytes) != kMp3HeaderBytes ||
            std::memcmp(head, "ID3", 3) != 0 ||
            ParseMp3RecordingHeader(head, &out.wfx, &out.wfxExt, &out.tag, fileSize,
                                    &out.sampleCount) != 0)
            return false;
        out.hasTag = true;
        out.dataSize = fileSize - kMp3HeaderBytes;
        return true;
    }
    WaveWalk walk{src, out, trace, fileSize, {}, {}, true};
    return walk.run();
}

namespace {
class FileHead : public CMultimediaIO {
public:
    // Buffered: the chunk walk's small reads come from one read of the head.
    bool openFd(int fd) {
        return OpenProc(std::make_unique<RiffFdIoProc>(fd), kRiffRead | kRiffAllocBuf);
    }
};
}  // namespace

bool ExamineRecordingFile(int dirFd, const std::string& path, RecordingHeader& out,
                          int64_t* fileSize) {
    // Cleared here as well, so that a failure to open does not leave the previous file's data with
    // the caller.
    out = RecordingHeader{};
    // O_NONBLOCK keeps the open itself from waiting on a FIFO that has no writer, which the file
    // type test below would come too late to prevent.
    const int fd = ::openat(dirFd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    // The open descriptor is asked, not the path, so what is tested is what is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Set before the head is read, so the size is valid even when the head is then refused.
    if (fileSize) *fileSize = int64_t(st.st_size);
    FileHead src;
    if (!src.openFd(fd)) return false;  // the source owns fd from here
    return ExamineRecording(src, IdentifyRecording(path), int64_t(st.st_size), out, nullptr);
}

namespace {
uint16_t FirstExtraWord(const WaveFormatExt& f) {
    return uint16_t(f.extra[0] | f.extra[1] << 8);
}

// Each field must match exactly. A cbSize of 2 means that the samples per block are the one extra
// word.
bool IsValidCodedFormat(const WaveFormatExt& f, uint16_t tag, bool monoOnly, uint16_t align,
                        uint32_t avg, uint16_t bits, uint16_t perBlock) {
    const WaveFormat& w = f.fmt;
    return w.wFormatTag == tag && (w.nChannels == 1 || (!monoOnly && w.nChannels == 2)) &&
           w.nBlockAlign == align && w.nAvgBytesPerSec == avg && w.wBitsPerSample == bits &&
           w.cbSize == 2 && FirstExtraWord(f) == perBlock;
}
}  // namespace

bool IsValidPcmFormat(const WaveFormat& f, bool testBlockAlign) {
    if (f.wFormatTag != kWaveFormatPcm || f.nChannels < 1 || f.nChannels > 2 ||
        (f.wBitsPerSample != 8 && f.wBitsPerSample != 16))
        return false;
    // The shift is 0 for mono and 1 for stereo, which holds because the channels were limited to 1
    // or 2 above: 16-bit stereo gives 2 << 1 = 4.
    if (testBlockAlign && f.nBlockAlign != (f.wBitsPerSample / 8) << (f.nChannels / 2))
        return false;
    // Multiplied in 64 bits, so a large rate cannot wrap around to a matching figure.
    return uint64_t(f.nBlockAlign) * f.nSamplesPerSec == f.nAvgBytesPerSec;
}

bool IsValidGsmFormat(const WaveFormatExt& f) {
    // A block of 65 bytes holds 320 samples: at 8000 Hz that is 1625 bytes per second.
    return IsValidCodedFormat(f, 0x31, false, 65, f.fmt.nSamplesPerSec * 65 / 320, 0, 320);
}

bool IsValidM2400Format(const WaveFormatExt& f) {
    // The fixed 300 bytes per second are what 27 bytes for 720 samples come to at 8000 Hz; the
    // sampling rate itself is not tested.
    return IsValidCodedFormat(f, 0x53, false, 27, 300, 0, 720);
}

bool IsValidG721Format(const WaveFormatExt& f) {
    // Half a byte per sample: 4000 bytes per second at 8000 Hz.
    return IsValidCodedFormat(f, 0x40, true, 120, f.fmt.nSamplesPerSec * 120 / 240, 4, 240);
}

bool IsValidG722Format(const WaveFormatExt& f) {
    // The same figures as G721, so only the format tag tells the two apart.
    return IsValidCodedFormat(f, 0x65, true, 120, f.fmt.nSamplesPerSec * 120 / 240, 4, 240);
}

std::string FormatDetailsText(const WaveFormat& f) {
    const unsigned long rate = f.nSamplesPerSec;
    // Worked out from the byte rate because coded formats carry 0 in wBitsPerSample: 1625 bytes
    // per second at 8000 Hz mono show as 1 bit. A zero rate or channel count gives 0 and avoids
    // the division.
    const unsigned bits =
        rate && f.nChannels ? unsigned(uint64_t(f.nAvgBytesPerSec) * 8 / rate / f.nChannels) : 0;
    if (f.nChannels == 1 || f.nChannels == 2)
        return talvo::FormatText<1023>("%lu.%.03u kHz, %u Bit, %s", rate / 1000,
                                       unsigned(rate % 1000), bits,
                                       f.nChannels == 1 ? "Mono" : "Stereo");
    return talvo::FormatText<1023>("%lu.%.03u kHz, %u Bit, %u Channels", rate / 1000,
                                   unsigned(rate % 1000), bits, unsigned(f.nChannels));
}

std::string FormatPlayDuration(int64_t ms) {
    ms = std::max<int64_t>(ms, 0);
    // Rounding up never carries into the seconds: 61250 ms gives "1:01.3", and 1950 ms stays at
    // "0:01.9".
    const int64_t tenths = std::min<int64_t>((ms % 1000 + 99) / 100, 9);
    return talvo::FormatText<1023>("%d:%2.2d.%d", int(ms / 60000), int(ms / 1000 % 60),
                                   int(tenths));
}

std::string FormatPlaySize(int64_t bytes) {
    if (bytes <= 0) return "0 KB";
    if (bytes < 1024) return "1 KB";
    const int64_t kb = (bytes + 1023) / 1024;
    // Kilobytes are of 1024 bytes but grouped by thousands: 1536000 bytes are 1500 KB, shown as
    // "1,500 KB".
    if (kb < 1000) return talvo::FormatText<1023>("%d KB", int(kb));
    return talvo::FormatText<1023>("%d,%3.3d KB", int(kb / 1000), int(kb % 1000));
}

/*
 * Feeds recordings built in memory, fixtures and files on disk to the header reader and checks the
 * format, tag, data position and error text that come back. Chunks from ByteWriter pass through
 * Riff, which puts the outer head in front, and often through Cut, which ends the input early.
 * Read then runs ReadRecordingHeader over a MemorySource and gathers the verdict, the header and
 * the trace lines in one Result. The later tests turn to recordings still being written, sources
 * that cannot seek, files opened through a folder descriptor, and random damage.
 */
#include "playback/recording_header.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "playback/memory_source.h"
#include "support/temp_dir.h"

namespace {

// The defaults give 16 bytes (2+2+4+4+2+2) with no cbSize word. That word appears only when cb or
// extra is given, and cb is written as passed, not derived from extra. Bits per sample is 16 for
// tag 1 and 0 for any other tag.
std::vector<uint8_t> Fmt(uint16_t tag = 1, uint16_t align = 2, uint16_t cb = 0,
                         std::vector<uint8_t> extra = {}) {
    ByteWriter w;
    w.u16(tag).u16(1).u32(8000).u32(16000).u16(align).u16(tag == 1 ? 16 : 0);
    if (cb || !extra.empty()) w.u16(cb).raw(extra);
    return w.out;
}

// A negative size means the true one: the body plus 4 bytes for "WAVE". Zero is written as it
// stands, which the repair tests depend on.
std::vector<uint8_t> Riff(const std::vector<uint8_t>& body, int64_t size = -1) {
    return ByteWriter()
        .str("RIFF")
        .u32(uint32_t(size < 0 ? body.size() + 4 : size))
        .str("WAVE")
        .raw(body)
        .out;
}

// Shortens but never grows: with n beyond the end, the min leaves the vector alone instead of
// padding it with zeros.
std::vector<uint8_t> Cut(std::vector<uint8_t> v, size_t n) {
    v.resize(std::min(n, v.size()));
    return v;
}

// The body of a talv chunk; with its 8-byte header the chunk takes 136 bytes.
const std::vector<uint8_t> kTag(128, 'T');

struct Result {
    bool ok;
    RecordingHeader h;
    std::vector<std::string> traces;
};

// Gives the byte count as the file size and "/p/" plus the name as the path, so that a test can
// compare a whole error text.
Result Read(const std::vector<uint8_t>& bytes, const std::string& name, bool seekable = true) {
    MemorySource src(bytes, seekable);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a Result.
    EXPECT_TRUE(src.Open(name, kRiffAllocBuf));
    Result r;
    r.ok = ReadRecordingHeader(src, name, "/p/" + name, int64_t(bytes.size()), r.h,
                               [&](const std::string& s) { r.traces.push_back(s); });
    return r;
}

TEST(RecordingHeader, KindIsTakenFromTheName) {
    struct Case {
        const char* name;
        RecordingKind kind;
    };
    // Letter case is ignored, and a trailing .tmp or .temp is looked through to the extension
    // before it. Otherwise the last extension decides, so a.mp3.wav is Wave, and a.tmp with
    // nothing beneath it falls back to Wave.
    for (const Case& c :
         {Case{"a.FLAC", RecordingKind::Flac}, Case{"a.fla", RecordingKind::Flac},
          Case{"x.fla.tmp", RecordingKind::Flac}, Case{"x.fla.temp", RecordingKind::Flac},
          Case{"x.mp3.tmp", RecordingKind::Mp3}, Case{"a.Mp3", RecordingKind::Mp3},
          Case{"a.mp3.wav", RecordingKind::Wave}, Case{"a.wav", RecordingKind::Wave},
          Case{"a.tmp", RecordingKind::Wave}})
        EXPECT_EQ(IdentifyRecording(c.name), c.kind) << c.name;
}

TEST(RecordingHeader, FixturesGiveTagsFormatsAndData) {
    auto wav = Read(ReadFixture("tagged.wav"), "tagged.wav");
    ASSERT_TRUE(wav.ok);
    EXPECT_TRUE(wav.h.hasTag);
    EXPECT_FALSE(wav.h.enciphered);
    EXPECT_EQ(wav.h.wfx.nSamplesPerSec, 8000u);
    EXPECT_EQ(wav.h.dataSize, 1600);
    // RIFF head, fmt chunk, talv chunk and data header, in that order: the first sample lies at
    // 180.
    EXPECT_EQ(wav.h.dataOffset, 12 + 24 + 136 + 8);
    EXPECT_EQ(wav.h.tag.channel & 0xFF, 3);

    auto prot = Read(ReadFixture("protected.wav"), "protected.wav");
    ASSERT_TRUE(prot.ok);
    // An enciphered WAVE is accepted and marked, whereas an enciphered FLAC is refused in the
    // table of bad heads below.
    EXPECT_TRUE(prot.h.enciphered);
    EXPECT_EQ(prot.h.cipherTag().passwordType[0], 1);

    auto flac = Read(ReadFixture("tagged.flac"), "tagged.flac");
    ASSERT_TRUE(flac.ok);
    EXPECT_EQ(flac.h.wfx.wFormatTag, kWaveFormatFlac);
    EXPECT_EQ(flac.h.wfx.nAvgBytesPerSec, 32000u);
    EXPECT_EQ(flac.h.sampleCount, 0x23456789);
    EXPECT_EQ(flac.h.dataSize, kEndlessCount);
    EXPECT_TRUE(flac.h.hasTag);

    auto mp3 = Read(ReadFixture("tagged.mp3"), "tagged.mp3");
    ASSERT_TRUE(mp3.ok);
    EXPECT_EQ(mp3.h.dataOffset, 512);
    // Four frames follow the 512-byte head, each of 288 bytes and 576 samples.
    EXPECT_EQ(mp3.h.dataSize, 4 * 288);
    EXPECT_EQ(mp3.h.sampleCount, 4 * 576);
    EXPECT_EQ(mp3.h.wfx.wFormatTag, 0x55);
}

TEST(RecordingHeader, BadHeadsAreRefusedWithTheirTexts) {
    // A whole chunk with its header, which is why the PHCD case appends it with raw and not with
    // chunk.
    const auto data = ByteWriter().chunk("data", std::vector<uint8_t>(100, 0)).out;
    const auto fmtTalv = ByteWriter().chunk("fmt ", Fmt()).chunk("talv", kTag).out;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* file;
        const char* text;   // prefix of the error text, before the path
        const char* trace;  // first trace line, or ""
    };
    const std::string wave = "Error WAVE header in file:\n";
    // Most cut cases declare a RIFF size of 1000, so that the end of the input is met before the
    // parent's bound. Cut at 30, the 20 bytes of headers leave 10 of 16 format bytes; cut at 60,
    // the extended format keeps 22 of its 40 extra bytes. "Child beyond parent" is the reverse:
    // the parent ends at 8 + 40 = 48 while talv runs from 36 to 172.
    const Case cases[] = {
        {"not RIFF", ByteWriter().str("RIFXxxxxWAVE").out, "a.wav", "Error WAVE", "bad WAVE 'WAVE'\n"},
        {"empty", {}, "a.wav", "Error WAVE", "bad WAVE 'WAVE'\n"},
        {"child beyond parent", Riff(ByteWriter().chunk("fmt ", Fmt()).chunk("talv", kTag).out, 40),
         "a.wav", "Error WAVE", "bad WAVE size2\n"},
        {"oversized data", Riff(ByteWriter().chunk("fmt ", Fmt()).str("data").u32(0xFFFFFFF0u).out),
         "a.wav", "Error WAVE", "bad WAVE size2\n"},
        {"fmt cut", Cut(Riff(ByteWriter().chunk("fmt ", Fmt()).out, 1000), 30), "a.wav",
         "Error WAVE", "bad WAVE fmt\n"},
        {"exfmt cut",
         Cut(Riff(ByteWriter().chunk("fmt ", Fmt(0x31, 65, 40, std::vector<uint8_t>(40, 1))).out,
                  1000),
             60),
         "a.wav", "Error WAVE", "bad WAVE exfmt\n"},
        {"fact cut", Cut(Riff(ByteWriter().chunk("fmt ", Fmt()).str("fact").u32(4).out, 1000), 48),
         "a.wav", "Error WAVE", "bad WAVE fact\n"},
        {"talv cut", Cut(Riff(fmtTalv, 1000), 100), "a.wav", "Error WAVE", "bad TALV\n"},
        {"crwv cut",
         Cut(Riff(ByteWriter().chunk("fmt ", Fmt()).chunk("crwv", std::vector<uint8_t>(32)).out,
                  1000),
             60),
         "a.wav", "Error WAVE", "bad ZazavaRAD Tag\n"},
        {"PHCD", Riff(ByteWriter().chunk("fmt ", Fmt()).chunk("PHCD", {1, 2}).raw(data).out),
         "a.wav", "Error WAVE", ""},
        {"repaired without tag", Riff(ByteWriter().chunk("fmt ", Fmt()).str("data").u32(0).u32(0).out, 0),
         "a.wav", "Error WAVE", ""},
        {"flac short", Cut(ReadFixture("tagged.flac"), 257), "a.flac", "Error FLAC", ""},
        {"flac magic", ByteWriter().str("fLaX").raw(std::vector<uint8_t>(300)).out, "a.flac",
         "Error FLAC", ""},
        {"mp3 too small", Cut(ReadFixture("tagged.mp3"), 512), "a.mp3", "Error WAVE", ""},
        {"mp3 id3 size", [] {
             auto m = ReadFixture("tagged.mp3");
             // Changes the ID3 size by one and leaves the audio untouched, so the size field alone
             // causes the refusal.
             m[9] ^= 1;
             return m;
         }(), "a.mp3", "Error WAVE", ""},
        {"mp3 not id3", ByteWriter().str("ID4").raw(std::vector<uint8_t>(600)).out, "a.mp3",
         "Error WAVE", ""},
        {"crypto flac", ReadFixture("protected.flac"), "a.flac", "Error. Crypto FLAC not support", ""},
    };
    for (const auto& c : cases) {
        const auto r = Read(c.bytes, c.file);
        EXPECT_FALSE(r.ok) << c.name;
        // The text for enciphered FLAC is followed by a bare colon, the others by " header in
        // file:"; the path comes on the next line in both forms.
        const std::string expect =
            std::string(c.text) +
            (std::string(c.text) == "Error. Crypto FLAC not support" ? ":\n"
                                                                     : " header in file:\n") +
            "/p/" + c.file;
        EXPECT_EQ(r.h.errorText, expect) << c.name;
        // rfind with position 0 can match only at the start, which makes this a prefix test. The
        // diagnostic has to be filled on refusal too.
        EXPECT_EQ(r.h.diagnostic.rfind("rate=", 0), 0u) << c.name;
        // An empty trace means that the trace is not checked, not that none was written.
        if (*c.trace) {
            ASSERT_FALSE(r.traces.empty()) << c.name;
            EXPECT_EQ(r.traces[0], c.trace) << c.name;
        }
    }
}

TEST(RecordingHeader, RepairRulesForRecordingsStillBeingWritten) {
    // RIFF and data sizes 0 with a tag: the rest of the file is the data.
    const auto bytes = Riff(ByteWriter()
                                .chunk("fmt ", Fmt())
                                .chunk("talv", kTag)
                                .str("data")
                                .u32(0)
                                .raw(std::vector<uint8_t>(300, 7))
                                .out,
                            0);
    auto r = Read(bytes, "live.wav");
    ASSERT_TRUE(r.ok) << r.h.errorText;
    EXPECT_TRUE(r.h.repaired);
    EXPECT_EQ(r.h.dataSize, 300);
    // The input is 480 bytes long, so the data starts at 180. With the same zero sizes but no tag,
    // the head is refused, as "repaired without tag" shows.
    EXPECT_EQ(r.h.dataOffset, int64_t(bytes.size()) - 300);

    // A fact count of 0 in a repaired head is computed from the data: GSM blocks of 65 bytes
    // holding 320 samples.
    const auto gsm = Riff(ByteWriter()
                              .chunk("fmt ", Fmt(0x31, 65, 2, {0x40, 0x01}))
                              .chunk("fact", {0, 0, 0, 0})
                              .chunk("talv", kTag)
                              .str("data")
                              .u32(0)
                              .raw(std::vector<uint8_t>(650))
                              .out,
                          0);
    r = Read(gsm, "gsm.wav");
    ASSERT_TRUE(r.ok) << r.h.errorText;
    // The extra bytes 0x40, 0x01 read little-endian are 320 samples per block, and 650 / 65 gives
    // 10 blocks, so 3200 samples.
    EXPECT_EQ(r.h.sampleCount, 10 * 320);

    // A 16-byte fmt chunk is read as 18 bytes: the next two bytes become cbSize.
    const auto short16 = Riff(ByteWriter().chunk("fmt ", Cut(Fmt(), 16)).chunk("data", {1, 2}).out);
    r = Read(short16, "a.wav");
    ASSERT_TRUE(r.ok);
    // The shift binds tighter than the or, giving 0x6164. Borrowing these two bytes must not move
    // the chunk walk: the data chunk is still found, with its 2 bytes.
    EXPECT_EQ(r.h.wfx.cbSize, 'd' | 'a' << 8);
    EXPECT_EQ(r.h.dataSize, 2);
}

TEST(RecordingHeader, StreamedSourceNeverSeesChunksBehindTheData) {
    const auto bytes =
        Riff(ByteWriter().chunk("fmt ", Fmt()).chunk("data", {1, 2, 3, 4}).chunk("talv", kTag).out);
    // The same bytes give a tag or none depending on the source alone: talv is reached only by
    // going past the data.
    EXPECT_TRUE(Read(bytes, "a.wav", true).h.hasTag);
    const auto streamed = Read(bytes, "a.wav", false);
    ASSERT_TRUE(streamed.ok);
    EXPECT_FALSE(streamed.h.hasTag);
    EXPECT_EQ(streamed.h.dataSize, 4);
}

// From a file: by its folder's descriptor, a tag behind a chunk larger than the one buffered
// read of the head, and nothing but regular files (a FIFO with no writer must not block).
TEST(RecordingHeader, FilesAreReadByTheirFolderAndOnlyWhenRegular) {
    TempDir dir;
    // The temporary stream is destroyed at the end of the statement, so the bytes are flushed and
    // the file closed before a test opens it.
    const auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir.file(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    write("tagged.wav", ReadFixture("tagged.wav"));
    // The talv chunk starts at 12 + 24 + 8 + 9000 = 9044.
    write("far.wav", Riff(ByteWriter()
                              .chunk("fmt ", Fmt())
                              .chunk("LIST", std::vector<uint8_t>(9000, 'L'))
                              .chunk("talv", kTag)
                              .chunk("data", {1, 2})
                              .out));
    ASSERT_EQ(::mkfifo(dir.file("pipe.wav").c_str(), 0600), 0);
    ::mkdir(dir.file("folder.wav").c_str(), 0700);
    // The names passed with this descriptor are resolved inside the folder, whatever the working
    // directory is.
    const int dirFd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd, 0);

    RecordingHeader h;
    int64_t size = 0;
    ASSERT_TRUE(ExamineRecordingFile(dirFd, "tagged.wav", h, &size));
    EXPECT_TRUE(h.hasTag);
    EXPECT_EQ(h.tag.channel & 0xFF, 3);
    EXPECT_EQ(size, int64_t(ReadFixture("tagged.wav").size()));
    ASSERT_TRUE(ExamineRecordingFile(AT_FDCWD, dir.file("far.wav"), h));
    EXPECT_TRUE(h.hasTag);
    EXPECT_EQ(h.dataSize, 2);
    // Only the return value counts here, as h has already been filled by the earlier calls.
    for (const char* name : {"pipe.wav", "folder.wav", "missing.wav"})
        EXPECT_FALSE(ExamineRecordingFile(dirFd, name, h)) << name;
    ::close(dirFd);
}

// Random damage to real heads: refused or accepted, never a crash or a read outside the
// input (the sanitizers watch). Bounded and seeded.
TEST(RecordingHeader, DamagedHeadsFuzz) {
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> bases = {
        {"a.wav", ReadFixture("tagged.wav")},
        {"b.wav", ReadFixture("protected.wav")},
        {"c.flac", ReadFixture("tagged.flac")},
        {"d.mp3", ReadFixture("tagged.mp3")},
    };
    // The output of mt19937 is set by the C++ standard, so a reported round can be repeated.
    // Adding or removing a draw changes the damage in all the rounds after it.
    std::mt19937 rng(20261216);
    for (int round = 0; round < 1500; ++round) {
        // The bases take turns, which gives each of the four 375 rounds.
        const auto& [name, base] = bases[size_t(round) % bases.size()];
        auto bytes = base;
        const int edits = 1 + int(rng() % 6);
        // Case 1 can cut at 0 and leave nothing; the loop then has to stop, since a remainder by
        // zero is undefined.
        for (int e = 0; e < edits && !bytes.empty(); ++e) {
            const size_t at = rng() % bytes.size();
            switch (rng() % 4) {
                case 0:
                    bytes[at] = uint8_t(rng());
                    break;
                case 1:
                    bytes.resize(at);
                    break;
                case 2:  // a size field at an extreme
                    // Each byte has its own draw, so mixtures such as FF 00 00 FF come up as well
                    // as all ones and all zeros.
                    for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
                        bytes[at + i] = (rng() & 1) ? 0xFF : 0x00;
                    break;
                default:
                    bytes[at] ^= uint8_t(1u << (rng() % 8));
                    break;
            }
        }
        for (bool seekable : {true, false}) {
            const auto r = Read(bytes, name, seekable);
            if (r.ok) {
                EXPECT_TRUE(r.h.errorText.empty());
            } else {
                EXPECT_EQ(r.h.errorText.rfind("Error", 0), 0u) << name << " round " << round;
            }
        }
        // This parser is told the size of the file but not of the buffer, so the caller must
        // supply the full 512-byte head.
        if (name == "d.mp3" && bytes.size() >= 512) {
            RecordingTag tag;
            ParseMp3RecordingHeader(bytes.data(), nullptr, nullptr, &tag, int64_t(bytes.size()),
                                    nullptr);
        }
        // No minimum length is needed here, because ParseFlacHead receives the length and has to
        // check it itself.
        if (name == "c.flac") {
            FlacHead head;
            ParseFlacHead(bytes.data(), int64_t(bytes.size()), head);
        }
    }
}

}  // namespace

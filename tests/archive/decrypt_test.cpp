/*
 * Runs the decrypt task over recordings built in memory and checks which files become plain copies
 * and which stay byte for byte as they were. Chunk and Fmt build the RIFF parts, Wave wraps them,
 * and CipherTag and Encipher apply one key to the check data and the audio. The files go into a
 * channel and day folder below a temporary root, RunTask runs the task there with a FakeApp that
 * supplies the password and check block, and Parse reads the outcome back. The later tests change
 * one condition each: the check block, a cancel, or a write that fails.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <cstring>
#include <map>

#include "codecs/block_cipher.h"
#include "playback/recording_header.h"
#include "task_fixture.h"
#include "support/file_size_limit.h"

using namespace archtest;

namespace {

using Bytes = std::string;

// The audio key. CipherTag stores it enciphered under the password and Encipher uses it on the
// data, so a file can only be read back if both used the same one.
constexpr uint8_t kKey[8] = {0x13, 0x57, 0x9B, 0xDF, 0x24, 0x68, 0xAC, 0xE0};

// Low byte first, as RIFF stores its numbers. Bits above the lowest 16 are dropped: 0x1234 becomes
// 34 12.
Bytes Le16(uint32_t v) {
    return Bytes{char(v), char(v >> 8)};
}
Bytes Le32(uint32_t v) {
    return Bytes{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// A negative declared size means the real one. RIFF chunks begin at even offsets, so an odd body
// gets a pad byte that the size field leaves out: 1003 bytes are declared as 1003 and take up 8 +
// 1004.
Bytes Chunk(const char* id, const Bytes& body, int64_t declared = -1) {
    Bytes c = Bytes(id, 4) + Le32(uint32_t(declared < 0 ? body.size() : declared)) + body;
    if (body.size() & 1) c += '\0';
    return c;
}

// The RIFF size covers the WAVE id and the chunks but not the first 8 bytes, hence the 4. Passing
// riffSize describes a file that was meant to be longer than it is.
Bytes Wave(const Bytes& chunks, int64_t riffSize = -1) {
    return "RIFF" + Le32(uint32_t(riffSize < 0 ? int64_t(chunks.size()) + 4 : riffSize)) + "WAVE" +
           chunks;
}

// Without cbSize the body is the 16 bytes of a plain PCM format. cbSize is not checked against
// ext, so a format can claim an extension it lacks: 20 with an empty ext gives a body of 18 bytes.
Bytes Fmt(uint16_t tag, uint16_t ch, uint32_t rate, uint32_t avg, uint16_t align, uint16_t bits,
          int cbSize = -1, const Bytes& ext = {}) {
    Bytes f = Le16(tag) + Le16(ch) + Le32(rate) + Le32(avg) + Le16(align) + Le16(bits);
    if (cbSize >= 0) f += Le16(uint16_t(cbSize)) + ext;
    return Chunk("fmt ", f);
}

// Repeatable bytes that differ by seed; seed 1 starts 22, 53, 84. As 31 is odd, values repeat only
// after 256 bytes, so shifted data does not pass for the right data.
Bytes Pattern(size_t n, int seed) {
    Bytes b(n, '\0');
    for (size_t i = 0; i < n; ++i) b[i] = char((i * 31 + size_t(seed) * 17 + 5) & 0xFF);
    return b;
}

// Every byte of the tag gets a value, so a field lost or moved in the copy shows up. Byte 123 is
// set apart and non-zero because the copy is expected to clear it.
RecordingTag MakeTag(int seed) {
    RecordingTag t{};
    auto* p = reinterpret_cast<uint8_t*>(&t);
    for (int i = 0; i < 128; ++i) p[i] = uint8_t(i * 3 + seed);
    p[123] = 0x55;
    return t;
}

Bytes TagBytes(const RecordingTag& t) {
    return Bytes(reinterpret_cast<const char*>(&t), sizeof t);
}

// The key block is kKey enciphered under the password, which is cut or zero-filled to 8 bytes:
// "secret" becomes 73 65 63 72 65 74 00 00. The check value is taken from the check block
// enciphered under kKey itself, so it matches only when the password gives back the right key and
// both sides use the same check block.
Bytes CipherTag(const std::string& password, const std::array<uint16_t, 4>& check) {
    ZazavaRadTag zt{};
    zt.passwordType[0] = zt.passwordType[1] = 1;
    uint8_t pw[8] = {};
    std::memcpy(pw, password.data(), std::min<size_t>(password.size(), 8));
    CryptoEncryptBlock(pw, kKey, zt.keyBlock);
    uint8_t c[8];
    for (int i = 0; i < 4; ++i) {
        c[2 * i] = uint8_t(check[size_t(i)]);
        c[2 * i + 1] = uint8_t(check[size_t(i)] >> 8);
    }
    CryptoEncryptBlock(kKey, c, c);
    // Only the last of the four enciphered words is stored, read low byte first just as the words
    // were laid out above.
    zt.checkValue = uint16_t(c[6] | c[7] << 8);
    return Bytes(reinterpret_cast<const char*>(&zt), sizeof zt);
}

// Enciphered as the units do it: whole 8-byte groups, or the first 24 bytes of each 27-byte
// frame of the 2400 bit/s format.
Bytes Encipher(Bytes plain, uint16_t formatTag) {
    auto* p = reinterpret_cast<uint8_t*>(plain.data());
    if (formatTag == 0x53) {
        // The cipher is applied to each frame separately and a rest shorter than a frame stays
        // plain. With 12 * 27 + 5 = 329 bytes the last frame starts at 297, and the 5 bytes from
        // 324 on are untouched.
        for (size_t i = 0; i + 27 <= plain.size(); i += 27) CryptoEncrypt(kKey, p + i, p + i, 27);
    } else {
        CryptoEncrypt(kKey, p, p, uint32_t(plain.size()));
    }
    return plain;
}

// ok stays false when the file cannot be opened or its header cannot be read; data is then empty.
struct Parsed {
    bool ok = false;
    RecordingHeader h;
    Bytes data;
};

// Returns the data bytes as they lie on disk, without deciphering, so a match with the plain audio
// proves that the file itself is plain.
Parsed Parse(const fs::path& p) {
    Parsed r;
    CMultimediaIO src;
    if (!src.Open(p.string(), kRiffRead)) return r;
    r.ok = ReadRecordingHeader(src, p.string(), p.string(), src.GetSize(), r.h, nullptr);
    if (!r.ok) return r;
    r.data.resize(size_t(r.h.dataSize));
    src.Seek(r.h.dataOffset, 0);
    // Trims the buffer to what was really read, so a header that promises too much shows as a size
    // difference. A negative result counts as 0, as it would otherwise turn into a huge size.
    r.data.resize(size_t(
        std::max<int64_t>(0, src.Read(reinterpret_cast<uint8_t*>(r.data.data()), r.h.dataSize))));
    return r;
}

// One file and what the task should make of it. When replaced is false the file must stay
// unchanged and the fields after it are not looked at.
struct Case {
    const char* name;
    Bytes file;
    bool replaced;
    Bytes plain;          // the audio expected after a replacement
    int64_t sampleCount;  // expected "fact" count
    int cbSize;           // expected extension size of the copy's format
};

TEST(Decrypt, ReplacesEncipheredRecordingsWithPlainCopies) {
    const std::string password = "secret";
    const Bytes crwv = Chunk("crwv", CipherTag(password, kDefaultWavCheckBlock));
    const RecordingTag tag = MakeTag(1);
    const Bytes talv = Chunk("talv", TagBytes(tag));
    const Bytes pcmFmt = Fmt(1, 1, 8000, 16000, 2, 16);
    const Bytes pcm = Pattern(1003, 1);           // tail of 3 bytes is never enciphered
    const Bytes m2400 = Pattern(12 * 27 + 5, 2);  // frames keep their last 3 bytes
    const Bytes cut = Pattern(100, 3);
    const Bytes adpcm = Pattern(600, 4);
    const Bytes ext = Pattern(40, 5);
    // Without a fact chunk the expected sample count follows from the data size: 1003 * 8 / 16 =
    // 501 for 16-bit PCM, 600 * 8 / 4 = 1200 for 4-bit ADPCM. Where there is a fact chunk, its
    // number is kept, as with 123 and 1000.
    const std::vector<Case> cases = {
        {"100001.WAV", Wave(pcmFmt + talv + crwv + Chunk("data", Encipher(pcm, 1))), true, pcm,
         1003 * 8 / 16, 0},
        {"100002.WAV",
         Wave(Fmt(0x53, 1, 8000, 300, 27, 0, 0) + Chunk("fact", Le32(123)) + talv + crwv +
              Chunk("data", Encipher(m2400, 0x53))),
         true, m2400, 123, 0},
        // Cut off: the header promises 4000 bytes, 100 are there; only those are written.
        {"100003.WAV",
         Wave(pcmFmt + talv + crwv + "data" + Le32(4000) + Encipher(cut, 1),
              int64_t(4 + pcmFmt.size() + talv.size() + crwv.size() + 8 + 4000)),
         true, cut, 100 * 8 / 16, 0},
        // An extension of 40 bytes: 32 were read, so the copy declares 32.
        {"100004.WAV",
         Wave(Fmt(0x11, 1, 8000, 4055, 256, 4, 40, ext) + Chunk("fact", Le32(1000)) + talv + crwv +
              Chunk("data", Encipher(adpcm, 0x11))),
         true, adpcm, 1000, 32},
        // cbSize says 20 but the chunk holds none: nothing was read, the copy declares 0.
        {"100005.WAV",
         Wave(Fmt(0x11, 1, 8000, 4055, 256, 4, 20) + talv + crwv +
              Chunk("data", Encipher(adpcm, 0x11))),
         true, adpcm, 600 * 8 / 4, 0},
        // A rate field far out of range still copies in bounded blocks.
        {"100010.WAV",
         Wave(Fmt(1, 1, 8000, 0xFFFFFFFFu, 2, 16) + talv + crwv + Chunk("data", Encipher(pcm, 1))),
         true, pcm, 1003 * 8 / 16, 0},
        // Left alone: zero channels, a plain recording, a wrong password.
        {"100006.WAV",
         Wave(Fmt(1, 0, 8000, 16000, 2, 16) + talv + crwv + Chunk("data", Encipher(pcm, 1))),
         false,
         {},
         0,
         0},
        {"100007.WAV", Wave(pcmFmt + talv + Chunk("data", pcm)), false, {}, 0, 0},
        {"100008.WAV",
         Wave(pcmFmt + talv + Chunk("crwv", CipherTag("other", kDefaultWavCheckBlock)) +
              Chunk("data", Encipher(pcm, 1))),
         false,
         {},
         0,
         0},
    };
    TempDir tmp;
    const fs::path day = tmp / "unit/CHANNEL1/20240131";
    for (const Case& c : cases) WriteFile(day / c.name, c.file);
    // A read-only recording must still be replaced, and its copy must end up with the same mode,
    // checked near the end.
    MakeReadOnly(day / "100001.WAV");
    // A link to an enciphered recording outside the archive.
    WriteFile(tmp / "outside.WAV", cases[0].file);
    // The target is a recording the task could decrypt, so only the rule against following links
    // keeps it as it is.
    fs::create_symlink(tmp / "outside.WAV", day / "100009.WAV");

    FakeApp app;
    app.password = password;
    Owner owner;
    TestTask task;
    ASSERT_TRUE(RunTask(task, owner, CEraseThread::kDecrypt, (tmp / "unit").string(), &app));
    EXPECT_EQ(Result(task), "Task \"Unit\": Successful.");
    // Nine real files, the link not counted. All but the plain 100007 have a crwv chunk, which
    // makes 8, and zero channels and the wrong password take two more away, which leaves 6.
    EXPECT_EQ(task.m_nFiles, 9u);
    EXPECT_EQ(task.m_nCrypto, 8u);
    EXPECT_EQ(task.m_nAudio, 6u);
    EXPECT_TRUE(owner.Has("Total Aidio Files: 9    ZazavaRAD:8    Decrypted: 6"));
    // Each recording left as it is gets a status line, as does the link not followed.
    EXPECT_TRUE(owner.HasPrefix("WARNING: Incorrect WAV Password: "));
    EXPECT_TRUE(owner.Has("Link not followed: " + (day / "100009.WAV").string()));

    // The copy keeps the tag of the source except for byte 123, which goes from 0x55 to 0.
    RecordingTag expectedTag = tag;
    reinterpret_cast<uint8_t*>(&expectedTag)[123] = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = day / c.name;
        if (!c.replaced) {
            EXPECT_EQ(ReadFile(p), c.file);
            continue;
        }
        const Parsed r = Parse(p);
        ASSERT_TRUE(r.ok);
        EXPECT_FALSE(r.h.enciphered);
        EXPECT_TRUE(r.h.hasTag);
        EXPECT_EQ(TagBytes(r.h.tag), TagBytes(expectedTag));
        EXPECT_EQ(r.data, c.plain);
        EXPECT_EQ(r.h.sampleCount, c.sampleCount);
        // A PCM copy has a 16-byte format without cbSize.
        if (r.h.wfx.wFormatTag != 1) {
            EXPECT_EQ(r.h.wfx.cbSize, c.cbSize);
            // Only the declared part of the extension is compared: 32 of the 40 bytes for 100004,
            // none for 100005.
            EXPECT_EQ(
                Bytes(reinterpret_cast<const char*>(r.h.wfxExt.extra.data()), size_t(c.cbSize)),
                ext.substr(0, size_t(c.cbSize)));
        }
    }
    EXPECT_EQ(fs::status(day / "100001.WAV").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(ReadFile(tmp / "outside.WAV"), cases[0].file);
    EXPECT_TRUE(fs::is_symlink(day / "100009.WAV"));
    // No .WA~ file may stay beside the recordings, whether they were replaced or left alone.
    for (const auto& e : fs::directory_iterator(day))
        EXPECT_NE(e.path().extension(), ".WA~") << e.path();
}

}  // namespace

namespace {

// A complete 16-bit mono recording. The audio is enciphered with kKey whatever the password and
// check block, so those two alone decide whether the task accepts the file.
Bytes Enciphered(const std::string& password, const std::array<uint16_t, 4>& check,
                 const Bytes& plain) {
    return Wave(Fmt(1, 1, 8000, 16000, 2, 16) + Chunk("talv", TagBytes(MakeTag(2))) +
                Chunk("crwv", CipherTag(password, check)) + Chunk("data", Encipher(plain, 1)));
}

// The password check block is the application's setting, not a built-in value.
TEST(Decrypt, UsesTheCheckBlockOfTheSettings) {
    // Both files use the right password and differ only in the check block. If the task ignored
    // the setting, the first would stay enciphered and the second would be replaced.
    const std::array<uint16_t, 4> custom = {0x1111, 0x2222, 0x3333, 0x4444};
    const Bytes plain = Pattern(64, 7);
    TempDir tmp;
    const fs::path day = tmp / "unit/CHANNEL2/20240131";
    const Bytes withDefault = Enciphered("pw", kDefaultWavCheckBlock, plain);
    WriteFile(day / "100001.WAV", Enciphered("pw", custom, plain));
    WriteFile(day / "100002.WAV", withDefault);
    FakeApp app;
    app.password = "pw";
    app.checkBlock = custom;
    Owner owner;
    TestTask task;
    ASSERT_TRUE(RunTask(task, owner, CEraseThread::kDecrypt, (tmp / "unit").string(), &app));
    EXPECT_EQ(Parse(day / "100001.WAV").data, plain);
    EXPECT_EQ(ReadFile(day / "100002.WAV"), withDefault);
    EXPECT_EQ(task.m_nAudio, 1u);
}

// Cancel is taken between recordings: the one being copied is finished first.
TEST(Decrypt, CancelFinishesTheCurrentRecordingOnly) {
    const Bytes plain = Pattern(64, 8);
    const Bytes file = Enciphered("pw", kDefaultWavCheckBlock, plain);
    TempDir tmp;
    const fs::path day = tmp / "unit/CHANNEL2/20240131";
    WriteFile(day / "100001.WAV", file);
    WriteFile(day / "100002.WAV", file);
    FakeApp app;
    app.password = "pw";
    Owner owner;
    TestTask task;
    // The cancel comes from inside the task, when it asks for the password, so the moment does not
    // depend on timing. The checks rely on 100001 being handled before 100002.
    app.onPassword = [&] { task.KillEvent()->set(); };
    ASSERT_TRUE(RunTask(task, owner, CEraseThread::kDecrypt, (tmp / "unit").string(), &app));
    EXPECT_TRUE(task.Cancelled());
    EXPECT_EQ(Parse(day / "100001.WAV").data, plain);
    EXPECT_EQ(ReadFile(day / "100002.WAV"), file);
}

// Nothing written must not read as a success: every recording left enciphered for a fault has a
// status line, and the result counts them.
TEST(Decrypt, FailuresToWriteAreCountedInTheResult) {
    const Bytes plain = Pattern(4000, 9);
    const Bytes file = Enciphered("pw", kDefaultWavCheckBlock, plain);
    struct Case {
        const char* what;
        rlim_t fileSizeLimit;  // 0: none
        bool moveDayAway;
    };
    // The limits let the copy break off at later and later points, up to 1000 bytes where the
    // audio alone has 4000, so an error has to be noticed at each stage of writing.
    const Case cases[] = {
        {"disk full at the format", 40, false},      {"disk full at the tag", 100, false},
        {"disk full at the data start", 188, false}, {"disk full in the data", 1000, false},
        {"day folder moved away", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const fs::path day = tmp / "unit/CHANNEL1/20240131";
        WriteFile(day / "100001.WAV", file);
        FakeApp app;
        app.password = "pw";
        Owner owner;
        TestTask task;
        // Moves the day folder away just as the task comes to the recording, so the path it holds
        // no longer leads anywhere.
        if (c.moveDayAway)
            task.beforeEntry = [&](const std::string& path) {
                if (path == (day / "100001.WAV").string()) fs::rename(day, tmp / "moved");
            };
        bool ran;
        {
            // The limit applies to this block only, since the test's own file work must not run
            // under it. 0 in the table becomes nullopt, meaning no limit, and ran carries the
            // outcome past the end of the block.
            const FileSizeLimit full(c.fileSizeLimit ? std::optional<rlim_t>(c.fileSizeLimit)
                                                     : std::nullopt);
            ASSERT_TRUE(full.ok());
            ran = RunTask(task, owner, CEraseThread::kDecrypt, (tmp / "unit").string(), &app);
        }
        ASSERT_TRUE(ran);

        EXPECT_TRUE(task.Failed()) << Result(task);
        EXPECT_EQ(Result(task).find("Successful"), std::string::npos) << Result(task);
        EXPECT_EQ(task.m_nAudio, 0u);
        // The recording is named, in a status line or in the result.
        bool named = Result(task).find("100001.WA") != std::string::npos;
        // The shortened name matches both 100001.WAV and 100001.WA~, as a failed write may be
        // reported under either.
        for (const auto& line : owner.statuses)
            named = named || line.find("100001.WA") != std::string::npos;
        EXPECT_TRUE(named);
        // The original must survive whole with no partial copy beside it, wherever its folder is
        // now.
        const fs::path left = c.moveDayAway ? tmp / "moved" : day;
        EXPECT_EQ(ReadFile(left / "100001.WAV"), file);
        EXPECT_FALSE(fs::exists(left / "100001.WA~"));
    }
}

}  // namespace

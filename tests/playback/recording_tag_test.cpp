/*
 * Checks how the fixed-layout recording tag is turned into texts and file names, and how it is
 * found in FLAC heads, MP3 ID3 heads and WAVE fixtures. Text tests start from BaseTag, change a
 * field or two and decode; MP3 tests build a 512-byte head with Mp3Head and parse it back into a
 * tag. The password test runs in a fixed order: the check against the cipher tag yields the
 * recording key, and that key then deciphers the fixture's data.
 */
#include "playback/recording_tag.h"

#include <gtest/gtest.h>

#include <cstring>

#include "codecs/block_cipher.h"
#include "playback/memory_source.h"

namespace {

// Starts from all zeros, so both numbers are empty and the duration and activation are 0. The text
// fields have fixed widths, padded with spaces and without a terminator, hence memcpy and memset
// instead of string copies.
RecordingTag BaseTag() {
    RecordingTag t{};
    std::memcpy(t.startTime, "20100305142201  ", 16);
    std::memset(t.channelDescription, ' ', 20);
    std::memcpy(t.channelDescription, "Desk", 4);
    t.channel = 0x0203;  // low byte is the channel
    t.serial[0] = 0x00AB;
    t.serial[1] = 0x1234;
    t.serial[2] = 0xFFFF;
    t.fileSize = 1536;
    t.timeZone = -3;
    return t;
}

TEST(RecordingTagTexts, DatesAreValidatedAndFormatted) {
    struct Case {
        const char* start;
        const char* date;
    };
    // Years from 1970 to 2038 pass. A year outside them, month 13, day 00 or a blank among the
    // digits gives the whole fallback date, 01 January 2038, not a partly corrected one.
    const Case cases[] = {
        {"20100305", "05 March 2010"},   {"20390305", "01 January 2038"},
        {"20101305", "01 January 2038"}, {"20100300", "01 January 2038"},
        {"19691231", "01 January 2038"}, {"20381231", "31 December 2038"},
        {"19700101", "01 January 1970"}, {"2010 3 5", "01 January 2038"},
    };
    for (const auto& c : cases) {
        RecordingTag t = BaseTag();
        std::memcpy(t.startTime, c.start, 8);
        RecordingTagTexts x;
        DecodeRecordingTag(&t, x);
        EXPECT_EQ(x.date, c.date) << c.start;
    }
}

TEST(RecordingTagTexts, DurationsNumbersAndActivation) {
    struct Case {
        uint32_t ms;
        const char* duration;
    };
    // Part seconds are dropped, so 3599999 ms stays at 59:59, yet 500 ms shows as one second
    // rather than none. Below an hour a space stands where the hour would be. The largest 32-bit
    // value is 4294967 s, or 1193 h with 167 s left, hence 02:47.
    for (const Case& c :
         {Case{0, " 00:00"}, Case{500, " 00:01"}, Case{83000, " 01:23"}, Case{3600000, "1:00:00"},
          Case{3599999, " 59:59"}, Case{4294967295u, "1193:02:47"}}) {
        RecordingTag t = BaseTag();
        t.recordMs = c.ms;
        RecordingTagTexts x;
        DecodeRecordingTag(&t, x);
        EXPECT_EQ(x.duration, c.duration) << c.ms;
    }

    RecordingTag t = BaseTag();
    RecordingTagTexts x;
    DecodeRecordingTag(&t, x);
    // With both numbers empty the text is empty too, without padding or a '#'.
    EXPECT_EQ(x.numbers, "");
    EXPECT_EQ(x.channel, 3u);
    EXPECT_EQ(x.serial, "00AB-1234-FFFF");
    EXPECT_EQ(x.time, "14:22:01");
    EXPECT_EQ(x.timeZone, "-3");
    EXPECT_EQ(x.description, "Desk                ");
    EXPECT_EQ(x.size, "1.50KB");  // the programs' one byte-size formatter, 3 figures
    EXPECT_EQ(x.activation, "tape");

    // Seven characters in a zeroed 20-byte field: the text is filled up with spaces to the full
    // 20.
    std::memcpy(t.outgoingNumber, "5551234", 7);
    DecodeRecordingTag(&t, x);
    EXPECT_EQ(x.numbers, "5551234             ");
    std::memcpy(t.incomingNumber, "12345678901234567890", 20);  // full, no terminator
    DecodeRecordingTag(&t, x);
    // The incoming number comes first and carries the '#'; two spaces separate it from the
    // outgoing one. Decoding has to stop at 20 characters, as no zero byte ends this field.
    EXPECT_EQ(x.numbers, "#12345678901234567890  5551234             ");

    t.activation = 13;
    // Activation 13 means a continued recording, and the second field says what it continues: 1 is
    // incoming.
    t.activation2 = 1;
    DecodeRecordingTag(&t, x);
    EXPECT_EQ(x.activation, "continue/incoming");
    // A value outside the table gives "none", whereas 0 is a real entry, "tape".
    t.activation = 99;
    DecodeRecordingTag(&t, x);
    EXPECT_EQ(x.activation, "none");

    RecordingTagTexts untouched;
    untouched.date = "keep";
    // A null tag leaves the texts as they were instead of clearing them.
    DecodeRecordingTag(nullptr, untouched);
    EXPECT_EQ(untouched.date, "keep");
}

TEST(RecordingTagTexts, EventTables) {
    EXPECT_EQ(ChannelEventName(30), "inp");
    // The distance between event and activation is not constant (30 gives 1, but 45 gives 12), so
    // the mapping cannot be reduced to a subtraction.
    EXPECT_EQ(ChannelEventToActivation(30), 1);
    EXPECT_EQ(ChannelEventName(45), "fou");
    EXPECT_EQ(ChannelEventToActivation(45), 12);
    EXPECT_EQ(ChannelEventName(28), "non");
    EXPECT_EQ(ChannelEventToActivation(28), -1);
    EXPECT_EQ(EventNameToActivation("pas"), 16);
    EXPECT_EQ(EventNameToActivation("outgoing"), 2);  // first three characters
    EXPECT_EQ(EventNameToActivation("Inp"), -1);      // case-sensitive
    EXPECT_EQ(ActivationTypeText(17), "pwr on");
}

TEST(RecordingFileNames, BuiltFromTimeChannelEventAndNumbers) {
    std::tm when{};
    // std::tm counts years from 1900 and months from 0, so this is 5 March 2010.
    when.tm_year = 110;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 14;
    when.tm_min = 22;
    when.tm_sec = 1;
    EXPECT_EQ(MakeRecordingFileName(3, when, 30, 83000, "123", ""),
              "05-03-10 14-22-01 ch 03 00-01-23_inp_123");
    // 3723000 ms is 1 h 2 min 3 s. With both numbers present, each gets its own underscore; an
    // empty one is left out together with its underscore.
    EXPECT_EQ(MakeRecordingFileName(12, when, 31, 3723000, "1", "2"),
              "05-03-10 14-22-01 ch 12 01-02-03_out_1_2");
    // An unknown event is written as "non". Trailing spaces are dropped, and '*', '/' and '?'
    // become '#', while '+', brackets and inner spaces stay.
    EXPECT_EQ(MakeRecordingFileName(1, when, 99, 0, "", "+7 (812) *5/6?  "),
              "05-03-10 14-22-01 ch 01 00-00-00_non_+7 (812) #5#6#");
    EXPECT_EQ(MakeRecordingFileName(1, when, 30, 0, "a:b\\c.d", ""),
              "05-03-10 14-22-01 ch 01 00-00-00_inp_a#b#c#d");
    EXPECT_EQ(MakePlayToFileName(7, when), "05-03-10 14-22-01 ch 07");
}

TEST(RecordingInfo, FileInfoTextFromWaveFixtureTag) {
    const auto wav = ReadFixture("tagged.wav");
    // Covers the copy below, which ends at 44 + 128 = 172.
    ASSERT_GT(wav.size(), 200u);
    // tag chunk: RIFF(12) fmt(8+16) talv header(8)
    RecordingTag tag;
    ASSERT_EQ(std::memcmp(wav.data() + 36, "talv", 4), 0);
    std::memcpy(&tag, wav.data() + 44, sizeof tag);
    EXPECT_EQ(FormatRecordingInfo(tag),
              "<left><h7>File Info</h7><t><t><t><i>s/n: 1A2B-3C4D-5E6F</i><br><hr color=blue>"
              "</left><br><left>Channel: <b>3</b>  Front desk          <br>Date: <b>05 March "
              "2010  14:22:01</b>   (+2)<br>Duration: <b> 01:23</b>  1.75KB<br>Activation: "
              "<b>incoming</b><br>Number: <b>#5551234             </b></left>");
    // The short form opens directly with the channel line, without the "File Info" heading and
    // serial number.
    EXPECT_EQ(FormatRecordingInfoShort(tag).rfind("<left>Channel: <b>3</b>", 0), 0u);
    EXPECT_TRUE(TagHasStartClock(tag));
}

TEST(FlacHead, FixedOffsetsOfTheFixtures) {
    const auto flac = ReadFixture("tagged.flac");
    FlacHead head;
    ASSERT_TRUE(ParseFlacHead(flac.data(), int64_t(flac.size()), head));
    EXPECT_EQ(head.sampleRate, 16000u);
    // The expected value is what is left after the top 4 bits of the count are dropped.
    EXPECT_EQ(head.totalSamples, 0x23456789u);  // low 32 bits of the 36-bit count
    ASSERT_TRUE(head.hasTag);
    EXPECT_FALSE(head.enciphered);
    RecordingTagTexts x;
    DecodeRecordingTag(&head.tag, x);
    EXPECT_EQ(x.date, "29 February 2024");
    EXPECT_EQ(x.time, "23:59:59");
    EXPECT_EQ(x.activation, "continue/outgoing");
    EXPECT_EQ(x.numbers, "0123456789          ");
    EXPECT_EQ(x.timeZone, "-5");
    EXPECT_EQ(x.channel, 4u);

    const auto prot = ReadFixture("protected.flac");
    // The same head is used again from here on, so the parser has to set the flags anew on each
    // call; a hasTag left over from the first parse would fail the checks below.
    ASSERT_TRUE(ParseFlacHead(prot.data(), int64_t(prot.size()), head));
    EXPECT_TRUE(head.enciphered);

    auto noTag = flac;
    // Damages the tag's marker only: the head is still accepted, just without a tag.
    noTag[90] = 'x';
    ASSERT_TRUE(ParseFlacHead(noTag.data(), int64_t(noTag.size()), head));
    EXPECT_FALSE(head.hasTag);
    // Too short for the tag: no tag read beyond the bytes given.
    ASSERT_TRUE(ParseFlacHead(flac.data(), 200, head));
    EXPECT_FALSE(head.hasTag);
    // Two lengths matter: 200 bytes suffice for the stream values but not for the tag, and 25 are
    // too few for either.
    EXPECT_FALSE(ParseFlacHead(flac.data(), 25, head));
    // Flipping this bit gives a capital 'F', so the magic is compared with regard to case.
    noTag[0] = 'f' ^ 0x20;
    EXPECT_FALSE(ParseFlacHead(noTag.data(), int64_t(noTag.size()), head));
}

// The 512-byte ID3 head as the units write it.
std::vector<uint8_t> Mp3Head(const std::vector<std::pair<std::string, std::string>>& frames,
                             uint32_t sizeField = 502, uint8_t version = 3) {
    std::vector<uint8_t> h = {'I', 'D', '3', version, 0, 0};
    // The ID3 size is stored with 7 bits per byte: 502 becomes 0, 0, 3, 118, as 3 * 128 + 118 =
    // 502. The 10-byte header is not counted, so 502 + 10 makes the 512 bytes.
    for (int shift : {21, 14, 7, 0}) h.push_back(uint8_t((sizeField >> shift) & 0x7F));
    for (const auto& [id, text] : frames) {
        // The frame size counts the encoding byte as well as the text. Unlike the header's size it
        // uses all 8 bits of each byte.
        const uint32_t size = uint32_t(text.size() + 1);
        h.insert(h.end(), id.begin(), id.end());
        for (int shift : {24, 16, 8, 0}) h.push_back(uint8_t(size >> shift));
        h.push_back(0);
        h.push_back(0);
        h.push_back(0);  // text encoding
        h.insert(h.end(), text.begin(), text.end());
    }
    // Pads with zeros, but also cuts frames that run over 512 bytes, which the "tail" case below
    // relies on.
    h.resize(512, 0);
    return h;
}

TEST(Mp3Header, FixtureGivesTagFormatAndCount) {
    const auto mp3 = ReadFixture("tagged.mp3");
    ASSERT_EQ(mp3.size(), 512u + 4 * 288);
    WaveFormat base;
    WaveFormatExt ext;
    RecordingTag tag;
    int64_t samples = 0;
    ASSERT_EQ(ParseMp3RecordingHeader(mp3.data(), &base, &ext, &tag, int64_t(mp3.size()), &samples),
              0);
    EXPECT_EQ(samples, 4 * 576);
    // 2304 samples at 8 per millisecond make 288 ms. The unary plus hands EXPECT_EQ a promoted
    // copy instead of a reference to the field.
    EXPECT_EQ(+tag.recordMs, 4u * 576 / 8);  // from the count, TLEN being 0
    EXPECT_EQ(+tag.tagType, 2);
    EXPECT_EQ(+tag.channel, 7);
    EXPECT_EQ(+tag.activation, 1);
    EXPECT_EQ(std::string(tag.startTime, 16), "20100305142201  ");
    EXPECT_EQ(std::string(tag.incomingNumber), "5551234");
    EXPECT_EQ(std::string(tag.channelDescription, 9), "Reception");
    EXPECT_EQ(+tag.serial[0], 0x1a2b);
    EXPECT_EQ(+tag.serial[2], 0x5e6f);
    const auto* raw = reinterpret_cast<const uint8_t*>(&tag);
    EXPECT_EQ(raw[120] | raw[121] << 8, 8000);
    EXPECT_EQ(raw[122], 7);
    EXPECT_EQ(+tag.timeZone, 3);
    EXPECT_EQ(+tag.ringMs, 4000u);
    EXPECT_EQ(+tag.auxWord, 9);
    EXPECT_EQ(+tag.fileSize, mp3.size());
    EXPECT_EQ(base.wFormatTag, 0x55);
    // Consistent with the block size: 576 samples at 8000 Hz last 72 ms, and 4000 bytes per second
    // over 72 ms are 288 bytes.
    EXPECT_EQ(base.nAvgBytesPerSec, 4000u);
    // The 12 extra bytes of the MP3 wave format: a 2-byte id, 4 of flags, then three 2-byte values
    // for block size, frames per block and codec delay. That is why the checks read at 0, 2, 6 and
    // 10.
    EXPECT_EQ(base.cbSize, 12);
    EXPECT_EQ(ext.extra[0], 1);                           // id
    EXPECT_EQ(ext.extra[2], 2);                           // flags
    EXPECT_EQ(ext.extra[6] | ext.extra[7] << 8, 288);     // block size
    EXPECT_EQ(ext.extra[10] | ext.extra[11] << 8, 1393);  // codec delay
}

TEST(Mp3Header, TitleVariantsAndRefusals) {
    const std::pair<std::string, std::string> tsse = {"TSSE", "x,16000,8,0,0,0"};
    struct Case {
        const char* name;
        std::vector<uint8_t> head;
        int result;
        int activation;
        const char* incoming;
        const char* outgoing;
    };
    // The event decides where the number goes: "inp" fills incoming, "out" outgoing. A dot after
    // the event marks a continuation, 13. An unknown event is still accepted and stored as 255,
    // which is -1 in an unsigned byte, but a title without any event is refused.
    const Case cases[] = {
        {"continued", Mp3Head({{"TIT2", "2010-03-05 14:22:01  ch01 inp. x 77"}, tsse}), 0, 13, "77",
         ""},
        {"outgoing", Mp3Head({{"TIT2", "2010-03-05 14:22:01  CH02 out x  12345"}, tsse}), 0, 2, "",
         "12345"},
        {"unknown event", Mp3Head({{"TIT2", "2010-03-05 14:22:01 ch03 zzz"}, tsse}), 0, 255, "",
         ""},
        {"no event", Mp3Head({{"TIT2", "2010-03-05 14:22:01"}, tsse}), -1, 0, "", ""},
        {"size field", Mp3Head({{"TIT2", "2010-03-05 14:22:01 ch01 inp"}, tsse}, 501), -1, 0, "",
         ""},
        {"version 4", Mp3Head({{"TIT2", "2010-03-05 14:22:01 ch01 inp"}, tsse}, 502, 4), -1, 0, "",
         ""},
        {"bitrate code", Mp3Head({{"TIT2", "d t ch01 inp"}, {"TSSE", "x,8000,11,0,0,0"}}), -1, 0,
         "", ""},
        {"no rate", Mp3Head({{"TIT2", "d t ch01 inp"}, {"TSSE", "x,0,7,0,0,0"}}), -1, 0, "", ""},
        {"no TSSE comma", Mp3Head({{"TIT2", "d t ch01 inp"}, {"TSSE", "8000"}}), -1, 0, "", ""},
    };
    for (const auto& c : cases) {
        RecordingTag tag{};
        // A value no case expects, so a parser that left the field unwritten would be noticed.
        tag.activation = 0xEE;
        const int r =
            ParseMp3RecordingHeader(c.head.data(), nullptr, nullptr, &tag, 10000, nullptr);
        EXPECT_EQ(r, c.result) << c.name;
        if (r != 0) continue;
        EXPECT_EQ(+tag.activation, c.activation) << c.name;
        // strnlen limits the length to the field's 20 bytes, since a full number has no
        // terminator.
        EXPECT_EQ(std::string(tag.incomingNumber, strnlen(tag.incomingNumber, 20)), c.incoming)
            << c.name;
        EXPECT_EQ(std::string(tag.outgoingNumber, strnlen(tag.outgoingNumber, 20)), c.outgoing)
            << c.name;
    }
}

TEST(Mp3Header, FramesOutsideTheHeaderAreNotUsed) {
    auto head = Mp3Head({{"TIT2", "2010-03-05 14:22:01 ch01 inp"}, {"TLEN", "1234"}});
    int len = 0;
    ASSERT_NE(FindId3Frame(head.data(), "TLEN", &len), nullptr);
    // The frame size is 5; the returned length leaves out the encoding byte.
    EXPECT_EQ(len, 4);
    // A frame size that reaches past byte 512, or a huge one, finds nothing behind it.
    auto big = head;
    big[10 + 4] = 0x7F;  // TIT2 size enormous: the walk jumps out of the header
    EXPECT_EQ(FindId3Frame(big.data(), "TLEN", &len), nullptr);
    // TIT2 ends at 10 + 11 + 480 = 501, so the TLEN frame fills the head up to byte 512 and its
    // one character of text is cut off.
    auto tail = Mp3Head({{"TIT2", std::string(480, 'x')}, {"TLEN", "5"}});
    EXPECT_EQ(FindId3Frame(tail.data(), "TLEN", &len), nullptr);  // 120+ chars text too
    auto longText = Mp3Head({{"TLEN", std::string(120, '1')}});
    EXPECT_EQ(FindId3Frame(longText.data(), "TLEN", &len), nullptr);
    // Twenty digits give 0 instead of an overflowed number; this 19-digit value still fits in 64
    // bits.
    EXPECT_EQ(ParseDecimal("12345678901234567890", 20), 0);
    EXPECT_EQ(ParseDecimal("1234567890123456789", 19), 1234567890123456789LL);
}

TEST(WavPassword, CheckAgainstProtectedFixture) {
    const auto wav = ReadFixture("protected.wav");
    // RIFF(12) fmt(8+16) crwv header(8)
    ASSERT_EQ(std::memcmp(wav.data() + 36, "crwv", 4), 0);
    ZazavaRadTag zt;
    std::memcpy(&zt, wav.data() + 44, sizeof zt);

    uint8_t key[8] = {};
    EXPECT_EQ(CheckWavPassword(zt, "secret", kDefaultWavCheckBlock, key), WavPasswordResult::Ok);
    const uint8_t expectKey[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    EXPECT_EQ(std::memcmp(key, expectKey, 8), 0);

    // A separate buffer for the further checks, so that none of them can change the key needed for
    // deciphering at the end.
    uint8_t other[8] = {};
    EXPECT_EQ(CheckWavPassword(zt, "Secret", kDefaultWavCheckBlock, other),
              WavPasswordResult::Incorrect);
    EXPECT_EQ(CheckWavPassword(zt, "secret", {1, 2, 3, 4}, other), WavPasswordResult::Incorrect);
    EXPECT_EQ(CheckWavPassword(zt, "", kDefaultWavCheckBlock, other),
              WavPasswordResult::NotDefined);
    // Only the first eight characters form the key.
    EXPECT_EQ(CheckWavPassword(zt, std::string("secret\0\0tail", 12), kDefaultWavCheckBlock, other),
              WavPasswordResult::Ok);
    ZazavaRadTag wrongType = zt;
    wrongType.passwordType[1] = 2;
    EXPECT_EQ(CheckWavPassword(wrongType, "secret", kDefaultWavCheckBlock, other),
              WavPasswordResult::UnknownType);
    EXPECT_STREQ(WavPasswordText(WavPasswordResult::Incorrect), "WARNING: Incorrect WAV Password");

    // The data deciphers with the recording key to the plain fixture; the 3-byte tail is plain.
    const size_t dataAt = 44 + 32 + 8 + 128 + 8;
    ASSERT_EQ(std::memcmp(wav.data() + dataAt - 8, "data", 4), 0);
    std::vector<uint8_t> data(wav.begin() + long(dataAt), wav.begin() + long(dataAt) + 1603);
    // Deciphers in place, with the same buffer as input and output.
    CryptoDecrypt(key, data.data(), data.data(), uint32_t(data.size()));
    EXPECT_EQ(data, ReadFixture("protected_plain.raw"));
}

}  // namespace

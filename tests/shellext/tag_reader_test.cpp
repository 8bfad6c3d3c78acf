/*
 * Checks tag reading from whole fixture files down to single text formatters. The column tests
 * create the handler directly, without loading its library, and ask for values by column id and
 * file item as a file manager would; columnValues turns the answers into strings that a table can
 * list. The tag tests go below the handler and pass hand-made buffers to the byte-level readers
 * and decoders. There the return value of a read and info.valid are separate answers: the first
 * says that the data was large enough to be read, the second that it was well formed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "shellext/column_handler.h"
#include "shellext/prop_shl_ext.h"
#include "shellext/tag_info.h"
#include "support/temp_dir.h"
#include "tests/shellext/fixtures.h"

using namespace talvo::shellext;
using talvo::com::S_FALSE;
using talvo::com::S_OK;

namespace {

// The ten column values of one file through the column handler ("" for no value).
std::vector<std::string> columnValues(const std::string& path) {
    talvo::com::ComPtr<IColumnProvider> provider;
    EXPECT_EQ(talvo::com::createObject<CTALVTagViewer>(IColumnProvider::kIid, provider.put()),
              S_OK);
    // The path must contain a dot: without one, substr would throw.
    const auto dot = path.find_last_of('.');
    const SHCOLUMNDATA item{0, path.substr(dot), path};
    std::vector<std::string> values;
    for (uint32_t i = 0; i < kColumnCount; ++i) {
        VARIANT v;
        const auto hr = provider->GetItemData({CLSID_TALVTagViewer, i}, item, &v);
        // The "#" shows that a value came as an integer, so a column that began to return the text
        // "3" would fail against "#3". A refused value and an empty text both become "".
        values.push_back(hr != S_OK                 ? ""
                         : v.vt == ValueType::Int32 ? "#" + std::to_string(v.number)
                                                    : v.text);
    }
    return values;
}

// The position in values is the column id. Whole vectors are compared, so a row of the wrong
// length fails too.
struct ColumnCase {
    const char* file;
    std::vector<std::string> values;
};

}  // namespace

TEST(ShellextColumns, FixturesGiveTheirValues) {
    const ColumnCase cases[] = {
        // Day 30 of February passes to the formatter; second code 13 appends "continue".
        {"tagged_pcm.wav",
         {"02/30/24 10:15", "#3", "Reception", "incoming/continue", "00:00", "01:05", "", "5551234",
          "PCM 16", "1234-5678-9ABC"}},
        {"crypto_alaw.wav",
         {"02/30/24 10:15", "#3", "Reception", "VOX", "00:01", "1:02:05", "0123456789", "5551234",
          "A-Law 8 Crypto", "1234-5678-9ABC"}},
        // Year 1969 shows 1 January 2038; GSM shows no bit count.
        {"cut_gsm.wav",
         {"01/01/38 00:00", "#3", "Reception", "fax/data", "00:00", "01:05", "", "5551234",
          "GSM 6.10", "1234-5678-9ABC"}},
        {"untagged.wav", {"", "", "", "", "", "", "", "", "PCM 16", ""}},
        {"tagged.flac",
         {"02/30/24 10:15", "#3", "Reception", "outgoing/continue", "00:00", "00:01", "", "5551234",
          "FLAC 16 Crypto", "1234-5678-9ABC"}},
        {"untagged.fla", {"", "", "", "", "", "", "", "", "FLAC", ""}},
        // Not a type the handler reads.
        {"recording.mp3", {"", "", "", "", "", "", "", "", "", ""}},
    };
    for (const ColumnCase& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(columnValues(shellextFixture(c.file)), c.values);
    }
}

TEST(ShellextColumns, ColumnInfoAndRejectedItems) {
    CTALVTagViewer* raw = nullptr;
    talvo::com::ComPtr<IColumnProvider> provider;
    ASSERT_EQ(talvo::com::createObject<CTALVTagViewer>(IColumnProvider::kIid, provider.put()),
              S_OK);
    // The downcast holds because createObject was asked for exactly this class. raw owns nothing;
    // provider must stay alive while it is used.
    raw = static_cast<CTALVTagViewer*>(provider.get());
    SHCOLUMNINFO info;
    ASSERT_EQ(raw->GetColumnInfo(9, &info), S_OK);
    EXPECT_EQ(info.title, "s/n (VXN)");
    EXPECT_EQ(info.description, "Recording Device Serial Namber");
    EXPECT_EQ(info.scid.pid, 9u);
    EXPECT_EQ(raw->GetColumnInfo(1, &info), S_OK);
    EXPECT_EQ(info.fmt, ColumnAlign::Right);
    EXPECT_EQ(info.csFlags, ColumnKind::Integer);
    // Ids run from 0 to 9, so 10 is the first one past the end; it ends the list with S_FALSE, not
    // with an error.
    EXPECT_EQ(raw->GetColumnInfo(10, &info), S_FALSE);

    const std::string path = shellextFixture("tagged_pcm.wav");
    VARIANT v;
    // This request and the next two each spoil one part of a request that would succeed: the
    // column number, the format id, then the file attributes.
    EXPECT_EQ(raw->GetItemData({CLSID_TALVTagViewer, 10}, {0, ".wav", path}, &v), S_FALSE);
    EXPECT_EQ(raw->GetItemData({CLSID_VXNPropShlExt, 1}, {0, ".wav", path}, &v), S_FALSE);
    EXPECT_EQ(
        raw->GetItemData({CLSID_TALVTagViewer, 1}, {FILE_ATTRIBUTE_OFFLINE, ".wav", path}, &v),
        S_FALSE);
    // The extension is matched without regard to case.
    EXPECT_EQ(raw->GetItemData({CLSID_TALVTagViewer, 1}, {0, ".WAV", path}, &v), S_OK);
    // The item's extension is still ".wav", so it is the absent file that is refused here, not the
    // type.
    EXPECT_EQ(raw->GetItemData({CLSID_TALVTagViewer, 1}, {0, ".wav", path + ".missing"}, &v),
              S_FALSE);
}

// The cache keeps five files: a cached file is not read again, the oldest goes first.
TEST(ShellextColumns, CacheKeepsTheFiveNewestFiles) {
    TempDir dir;
    const std::string tagged = readFile(shellextFixture("tagged_pcm.wav"));
    for (int i = 0; i < 6; ++i) writeFile(dir.file(std::to_string(i) + ".wav"), tagged);
    talvo::com::ComPtr<IColumnProvider> provider;
    ASSERT_EQ(talvo::com::createObject<CTALVTagViewer>(IColumnProvider::kIid, provider.put()),
              S_OK);
    // True means that the tag was found, whether in the cache or on disk; the steps below tell
    // these apart by spoiling the files.
    auto channel = [&](int i) {
        VARIANT v;
        const std::string path = dir.file(std::to_string(i) + ".wav");
        return provider->GetItemData({CLSID_TALVTagViewer, 1}, {0, ".wav", path}, &v) == S_OK;
    };
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(channel(i));
    // Four bytes are under the size limit, so any new read fails and a later success can only come
    // from the cache. It also shows that a cached entry is kept although the file has changed.
    for (int i = 0; i < 6; ++i) writeFile(dir.file(std::to_string(i) + ".wav"), "gone");
    // Asked for in the order they were loaded, so file 0 is the oldest both by loading and by last
    // use.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(channel(i)) << i;  // still cached
    EXPECT_FALSE(channel(5));                                  // unreadable: not cached
    writeFile(dir.file("5.wav"), tagged);
    EXPECT_TRUE(channel(5));   // drops file 0
    EXPECT_FALSE(channel(0));  // read again: now unreadable
    // Still cached, so the failed read of file 0 pushed nothing out. Had it taken a place, file 1
    // would have been next to go.
    EXPECT_TRUE(channel(1));
}

TEST(ShellextTag, SizeLimitAndRiffRepair) {
    std::string wav = readFile(shellextFixture("untagged.wav"));
    TagInfo info;
    // 146 bytes or less is never read; 147 is.
    std::string small = wav.substr(0, 146);
    EXPECT_FALSE(
        ReadTagFromBytes(reinterpret_cast<const uint8_t*>(small.data()), 146, false, false, info));
    // The first 36 bytes of the fixture, then a data chunk of size 0 at offset 36: 44 bytes,
    // filled with zeros to 147, the smallest size that is read.
    std::string header = wav.substr(0, 36) + std::string("data") + std::string(4, '\0');
    header.resize(147, '\0');
    std::memcpy(header.data() + 4, "\0\0\0\0", 4);  // RIFF size 0: the file size is used
    ASSERT_TRUE(
        ReadTagFromBytes(reinterpret_cast<const uint8_t*>(header.data()), 147, false, false, info));
    EXPECT_TRUE(info.valid);
    // A chunk that ends past the RIFF end makes the file corrupt.
    std::string lying = wav;
    // The size is little-endian at offsets 40 to 43, so this byte makes it at least 0x7F000000,
    // about 2.1 billion bytes and far beyond the file.
    lying[43] = '\x7F';  // the data size's high byte
    ASSERT_TRUE(ReadTagFromBytes(reinterpret_cast<const uint8_t*>(lying.data()), lying.size(),
                                 false, false, info));
    EXPECT_FALSE(info.valid);
}

TEST(ShellextTag, DurationTexts) {
    // 500 ms already shows as one second; 3725000 ms is 3725 s, or 1 h 2 min 5 s. The column text
    // is padded to 8 characters in every case, while the property text drops the hour's place
    // below one hour and pads only a one-digit hour.
    const struct {
        uint32_t ms;
        const char* column;
        const char* property;
    } cases[] = {
        {0, "   00:00", "00:00"},
        {500, "   00:01", "00:01"},
        {65000, "   01:05", "01:05"},
        {3725000, " 1:02:05", " 1:02:05"},
        {3600000 * 12u, "12:00:00", "12:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ColumnDurationText(c.ms), c.column) << c.ms;
        EXPECT_EQ(PropertyDurationText(c.ms), c.property) << c.ms;
    }
}

TEST(ShellextTag, FormatNamesAndTagFields) {
    EXPECT_EQ(FormatTagName(22), "DIGI FIX");
    EXPECT_EQ(FormatTagName(0xFFFF), "DEVELOPMENT TAG");
    // A number without a name is shown itself, so the text is not empty.
    EXPECT_EQ(FormatTagName(4242), "[4242] (unknown)");
    uint8_t tag[128] = {};
    // Fills offsets 24 to 49 without a terminator. The decoder must stop by length: 20 characters
    // end at "t", although "u" and "v" follow directly.
    std::memcpy(tag + 24, "abcdefghijklmnopqrstuvwxyz", 26);  // runs into the channel number
    // Overwrites the last four letters: the year is at 46, the month at 50 and the day at 52, as
    // plain digits with no terminator.
    std::memcpy(tag + 46, "20380131235959", 14);
    // All bits set would turn into -1 if the field were read as signed.
    std::memset(tag + 120, 0xFF, 4);
    TagInfo info;
    DecodeTagForProperties(tag, info);
    EXPECT_EQ(info.channelDescription, "abcdefghijklmnopqrst");
    EXPECT_EQ(info.year, 2038);
    EXPECT_EQ(info.day, 31);
    EXPECT_EQ(info.sampleRate, 0xFFFFFFFFu);  // the whole 32-bit value
    std::memcpy(tag + 50, "13", 2);           // month 13
    // info still holds day 31 from the first decode. The bad month must reset the day as well,
    // although the tag's own day is still 31.
    DecodeTagForColumns(tag, info);
    EXPECT_EQ(info.month, 1);
    EXPECT_EQ(info.day, 1);
}

/*
 * Writes unit records with Serialize, reads the bytes back with Deserialize, and checks how the
 * password is sealed under a key file. The layout comes from m_nVersion on the record and not from
 * the bytes, so writer and reader must be given the same version before the call. The key file
 * path is state shared by the whole process: the fixture points it into a temporary folder before
 * each test and resets it afterwards. Tests that lose or swap the key move the file and then set
 * the path again, which also drops the cached key.
 */
#include "unitlink/my_data_connection.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/temp_dir.h"

namespace {

class UnitRecordTest : public ::testing::Test {
protected:
    // No key exists yet at this point; the first password sealed in a test makes it.
    void SetUp() override { SetUnitPasswordKeyFile(m_dir.file("cfg/unit.key")); }
    void TearDown() override { SetUnitPasswordKeyFile(""); }

    // The flags and the channel count differ from the defaults (passive 0 against 1, TCPIP 1
    // against 0, channels 17 against 0), so a field that a reader skips shows up as a mismatch.
    static CMyDataConnection filled() {
        CMyDataConnection r;
        r.m_bTCPIP = 1;
        r.m_bPassive = 0;
        r.m_bOffLineLog = 0;
        r.m_bStartup = 1;
        r.m_bAnonymous = 1;
        r.m_strName = "Unit A";
        r.m_strAddress = "10.0.0.7";
        r.m_strDescription = "desk";
        r.m_strLocalPath = "/data/a";
        r.m_strLogin = "admin";
        r.m_strPassword = "s3cret";
        r.m_nChannels = 17;
        r.m_nFtpSecurity = 3;
        return r;
    }
    // The version is set on a copy, so one const record can be written in several layouts.
    static std::vector<uint8_t> bytesOf(const CMyDataConnection& r, int version) {
        CMyDataConnection copy = r;
        copy.m_nVersion = version;
        CArchiveWriter ar;
        copy.Serialize(ar);
        return ar.Bytes();
    }

    TempDir m_dir;
};

TEST_F(UnitRecordTest, DefaultsAndTrimmedCopy) {
    CMyDataConnection r;
    EXPECT_EQ(r.m_bPassive, 1);
    EXPECT_EQ(r.m_bOffLineLog, 1);
    EXPECT_EQ(r.m_bTCPIP, 0);
    EXPECT_EQ(r.m_nChannels, 0);

    CMyDataConnection src = filled();
    // Only outer white space goes, tabs included: the two spaces inside "Unit  A" survive the
    // assignment.
    src.m_strName = "  Unit  A ";
    src.m_strAddress = "\thost.lan  ";
    src.m_nVersion = 2;
    CMyDataConnection dst;
    dst.m_nVersion = 1;
    dst = src;
    EXPECT_EQ(dst.m_strName, "Unit  A");
    EXPECT_EQ(dst.m_strAddress, "host.lan");
    EXPECT_EQ(dst.m_nVersion, 1);  // the layout version is not copied
    EXPECT_EQ(dst.m_strPassword, "s3cret");
    // Reset empties the fields but keeps version 1, so the record still reads the layout its owner
    // chose.
    dst.Reset();
    EXPECT_EQ(dst.m_strName, "");
    EXPECT_EQ(dst.m_nVersion, 1);
}

// Each layout holds exactly its fields; fields it lacks keep what the reader had.
TEST_F(UnitRecordTest, LayoutsRoundTrip) {
    // The last two numbers are expected after reading. 5 and 2 are the values preset in the reader
    // below, 17 and 3 come from filled(); the row for version 1 thus says that this layout carries
    // the channel count but not the FTP security.
    struct Case {
        int version;
        size_t extraInts;
        int channels, ftpSecurity;
    } cases[] = {{0, 0, 5, 2}, {1, 1, 17, 2}, {2, 2, 17, 3}};
    const CMyDataConnection src = filled();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const auto bytes = bytesOf(src, c.version);
        CMyDataConnection dst;
        dst.m_nVersion = c.version;
        dst.m_nChannels = 5;
        dst.m_nFtpSecurity = 2;
        CArchiveReader ar(bytes.data(), bytes.size());
        ASSERT_TRUE(dst.Deserialize(ar));
        EXPECT_EQ(dst.m_strName, "Unit A");
        EXPECT_EQ(dst.m_strAddress, "10.0.0.7");
        EXPECT_EQ(dst.m_strDescription, "desk");
        EXPECT_EQ(dst.m_strLocalPath, "/data/a");
        EXPECT_EQ(dst.m_strLogin, "admin");
        EXPECT_EQ(dst.m_strPassword, "s3cret");
        EXPECT_EQ(dst.m_bTCPIP, 1);
        EXPECT_EQ(dst.m_bPassive, 0);
        EXPECT_EQ(dst.m_bOffLineLog, 0);
        EXPECT_EQ(dst.m_bStartup, 1);
        EXPECT_EQ(dst.m_bAnonymous, 1);
        EXPECT_EQ(dst.m_nChannels, c.channels);
        EXPECT_EQ(dst.m_nFtpSecurity, c.ftpSecurity);
        // Layout 2 adds two 4-byte integers to layout 0, hence 8 bytes. Sizes are compared and not
        // contents, because sealing the same password twice gives different bytes.
        if (c.version == 0) {
            EXPECT_EQ(bytes.size() + 8, bytesOf(src, 2).size());
        }
    }
}

// Field order of layout 0 and the text length prefixes at their boundaries.
TEST_F(UnitRecordTest, ArchiveEncoding) {
    CMyDataConnection r;
    r.m_strName = "ab";
    // Four different bytes reveal the byte order: the value must come out as 4, 3, 2, 1, lowest
    // byte first. The 1, 0, 0, 0 after it is the next field, still at its default of 1.
    r.m_bTCPIP = 0x01020304;
    const auto bytes = bytesOf(r, 0);
    const std::vector<uint8_t> head = {2, 'a', 'b', 4, 3, 2, 1, 1, 0, 0, 0};
    ASSERT_GE(bytes.size(), head.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(head.size())), head);

    // Up to 254 the length is a single byte. From 255 on, 0xFF is followed by a 16-bit length, and
    // from 0xFFFE on, by 0xFFFF and a 32-bit length, low bytes first. So 0xFFFD is the longest
    // text with the 3-byte prefix, and 0xFFFE needs 7 bytes.
    struct Case {
        size_t length;
        std::vector<uint8_t> prefix;
    } cases[] = {{254, {254}},
                 {255, {0xFF, 0xFF, 0x00}},
                 {0xFFFD, {0xFF, 0xFD, 0xFF}},
                 {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        CArchiveWriter w;
        w.WriteString(std::string(c.length, 'x'));
        // Must stop the test on failure, since the range built next assumes that the prefix bytes
        // exist.
        ASSERT_EQ(w.Bytes().size(), c.prefix.size() + c.length);
        EXPECT_EQ(
            std::vector<uint8_t>(w.Bytes().begin(), w.Bytes().begin() + long(c.prefix.size())),
            c.prefix);
        CArchiveReader rd(w.Bytes().data(), w.Bytes().size());
        std::string back;
        ASSERT_TRUE(rd.ReadString(&back));
        EXPECT_EQ(back.size(), c.length);
    }
}

TEST_F(UnitRecordTest, TruncatedOrLyingDataIsRefused) {
    const auto bytes = bytesOf(filled(), 2);
    // The cuts leave nothing, a part of the first string (its length byte 6 and two letters), half
    // the record, and all but the final byte.
    for (size_t cut : {size_t(0), size_t(3), bytes.size() / 2, bytes.size() - 1}) {
        SCOPED_TRACE(cut);
        CMyDataConnection dst;
        dst.m_nVersion = 2;
        CArchiveReader ar(bytes.data(), cut);
        EXPECT_FALSE(dst.Deserialize(ar));
    }
    // A length prefix that claims more than the data holds.
    const std::vector<uint8_t> lying = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'};
    CArchiveReader ar(lying.data(), lying.size());
    std::string s;
    // The prefix decodes to 0x7FFFFFFF bytes while a single byte follows it.
    EXPECT_FALSE(ar.ReadString(&s));
}

TEST_F(UnitRecordTest, PasswordIsStoredSealed) {
    const auto bytes = bytesOf(filled(), 2);
    const std::string raw(bytes.begin(), bytes.end());
    EXPECT_EQ(raw.find("s3cret"), std::string::npos);
    EXPECT_NE(raw.find("$tvsb1$"), std::string::npos);

    // The key file is private to the user.
    struct stat st {};
    ASSERT_EQ(stat(UnitPasswordKeyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // EXPECT is used because a fatal ASSERT cannot return from a lambda that has a result.
    auto seal = [](const std::string& plain) {
        std::string sealed;
        EXPECT_TRUE(SealUnitPassword(plain, &sealed));
        return sealed;
    };
    // The output starts as "unchanged", so an empty result after a failure proves that it was
    // cleared. An error text must be present exactly when unsealing fails.
    auto unseal = [](const std::string& stored, bool expectOk = true) {
        std::string plain = "unchanged", error;
        EXPECT_EQ(UnsealUnitPassword(stored, &plain, &error), expectOk) << stored;
        EXPECT_EQ(error.empty(), expectOk) << error;
        return plain;
    };
    const std::string a = seal("pw"), b = seal("pw");
    EXPECT_NE(a, b);  // a new nonce every time
    EXPECT_EQ(unseal(a), "pw");
    EXPECT_EQ(seal(""), "");
    // An older record's plain password is taken as it is.
    EXPECT_EQ(unseal("plain"), "plain");
    EXPECT_EQ(unseal("$tvsb1$!!notbase64", false), "");
    EXPECT_EQ(unseal("$tvsb1$", false), "");  // the marker with nothing sealed behind it

    // Another user's key cannot open it.
    SetUnitPasswordKeyFile(m_dir.file("other.key"));
    ASSERT_EQ(seal("x").rfind("$tvsb1$", 0), 0u);  // makes that key
    // With a key now in place, the failure comes from the wrong key and not from a missing one.
    EXPECT_EQ(unseal(a, false), "");
}

TEST_F(UnitRecordTest, PasswordThatCannotBeUnsealedIsKeptNotEmptied) {
    // Has to be sealed before the key is moved away below.
    const auto bytes = bytesOf(filled(), 2);
    const std::string key = UnitPasswordKeyFile();
    const std::string saved = m_dir.file("saved.key");
    ASSERT_EQ(::rename(key.c_str(), saved.c_str()), 0);  // settings restored without the key
    SetUnitPasswordKeyFile(key);                         // as at a new start

    CMyDataConnection dst;
    dst.m_nVersion = 2;
    CArchiveReader ar(bytes.data(), bytes.size());
    // A password that cannot be unsealed does not fail the record; the other fields load as usual.
    ASSERT_TRUE(dst.Deserialize(ar));
    EXPECT_EQ(dst.m_strPassword, "");
    EXPECT_EQ(dst.m_strLogin, "admin");
    EXPECT_TRUE(dst.IsPasswordUnreadable());
    EXPECT_NE(dst.PasswordProblem().find(key), std::string::npos) << dst.PasswordProblem();
    struct stat st {};
    EXPECT_NE(::stat(key.c_str(), &st), 0) << "no new key is made quietly";

    // Stored again, the sealed bytes go back untouched, also through a copy of the record.
    const CMyDataConnection copy = dst;
    // Equality to the byte shows that the kept sealed text is written back, since sealing anew
    // would use another nonce.
    EXPECT_EQ(bytesOf(copy, 2), bytes);
    ASSERT_EQ(::rename(saved.c_str(), key.c_str()), 0);  // the key comes back
    SetUnitPasswordKeyFile(key);                         // forget the cached state
    CMyDataConnection back;
    back.m_nVersion = 2;
    const auto again = bytesOf(copy, 2);
    CArchiveReader ar2(again.data(), again.size());
    ASSERT_TRUE(back.Deserialize(ar2));
    EXPECT_EQ(back.m_strPassword, "s3cret");
    EXPECT_FALSE(back.IsPasswordUnreadable());

    // A password entered again replaces the kept one.
    dst.SetPassword("new");
    // Sealed with the restored key. The reader still holds "s3cret" from the previous read, so the
    // check below also shows that it is overwritten.
    const auto renewed = bytesOf(dst, 2);
    CArchiveReader ar3(renewed.data(), renewed.size());
    ASSERT_TRUE(back.Deserialize(ar3));
    EXPECT_EQ(back.m_strPassword, "new");
}

TEST_F(UnitRecordTest, PasswordThatCannotBeSealedFailsTheRecord) {
    // The key's folder cannot be made: its parent is a file.
    writeFile(m_dir.file("blocker"), "x");
    SetUnitPasswordKeyFile(m_dir.file("blocker/cfg/unit.key"));
    CMyDataConnection r = filled();
    r.m_nVersion = 2;
    CArchiveWriter ar;
    std::string error;
    // The whole record is refused rather than written without its password, and the error names
    // the key path.
    EXPECT_FALSE(r.Serialize(ar, &error));
    EXPECT_NE(error.find("blocker/cfg/unit.key"), std::string::npos) << error;
    // Without a password there is nothing to seal.
    r.SetPassword("");
    EXPECT_TRUE(r.Serialize(ar, &error));
}

}  // namespace

/*
 * Tests that a list of unit connections survives being stored in the registry and loaded again,
 * and that damage to the stored data is reported instead of losing records. Nearly every test
 * builds a list with units(), stores it with SerializeUnitConnections (first argument true),
 * sometimes alters the registry, key file or band order, then loads it (first argument false) and
 * compares names and fields. The later arguments choose the exchange key, apply the band order,
 * collect problem messages and name the app whose profile is used. The key file path and band
 * order provider are set through free functions, so tests put them back themselves.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "app/unit_connections.h"
#include "app/vornex_app.h"
#include "app_fixture.h"
#include "platform/registry.h"

using namespace talvo;

namespace {

class UnitListTest : public AppFixture {
protected:
    // The base fixture is set up first, and the profile is selected before any test body runs,
    // because the registry path of the list depends on the app's profile.
    void SetUp() override {
        AppFixture::SetUp();
        m_app.SelectProfile(0);
    }
    // Each field is derived from the index, so a record that lands in the wrong slot shows up in a
    // comparison. The security value cycles through 0 to 3: unit 2 gets 2 and unit 5 gets 1.
    static std::vector<CMyDataConnection> units(int n) {
        std::vector<CMyDataConnection> list(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            list[size_t(i)].m_strName = "unit" + std::to_string(i);
            list[size_t(i)].m_strAddress = "10.0.0." + std::to_string(i);
            list[size_t(i)].m_strPassword = "pw" + std::to_string(i);
            list[size_t(i)].m_nFtpSecurity = i % 4;
        }
        return list;
    }
    std::vector<std::string> names(const std::vector<CMyDataConnection>& list) {
        std::vector<std::string> out;
        for (const auto& r : list) out.push_back(r.m_strName);
        return out;
    }
    // Opens the non-exchange list of m_app so tests can inspect or damage raw values. It uses
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    HKEY listKey() {
        HKEY key;
        EXPECT_EQ(RegistryStore::instance().createKey(HKEY_CURRENT_USER,
                                                      UnitConnectionsKeyPath(false, &m_app), &key),
                  ERROR_SUCCESS);
        return key;
    }
    CVornexApp m_app;
};

TEST_F(UnitListTest, EmptyProfileGivesOneDefaultUnit) {
    std::vector<CMyDataConnection> list;
    EXPECT_TRUE(SerializeUnitConnections(false, list, false, false, nullptr, &m_app));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].m_strName, "talvolog-1");
    EXPECT_EQ(list[0].m_bTCPIP, 1);
    EXPECT_EQ(list[0].m_bOffLineLog, 1);
    EXPECT_FALSE(list[0].m_strAddress.empty());
}

TEST_F(UnitListTest, PasswordsAreNeverEmptiedWithoutAWord) {
    auto list = units(2);
    ASSERT_TRUE(SerializeUnitConnections(true, list, false, false, nullptr, &m_app));
    const std::string key = UnitPasswordKeyFile();

    // The key file is lost: the records load, each unreadable password is named, and storing
    // the list again keeps the sealed passwords for when the key is back.
    ASSERT_EQ(::rename(key.c_str(), (key + ".away").c_str()), 0);
    SetUnitPasswordKeyFile("");
    std::vector<CMyDataConnection> back;
    std::vector<std::string> problems;
    SerializeUnitConnections(false, back, false, false, &problems, &m_app);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].m_strPassword, "");
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("cannot be unsealed"), std::string::npos) << problems[0];
    // Both passwords in back are empty at this point. Writing them out as they stand would destroy
    // pw0 and pw1, which the load after the key's return must still find.
    ASSERT_TRUE(SerializeUnitConnections(true, back, false, false, nullptr, &m_app));
    ASSERT_EQ(::rename((key + ".away").c_str(), key.c_str()), 0);
    SetUnitPasswordKeyFile("");
    back.clear();
    ASSERT_TRUE(SerializeUnitConnections(false, back, false, false, nullptr, &m_app));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].m_strPassword, "pw0");
    EXPECT_EQ(back[1].m_strPassword, "pw1");

    // A password that cannot be sealed: that record is not stored, the user is told.
    writeFile(m_dir.file("blocker"), "x");
    // "blocker" is a regular file, so no key file can be created beneath it and sealing has to
    // fail.
    SetUnitPasswordKeyFile(m_dir.file("blocker/unit.key"));
    back[0].SetPassword("lost?");
    problems.clear();
    EXPECT_FALSE(SerializeUnitConnections(true, back, false, false, &problems, &m_app));
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("not stored"), std::string::npos) << problems[0];
    SetUnitPasswordKeyFile("");
    back.clear();
    ASSERT_TRUE(SerializeUnitConnections(false, back, false, false, nullptr, &m_app));
    ASSERT_EQ(back.size(), 2u);
    // The earlier password is still stored; the failed store did not replace it with "lost?" or
    // with an empty one.
    EXPECT_EQ(back[0].m_strPassword, "pw0");
}

TEST_F(UnitListTest, ListRoundTripsInBothKeys) {
    for (bool exchange : {false, true}) {
        SCOPED_TRACE(exchange);
        auto list = units(3);
        ASSERT_TRUE(SerializeUnitConnections(true, list, exchange, false, nullptr, &m_app));
        std::vector<CMyDataConnection> back;
        ASSERT_TRUE(SerializeUnitConnections(false, back, exchange, false, nullptr, &m_app));
        ASSERT_EQ(names(back), names(list));
        EXPECT_EQ(back[2].m_strPassword, "pw2");
        EXPECT_EQ(back[2].m_nFtpSecurity, 2);
        EXPECT_EQ(back[1].m_strAddress, "10.0.0.1");
    }
    uint32_t n = 0, version = 0;
    // listKey() opens the non-exchange key, so this checks the count written by the first pass of
    // the loop.
    ASSERT_EQ(RegistryStore::instance().queryDword(listKey(), "NumUnit", &n), ERROR_SUCCESS);
    ASSERT_EQ(RegistryStore::instance().queryDword(listKey(), "Version", &version), ERROR_SUCCESS);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(version, 2u);
    // A shorter list leaves the older values; they are never read.
    auto two = units(2);
    ASSERT_TRUE(SerializeUnitConnections(true, two, false, false, nullptr, &m_app));
    std::vector<CMyDataConnection> back;
    ASSERT_TRUE(SerializeUnitConnections(false, back, false, false, nullptr, &m_app));
    EXPECT_EQ(back.size(), 2u);
}

// Damaged records (wrong type, oversized, truncated, missing) are skipped and reported; the
// records after them are not lost.
// A damaged record keeps its slot (a default unit that does not connect): the units after it
// keep their numbers, and each damaged record is named.
TEST_F(UnitListTest, DamagedRecordsKeepTheirSlotsAndAreNamed) {
    auto list = units(6);
    ASSERT_TRUE(SerializeUnitConnections(true, list, false, false, nullptr, &m_app));
    RegistryStore& reg = RegistryStore::instance();
    HKEY key = listKey();
    // Value names count from 0, so "1" is the second unit. Values 1 to 4 are damaged in four
    // different ways, while 0 and 5 stay intact on either side.
    reg.setString(key, "1", "not binary");
    const std::string huge(kMaxRecordBytes + 1, 'x');
    reg.setValue(key, "2", REG_BINARY, huge.data(), huge.size());
    // The literal is split because a hex escape takes every hex digit that follows, and "ab" would
    // otherwise become part of it. The value is three bytes long.
    reg.setValue(key, "3", REG_BINARY,
                 "\x05"
                 "ab",
                 3);
    reg.deleteValue(key, "4");

    std::vector<CMyDataConnection> back;
    std::vector<std::string> problems;
    EXPECT_FALSE(SerializeUnitConnections(false, back, false, false, &problems, &m_app));
    EXPECT_EQ(names(back), (std::vector<std::string>{"unit0", "talvolog-2", "talvolog-3",
                                                     "talvolog-4", "talvolog-5", "unit5"}));
    EXPECT_EQ(back[5].m_strAddress, "10.0.0.5");
    // Unlike the default unit of an empty profile, a placeholder has no address.
    EXPECT_EQ(back[1].m_bStartup, 0);
    EXPECT_TRUE(back[1].m_strAddress.empty());
    ASSERT_EQ(problems.size(), 4u);
    // Messages give both numberings: value 1 is unit 2, and its placeholder is named talvolog-2.
    EXPECT_NE(problems[0].find("Connection\\1 (unit 2)"), std::string::npos);
    EXPECT_NE(problems[3].find("Connection\\4 (unit 5)"), std::string::npos);
}

TEST_F(UnitListTest, HandEditedCountIsHeld) {
    auto list = units(2);
    ASSERT_TRUE(SerializeUnitConnections(true, list, false, false, nullptr, &m_app));
    // The count claims 4294967280 records where two exist. The load must return just those two and
    // name the bad value.
    RegistryStore::instance().setDword(listKey(), "NumUnit", 0xFFFFFFF0u);
    std::vector<CMyDataConnection> back;
    std::vector<std::string> problems;
    SerializeUnitConnections(false, back, false, false, &problems, &m_app);
    EXPECT_EQ(names(back), names(list));
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems[0].find("NumUnit"), std::string::npos);
}

TEST_F(UnitListTest, BandOrderPlacesRecordsAtTheirBars) {
    auto list = units(3);
    ASSERT_TRUE(SerializeUnitConnections(true, list, false, false, nullptr, &m_app));
    // Entry i names the record shown at position i, so {2, 0, 1} gives unit2, unit0, unit1. Read
    // the other way round it would give unit1, unit2, unit0, so the test tells the two readings
    // apart.
    SetUnitBandOrderProvider([] { return std::optional<std::vector<int>>({2, 0, 1}); });
    std::vector<CMyDataConnection> back;
    EXPECT_TRUE(SerializeUnitConnections(false, back, false, true, nullptr, &m_app));
    EXPECT_EQ(names(back), (std::vector<std::string>{"unit2", "unit0", "unit1"}));
    // Without band order, or with an order of another length, the stored order holds.
    back.clear();
    // The provider is still set here; the false flag alone keeps its order from being applied.
    SerializeUnitConnections(false, back, false, false, nullptr, &m_app);
    EXPECT_EQ(names(back), names(list));
    SetUnitBandOrderProvider([] { return std::optional<std::vector<int>>({1, 0}); });
    back.clear();
    SerializeUnitConnections(false, back, false, true, nullptr, &m_app);
    EXPECT_EQ(names(back), names(list));
    SetUnitBandOrderProvider(nullptr);
}

// A record no bar shows is kept after the placed ones; a shorter list leaves no numbered value
// behind; a record too long to load again is refused when it is stored.
TEST_F(UnitListTest, StoreAndBandOrderKeepEveryRecordAndNothingStale) {
    auto list = units(3);
    ASSERT_TRUE(SerializeUnitConnections(true, list, false, false, nullptr, &m_app));
    // The length matches the list, so the order is applied although it repeats 0 and omits 1. The
    // repeat adds no second unit0, and unit1 follows at the end.
    SetUnitBandOrderProvider([] { return std::optional<std::vector<int>>({2, 0, 0}); });
    std::vector<CMyDataConnection> back;
    SerializeUnitConnections(false, back, false, true, nullptr, &m_app);
    SetUnitBandOrderProvider(nullptr);
    EXPECT_EQ(names(back), (std::vector<std::string>{"unit2", "unit0", "unit1"}));

    auto shorter = units(1);
    ASSERT_TRUE(SerializeUnitConnections(true, shorter, false, false, nullptr, &m_app));
    HKEY key = listKey();
    for (const char* stale : {"1", "2"})
        EXPECT_EQ(RegistryStore::instance().queryValue(key, stale, nullptr, nullptr),
                  ERROR_FILE_NOT_FOUND)
            << stale;

    auto big = units(2);
    // The description alone fills the whole limit, so the record's other fields push it over.
    big[1].m_strDescription = std::string(kMaxStoredRecordBytes, 'd');
    std::vector<std::string> problems;
    EXPECT_FALSE(SerializeUnitConnections(true, big, false, false, &problems, &m_app));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("too long"), std::string::npos) << problems[0];
    back.clear();
    EXPECT_TRUE(SerializeUnitConnections(false, back, false, false, nullptr, &m_app));
    EXPECT_EQ(names(back), names(shorter)) << "the stored list stays";
}

// Profile N keeps its list below its own title, so clearing it leaves the other profiles.
TEST_F(UnitListTest, ProfilesKeepTheirOwnLists) {
    CVornexApp p3;
    p3.SelectProfile(3);
    EXPECT_EQ(UnitConnectionsKeyPath(false, &p3),
              "Software\\Omrax\\Talvolog\\talvoView_3\\TalvoView3\\Connection");
    EXPECT_EQ(UnitConnectionsKeyPath(true, &m_app),
              "Software\\Omrax\\Talvolog\\talvoView\\TalvoView\\ConnectionB");
    auto list3 = units(2);
    ASSERT_TRUE(SerializeUnitConnections(true, list3, false, false, nullptr, &p3));
    // This call takes no app, so it depends on profile 3 having been selected last, by p3 above.
    WriteProfileInt("AppSetting", "Trace", 1);  // a section of profile 3
    m_app.SelectProfile(0);
    auto list0 = units(1);
    ASSERT_TRUE(SerializeUnitConnections(true, list0, false, false, nullptr, &m_app));

    // Profile 0 was selected in between, so profile 3 must be selected again before the clear and
    // the reads that follow.
    p3.SelectProfile(3);
    p3.ClearRegistryProfile();
    std::vector<CMyDataConnection> back;
    SerializeUnitConnections(false, back, false, false, nullptr, &p3);
    // The single default unit shows that the two stored records are gone.
    EXPECT_EQ(names(back), (std::vector<std::string>{"talvolog-1"}));
    EXPECT_EQ(GetProfileInt("AppSetting", "Trace", 0), 1);  // profile 3's sections stay
    back.clear();
    m_app.SelectProfile(0);
    SerializeUnitConnections(false, back, false, false, nullptr, &m_app);
    EXPECT_EQ(names(back), names(list0));
}

}  // namespace

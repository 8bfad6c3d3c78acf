#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <set>

#include "platform/strings.h"
#include "platform/version.h"

using namespace talvo;

namespace {

class LanguageBundle : public testing::Test {
protected:
    void TearDown() override { unloadLanguageBundle(); }

    QString write(const QString& name, const QByteArray& content) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    static QByteArray bundle(const QByteArray& version, const QByteArray& strings) {
        return "{\"version\": \"" + version + "\", \"strings\": {" + strings + "}}";
    }

    QTemporaryDir dir_;
};

constexpr StringEntry kExtra[] = {{900001, "extra"}, {103, "overridden"}};

}  // namespace

TEST(StringTable, BuiltinIdsAreUniqueAndFound) {
    std::set<uint32_t> ids;
    for (const StringEntry& e : builtinStrings())
        EXPECT_TRUE(ids.insert(e.id).second) << "duplicate id " << e.id;
    EXPECT_EQ(loadString(103), "Windows sockets initialization failed.");
    EXPECT_TRUE(loadString(4000000).isEmpty());
    EXPECT_FALSE(hasString(4000000));
}

TEST_F(LanguageBundle, UsedOnlyWithTheProgramsVersion) {
    const QByteArray own = programVersion();
    struct Case {
        const char* name;
        QByteArray content;
        BundleStatus status;
    };
    const Case cases[] = {
        {"old.lang", bundle("0.0.1", "\"103\": \"old\""), BundleStatus::VersionMismatch},
        {"nover.lang", "{\"strings\": {\"103\": \"x\"}}", BundleStatus::Unreadable},
        {"broken.lang", "{\"version\": ", BundleStatus::Unreadable},
        {"badid.lang", bundle(own, "\"abc\": \"x\""), BundleStatus::Unreadable},
        {"badtext.lang", bundle(own, "\"103\": 5"), BundleStatus::Unreadable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loadLanguageBundle(write(c.name, c.content)), c.status) << c.name;
        EXPECT_FALSE(languageBundleLoaded()) << c.name;
        EXPECT_EQ(loadString(103), "Windows sockets initialization failed.") << c.name;
    }
    EXPECT_EQ(loadLanguageBundle(dir_.filePath("none.lang")), BundleStatus::Missing);

    const QString good = write("TVru.lang", bundle(own, "\"103\": \"\\u041e\\u0448\\nx\""));
    ASSERT_EQ(loadLanguageBundle(good), BundleStatus::Loaded);
    EXPECT_EQ(loadString(103), QString::fromUtf8("\u041e\u0448\nx"));
    EXPECT_EQ(loadString(10061), "WSAECONNREFUSED: Connection refused");  // not in the bundle

    // A later bundle of the wrong version leaves the loaded one in use.
    EXPECT_EQ(loadLanguageBundle(write("TVgr.lang", bundle("9.9", "\"103\": \"g\""))),
              BundleStatus::VersionMismatch);
    EXPECT_EQ(loadString(103), QString::fromUtf8("\u041e\u0448\nx"));
    unloadLanguageBundle();
    EXPECT_EQ(loadString(103), "Windows sockets initialization failed.");
}

TEST_F(LanguageBundle, RegisteredTablesWinOverBuiltinAndLoseToBundle) {
    registerStrings(kExtra);
    EXPECT_EQ(loadString(900001), "extra");
    EXPECT_EQ(loadString(103), "overridden");
    ASSERT_EQ(loadLanguageBundle(write("b.lang", bundle(programVersion(), "\"900001\": \"B\""))),
              BundleStatus::Loaded);
    EXPECT_EQ(loadString(900001), "B");
    EXPECT_EQ(loadString(103), "overridden");
    // Put the built-in text back for any later test in this process.
    static constexpr StringEntry restore[] = {{103, "Windows sockets initialization failed."}};
    registerStrings(restore);
}

TEST(LanguageBundlePath, BesideTheProgramForPlainCodesOnly) {
    EXPECT_TRUE(languageBundlePath("ru").endsWith("/TVru.lang"));
    EXPECT_TRUE(languageBundlePath("../x").isEmpty());
    EXPECT_TRUE(languageBundlePath("a/b").isEmpty());
    EXPECT_TRUE(languageBundlePath("").isEmpty());
}

/*
 * Looks texts up by numeric id and by English wording, with sources stacked in order: a loaded
 * language bundle, tables registered at run time, then the built-in entries. The fixture writes
 * small JSON bundles to a temporary directory, and the tests load them and compare lookups before,
 * during and after. The bundle and the registered tables are shared by the whole process, so the
 * fixture unloads after each test and the test that registers a table has to put things back
 * itself.
 */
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
    // Also runs when an ASSERT ended the test early, so a bundle left loaded cannot change the
    // lookups of the next test.
    void TearDown() override { unloadLanguageBundle(); }

    // The QFile is flushed and closed as it goes out of scope, so the returned path can be loaded
    // at once.
    QString write(const QString& name, const QByteArray& content) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    // Both arguments are pasted in without escaping, so strings has to be the inside of a JSON
    // object: bundle("9.9", "\"103\": \"g\"") gives {"version": "9.9", "strings": {"103": "g"}}.
    // That also lets a case pass in entries that are deliberately wrong.
    static QByteArray bundle(const QByteArray& version, const QByteArray& strings) {
        return "{\"version\": \"" + version + "\", \"strings\": {" + strings + "}}";
    }

    // Each test gets its own fixture object, so files of the same name in two tests never meet,
    // and the directory is removed with the fixture.
    QTemporaryDir dir_;
};

// Id 103 also exists in the built-in table, so one entry adds a text and the other covers an
// existing one.
constexpr StringEntry kExtra[] = {{900001, "extra"}, {103, "overridden"}};

}  // namespace

TEST(StringTable, BuiltinIdsAreUniqueAndFound) {
    std::set<uint32_t> ids;
    for (const StringEntry& e : builtinStrings())
        EXPECT_TRUE(ids.insert(e.id).second) << "duplicate id " << e.id;
    EXPECT_EQ(loadString(103), "Windows sockets initialization failed.");
    // An unknown id gives an empty text, not an error; hasString tells a missing entry from one
    // that is there.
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
    // A bundle that parses but names another version is told apart from one that cannot be used at
    // all. A missing version counts as unreadable, not as a mismatch. The last two cases carry the
    // right version, so only the entry itself can cause the refusal: a key that is not a number,
    // and a value that is not a string.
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
        // Most cases carry an entry for 103, so the built-in text here shows that nothing of a
        // refused bundle stays behind.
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
    // The bundle covers 900001 only. Id 103 therefore still comes from the registered table, which
    // shows that the sources are searched per id and that a bundle does not hide the other tables
    // as a whole.
    ASSERT_EQ(loadLanguageBundle(write("b.lang", bundle(programVersion(), "\"900001\": \"B\""))),
              BundleStatus::Loaded);
    EXPECT_EQ(loadString(900001), "B");
    EXPECT_EQ(loadString(103), "overridden");
    // Put the built-in text back for any later test in this process.
    static constexpr StringEntry restore[] = {{103, "Windows sockets initialization failed."}};
    // Registering again is how the override is undone here, which relies on a later table winning
    // over an earlier one for the same id. TextsKeyedByTheirEnglish needs this too: it finds 103
    // through exactly this English text. Id 900001 stays registered.
    registerStrings(restore);
}

TEST(LanguageBundlePath, BesideTheProgramForPlainCodesOnly) {
    EXPECT_TRUE(languageBundlePath("ru").endsWith("/TVru.lang"));
    // A code with dots or a slash gives an empty path instead of one that leads out of the
    // program's directory.
    EXPECT_TRUE(languageBundlePath("../x").isEmpty());
    EXPECT_TRUE(languageBundlePath("a/b").isEmpty());
    EXPECT_TRUE(languageBundlePath("").isEmpty());
}

// Here the bundle has "texts" instead of "strings": the key is the English itself, and
// placeholders make it a pattern. What a placeholder matched is carried into the translation.
TEST_F(LanguageBundle, TextsKeyedByTheirEnglish) {
    const QByteArray texts = R"({"version": ")" + QByteArray(programVersion()) + R"(", "texts": {
        "Exit": "Выход",
        "Opening %1": "Открытие %1",
        "Moved %1 to %2": "В %2 перенесено: %1",
        "Channel %d of %s": "Канал %d регистратора %s",
        "ERROR : %s": "ОШИБКА : %s",
        "Unit %s not found.\nUse Default English Library.": "Регистратор %s не найден.\nАнглийский.",
        "Windows sockets initialization failed.": "Ошибка сетевой подсистемы."
    }})";
    // A null result means that there is no translation; the table below relies on the same
    // distinction.
    EXPECT_TRUE(translateText("Exit").isNull()) << "no bundle, no translation";
    ASSERT_EQ(loadLanguageBundle(write("t.lang", texts)), BundleStatus::Loaded);
    // For "Moved 3 files to /home", %1 takes "3 files" and %2 takes "/home"; the translation names
    // %2 first, so the order changes. In the long ERROR case %s takes the whole inner message,
    // which matches the "Unit %s not found" entry and is translated in turn, while "Office" has no
    // entry and is carried over unchanged. "Exits" finds nothing because an entry has to match the
    // whole text, not just its beginning.
    const struct {
        const char* english;
        const char* russian;  // null: none
    } cases[] = {
        {"Exit", "Выход"},
        {"Exit\tAlt+X", "Выход\tAlt+X"},  // the shortcut stays
        {"  Exit ", "  Выход "},
        {"Opening /tmp/a b.wav", "Открытие /tmp/a b.wav"},
        {"Moved 3 files to /home", "В /home перенесено: 3 files"},  // %N by number
        {"Channel 12 of Office", "Канал 12 регистратора Office"},
        {"Channel x of Office", nullptr},  // %d takes digits only
        // A message inside a pattern is translated too.
        {"ERROR : Unit TVru.lang not found.\nUse Default English Library.",
         "ОШИБКА : Регистратор TVru.lang не найден.\nАнглийский."},
        {"ERROR : Office", "ОШИБКА : Office"},
        {"Exits", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        const QString found = translateText(QString::fromUtf8(c.english));
        if (c.russian)
            EXPECT_EQ(found, QString::fromUtf8(c.russian));
        else
            EXPECT_TRUE(found.isNull()) << found.toStdString();
        // translated() falls back to the text it was given where translateText() returns null, so
        // callers can show its result directly.
        EXPECT_EQ(translated(QString::fromUtf8(c.english)),
                  QString::fromUtf8(c.russian ? c.russian : c.english));
    }
    // String-table ids take the text of their English.
    EXPECT_EQ(loadString(103), QString::fromUtf8("Ошибка сетевой подсистемы."));
    unloadLanguageBundle();
    EXPECT_TRUE(translateText("Exit").isNull());
    EXPECT_EQ(loadString(103), "Windows sockets initialization failed.");
}

TEST(LanguageBundlePath, AvailableOnlyAsAReadableFile) {
    QTemporaryDir dir;
    QFile f(dir.filePath("TVru.lang"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file stays empty: being available says nothing about whether the bundle can be loaded.
    f.close();
    EXPECT_TRUE(languageBundleAvailable(dir.filePath("TVru.lang")));
    EXPECT_FALSE(languageBundleAvailable(dir.filePath("TVgr.lang")));
    // The directory exists and can be read, but it is not a file.
    EXPECT_FALSE(languageBundleAvailable(dir.path()));
    EXPECT_FALSE(languageBundleAvailable(QString()));
}

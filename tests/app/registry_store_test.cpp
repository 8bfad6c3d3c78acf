/*
 * Exercises the registry store against real files in temporary folders, together with the key
 * class and profile functions built on it and the atomic-write and bounded-read helpers. Most
 * store tests change keys through one RegistryStore and then open a second one on the same path,
 * so that what the second sees has gone through the file. Damaged, cut or hand-written files are
 * fed in as text: a TALVOREG header with a version, K lines for keys, V lines with type, hex data
 * and name, and in version 2 an E line with a record count. The key class and profile tests
 * instead point TALVO_REGISTRY at the test's file and reopen the process-wide instance before
 * using it.
 */
#include "platform/atomic_file.h"
#include "platform/registry.h"
#include "platform/registry_key.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

using namespace talvo;

namespace {

// Takes a view with its own length, so embedded and trailing NULs are copied too. Callers must
// build the string with an explicit count: std::string("a\0b\0\0", 5) gives five bytes, where the
// plain literal would stop at the first NUL.
std::vector<uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

// One registry value as the round-trip test writes it and expects it back; data holds the raw
// bytes, with any NUL terminator included.
struct Entry {
    std::string name;
    uint32_t type;
    std::vector<uint8_t> data;
};

class RegistryStoreTest : public ::testing::Test {
protected:
    // The cfg folder is not made here: the first save of a store creates it. Tests that put a file
    // or link there beforehand have to create the folder themselves.
    std::string storePath() const { return m_dir.file("cfg/registry.dat"); }

    // Creates the key or opens the existing one, so tests also use it to get a handle again. It
    // checks with EXPECT because the ASSERT macros return without a value and cannot be used in a
    // function that returns one; after a failure the test goes on with whatever handle createKey
    // left.
    HKEY create(RegistryStore& store, std::string_view path) {
        HKEY key;
        EXPECT_EQ(store.createKey(HKEY_CURRENT_USER, path, &key), ERROR_SUCCESS) << path;
        return key;
    }

    // GoogleTest builds a new fixture object for each test, so every test starts with its own
    // folder and no store file.
    TempDir m_dir;
};

TEST_F(RegistryStoreTest, EveryValueTypeComesBackExactlyAfterRestart) {
    // The awkward cases matter most here. Data and names are kept in a text file with one record
    // per line, so a newline in a name must not split the record, and a literal %41 must come back
    // as those three characters and not as A. Empty data, an empty name and the type 0xFFFFFFFF
    // have to survive as well.
    const std::vector<Entry> entries = {
        {"", REG_SZ, bytes(std::string("default\0", 8))},
        {"none", REG_NONE, {}},
        {"sz", REG_SZ, bytes(std::string("text with = and % and \\\0", 25))},
        {"expand", REG_EXPAND_SZ, bytes(std::string("%HOME%/x\0", 9))},
        {"binary", REG_BINARY, {0x00, 0x0A, 0x1B, 0xFF, 0x00}},
        {"dword", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"bigendian", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 5}},
        {"link", REG_LINK, {'a', 0, 'b', 0}},
        {"multi", REG_MULTI_SZ, bytes(std::string("a\0b\0\0", 5))},
        {"resource", REG_RESOURCE_LIST, {1, 2, 3}},
        {"descriptor", REG_FULL_RESOURCE_DESCRIPTOR, {9}},
        {"requirements", REG_RESOURCE_REQUIREMENTS_LIST, {10, 11}},
        {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"odd type", 0xFFFFFFFFu, {42}},
        {"name\nwith\tcontrols %41 and \\ back", REG_SZ, {0}},
        {"gr\xC3\xBC\xC3\x9F", REG_BINARY, {}},
    };
    {
        // Lives only in this block, so the first store is gone before the file is examined and
        // reloaded.
        RegistryStore store(storePath());
        HKEY key = create(store, "Software\\Omrax\\Talvolog");
        for (const auto& e : entries)
            ASSERT_EQ(store.setValue(key, e.name, e.type, e.data.data(), e.data.size()),
                      ERROR_SUCCESS)
                << e.name;
        // A key without values or subkeys has nothing but its own record to bring it back.
        create(store, "Software\\Omrax\\Empty key");
    }
    // The store file must be readable and writable by its owner alone; the mask drops the file
    // type bits that st_mode also carries.
    struct stat st {};
    ASSERT_EQ(::stat(storePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    RegistryStore reloaded(storePath());
    EXPECT_EQ(reloaded.loadError(), "");
    HKEY key;
    // The path is spelled in other case than at creation, and read access is enough to enumerate.
    ASSERT_EQ(reloaded.openKey(HKEY_CURRENT_USER, "software\\OMRAX\\talvolog", &key, KEY_READ),
              ERROR_SUCCESS);
    for (uint32_t i = 0; i < entries.size(); ++i) {
        std::string name;
        uint32_t type = 0;
        std::vector<uint8_t> data;
        ASSERT_EQ(reloaded.enumValue(key, i, &name, &type, &data), ERROR_SUCCESS);
        EXPECT_EQ(name, entries[i].name);  // creation order is kept
        EXPECT_EQ(type, entries[i].type) << name;
        EXPECT_EQ(data, entries[i].data) << name;
    }
    // The index one past the last value ends an enumeration, and the name pointer may be null.
    // This also shows that the reload added no extra values.
    EXPECT_EQ(reloaded.enumValue(key, uint32_t(entries.size()), nullptr), ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(reloaded.keyExists(HKEY_CURRENT_USER, "Software\\Omrax\\Empty key"));
}

TEST_F(RegistryStoreTest, KeysIgnoreCaseKeepTheirSpellingAndEnumerateInOrder) {
    RegistryStore store(storePath());
    // The last path goes through the existing Alpha under another spelling, so it must add Sub
    // there and neither make a second key nor change the spelling to ALPHA.
    for (const char* name : {"beta", "Alpha", "gamma", "ALPHA\\Sub"}) create(store, name);
    uint32_t disposition = 0;
    HKEY key;
    ASSERT_EQ(store.createKey(HKEY_CURRENT_USER, "alpha", &key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, uint32_t(REG_OPENED_EXISTING_KEY));

    std::vector<std::string> names;
    std::string name;
    for (uint32_t i = 0; store.enumKey(HKEY_CURRENT_USER, i, &name) == ERROR_SUCCESS; ++i)
        names.push_back(name);
    // Keys come back in alphabetical order although beta was created first. Values differ in this:
    // they keep the order of their creation.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));

    ASSERT_EQ(store.setDword(key, "Count", 7), ERROR_SUCCESS);
    uint32_t value = 0;
    EXPECT_EQ(store.queryDword(key, "COUNT", &value), ERROR_SUCCESS);
    EXPECT_EQ(value, 7u);

    // A key with subkeys is deleted only as a tree; its handles then report the deletion.
    EXPECT_EQ(store.deleteKey(HKEY_CURRENT_USER, "alpha"), ERROR_ACCESS_DENIED);
    // The handle in key was opened before the deletion and stays recognisable afterwards: it
    // yields ERROR_KEY_DELETED, not ERROR_INVALID_HANDLE, so a caller can tell a vanished key from
    // a bad handle.
    EXPECT_EQ(store.deleteTree(HKEY_CURRENT_USER, "ALPHA"), ERROR_SUCCESS);
    EXPECT_EQ(store.queryDword(key, "Count", &value), ERROR_KEY_DELETED);
    EXPECT_EQ(store.openKey(HKEY_CURRENT_USER, "Alpha\\Sub", &key), ERROR_FILE_NOT_FOUND);

    // Malformed paths and the roots that hold nothing.
    EXPECT_EQ(store.createKey(HKEY_CURRENT_USER, "a\\\\b", &key), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(store.createKey(HKEY_CURRENT_USER, std::string(256, 'x'), &key),
              ERROR_INVALID_PARAMETER);
    // HKEY_USERS can be opened and enumerated as an empty root, but nothing can be created in it.
    // A default-constructed HKEY, in contrast, is no handle at all.
    EXPECT_EQ(store.createKey(HKEY_USERS, "x", &key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(store.openKey(HKEY_USERS, "", &key), ERROR_SUCCESS);
    EXPECT_EQ(store.enumKey(key, 0, &name), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(store.createKey(HKEY(), "x", &key), ERROR_INVALID_HANDLE);

    // Read-only handles refuse changes.
    ASSERT_EQ(store.openKey(HKEY_CURRENT_USER, "beta", &key, KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(store.setDword(key, "x", 1), ERROR_ACCESS_DENIED);
}

// Both stores are open on one file at the same time. When first saves "a", its own picture of the
// key dates from before second wrote "b"; it has to take in the file's newer state before writing,
// or its save would drop "b".
TEST_F(RegistryStoreTest, ChangesOfAnotherStoreObjectAreSeen) {
    RegistryStore first(storePath());
    RegistryStore second(storePath());
    HKEY key = create(first, "Shared");
    HKEY own = create(second, "Shared");
    ASSERT_EQ(second.setDword(own, "b", 3), ERROR_SUCCESS);
    ASSERT_EQ(first.setDword(key, "a", 1), ERROR_SUCCESS);  // must not lose "b"

    // A third store reads the file afresh, so the result does not depend on what the two writers
    // hold in memory.
    RegistryStore third(storePath());
    HKEY shared;
    ASSERT_EQ(third.openKey(HKEY_CURRENT_USER, "Shared", &shared), ERROR_SUCCESS);
    uint32_t a = 0, b = 0;
    EXPECT_EQ(third.queryDword(shared, "a", &a), ERROR_SUCCESS);
    EXPECT_EQ(third.queryDword(shared, "b", &b), ERROR_SUCCESS);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 3u);
    // A handle of one store is refused by another.
    EXPECT_EQ(first.queryDword(own, "b", &b), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
    {
        // The key is made before the fork, so the children need only open it and compete purely
        // over setting values.
        RegistryStore store(storePath());
        create(store, "Race");
    }
    constexpr int kPerProcess = 60;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        // Each child opens its own store after the fork, as a separate program would. It leaves
        // through _exit, which runs no destructors and no GoogleTest code in the copy of the
        // parent; therefore each setDword must have reached the file by the time it returns. The
        // exit code is the only thing a child reports.
        if (children[c] == 0) {
            RegistryStore store(storePath());
            HKEY key;
            bool ok = store.openKey(HKEY_CURRENT_USER, "Race", &key) == ERROR_SUCCESS;
            for (int i = 0; ok && i < kPerProcess; ++i) {
                // The names run from p0_0 to p1_59 without overlap, so a lost update shows up as a
                // missing value and cannot be hidden by the other child's write.
                std::string name = "p";
                name.append(std::to_string(c)).append("_").append(std::to_string(i));
                ok = store.setDword(key, name, uint32_t(i)) == ERROR_SUCCESS;
            }
            ::_exit(ok ? 0 : 1);
        }
    }
    // Both children are waited for before the file is read; a child that was killed by a signal
    // fails the check as well as one that returned 1.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    RegistryStore store(storePath());
    HKEY key;
    ASSERT_EQ(store.openKey(HKEY_CURRENT_USER, "Race", &key), ERROR_SUCCESS);
    uint32_t values = 0;
    ASSERT_EQ(store.queryInfoKey(key, nullptr, &values), ERROR_SUCCESS);
    // Two children with 60 values each must leave 120.
    EXPECT_EQ(values, 2u * kPerProcess);
}

TEST_F(RegistryStoreTest, BatchSavesOnceAtItsEnd) {
    RegistryStore store(storePath());
    HKEY key = create(store, "Batch");
    {
        // While the batch is open, changes are held in the store and the file keeps its earlier
        // state. That is why the second store below finds the key Batch, saved before the batch
        // began, but not yet the value "0".
        RegistryStore::Batch batch(store);
        for (int i = 0; i < 500; ++i) ASSERT_EQ(store.setDword(key, std::to_string(i), i), 0);
        RegistryStore other(storePath());
        HKEY seen;
        ASSERT_EQ(other.openKey(HKEY_CURRENT_USER, "Batch", &seen), ERROR_SUCCESS);
        EXPECT_NE(other.queryDword(seen, "0", nullptr), ERROR_SUCCESS) << "saved before the end";
        EXPECT_EQ(batch.commit(), ERROR_SUCCESS);
    }
    // A store opened after the commit must see all 500 values, with the last one, "499", standing
    // for the content.
    RegistryStore other(storePath());
    uint32_t count = 0, last = 0;
    ASSERT_EQ(other.openKey(HKEY_CURRENT_USER, "Batch", &key), ERROR_SUCCESS);
    ASSERT_EQ(other.queryInfoKey(key, nullptr, &count), ERROR_SUCCESS);
    EXPECT_EQ(count, 500u);
    EXPECT_EQ(other.queryDword(key, "499", &last), ERROR_SUCCESS);
    EXPECT_EQ(last, 499u);
}

TEST_F(RegistryStoreTest, LeftoverTemporaryFileIsIgnored) {
    {
        RegistryStore store(storePath());
        ASSERT_EQ(store.setDword(create(store, "K"), "v", 1), ERROR_SUCCESS);
    }
    // What a crash between writing the temporary file and the rename leaves behind.
    const std::string stale = m_dir.file("cfg/.registry.dat.tmp.AbC123");
    // The leftover is a well-formed store that has key K without its value v. Were it taken for
    // the real file, the query for v below would fail.
    writeFile(stale, "TALVOREG 1\nK HKEY_CURRENT_USER =K\n");
    // Looks like a temporary file but belongs to another target, so the cleaning up must match the
    // store's own file name and leave this one alone.
    const std::string other = m_dir.file("cfg/.other.dat.tmp.AbC123");
    writeFile(other, "not ours");
    RegistryStore store(storePath());
    uint32_t v = 0;
    HKEY key = create(store, "K");
    EXPECT_EQ(store.queryDword(key, "v", &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 1u);
    // It held a full copy of the store: gone at start, and so is one left while running.
    EXPECT_FALSE(std::filesystem::exists(stale));
    // Put there while the store is already open, so it is the next save, not the opening, that has
    // to remove it.
    writeFile(stale, "left by a killed save");
    ASSERT_EQ(store.setDword(key, "w", 2), ERROR_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(readFile(other), "not ours");
}

TEST_F(RegistryStoreTest, FailedSaveKeepsThePreviousFileAndSaysSo) {
    RegistryStore store(storePath());
    HKEY key = create(store, "K");
    ASSERT_EQ(store.setDword(key, "kept", 1), ERROR_SUCCESS);
    // Kept to compare byte for byte: a failed save must leave the old file exactly as it was.
    const std::string before = readFile(storePath());

    // Let the write of the temporary file fail half-way: the file size limit is below the new
    // content.
    std::vector<uint8_t> big(1 << 16, 0xAB);
    // Declared outside the block so that the checks run after the limit object is gone. The 65536
    // bytes of data exceed the 4096 allowed even before they are written as hex, which doubles
    // them.
    long result;
    {
        const FileSizeLimit full(4096);
        ASSERT_TRUE(full.ok());
        result = store.setValue(key, "big", REG_BINARY, big.data(), big.size());
    }

    EXPECT_EQ(result, ERROR_CANTWRITE);
    EXPECT_NE(store.lastError(), "");
    EXPECT_EQ(readFile(storePath()), before);
    // The store does not pretend to hold what it could not save.
    EXPECT_EQ(store.queryValue(key, "big", nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    // The half-written temporary file must be removed by the failed save itself, not left for a
    // later one.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.file("cfg")))
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos)
            << entry.path();
}

// A store creates its folder when there was none at the start, but once it has worked there, a
// missing folder means that someone removed it. Saving then fails with a reason instead of
// bringing the folder back.
TEST_F(RegistryStoreTest, FolderRemovedUnderTheStoreIsNotMadeAgain) {
    RegistryStore store(storePath());
    HKEY key = create(store, "K");
    ASSERT_EQ(store.setDword(key, "before", 1), ERROR_SUCCESS);
    std::filesystem::remove_all(m_dir.file("cfg"));

    EXPECT_EQ(store.setDword(key, "after", 2), ERROR_CANTWRITE);
    EXPECT_NE(store.lastError().find("removed"), std::string::npos) << store.lastError();
    {
        // Inside a batch the failure surfaces at commit, so the result of the single change is not
        // looked at.
        RegistryStore::Batch batch(store);
        store.setDword(key, "in a batch", 3);
        EXPECT_EQ(batch.commit(), ERROR_CANTWRITE);
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("cfg")));

    // A store whose folder does not exist yet makes it.
    RegistryStore fresh(m_dir.file("new/registry.dat"));
    HKEY k2 = create(fresh, "K");
    EXPECT_EQ(fresh.setDword(k2, "v", 1), ERROR_SUCCESS);
    EXPECT_TRUE(std::filesystem::exists(m_dir.file("new/registry.dat")));
}

// A store whose path is a folder cannot be written: the program is told once, with the path
// and the reason, for a single change and for a batch alike.
TEST_F(RegistryStoreTest, AStoreThatCannotBeWrittenIsToldOnce) {
    // Makes registry.dat itself a folder, so no file can be put in its place.
    std::filesystem::create_directories(storePath());
    std::vector<std::pair<std::string, std::string>> told;
    // Whether a failure was already told is kept for the whole process, not per store. It is reset
    // first so that an earlier test's failure cannot swallow the report expected here.
    RegistryStore::resetSaveFailureReport();
    RegistryStore::setSaveFailureHandler(
        [&](const std::string& path, const std::string& why) { told.emplace_back(path, why); });
    RegistryStore store(storePath());
    HKEY key;
    EXPECT_EQ(store.createKey(HKEY_CURRENT_USER, "K", &key), ERROR_CANTWRITE);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, storePath());
    EXPECT_FALSE(told[0].second.empty());
    {
        RegistryStore::Batch batch(store);
        store.createKey(HKEY_CURRENT_USER, "L", &key);
        EXPECT_EQ(batch.commit(), ERROR_CANTWRITE);
    }
    EXPECT_EQ(told.size(), 1u) << "once";

    // Told again only once it is allowed to (a new program run).
    RegistryStore::resetSaveFailureReport();
    {
        // Ends without commit: the batch's destructor has to do the save, and its failure must
        // reach the handler too, as there is no return value to carry it.
        RegistryStore::Batch batch(store);
        store.createKey(HKEY_CURRENT_USER, "L", &key);
    }
    EXPECT_EQ(told.size(), 2u);
    // The handler refers to the local vector told, so it must be removed before this test returns.
    RegistryStore::setSaveFailureHandler(nullptr);
}

TEST_F(RegistryStoreTest, UnreadableFileIsReportedAndKept) {
    struct Case {
        const char* what;
        std::string content;
        bool goodValueSurvives;
    };
    // In the first case the good records before and around the junk line are used. In the last,
    // 0100000 has seven digits and so makes no whole number of bytes, and the value is dropped.
    // The binary literal is split after \x7f because E is a hex digit and would be read as part of
    // the escape.
    const Case cases[] = {
        {"a broken line among good ones",
         "TALVOREG 1\nK HKEY_CURRENT_USER =Good\nV 4 01000000 =v\nthis is = junk\n", true},
        {"binary garbage",
         std::string("\x7f"
                     "ELF\0\x01\x02 garbage",
                     16),
         false},
        {"bad hex", "TALVOREG 1\nK HKEY_CURRENT_USER =Good\nV 4 0100000 =v\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("registry.dat");
        writeFile(path, c.content);
        RegistryStore store(path);
        EXPECT_NE(store.loadError(), "");
        HKEY key;
        uint32_t v = 0;
        // Counts as readable only if the key opens, the value is there and it equals 1; the hex
        // 01000000 is the number 1 with its lowest byte first.
        const bool readable = store.openKey(HKEY_CURRENT_USER, "Good", &key) == ERROR_SUCCESS &&
                              store.queryDword(key, "v", &v) == ERROR_SUCCESS && v == 1;
        EXPECT_EQ(readable, c.goodValueSurvives);

        // The first save after a bad load replaces the file, so the original must have been set
        // aside as .bad by then.
        ASSERT_EQ(store.createKey(HKEY_CURRENT_USER, "New", &key), ERROR_SUCCESS);
        ASSERT_EQ(store.setDword(key, "n", 2), ERROR_SUCCESS);
        EXPECT_EQ(readFile(path + ".bad"), c.content);  // the hand-edited file is kept
        RegistryStore reloaded(path);
        EXPECT_EQ(reloaded.loadError(), "");
        // The handle in key still belongs to store here; it has to be opened again in reloaded
        // before it can be used there.
        EXPECT_EQ(reloaded.queryDword(key, "n", &v), ERROR_INVALID_HANDLE);  // other store
        ASSERT_EQ(reloaded.openKey(HKEY_CURRENT_USER, "New", &key), ERROR_SUCCESS);
        EXPECT_EQ(reloaded.queryDword(key, "n", &v), ERROR_SUCCESS);
        // What could be read from the damaged file must also have been written into the new one,
        // not just held in memory.
        const bool kept = reloaded.openKey(HKEY_CURRENT_USER, "Good", &key) == ERROR_SUCCESS &&
                          reloaded.queryDword(key, "v", &v) == ERROR_SUCCESS && v == 1;
        EXPECT_EQ(kept, c.goodValueSurvives);
    }

    // A second unreadable file does not replace the first kept copy.
    TempDir dir;
    // With .bad already taken, the next copy goes to .bad.1, so neither text is lost.
    const std::string path = dir.file("registry.dat");
    writeFile(path + ".bad", "older copy");
    writeFile(path, "newer junk");
    RegistryStore store(path);
    HKEY key;
    ASSERT_EQ(store.createKey(HKEY_CURRENT_USER, "x", &key), ERROR_SUCCESS);
    EXPECT_EQ(readFile(path + ".bad"), "older copy");
    EXPECT_EQ(readFile(path + ".bad.1"), "newer junk");
}

// A file cut exactly at a line end consists of whole, valid lines, so no single line gives the
// loss away. Version 2 therefore closes with an E record; its absence, a count that does not fit
// or records behind it mark the file as damaged.
TEST_F(RegistryStoreTest, EndRecordShowsAFileCutAtALineEnd) {
    std::string saved;
    {
        RegistryStore store(storePath());
        HKEY key = create(store, "Good");
        ASSERT_EQ(store.setDword(key, "v", 1), ERROR_SUCCESS);
        ASSERT_EQ(store.setDword(create(store, "Later"), "w", 2), ERROR_SUCCESS);
        saved = readFile(storePath());
    }
    // Returns the first lines of the saved file with their newlines. Each round moves pos just
    // past the next newline, so the file must have at least that many: a failed find would wrap
    // pos round to 0.
    const auto cutAfterLine = [&](int lines) {
        std::size_t pos = 0;
        for (int i = 0; i < lines; ++i) pos = saved.find('\n', pos) + 1;
        return saved.substr(0, pos);
    };
    struct Case {
        const char* what;
        std::string content;
        bool damaged;
    };
    // The saved file has a header, a K and V line for Good, the same for Later, then the end
    // record. Cutting after 3 lines loses Later; cutting after 5 loses just the end record. The
    // version 1 file has no end record and is still whole. E 3 is wrong because two records
    // precede it.
    const Case cases[] = {
        {"as saved", saved, false},
        {"older format without an end", "TALVOREG 1\nK HKEY_CURRENT_USER =Good\nV 4 01000000 =v\n",
         false},
        {"cut before the last key", cutAfterLine(3), true},
        {"cut before the end record", cutAfterLine(5), true},
        {"end with a wrong count", "TALVOREG 2\nK HKEY_CURRENT_USER =Good\nV 4 01000000 =v\nE 3\n",
         true},
        {"records after the end",
         "TALVOREG 2\nK HKEY_CURRENT_USER =Good\nV 4 01000000 =v\nE 2\nK HKEY_CURRENT_USER =X\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("registry.dat");
        writeFile(path, c.content);
        RegistryStore store(path);
        EXPECT_EQ(store.loadError().empty(), !c.damaged) << store.loadError();
        HKEY key;
        uint32_t v = 0;
        // In every case the damage lies behind Good, so its value must load whether or not an
        // error is reported.
        ASSERT_EQ(store.openKey(HKEY_CURRENT_USER, "Good", &key), ERROR_SUCCESS);
        EXPECT_EQ(store.queryDword(key, "v", &v), ERROR_SUCCESS);
        ASSERT_EQ(store.setDword(key, "n", 2), ERROR_SUCCESS);
        // The damaged file is kept before the save makes the loss permanent.
        EXPECT_EQ(std::filesystem::exists(path + ".bad"), c.damaged);
        if (c.damaged) {
            EXPECT_EQ(readFile(path + ".bad"), c.content);
        }
        // After the save the file must load without error, also where it began as a damaged or
        // older one.
        EXPECT_EQ(RegistryStore(path).loadError(), "");
    }
}

TEST_F(RegistryStoreTest, KeysDeeperThanTheLimitAreRefused) {
    // Builds a path of the given number of levels: chain(3) is d\d\d.
    auto chain = [](std::size_t levels) {
        std::string path = "d";
        for (std::size_t i = 1; i < levels; ++i) path += "\\d";
        return path;
    };
    RegistryStore store(storePath());
    HKEY key;
    // The limit itself is still allowed; one level more is refused. The error text shows that the
    // limit is 64.
    ASSERT_EQ(store.createKey(HKEY_CURRENT_USER, chain(kMaxKeyDepth), &key), ERROR_SUCCESS);
    ASSERT_EQ(store.setDword(key, "deepest", 7), ERROR_SUCCESS);
    EXPECT_EQ(store.createKey(HKEY_CURRENT_USER, chain(kMaxKeyDepth + 1), &key), ERROR_BADKEY);
    EXPECT_NE(store.lastError().find("64 levels"), std::string::npos) << store.lastError();
    // The depth counts from the root, not from the handle.
    EXPECT_EQ(store.createKey(create(store, chain(60)), chain(5), &key), ERROR_BADKEY);
    {
        RegistryStore reloaded(storePath());
        EXPECT_EQ(reloaded.loadError(), "");
        uint32_t v = 0;
        ASSERT_EQ(reloaded.openKey(HKEY_CURRENT_USER, chain(kMaxKeyDepth), &key), ERROR_SUCCESS);
        EXPECT_EQ(reloaded.queryDword(key, "deepest", &v), ERROR_SUCCESS);
        EXPECT_EQ(v, 7u);
    }

    // A hand-made file with one very deep key loads without it and saves without trouble.
    TempDir dir;
    const std::string path = dir.file("deep.dat");
    // 20000 levels would be hard on any code that walks the tree recursively, so the load must
    // refuse the key as a whole. The key Fine after it shows that loading goes on past the refused
    // record.
    writeFile(path, "TALVOREG 1\nK HKEY_CURRENT_USER =" + chain(20000) +
                        "\nV 4 01000000 =v\nK HKEY_CURRENT_USER =Fine\n");
    RegistryStore deep(path);
    EXPECT_NE(deep.loadError().find("deeper than 64"), std::string::npos) << deep.loadError();
    // Not even the upper levels of the refused path may be left behind.
    EXPECT_FALSE(deep.keyExists(HKEY_CURRENT_USER, "d"));
    ASSERT_EQ(deep.setDword(create(deep, "Fine"), "x", 1), ERROR_SUCCESS);
    EXPECT_EQ(RegistryStore(path).loadError(), "");
}

TEST_F(RegistryStoreTest, ValueTypesBeyondThirtyTwoBitsAreRefused) {
    struct Case {
        const char* type;
        bool loads;
    };
    // 4294967295 is the largest 32-bit number. 4294967296 would wrap to 0 if it were cut to 32
    // bits, and 9999999999 has just as many digits as the allowed maximum, so counting digits is
    // not enough to refuse it.
    const Case cases[] = {
        {"4294967295", true}, {"4294967296", false}, {"9999999999", false}, {"12345678901", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        TempDir dir;
        const std::string path = dir.file("registry.dat");
        writeFile(path,
                  std::string("TALVOREG 1\nK HKEY_CURRENT_USER =K\nV ") + c.type + " 2a =v\n");
        RegistryStore store(path);
        EXPECT_EQ(store.loadError().empty(), c.loads) << store.loadError();
        HKEY key;
        uint32_t type = 0;
        // The key loads even when its value is refused: an unusable record costs that record, not
        // the key above it.
        ASSERT_EQ(store.openKey(HKEY_CURRENT_USER, "K", &key), ERROR_SUCCESS);
        const long r = store.queryValue(key, "v", &type, nullptr);
        EXPECT_EQ(r == ERROR_SUCCESS, c.loads);
        if (c.loads) {
            EXPECT_EQ(type, 0xFFFFFFFFu);
        }
    }
}

TEST_F(RegistryStoreTest, StoreThatIsALinkWritesAndLocksTheFileItNames) {
    const std::string real = m_dir.file("real/registry.dat");
    std::filesystem::create_directories(m_dir.file("real"));
    std::filesystem::create_directories(m_dir.file("cfg"));
    writeFile(real, "TALVOREG 1\nK HKEY_CURRENT_USER =K\nV 4 01000000 =v\n");
    // The link is relative, so it has to be resolved from the folder of the link and not from the
    // working directory. targetPath joins the two without shortening, which leaves cfg/.. in the
    // result.
    std::filesystem::create_symlink("../real/registry.dat", storePath());

    RegistryStore store(storePath());
    EXPECT_EQ(store.targetPath(), m_dir.file("cfg/../real/registry.dat"));
    ASSERT_EQ(store.setDword(create(store, "K"), "w", 2), ERROR_SUCCESS);
    // Renaming a new file onto the link's own path would replace the link by a plain file and
    // leave the real one outdated.
    EXPECT_TRUE(std::filesystem::is_symlink(storePath()));
    EXPECT_NE(readFile(real).find("=w\n"), std::string::npos);
    // The lock lies beside the real file, so programs that reach the store through the link and by
    // its real path wait for the same lock.
    EXPECT_TRUE(std::filesystem::exists(real + ".lock"));
    EXPECT_FALSE(std::filesystem::exists(storePath() + ".lock"));
    RegistryStore viaTarget(real);
    uint32_t v = 0;
    HKEY key;
    ASSERT_EQ(viaTarget.openKey(HKEY_CURRENT_USER, "K", &key), ERROR_SUCCESS);
    EXPECT_EQ(viaTarget.queryDword(key, "w", &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 2u);
}

TEST_F(RegistryStoreTest, RegistryKeyClass) {
    ::setenv("TALVO_REGISTRY", storePath().c_str(), 1);
    // The environment variable takes effect when the process-wide instance is opened again, so it
    // must be set before this call.
    RegistryStore::reopenInstance();

    CRegistryKey root;
    ASSERT_EQ(root.Create(HKEY_CURRENT_USER, "Software\\Test"), ERROR_SUCCESS);
    // Creating a path makes its missing parents too: Top and Top\A come into being here without a
    // value of their own. Top then has a tree of several levels for the recursive deletion, while
    // Keep must be untouched by it.
    for (const char* path : {"Top\\A\\Deep\\Deeper", "Top\\B", "Top\\A\\Other", "Keep"}) {
        CRegistryKey k;
        ASSERT_EQ(k.Create(root.key(), path), ERROR_SUCCESS);
        // This class takes the value first and the name second, in SetStringValue and in
        // QueryValue alike; swapping them would compile without complaint.
        ASSERT_EQ(k.SetStringValue("v", "name"), ERROR_SUCCESS);
    }
    EXPECT_EQ(root.DeleteSubKey("Top"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(root.RecurseDeleteKey("top"), ERROR_SUCCESS);
    auto& store = RegistryStore::instance();
    EXPECT_FALSE(store.keyExists(root.key(), "Top"));
    EXPECT_TRUE(store.keyExists(root.key(), "Keep"));
    EXPECT_EQ(root.RecurseDeleteKey("Top"), ERROR_FILE_NOT_FOUND);

    CRegistryKey keep;
    ASSERT_EQ(keep.Open(root.key(), "Keep"), ERROR_SUCCESS);
    char buffer[8];
    // Goes in as the size of the buffer and comes back as the length with the terminating NUL, so
    // "v" gives 2. It has to be set again before the next query.
    uint32_t count = sizeof buffer;
    ASSERT_EQ(keep.QueryValue(buffer, "name", &count), ERROR_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_STREQ(buffer, "v");
    ASSERT_EQ(keep.SetStringValue("longer than eight", "name"), ERROR_SUCCESS);
    count = sizeof buffer;
    // The text has 17 characters and needs 18 bytes with its NUL. The buffer of 8 is too small,
    // and count then tells the size required.
    EXPECT_EQ(keep.QueryValue(buffer, "name", &count), ERROR_MORE_DATA);
    EXPECT_EQ(count, 18u);
    EXPECT_EQ(keep.DeleteValue("name"), ERROR_SUCCESS);
    EXPECT_EQ(keep.QueryValue(buffer, "name", &count), ERROR_FILE_NOT_FOUND);

    CRegistryKey unopened;
    EXPECT_EQ(unopened.SetStringValue("x", "y"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(unopened.Open(HKEY(), "x"), ERROR_INVALID_HANDLE);
    // A failed open keeps the key that was open.
    EXPECT_EQ(keep.Open(root.key(), "Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(keep.isOpen());
    EXPECT_EQ(keep.key().fullPath(), "HKEY_CURRENT_USER\\Software\\Test\\Keep");
}

TEST_F(RegistryStoreTest, ProfileFunctions) {
    ::setenv("TALVO_REGISTRY", storePath().c_str(), 1);
    // The profile functions work on the process-wide instance, so it is reopened on this test's
    // file first.
    RegistryStore::reopenInstance();
    SetRegistryKey("");
    EXPECT_FALSE(WriteProfileInt("AppSetting", "x", 1));  // no registry key set yet
    SetRegistryKey("Omrax\\Talvolog");
    SetProfileName("talvoView_2");

    EXPECT_EQ(GetProfileInt("AppSetting", "Missing", -5), -5);
    EXPECT_EQ(GetProfileString("AppSetting", "Missing", "def"), "def");
    // Stored as an unsigned 32-bit value, -2 is 0xFFFFFFFE and must be read back with its sign.
    ASSERT_TRUE(WriteProfileInt("AppSetting", "Negative", -2));
    ASSERT_TRUE(WriteProfileString("AppSetting", "Text", "hello"));
    const uint8_t blob[] = {0, 1, 2, 0xFF};
    ASSERT_TRUE(WriteProfileBinary("WinSettings", "Placement", blob, sizeof blob));

    RegistryStore::reopenInstance();  // a restart
    EXPECT_EQ(GetProfileInt("AppSetting", "Negative", 0), -2);
    EXPECT_EQ(GetProfileString("appsetting", "TEXT"), "hello");
    EXPECT_EQ(GetProfileInt("AppSetting", "Text", 9), 9);  // wrong type gives the default
    std::vector<uint8_t> data;
    ASSERT_TRUE(GetProfileBinary("WinSettings", "Placement", &data));
    EXPECT_EQ(data, std::vector<uint8_t>(blob, blob + sizeof blob));

    HKEY section;
    // Opens the section by its full path to pin down where the profile functions store things:
    // Software, the registry key, the profile name, then the section. Another layout would lose
    // sight of settings saved earlier.
    ASSERT_EQ(
        RegistryStore::instance().openKey(
            HKEY_CURRENT_USER, "Software\\Omrax\\Talvolog\\talvoView_2\\AppSetting", &section),
        ERROR_SUCCESS);
    EXPECT_TRUE(DeleteProfileEntry("AppSetting", "Text"));
    EXPECT_EQ(GetProfileString("AppSetting", "Text", "gone"), "gone");
    EXPECT_TRUE(DeleteProfileSection("AppSetting"));
    EXPECT_EQ(GetProfileInt("AppSetting", "Negative", 3), 3);
    // The read just above must not have brought the deleted section back merely by asking for an
    // entry in it.
    EXPECT_FALSE(GetSectionKey("AppSetting", false).isValid());
}

// New content is written to a part file and the target keeps its old content until commitPartFile
// puts the part file in its place.
TEST(AtomicFile, PartFileReplacesTargetOnlyWhenCommitted) {
    TempDir dir;
    const std::string target = dir.file("rec.wav");
    writeFile(target, "old");
    writeFile(partFileName(target), "new");
    EXPECT_EQ(readFile(target), "old");
    ASSERT_TRUE(commitPartFile(target));
    EXPECT_EQ(readFile(target), "new");
    EXPECT_FALSE(std::filesystem::exists(partFileName(target)));
    std::string error;
    // A commit without a part file fails with a reason and must leave the target as the last
    // commit left it.
    EXPECT_FALSE(commitPartFile(target, &error));  // nothing to commit
    EXPECT_NE(error, "");
    EXPECT_EQ(readFile(target), "new");

    // The target exists already; afterwards it must have the new content's mode exactly as passed
    // in.
    ASSERT_TRUE(writeFileAtomically(target, "atomic", 0640));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The folder is missing, and this function does not create it, unlike a store on its first
    // save.
    EXPECT_FALSE(writeFileAtomically(dir.file("missing/x"), "y", 0600, &error));
}

// Outside files are read within bounds: regular files only (a FIFO would block the open, a
// device never end), a whole file no larger than asked, lines past the cap dropped as they go.
TEST(OutsideFiles, WholeFilesAndLinesAreReadWithinTheirBounds) {
    TempDir dir;
    const std::string fifo = dir.file("fifo"), zero = dir.file("zero"), text = dir.file("text");
    // Nobody writes to this FIFO, so a plain open for reading would hang the test. The link to
    // /dev/zero checks that the kind of file is judged by what the link leads to.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    // The text has 118 bytes: 6 for the first line, 102 for the long one with its \r\n, 6 for
    // "after" and 4 for "last", which has no newline. The bounds used below are chosen from these
    // numbers.
    writeFile(text, "short\n" + std::string(100, 'L') + "\r\nafter\nlast");
    const struct {
        std::string path;
        int64_t bound;
        bool ok;
        const char* error;
    } whole[] = {
        {fifo, 1000, false, "not a regular file"},
        {zero, 1000, false, "not a regular file"},
        {text, 1000, true, ""},
        {text, 20, false, "larger than 20 bytes"},
        {dir.file("none"), 1000, false, "No such file"},
    };
    for (const auto& c : whole) {
        // A failed read leaves data empty, with no partial content, and missing is set just for
        // the path that does not exist, so callers can tell an absent file from an unusable one.
        std::string data, error;
        bool missing = false;
        EXPECT_EQ(readWholeFile(c.path, &data, &missing, &error, c.bound), c.ok) << c.path;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(missing, c.path == dir.file("none"));
        if (!c.ok) {
            EXPECT_EQ(data, "");
        }
    }

    using Opened = LineFileReader::Opened;
    // The cap counts the \r but not the newline: the long line has 101 characters, so a cap of 101
    // keeps it with its \r and a cap of 50 drops it and counts it. With a bound of 110 the first
    // two lines take 108 bytes and only "af" of the next is left, so that piece is withheld and
    // cut() reports it.
    const struct {
        std::string path;
        size_t maxLine;
        int64_t bound;
        Opened opened;
        std::vector<std::string> lines;
        int64_t longLines;
        bool cut;
    } lineCases[] = {
        {fifo, 50, 1000, Opened::NotRegular, {}, 0, false},
        {zero, 50, 1000, Opened::NotRegular, {}, 0, false},
        {dir.file("none"), 50, 1000, Opened::Missing, {}, 0, false},
        {text, 50, 1000, Opened::Ok, {"short", "after", "last"}, 1, false},
        {text,
         101,
         1000,
         Opened::Ok,
         {"short", std::string(100, 'L') + "\r", "after", "last"},
         0,
         false},
        // The bound falls inside "after": the cut line is not given as a line.
        {text, 50, 110, Opened::Ok, {"short"}, 1, true},
    };
    for (const auto& c : lineCases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.maxLine) + " " + std::to_string(c.bound));
        LineFileReader reader(c.maxLine, c.bound);
        ASSERT_EQ(reader.open(c.path), c.opened);
        std::vector<std::string> lines;
        std::string_view line;
        while (reader.next(&line)) lines.emplace_back(line);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(reader.longLines(), c.longLines);
        EXPECT_EQ(reader.cut(), c.cut);
        // Refusing to open a file, dropping a long line or stopping at the bound is no read
        // failure.
        EXPECT_FALSE(reader.failed());
    }

    // Lines spread over many reads come back whole; one past the cap never is held.
    std::string big;
    // Between 0 and 96 dots make the line lengths vary, so line ends fall at shifting places in
    // the blocks read. The longest line has 105 characters, well under the cap of 200 used below.
    for (int i = 0; i < 5000; ++i)
        big += "line " + std::to_string(i) + std::string(i % 97, '.') + "\n";
    big += std::string(300000, 'x') + "\nend\n";
    writeFile(text, big);
    // The bound of 2^30 bytes is far above the content, so here the line cap is the only limit
    // that acts.
    LineFileReader reader(200, int64_t(1) << 30);
    ASSERT_EQ(reader.open(text), Opened::Ok);
    int count = 0;
    std::string_view line;
    std::string previous;
    while (reader.next(&line)) {
        if (count < 5000) {
            EXPECT_EQ(line, "line " + std::to_string(count) + std::string(count % 97, '.'));
        }
        // Copied so that the last line can still be checked after the loop has ended.
        previous.assign(line);
        ++count;
    }
    // The 5000 numbered lines and "end" are given out; the line of 300000 characters between them
    // is counted by longLines instead.
    EXPECT_EQ(count, 5001);
    EXPECT_EQ(previous, "end");
    EXPECT_EQ(reader.longLines(), 1);
    // Dropped lines and newlines count as consumed too, so at the end the figure equals the file
    // size.
    EXPECT_EQ(reader.consumed(), int64_t(big.size()));
}

}  // namespace

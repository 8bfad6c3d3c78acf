// talvo-regsvr run as a program against a temporary registry store and extension folder.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "platform/registry.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class RegsvrTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TALVO_REGISTRY", m_dir.file("registry.dat").c_str(), 1);
        ::setenv("TALVO_NAUTILUS_EXTENSION_DIR", m_dir.file("extensions").c_str(), 1);
    }

    // The exit code of talvo-regsvr with these arguments.
    static int run(std::vector<std::string> args) {
        args.insert(args.begin(), TALVO_REGSVR_PATH);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bool classKey(const std::string& clsid) {
        talvo::RegistryStore store(m_dir.file("registry.dat"));
        return store.keyExists(talvo::HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InprocServer32");
    }
    std::string approval(const std::string& clsid) {
        talvo::RegistryStore store(m_dir.file("registry.dat"));
        talvo::HKEY key;
        std::string text;
        if (store.openKey(
                talvo::HKEY_LOCAL_MACHINE,
                "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved",
                &key) == 0)
            store.queryString(key, clsid, &text);
        return text;
    }
    bool moduleLinked() const {
        return fs::is_symlink(m_dir.file("extensions/libtalvo-nautilus.so"));
    }

    TempDir m_dir;
};

const std::string kViewer = "{45B389ED-23FD-47D8-802A-E442C47E61B4}";
const std::string kProperty = "{A265B251-C13A-49BD-BF43-7AA013366918}";

}  // namespace

TEST_F(RegsvrTest, RegistersAndUnregistersBothLibraries) {
    ASSERT_EQ(run({"/s", "/c", VXN_TAG_VIEWER_PATH}), 0);
    ASSERT_EQ(run({"/s", VXN_PROPERTY_PATH}), 0);
    EXPECT_TRUE(classKey(kViewer));
    EXPECT_TRUE(classKey(kProperty));
    EXPECT_EQ(approval(kViewer), "VXN TALV viewer column ext");
    EXPECT_EQ(moduleLinked(), HAVE_NAUTILUS_MODULE != 0);

    ASSERT_EQ(run({"/s", "/u", VXN_TAG_VIEWER_PATH}), 0);
    EXPECT_FALSE(classKey(kViewer));
    EXPECT_EQ(approval(kViewer), "");
    EXPECT_EQ(moduleLinked(), HAVE_NAUTILUS_MODULE != 0);  // the property page still needs it
    ASSERT_EQ(run({"/s", "/u", VXN_PROPERTY_PATH}), 0);
    EXPECT_FALSE(classKey(kProperty));
    EXPECT_FALSE(moduleLinked());
}

TEST_F(RegsvrTest, FailuresShowInTheExitCode) {
    EXPECT_EQ(run({"/s"}), 1);                            // no library
    EXPECT_EQ(run({"/s", m_dir.file("missing.so")}), 3);  // cannot be loaded
    EXPECT_EQ(run({"/s", "/u", "libc.so.6"}), 3);         // never searched for by name
#if HAVE_NAUTILUS_MODULE
    EXPECT_EQ(run({"/s", NAUTILUS_MODULE_PATH}), 4);  // no server exports
#endif
    // A store that cannot be written (its folder is a file): registration fails, even for root.
    writeFile(m_dir.file("blocked"), "");
    ::setenv("TALVO_REGISTRY", m_dir.file("blocked/registry.dat").c_str(), 1);
    EXPECT_EQ(run({"/s", VXN_TAG_VIEWER_PATH}), 5);
    EXPECT_FALSE(moduleLinked());
}

#if HAVE_NAUTILUS_MODULE
// A file of the user's where the module's link goes is never replaced nor removed; a link of our
// own (even to an older installation) is.
TEST_F(RegsvrTest, OnlyItsOwnLinkIsReplaced) {
    const std::string link = m_dir.file("extensions/libtalvo-nautilus.so");
    fs::create_directories(m_dir.file("extensions"));
    writeFile(link, "the user's own file");
    ASSERT_EQ(run({"/s", VXN_TAG_VIEWER_PATH}), 0);
    EXPECT_EQ(readFile(link), "the user's own file");
    ASSERT_EQ(run({"/s", "/u", VXN_TAG_VIEWER_PATH}), 0);
    EXPECT_EQ(readFile(link), "the user's own file");

    fs::remove(link);
    fs::create_symlink(m_dir.file("old/libtalvo-nautilus.so"), link);
    ASSERT_EQ(run({"/s", VXN_TAG_VIEWER_PATH}), 0);
    EXPECT_TRUE(fs::exists(link)) << "the link now leads to this installation's module";
}
#endif

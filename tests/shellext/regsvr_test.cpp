// talvo-regsvr run as a program against a temporary registry store and extension folder.
#include <fcntl.h>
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

    // The exit code of talvo-regsvr (this one, or the copy at `tool`) with these arguments;
    // what it wrote to standard error goes to *err.
    int run(std::vector<std::string> args, std::string* err = nullptr,
            const std::string& tool = TALVO_REGSVR_PATH) {
        args.insert(args.begin(), tool);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string errFile = m_dir.file("stderr");
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (err) *err = readFile(errFile);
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
    // Without a module the servers are registered, but the file manager will show nothing.
    const int registered = HAVE_NAUTILUS_MODULE ? 0 : 6;
    ASSERT_EQ(run({"/s", "/c", VXN_TAG_VIEWER_PATH}), registered);
    ASSERT_EQ(run({"/s", VXN_PROPERTY_PATH}), registered);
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
    std::string err;
    ASSERT_EQ(run({VXN_TAG_VIEWER_PATH}, &err), 6);  // GNOME Files would load that file, not ours
    EXPECT_NE(err.find("is not a link of this program"), std::string::npos) << err;
    EXPECT_EQ(readFile(link), "the user's own file");
    ASSERT_EQ(run({"/s", "/u", VXN_TAG_VIEWER_PATH}), 0);
    EXPECT_EQ(readFile(link), "the user's own file");

    fs::remove(link);
    fs::create_symlink(m_dir.file("old/libtalvo-nautilus.so"), link);
    ASSERT_EQ(run({"/s", VXN_TAG_VIEWER_PATH}), 0);
    EXPECT_TRUE(fs::exists(link)) << "the link now leads to this installation's module";
}
#endif

// GNOME Files reads modules from its own folder only: a registration that cannot put the module
// there says where it must be and what to do; from an installed package, where the module is in
// that folder already, registration succeeds and links nothing.
TEST_F(RegsvrTest, SaysWhenGnomeFilesWillNotLoadTheModule) {
    // A folder that cannot be made (its parent is a file), even by root.
    writeFile(m_dir.file("blocked"), "");
    const std::string blocked = m_dir.file("blocked/extensions-4");
    ::setenv("TALVO_NAUTILUS_EXTENSION_DIR", blocked.c_str(), 1);
    std::string err;
    EXPECT_EQ(run({VXN_TAG_VIEWER_PATH}, &err), 6);
    EXPECT_TRUE(classKey(kViewer)) << "the server itself is registered";
    EXPECT_NE(err.find("GNOME Files loads its modules only from " + blocked), std::string::npos)
        << err;
    EXPECT_NE(err.find("Install the talvolog package, or link the module there as root"),
              std::string::npos);
    EXPECT_EQ(run({"/s", VXN_TAG_VIEWER_PATH}, &err), 6);
    EXPECT_EQ(err, "") << "silent";

#if HAVE_NAUTILUS_MODULE
    // An installed layout: <prefix>/bin, <prefix>/share/talvolog, <prefix>/lib/talvolog and the
    // module in GNOME Files' folder below the prefix (the package's prefix is /usr).
    const fs::path prefix = m_dir.file("usr");
    const fs::path modules = prefix / TALVO_NAUTILUS_MODULE_DIR;
    for (const fs::path& d :
         {prefix / "bin", prefix / "share/talvolog", prefix / "lib/talvolog", modules})
        fs::create_directories(d);
    fs::copy_file(TALVO_REGSVR_PATH, prefix / "bin/talvo-regsvr");
    const fs::path library = prefix / "lib/talvolog/VXNTagViewer.so";
    fs::copy_file(VXN_TAG_VIEWER_PATH, library);
    fs::copy_file(NAUTILUS_MODULE_PATH, modules / "libtalvo-nautilus.so");
    const std::string tool = (prefix / "bin/talvo-regsvr").string();
    // A prefix install: GNOME Files' folder is elsewhere; said, with the installed module's path.
    EXPECT_EQ(run({library.string()}, &err, tool), 6);
    EXPECT_NE(err.find("ln -s " + (modules / "libtalvo-nautilus.so").string() + " " + blocked),
              std::string::npos)
        << err;
    // The package: the module is in GNOME Files' folder.
    ::setenv("TALVO_NAUTILUS_EXTENSION_DIR", modules.c_str(), 1);
    EXPECT_EQ(run({library.string()}, &err, tool), 0) << err;
    EXPECT_FALSE(fs::is_symlink(modules / "libtalvo-nautilus.so"));
    EXPECT_EQ(run({"/u", library.string()}, &err, tool), 0) << err;
    EXPECT_TRUE(fs::exists(modules / "libtalvo-nautilus.so")) << "the package's module stays";
#endif
}

/*
 * Checks that the folder functions turn environment variables into the right paths, and that named
 * locks exclude other holders in the same process and in another one. The tests set the variables
 * through a scoped guard and call the same functions again after a change, so the functions must
 * look at the environment anew and not keep an earlier answer. Where a test also has a temporary
 * folder, the guard is declared after it, so the variables are restored before the folder object
 * is destroyed.
 */
#include "platform/named_lock.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace talvo;

namespace {

// Sets environment variables for one test and restores them afterwards.
class ScopedEnv {
public:
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // Copies the old value before setenv can invalidate the pointer from getenv. An unset
        // variable is kept as nullopt, distinct from one set to an empty string.
        m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        // Undone newest first, so a name set twice ends at its oldest value: TALVO_DATA_DIR, saved
        // first as the caller's value and then as unset, is unset and then given back.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(Paths, XdgFoldersOverridesAndRelativeValues) {
    ScopedEnv env;
    // Overrides left in the caller's environment would win over the XDG values tested below.
    for (const char* n : {"TALVO_CONFIG_DIR", "TALVO_DATA_DIR", "TALVO_CACHE_DIR", "TALVO_REGISTRY",
                          "TALVO_PROGRAM_DIR"})
        env.set(n, nullptr);
    env.set("HOME", "/home/op");
    env.set("XDG_CONFIG_HOME", "/xdg/config");
    env.set("XDG_DATA_HOME", "relative/data");  // must be ignored
    env.set("XDG_CACHE_HOME", nullptr);
    EXPECT_EQ(configDir(), "/xdg/config/talvolog");
    EXPECT_EQ(dataDir(), "/home/op/.local/share/talvolog");
    EXPECT_EQ(archiveDir(), "/home/op/.local/share/talvolog/Archive");
    EXPECT_EQ(cacheDir(), "/home/op/.cache/talvolog");
    EXPECT_EQ(registryFilePath(), "/xdg/config/talvolog/registry.dat");

    // The archive follows the data folder's override, while TALVO_REGISTRY names the file itself
    // and not its folder.
    env.set("TALVO_DATA_DIR", "/tmp/data");
    env.set("TALVO_REGISTRY", "/tmp/reg.dat");
    env.set("TALVO_PROGRAM_DIR", "/opt/talvo");
    EXPECT_EQ(archiveDir(), "/tmp/data/Archive");
    EXPECT_EQ(registryFilePath(), "/tmp/reg.dat");
    EXPECT_EQ(programDir(), "/opt/talvo");
}

// Installed, a program in <prefix>/bin finds its files below the prefix; in a build folder (also
// one named bin) they lie beside it.
TEST(Paths, InstalledFilesFromTheProgramsPlace) {
    TempDir dir;
    ScopedEnv env;
    const std::string prefix = dir.path() + "/usr";
    ASSERT_EQ(::mkdir(prefix.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((prefix + "/bin").c_str(), 0700), 0);
    env.set("TALVO_PROGRAM_DIR", (prefix + "/bin").c_str());
    EXPECT_EQ(installPrefix(), "");  // no share/talvolog: a build folder
    EXPECT_EQ(programDataDir(), prefix + "/bin");
    EXPECT_EQ(extensionLibraryDir(), prefix + "/bin");
    EXPECT_EQ(fileManagerModulePath(), prefix + "/bin/libtalvo-nautilus.so");

    // The program folder stays the same, but share/talvolog beside its bin now makes it count as
    // installed.
    ASSERT_EQ(::mkdir((prefix + "/share").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((prefix + "/share/talvolog").c_str(), 0700), 0);
    EXPECT_EQ(installPrefix(), prefix);
    EXPECT_EQ(programDataDir(), prefix + "/share/talvolog");
    EXPECT_EQ(extensionLibraryDir().rfind(prefix + "/lib", 0), 0u);  // lib/talvolog, or multiarch
    EXPECT_TRUE(extensionLibraryDir().ends_with("/talvolog"));
    const std::string module = fileManagerModulePath();
    EXPECT_EQ(module.rfind(prefix + "/lib", 0), 0u) << module;
    EXPECT_TRUE(module.ends_with("/nautilus/extensions-4/libtalvo-nautilus.so")) << module;

    env.set("TALVO_NAUTILUS_EXTENSION_DIR", "/opt/nautilus");
    EXPECT_EQ(fileManagerModuleDir(), "/opt/nautilus");
    env.set("TALVO_NAUTILUS_EXTENSION_DIR", nullptr);
    EXPECT_TRUE(fileManagerModuleDir().ends_with("/nautilus/extensions-4"));
}

TEST(Paths, ProfileTempFolderIsPrivate) {
    TempDir dir;
    ScopedEnv env;
    env.set("TALVO_CACHE_DIR", (dir.path() + "/cache").c_str());
    for (const char* profile : {"", "talvoView_3"}) {
        const std::string temp = profileTempDir(profile);
        ASSERT_NE(temp, "") << profile;
        struct stat st {};
        ASSERT_EQ(::stat(temp.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_EQ(profileTempDir("default"), dir.path() + "/cache/default");
    // Names that climb out, add a folder level or hold a line break give an empty path.
    for (const char* bad : {"..", "a/b", "x\ny"}) EXPECT_EQ(profileTempDir(bad), "") << bad;

    // A link in place of the folder is not taken as private.
    ASSERT_EQ(::symlink(dir.path().c_str(), (dir.path() + "/cache/linked").c_str()), 0);
    // The link leads to a real directory, so a check that follows links would accept it.
    EXPECT_EQ(profileTempDir("linked"), "");
}

class NamedLockTest : public ::testing::Test {
protected:
    // Runs before the test body builds its locks; a forked child inherits the variable too.
    void SetUp() override { m_env.set("TALVO_RUNTIME_DIR", (m_dir.path() + "/run").c_str()); }
    TempDir m_dir;
    ScopedEnv m_env;
};

TEST_F(NamedLockTest, ExcludesOtherHoldersUntilReleased) {
    NamedLock first("TALVOVIEW_RESTART");
    NamedLock second("TALVOVIEW_RESTART");
    NamedLock other("talvoView single instance/2");
    ASSERT_TRUE(first.tryLock()) << first.lastError();
    EXPECT_FALSE(second.tryLock());
    EXPECT_FALSE(second.lock(std::chrono::milliseconds(30)));
    EXPECT_TRUE(other.tryLock());
    // The offset skips the temporary path, "/run" and the next slash: for "/tmp/a" the search
    // starts at 11, the first character of the file name.
    EXPECT_EQ(other.filePath().find('/', m_dir.path().size() + 5), std::string::npos)
        << "the name must not add folders: " << other.filePath();
    first.unlock();
    EXPECT_TRUE(second.lock(std::chrono::milliseconds(1000)));
    EXPECT_TRUE(second.isLocked());
}

TEST_F(NamedLockTest, LockOfADeadProcessIsFree) {
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Built after the fork, so the parent shares no descriptor of this lock. _exit skips the
        // destructor, which leaves the end of the process to free it.
        NamedLock lock("instance");
        const char ok = lock.tryLock() ? 'y' : 'n';
        (void)!::write(toParent[1], &ok, 1);
        char go;
        (void)!::read(toChild[0], &go, 1);
        ::_exit(0);  // dies holding the lock
    }
    char ok = 0;
    ASSERT_EQ(::read(toParent[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    NamedLock lock("instance");
    EXPECT_FALSE(lock.tryLock());
    (void)!::write(toChild[1], "x", 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Only after waitpid is the child surely gone; tried earlier, the lock could still be held.
    EXPECT_TRUE(lock.tryLock());
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
}

}  // namespace

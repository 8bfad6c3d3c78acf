/*
 * Works out where settings, data, cache, runtime files and the program's own files live, from
 * environment variables first and defaults second. The path functions read the environment on
 * every call and keep nothing, so a changed variable takes effect at once. They only build
 * strings; folders are created through ensurePrivateDir, which profileTempDir calls for the cache
 * folder and then for the profile's subfolder. The paths of installed files start from
 * installPrefix and fall back to programDir when it is empty.
 */
#include "platform/paths.h"

#include "platform/atomic_file.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>

namespace talvo {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string homeDir() {
    std::string home = env("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

// $XDG_<name> when it is absolute, else ~/<fallback>; then our own subfolder.
std::string xdgDir(const char* override, const char* xdgName, const char* fallback) {
    std::string dir = env(override);
    // An override is taken as it stands: no subfolder is added and a relative path is accepted.
    if (!dir.empty()) return dir;
    dir = env(xdgName);
    if (dir.empty() || dir[0] != '/') dir = homeDir() + "/" + fallback;
    return dir + "/talvolog";
}

// The name becomes one path component below the cache folder, so separators and the dot names are
// refused. The limit of 64 counts bytes, and bytes from 0x80 up pass, so UTF-8 names work.
bool safeProfileName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 64) return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

}  // namespace

std::string configDir() {
    return xdgDir("TALVO_CONFIG_DIR", "XDG_CONFIG_HOME", ".config");
}
std::string dataDir() {
    return xdgDir("TALVO_DATA_DIR", "XDG_DATA_HOME", ".local/share");
}
std::string archiveDir() {
    return dataDir() + "/Archive";
}
std::string cacheDir() {
    return xdgDir("TALVO_CACHE_DIR", "XDG_CACHE_HOME", ".cache");
}

std::string runtimeDir() {
    std::string dir = env("TALVO_RUNTIME_DIR");
    if (!dir.empty()) return dir;
    dir = env("XDG_RUNTIME_DIR");
    if (!dir.empty() && dir[0] == '/') return dir + "/talvolog";
    return "/tmp/talvolog-" + std::to_string(::getuid());
}

std::string programDir() {
    std::string dir = env("TALVO_PROGRAM_DIR");
    if (!dir.empty()) return dir;
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    std::string exe(buffer, static_cast<size_t>(n));
    const auto slash = exe.rfind('/');
    // For a program directly in the root folder substr would give an empty string, hence the "/".
    return slash == 0 ? "/" : exe.substr(0, slash);
}

namespace {
#ifndef TALVO_INSTALL_BINDIR
// One test guards all five: a build that defines TALVO_INSTALL_BINDIR must define the others as
// well.
#define TALVO_INSTALL_BINDIR "bin"
#define TALVO_INSTALL_DATADIR "share/talvolog"
#define TALVO_INSTALL_LIBDIR "lib/talvolog"
#define TALVO_NAUTILUS_EXTENSION_DIR "/usr/lib/nautilus/extensions-4"
#define TALVO_NAUTILUS_MODULE_DIR "lib/nautilus/extensions-4"
#endif

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string installPrefix() {
    const std::string dir = programDir();
    const std::string bin = std::string("/") + TALVO_INSTALL_BINDIR;
    // "/usr/bin" gives "/usr". A folder that is just "/bin" is turned down, because its prefix
    // would be empty, which callers read as a build folder.
    if (dir.size() <= bin.size() || dir.compare(dir.size() - bin.size(), bin.size(), bin) != 0)
        return {};
    const std::string prefix = dir.substr(0, dir.size() - bin.size());
    return isFolder(prefix + "/" + TALVO_INSTALL_DATADIR) ? prefix : std::string();
}

std::string programDataDir() {
    const std::string prefix = installPrefix();
    return prefix.empty() ? programDir() : prefix + "/" + TALVO_INSTALL_DATADIR;
}

std::string extensionLibraryDir() {
    const std::string prefix = installPrefix();
    return prefix.empty() ? programDir() : prefix + "/" + TALVO_INSTALL_LIBDIR;
}

std::string fileManagerModulePath() {
    const std::string prefix = installPrefix();
    const std::string dir =
        prefix.empty() ? programDir() : prefix + "/" + TALVO_NAUTILUS_MODULE_DIR;
    return dir + "/" + kFileManagerModuleName;
}

std::string fileManagerModuleDir() {
    const std::string dir = env("TALVO_NAUTILUS_EXTENSION_DIR");
    // The quoted name above is the environment variable, the bare one here the compiled-in
    // default; a relative override is ignored.
    return !dir.empty() && dir[0] == '/' ? dir : std::string(TALVO_NAUTILUS_EXTENSION_DIR);
}

std::string registryFilePath() {
    std::string file = env("TALVO_REGISTRY");
    return file.empty() ? configDir() + "/registry.dat" : file;
}

bool ensurePrivateDir(const std::string& path, std::string* error) {
    if (!makeFolders(path, 0700, error)) return false;
    struct stat st {};
    // lstat, unlike stat, does not follow a link, so a link at this path fails the folder test
    // even when it points to a folder of this user.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        if (error) *error = "not a private folder of this user: " + path;
        return false;
    }
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
        if (error) *error = "cannot make the folder private: " + path;
        return false;
    }
    return true;
}

std::string profileTempDir(std::string_view profile, std::string* error) {
    std::string name = profile.empty() ? std::string("default") : std::string(profile);
    if (!safeProfileName(name)) {
        if (error) *error = "bad profile name";
        return {};
    }
    std::string dir = cacheDir() + "/" + name;
    if (!ensurePrivateDir(cacheDir(), error) || !ensurePrivateDir(dir, error)) return {};
    return dir;
}

}  // namespace talvo

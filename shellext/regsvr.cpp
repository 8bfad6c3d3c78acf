#include "shellext/regsvr.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/registry.h"
#include "shellext/column_handler.h"
#include "shellext/com.h"
#include "shellext/prop_shl_ext.h"

namespace talvo::regsvr {
namespace {

namespace fs = std::filesystem;
using com::IRegistry;

// The registry store as the servers see it.
class StoreRegistry : public IRegistry {
public:
    long createKey(Root root, const std::string& path) override {
        HKEY key;
        return store().createKey(rootKey(root), path, &key);
    }
    long setString(Root root, const std::string& path, const std::string& name,
                   const std::string& value) override {
        HKEY key;
        if (const long err = store().createKey(rootKey(root), path, &key)) return err;
        return store().setString(key, name, value);
    }
    long deleteValue(Root root, const std::string& path, const std::string& name) override {
        HKEY key;
        if (const long err = store().openKey(rootKey(root), path, &key)) return err;
        return store().deleteValue(key, name);
    }
    long deleteTree(Root root, const std::string& path) override {
        const long err = store().deleteTree(rootKey(root), path);
        return err == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : err;
    }

private:
    static RegistryStore& store() { return RegistryStore::instance(); }
    static HKEY rootKey(Root root) {
        switch (root) {
            case Root::ClassesRoot:
                return HKEY_CLASSES_ROOT;
            case Root::LocalMachine:
                return HKEY_LOCAL_MACHINE;
            case Root::CurrentUser:
                return HKEY_CURRENT_USER;
        }
        return {};
    }
};

struct Options {
    bool silent = false;
    bool unregister = false;
    std::string library;
};

bool parse(const std::vector<std::string>& args, Options& options) {
    for (const std::string& arg : args) {
        if (arg == "/s" || arg == "-s")
            options.silent = true;
        else if (arg == "/u" || arg == "-u")
            options.unregister = true;
        else if (arg == "/c" || arg == "-c")
            continue;
        else if (options.library.empty())
            options.library = arg;
        else
            return false;
    }
    return !options.library.empty();
}

struct LibraryCloser {
    void operator()(void* handle) const { dlclose(handle); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

bool classRegistered(const com::CLSID& clsid) {
    return RegistryStore::instance().keyExists(
        HKEY_CLASSES_ROOT, "CLSID\\" + com::guidToString(clsid) + "\\InprocServer32");
}

// Whether `link` is a link this tool made: a symbolic link to a file of the module's name (of
// this installation or an earlier one). Anything else there belongs to the user.
bool isOwnLink(const fs::path& link) {
    std::error_code ec;
    if (!fs::is_symlink(link, ec)) return false;
    const fs::path target = fs::read_symlink(link, ec);
    return !ec && target.filename() == kNautilusModuleName;
}

// The file-manager module beside the library is linked into the user's extension folder while
// either server is registered. Only a link of our own is replaced or removed; a file of the
// user's at that place stays, and the module is then not linked (the message says so).
void updateNautilusLink(const fs::path& library, bool registering, bool silent,
                        std::ostream& err) {
    const fs::path module = library.parent_path() / kNautilusModuleName;
    const fs::path link = fs::path(nautilusExtensionDir()) / kNautilusModuleName;
    std::error_code ec;
    const bool occupied = fs::exists(fs::symlink_status(link, ec));
    if (registering) {
        if (!fs::exists(module, ec)) return;
        if (occupied && !isOwnLink(link)) {
            if (!silent)
                err << link.string() << " is not a link of this program; it was left as it is "
                    << "and the file manager module was not linked.\n";
            return;
        }
        fs::create_directories(link.parent_path(), ec);
        if (occupied) fs::remove(link, ec);
        fs::create_symlink(module, link, ec);
    } else if (!classRegistered(shellext::CLSID_TALVTagViewer) &&
               !classRegistered(shellext::CLSID_VXNPropShlExt) && isOwnLink(link)) {
        fs::remove(link, ec);
    }
}

}  // namespace

std::string nautilusExtensionDir() {
    for (const char* name : {"TALVO_NAUTILUS_EXTENSION_DIR", "NAUTILUS_4_EXTENSION_DIR"}) {
        const char* value = std::getenv(name);
        if (value && *value == '/') return value;
    }
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = dataHome && *dataHome == '/' ? dataHome
                             : home                       ? std::string(home) + "/.local/share"
                                                          : std::string("/tmp");
    return base + "/nautilus/extensions-4";
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options options;
    if (!parse(args, options)) {
        err << "Usage: talvo-regsvr [/s] [/u] [/c] <library>\n";
        return FailArgs;
    }
    // An absolute path: dlopen never searches the library path for it, and the class key
    // records where the library is.
    std::error_code ec;
    const fs::path library = fs::weakly_canonical(fs::absolute(options.library, ec), ec);
    const Library handle(dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle) {
        if (!options.silent)
            err << "LoadLibrary(\"" << options.library << "\") failed: " << dlerror() << "\n";
        return FailLoad;
    }
    const char* entry = options.unregister ? "DllUnregisterServer" : "DllRegisterServer";
    const auto function = reinterpret_cast<DllRegisterServerFn>(dlsym(handle.get(), entry));
    if (!function) {
        if (!options.silent) err << entry << " was not found in " << library.string() << "\n";
        return FailEntry;
    }
    StoreRegistry registry;
    const com::HRESULT hr = function(&registry);
    if (com::FAILED(hr)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
        if (!options.silent)
            err << entry << " in " << library.string() << " failed (" << code << ")\n";
        return FailReg;
    }
    updateNautilusLink(library, !options.unregister, options.silent, err);
    if (!options.silent) out << entry << " in " << library.string() << " succeeded.\n";
    return Ok;
}

}  // namespace talvo::regsvr

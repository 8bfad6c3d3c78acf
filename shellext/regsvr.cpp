#include "shellext/regsvr.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/paths.h"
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
// this installation or an earlier one). Anything else there belongs to someone else (the
// package's own module, a file of the administrator's).
bool isOwnLink(const fs::path& link) {
    std::error_code ec;
    if (!fs::is_symlink(link, ec)) return false;
    const fs::path target = fs::read_symlink(link, ec);
    return !ec && target.filename() == kFileManagerModuleName;
}

// The module this registration brings: beside the library (a build), else the one the
// installation carries.
fs::path moduleFor(const fs::path& library) {
    std::error_code ec;
    const fs::path beside = library.parent_path() / kFileManagerModuleName;
    return fs::exists(beside, ec) ? beside : fs::path(fileManagerModulePath());
}

// GNOME Files loads modules from its one folder only. On registration the module must end up
// there: it is there already (the package put it there, or a link leads to it), or a link to it
// is made (possible for root; a link of our own from an earlier build is replaced, anything else
// is left alone).
// Returns false, with the reason and what to do, when GNOME Files will not find it.
bool placeModule(const fs::path& library, std::string* why) {
    const fs::path module = moduleFor(library);
    const fs::path dir = fileManagerModuleDir();
    const fs::path link = dir / kFileManagerModuleName;
    std::error_code ec;
    const bool occupied = fs::exists(fs::symlink_status(link, ec));
    const bool have = fs::exists(module, ec);
    if (have && occupied && fs::equivalent(link, module, ec)) return true;  // there already
    if (have && (!occupied || isOwnLink(link))) {
        fs::create_directories(dir, ec);
        if (occupied) fs::remove(link, ec);
        fs::create_symlink(module, link, ec);
        if (!ec) return true;
    }
    if (!have) {
        *why = "The GNOME Files module " + module.string() +
               " is missing: the columns and the \"Talvolog Record\" page will not show.";
    } else if (occupied && !isOwnLink(link)) {
        *why = link.string() + " is not a link of this program; it was left as it is, and GNOME " +
               "Files does not load the module " + module.string() + ".";
    } else {
        *why = "GNOME Files loads its modules only from " + dir.string() + ", and " +
               module.string() + " is not there: the columns and the \"Talvolog Record\" page " +
               "will not show. Install the talvolog package, or link the module there as root:\n" +
               "  ln -s " + module.string() + " " + dir.string() + "/";
    }
    return false;
}

// Once neither server is registered, a link of our own goes again (where we may remove it).
void removeOwnLink() {
    if (classRegistered(shellext::CLSID_TALVTagViewer) ||
        classRegistered(shellext::CLSID_VXNPropShlExt))
        return;
    const fs::path link = fs::path(fileManagerModuleDir()) / kFileManagerModuleName;
    std::error_code ec;
    if (isOwnLink(link)) fs::remove(link, ec);
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options options;
    if (!parse(args, options)) {
        err << "Usage: talvo-regsvr [/s] [/u] [/c] <library>\n";
        return FailArgs;
    }
    // An absolute path: dlopen never searches the library path for it, and the class key
    // records where the library is, by the name given (VXNTagViewer.so, not the versioned file
    // it leads to, which the next version replaces).
    std::error_code ec;
    const fs::path library = fs::absolute(options.library, ec).lexically_normal();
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
    if (options.unregister) {
        removeOwnLink();
    } else if (std::string why; !placeModule(library, &why)) {
        // The server is registered, but the file manager will show nothing: not a success.
        if (!options.silent)
            err << entry << " in " << library.string() << " succeeded, but:\n" << why << "\n";
        return FailModule;
    }
    if (!options.silent) out << entry << " in " << library.string() << " succeeded.\n";
    return Ok;
}

}  // namespace talvo::regsvr

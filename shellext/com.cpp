/*
 * Turns a server's list of registry keys into calls on the host's IRegistry, and undoes them
 * again. registerServer writes the approval value first and then walks the script forwards;
 * unregisterServer drops the approval and walks the same script backwards. classScript builds such
 * a script with parents ahead of their children, and both walks depend on that order. The code
 * keeps no state of its own: what it writes lives in the registry passed in.
 */
#include "shellext/com.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace talvo::com {
namespace {

constexpr const char* kApprovedKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";

std::string expand(const std::string& value, const std::string& modulePath) {
    std::string out = value;
    const std::string token = "%MODULE%";
    // The search resumes behind the inserted text, so a module path that itself contains the token
    // is not expanded again and the loop ends.
    for (auto at = out.find(token); at != std::string::npos;
         at = out.find(token, at + modulePath.size()))
        out.replace(at, token.size(), modulePath);
    return out;
}

long registerKey(IRegistry& registry, const RegistrarKey& key, const std::string& modulePath) {
    const auto root = IRegistry::Root::ClassesRoot;
    // The old tree goes first, so values left by an earlier registration do not survive. A Replace
    // key must stand before its subkeys in the script, or it would wipe what they had just
    // written.
    if (key.mode == RegistrarKey::Mode::Replace) {
        if (const long err = registry.deleteTree(root, key.path)) return err;
    }
    if (const long err = registry.createKey(root, key.path)) return err;
    // Without a default value the one already stored stays untouched; an empty value name
    // addresses the default value.
    if (key.defaultValue) {
        if (const long err =
                registry.setString(root, key.path, "", expand(*key.defaultValue, modulePath)))
            return err;
    }
    for (const auto& [name, value] : key.values) {
        if (const long err = registry.setString(root, key.path, name, expand(value, modulePath)))
            return err;
    }
    return 0;
}

}  // namespace

std::string guidToString(const GUID& g) {
    // 38 characters and the terminator take 39 bytes.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  unsigned{g.data1}, unsigned{g.data2}, unsigned{g.data3}, g.data4[0], g.data4[1],
                  g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return text;
}

// A positive error becomes a failing HRESULT: 5 turns into 0x80070005, which is E_ACCESSDENIED.
// Registration that stops halfway leaves the keys already written.
HRESULT runRegistrar(IRegistry& registry, const std::vector<RegistrarKey>& script,
                     const std::string& modulePath, bool registering) {
    if (registering) {
        for (const RegistrarKey& key : script) {
            if (const long err = registerKey(registry, key, modulePath))
                return HRESULT_FROM_WIN32(err);
        }
        return S_OK;
    }
    // Children before parents; kept keys stay, with whatever else lives below them.
    long first = 0;
    for (auto it = script.rbegin(); it != script.rend(); ++it) {
        if (it->mode == RegistrarKey::Mode::Keep) continue;
        const long err = registry.deleteTree(IRegistry::Root::ClassesRoot, it->path);
        if (err && !first) first = err;
    }
    return HRESULT_FROM_WIN32(first);
}

// Whatever error the registry reports, the caller sees E_ACCESSDENIED.
HRESULT writeApproval(IRegistry& registry, const CLSID& clsid, const std::string& text) {
    const auto root = IRegistry::Root::LocalMachine;
    // Our store starts empty, so the key that Windows always has is created here.
    if (registry.createKey(root, kApprovedKey) != 0) return E_ACCESSDENIED;
    if (registry.setString(root, kApprovedKey, guidToString(clsid), text) != 0)
        return E_ACCESSDENIED;
    return S_OK;
}

void removeApproval(IRegistry& registry, const CLSID& clsid) {
    // The result is dropped, so an error here does not stop unregistration.
    registry.deleteValue(IRegistry::Root::LocalMachine, kApprovedKey, guidToString(clsid));
}

std::string modulePathOf(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return {};
    // Loaded by an absolute name: kept as it is, so the class key names VXNTagViewer.so (the
    // link to the versioned file, which a new version replaces).
    if (info.dli_fname[0] == '/') return info.dli_fname;
    // With a null buffer realpath allocates the result, hence the free deleter. If it fails, the
    // loader's name is returned as it is.
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(info.dli_fname, nullptr),
                                                           &std::free);
    return real ? std::string(real.get()) : std::string(info.dli_fname);
}

}  // namespace talvo::com

#include "shellext/server_module.h"

namespace talvo::com {

HRESULT registerServer(IRegistry* registry, const ServerInfo& server, const void* inModule) {
    if (!registry) return E_POINTER;
    if (const HRESULT hr = writeApproval(*registry, server.clsid, server.approvalText); FAILED(hr))
        return hr;
    return runRegistrar(*registry, server.script, modulePathOf(inModule), true);
}

HRESULT unregisterServer(IRegistry* registry, const ServerInfo& server) {
    if (!registry) return E_POINTER;
    removeApproval(*registry, server.clsid);
    // Removal does not expand values, so no module path is needed.
    return runRegistrar(*registry, server.script, {}, false);
}

std::vector<RegistrarKey> classScript(const CLSID& clsid, const std::string& description,
                                      const std::string& shellPath, RegistrarKey::Mode handlerMode,
                                      std::optional<std::string> handlerValue) {
    using Mode = RegistrarKey::Mode;
    const std::string id = guidToString(clsid);
    const std::string key = "CLSID\\" + id;
    std::vector<RegistrarKey> script = {
        {"CLSID", Mode::Keep, {}, {}},
        {key, Mode::Replace, description, {}},
        {key + "\\InprocServer32", Mode::Plain, "%MODULE%", {{"ThreadingModel", "Apartment"}}},
    };
    // One Keep entry for each parent: A\B\C gives A and A\B here and A\B\C below, so removal
    // leaves these shared keys alone.
    for (auto at = shellPath.find('\\'); at != std::string::npos; at = shellPath.find('\\', at + 1))
        script.push_back({shellPath.substr(0, at), Mode::Keep, {}, {}});
    script.push_back({shellPath, Mode::Keep, {}, {}});
    script.push_back({shellPath + "\\" + id, handlerMode, std::move(handlerValue), {}});
    return script;
}

}  // namespace talvo::com

// What a server library holds: its one class, its registrar script and its approval text. The
// exports of each library are thin calls into these.
#pragma once

#include <string>
#include <vector>

#include "shellext/com.h"

#define TALVO_EXPORT extern "C" __attribute__((visibility("default")))

namespace talvo::com {

struct ServerInfo {
    CLSID clsid;
    std::string approvalText;
    std::vector<RegistrarKey> script;
};

inline HRESULT canUnloadNow() {
    return ModuleLock::count() == 0 ? S_OK : S_FALSE;
}

template <class T>
HRESULT getClassObject(const ServerInfo& server, const CLSID& clsid, const IID& iid,
                       void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(clsid == server.clsid)) return CLASS_E_CLASSNOTAVAILABLE;
    return createObject<ClassFactory<T>>(iid, object);
}

// Approval value first: when it cannot be written the class keys are not written either.
HRESULT registerServer(IRegistry* registry, const ServerInfo& server, const void* inModule);
HRESULT unregisterServer(IRegistry* registry, const ServerInfo& server);

// The registrar script of a class: its CLSID key with the in-process server below it, then the
// kept keys of shellPath (e.g. "Folder\\Shellex\\ColumnHandlers") and the class's key below them.
std::vector<RegistrarKey> classScript(const CLSID& clsid, const std::string& description,
                                      const std::string& shellPath, RegistrarKey::Mode handlerMode,
                                      std::optional<std::string> handlerValue);

}  // namespace talvo::com

// The four exports of a library whose one class is Class, described by serverFn().
#define TALVO_SERVER_EXPORTS(Class, serverFn)                                                    \
    TALVO_EXPORT talvo::com::HRESULT DllCanUnloadNow() {                                         \
        return talvo::com::canUnloadNow();                                                       \
    }                                                                                            \
    TALVO_EXPORT talvo::com::HRESULT DllGetClassObject(const talvo::com::CLSID& clsid,           \
                                                       const talvo::com::IID& iid, void** obj) { \
        return talvo::com::getClassObject<Class>(serverFn(), clsid, iid, obj);                   \
    }                                                                                            \
    TALVO_EXPORT talvo::com::HRESULT DllRegisterServer(talvo::com::IRegistry* registry) {        \
        return talvo::com::registerServer(registry, serverFn(),                                  \
                                          reinterpret_cast<const void*>(&DllRegisterServer));    \
    }                                                                                            \
    TALVO_EXPORT talvo::com::HRESULT DllUnregisterServer(talvo::com::IRegistry* registry) {      \
        return talvo::com::unregisterServer(registry, serverFn());                               \
    }

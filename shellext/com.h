// A small COM-like layer for the in-process servers: result codes, GUIDs, reference-counted
// objects that hold their module, class factories and the registrar script. Standard library
// only; shared by the server libraries and their hosts (talvo-regsvr, tests) as a header
// contract, so the virtual layouts here are the binary interface.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace talvo::com {

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
inline constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
inline constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
inline constexpr HRESULT HRESULT_FROM_WIN32(long error) {
    return error <= 0 ? static_cast<HRESULT>(error)
                      : static_cast<HRESULT>((static_cast<uint32_t>(error) & 0xFFFF) | 0x80070000u);
}

struct GUID {
    uint32_t data1 = 0;
    uint16_t data2 = 0, data3 = 0;
    uint8_t data4[8] = {};
    friend bool operator==(const GUID&, const GUID&) = default;
};
using CLSID = GUID;
using IID = GUID;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string guidToString(const GUID& guid);

// Braces optional, either case; nullopt for anything else.
constexpr std::optional<GUID> guidFromString(std::string_view text) {
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36) return std::nullopt;
    uint8_t bytes[16] = {};
    std::size_t at = 0;
    for (int i = 0; i < 16; ++i) {
        if (at == 8 || at == 13 || at == 18 || at == 23) {
            if (text[at++] != '-') return std::nullopt;
        }
        int value = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = text[at++];
            const int nibble = c >= '0' && c <= '9'   ? c - '0'
                               : c >= 'a' && c <= 'f' ? c - 'a' + 10
                               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                      : -1;
            if (nibble < 0) return std::nullopt;
            value = value * 16 + nibble;
        }
        bytes[i] = static_cast<uint8_t>(value);
    }
    GUID g;
    g.data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
              bytes[3];
    g.data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    g.data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
    return g;
}

// For constants: a malformed text does not compile.
consteval GUID makeGuid(std::string_view text) {
    return guidFromString(text).value();
}

// The base of every interface.
class IUnknown {
public:
    static constexpr IID kIid = makeGuid("00000000-0000-0000-C000-000000000046");
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
public:
    static constexpr IID kIid = makeGuid("00000001-0000-0000-C000-000000000046");
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

// The lock count of one server library: live objects, factory locks and open pages. Each library
// has its own (the symbols are hidden).
class ModuleLock {
public:
    static void lock() { s_count.fetch_add(1, std::memory_order_acq_rel); }
    static void unlock() { s_count.fetch_sub(1, std::memory_order_acq_rel); }
    static long count() { return s_count.load(std::memory_order_acquire); }

private:
    static inline std::atomic<long> s_count{0};
};

// Reference counting for one object that implements the interfaces Ifaces; it holds the module
// while it lives. Deleted when its count reaches 0.
template <class Derived, class... Ifaces>
class ComObject : public Ifaces... {
public:
    ComObject() { ModuleLock::lock(); }
    virtual ~ComObject() { ModuleLock::unlock(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    uint32_t AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override {
        const uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete static_cast<Derived*>(this);  // the count owns the object
        return left;
    }
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        using First = std::tuple_element_t<0, std::tuple<Ifaces...>>;
        void* found = nullptr;
        if (iid == IUnknown::kIid)
            found = static_cast<IUnknown*>(static_cast<First*>(this));
        else
            ((iid == Ifaces::kIid && (found = static_cast<Ifaces*>(this))) || ...);
        *object = found;
        if (!found) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

private:
    std::atomic<uint32_t> m_refs{0};
};

// Creates an object with count 0 and hands out the interface asked for (the object is freed
// when that fails).
template <class T>
HRESULT createObject(const IID& iid, void** object) {
    if (!object) return E_POINTER;
    // Owned by its reference count from here on; Release deletes it.
    T* raw = new (std::nothrow) T();
    if (!raw) return E_OUTOFMEMORY;
    raw->AddRef();
    const HRESULT hr = raw->QueryInterface(iid, object);
    raw->Release();
    return hr;
}

// The class factory of a library's one class T.
template <class T>
class ClassFactory : public ComObject<ClassFactory<T>, IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
        if (object) *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return createObject<T>(iid, object);
    }
    HRESULT LockServer(bool lock) override {
        lock ? ModuleLock::lock() : ModuleLock::unlock();
        return S_OK;
    }
};

// An owning interface pointer.
template <class I>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            m_p = std::exchange(other.m_p, nullptr);
        }
        return *this;
    }
    // A new reference to p.
    static ComPtr share(I* p) {
        ComPtr result;
        if (p) p->AddRef();
        result.m_p = p;
        return result;
    }
    void reset() {
        if (m_p) std::exchange(m_p, nullptr)->Release();
    }
    I* get() const { return m_p; }
    I* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void** put() {
        reset();
        return reinterpret_cast<void**>(&m_p);
    }

private:
    I* m_p = nullptr;
};

// What a server writes to when it is registered: the host's registry store. Paths are key
// names joined by "\"; results are Windows system error numbers (0 success).
class IRegistry {
public:
    enum class Root { ClassesRoot, LocalMachine, CurrentUser };
    virtual long createKey(Root root, const std::string& path) = 0;
    virtual long setString(Root root, const std::string& path, const std::string& name,
                           const std::string& value) = 0;
    virtual long deleteValue(Root root, const std::string& path, const std::string& name) = 0;
    // The key and everything below it; success when it is missing.
    virtual long deleteTree(Root root, const std::string& path) = 0;

protected:
    ~IRegistry() = default;
};

// One key of a registrar script. Keep: never removed; Replace: removed with everything below it
// on unregistration and recreated on registration; Plain: created, removed on unregistration.
struct RegistrarKey {
    enum class Mode { Keep, Replace, Plain };
    std::string path;
    Mode mode = Mode::Plain;
    std::optional<std::string> defaultValue;
    std::vector<std::pair<std::string, std::string>> values;
};

// Runs a script under HKEY_CLASSES_ROOT; "%MODULE%" in a value becomes modulePath. The first
// failure ends registration; unregistration goes on and reports the first failure.
HRESULT runRegistrar(IRegistry& registry, const std::vector<RegistrarKey>& script,
                     const std::string& modulePath, bool registering);

// The approval value of a shell extension.
HRESULT writeApproval(IRegistry& registry, const CLSID& clsid, const std::string& text);
void removeApproval(IRegistry& registry, const CLSID& clsid);

// The full path of the shared library that holds address.
std::string modulePathOf(const void* address);

}  // namespace talvo::com

// The four exports of a server library.
extern "C" {
using DllCanUnloadNowFn = talvo::com::HRESULT (*)();
using DllGetClassObjectFn = talvo::com::HRESULT (*)(const talvo::com::CLSID&,
                                                    const talvo::com::IID&, void**);
using DllRegisterServerFn = talvo::com::HRESULT (*)(talvo::com::IRegistry*);
using DllUnregisterServerFn = talvo::com::HRESULT (*)(talvo::com::IRegistry*);
}

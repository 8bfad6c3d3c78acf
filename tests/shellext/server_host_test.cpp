// A headless host for the two server libraries: loads them as the file manager would, asks for
// columns, values and property rows, and registers them in a registry of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "shellext/column_handler.h"
#include "shellext/prop_shl_ext.h"
#include "tests/shellext/fixtures.h"

using namespace talvo::com;
using namespace talvo::shellext;

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a dlopen that failed never reaches
// dlclose.
struct Closer {
    void operator()(void* h) const { dlclose(h); }
};

// The four exports of one loaded library.
struct Server {
    // RTLD_NOW resolves undefined functions here, so an unresolved one shows as a failed load, not
    // as a crash at a later call. RTLD_LOCAL keeps the exports out of the global scope: both
    // libraries export the same four names and one test holds both at once. After a failed load
    // the four pointers stay null and complete() is false.
    explicit Server(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle) return;
        canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle.get(), "DllCanUnloadNow"));
        getClass = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle.get(), "DllGetClassObject"));
        reg = reinterpret_cast<DllRegisterServerFn>(dlsym(handle.get(), "DllRegisterServer"));
        unreg = reinterpret_cast<DllUnregisterServerFn>(dlsym(handle.get(), "DllUnregisterServer"));
    }
    bool complete() const { return handle && canUnload && getClass && reg && unreg; }
    // Makes an object as a COM client would, through the library's class factory, whose own
    // reference is dropped at return. The result of CreateInstance is not passed on, so callers
    // test the pointer. getClass must be set, hence the check of complete() before the first use.
    template <class I>
    ComPtr<I> create(const CLSID& clsid) {
        ComPtr<IClassFactory> factory;
        ComPtr<I> object;
        if (getClass(clsid, IClassFactory::kIid, factory.put()) == S_OK)
            factory->CreateInstance(nullptr, I::kIid, object.put());
        return object;
    }

    // Objects and pages from the library run its code when released, so they must go before this
    // handle does. The tests get that by declaring the Server first, as locals are destroyed in
    // reverse order.
    std::unique_ptr<void, Closer> handle;
    DllCanUnloadNowFn canUnload = nullptr;
    DllGetClassObjectFn getClass = nullptr;
    DllRegisterServerFn reg = nullptr;
    DllUnregisterServerFn unreg = nullptr;
};

// An in-memory registry; writes below HKEY_LOCAL_MACHINE can be refused.
class MemoryRegistry : public IRegistry {
public:
    // Acts on createKey and, through it, on setString; the two deletes ignore it.
    bool refuseMachine = false;
    // Holds just the paths given to createKey, with no parents added, so "HKCR\CLSID" is found
    // only if a server created that level itself.
    std::set<std::string> keys;
    std::map<std::string, std::string> values;  // "<key>|<name>"

    static std::string full(Root root, const std::string& path) {
        return (root == Root::ClassesRoot    ? "HKCR\\"
                : root == Root::LocalMachine ? "HKLM\\"
                                             : "HKCU\\") +
               path;
    }
    // The refusal comes before the insert, so a refused key leaves no trace. The refusal test
    // expects this 5 to come back from the server as E_ACCESSDENIED.
    long createKey(Root root, const std::string& path) override {
        if (refuseMachine && root == Root::LocalMachine) return 5;
        keys.insert(full(root, path));
        return 0;
    }
    // Creates the key first, so a value cannot exist without its key and a refused hive refuses
    // values too.
    long setString(Root root, const std::string& path, const std::string& name,
                   const std::string& value) override {
        if (const long err = createKey(root, path)) return err;
        values[full(root, path) + "|" + name] = value;
        return 0;
    }
    // Returns 2 when there was nothing to erase; the key itself stays.
    long deleteValue(Root root, const std::string& path, const std::string& name) override {
        return values.erase(full(root, path) + "|" + name) ? 0 : 2;
    }
    // The separator after the key keeps siblings whose names merely begin alike: deleting "HKCR\A"
    // takes "HKCR\A\B" and the values "HKCR\A|x", but not "HKCR\AB". A key that does not exist
    // also gives 0.
    long deleteTree(Root root, const std::string& path) override {
        const std::string key = full(root, path);
        std::erase_if(keys,
                      [&](const std::string& k) { return k == key || k.starts_with(key + "\\"); });
        std::erase_if(values, [&](const auto& v) {
            return v.first.starts_with(key + "|") || v.first.starts_with(key + "\\");
        });
        return 0;
    }
};

// Ends in the separator used by MemoryRegistry::values, so appending a class id gives the full map
// key: approvals are values of one shared key, not keys of their own.
const std::string kApproved =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved|";

// The cast is unchecked: data must point to exactly this vector type. The stored pointers keep the
// pages alive after the sheet that made them is released.
bool addPage(IRecordPage* page, void* data) {
    static_cast<std::vector<ComPtr<IRecordPage>>*>(data)->push_back(
        ComPtr<IRecordPage>::share(page));
    return true;
}

}  // namespace

TEST(ShellextServers, ColumnHandlerThroughItsLibrary) {
    Server server(VXN_TAG_VIEWER_PATH);
    ASSERT_TRUE(server.complete()) << dlerror();
    EXPECT_EQ(server.canUnload(), S_OK);
    void* none = nullptr;
    // The other library's class is asked for here; the refusal must also leave the out pointer
    // null.
    EXPECT_EQ(server.getClass(CLSID_VXNPropShlExt, IClassFactory::kIid, &none),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(none, nullptr);
    {
        // The inner block releases the object before the library is asked again whether it can
        // unload.
        auto columns = server.create<IColumnProvider>(CLSID_TALVTagViewer);
        ASSERT_TRUE(columns);
        EXPECT_EQ(server.canUnload(), S_FALSE);
        EXPECT_EQ(columns->Initialize({"/"}), S_OK);
        SHCOLUMNINFO info;
        ASSERT_EQ(columns->GetColumnInfo(0, &info), S_OK);
        EXPECT_EQ(info.title, "Date (VXN)");
        EXPECT_EQ(info.scid.fmtid, CLSID_TALVTagViewer);
        const std::string path = shellextFixture("crypto_alaw.wav");
        VARIANT value;
        ASSERT_EQ(columns->GetItemData({CLSID_TALVTagViewer, 8}, {0, ".wav", path}, &value), S_OK);
        EXPECT_EQ(value.text, "A-Law 8 Crypto");
        ASSERT_EQ(columns->GetItemData({CLSID_TALVTagViewer, 1}, {0, ".wav", path}, &value), S_OK);
        EXPECT_EQ(value.vt, ValueType::Int32);
        EXPECT_EQ(value.number, 3);
        // No other interface than its own.
        void* other = nullptr;
        EXPECT_EQ(columns->QueryInterface(IShellExtInit::kIid, &other), E_NOINTERFACE);
    }
    EXPECT_EQ(server.canUnload(), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(server.getClass(CLSID_TALVTagViewer, IClassFactory::kIid, factory.put()), S_OK);
    factory->LockServer(true);
    factory.reset();  // the lock outlives the factory
    EXPECT_EQ(server.canUnload(), S_FALSE);
    // The lock is counted by the library and not by one factory, so a second factory can undo what
    // the first one did.
    ASSERT_EQ(server.getClass(CLSID_TALVTagViewer, IClassFactory::kIid, factory.put()), S_OK);
    factory->LockServer(false);
    factory.reset();
    EXPECT_EQ(server.canUnload(), S_OK);
}

TEST(ShellextServers, PropertyPagesThroughTheirLibrary) {
    Server server(VXN_PROPERTY_PATH);
    ASSERT_TRUE(server.complete()) << dlerror();
    std::vector<ComPtr<IRecordPage>> pages;
    {
        auto init = server.create<IShellExtInit>(CLSID_VXNPropShlExt);
        ASSERT_TRUE(init);
        const DropList drop{{shellextFixture("tagged.flac")}};
        ASSERT_EQ(init->Initialize(nullptr, &drop, nullptr), S_OK);
        ComPtr<IShellPropSheetExt> sheet;
        // Both interfaces belong to one object, so the file given to Initialize is the one
        // AddPages makes its page for.
        ASSERT_EQ(init->QueryInterface(IShellPropSheetExt::kIid, sheet.put()), S_OK);
        ASSERT_EQ(sheet->AddPages(&addPage, &pages), S_OK);
    }
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(server.canUnload(), S_FALSE);  // the open page holds the library
    const auto rows = pages[0]->Rows();
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[9], (PropertyRow{"Sample Rate", "8000 Hz"}));
    pages.clear();
    EXPECT_EQ(server.canUnload(), S_OK);
}

TEST(ShellextServers, RegistrationWritesApprovalAndClassKeys) {
    Server viewer(VXN_TAG_VIEWER_PATH), property(VXN_PROPERTY_PATH);
    ASSERT_TRUE(viewer.complete() && property.complete());
    MemoryRegistry registry;
    ASSERT_EQ(viewer.reg(&registry), S_OK);
    ASSERT_EQ(property.reg(&registry), S_OK);
    const std::string viewerId = "{45B389ED-23FD-47D8-802A-E442C47E61B4}";
    const std::string propertyId = "{A265B251-C13A-49BD-BF43-7AA013366918}";
    // operator[] adds an empty entry when the key is absent, so a value that was not written fails
    // the comparison instead of throwing.
    EXPECT_EQ(registry.values[kApproved + viewerId], "VXN TALV viewer column ext");
    EXPECT_EQ(registry.values[kApproved + propertyId], "VXNProperty Shell Extension");
    EXPECT_EQ(registry.values["HKCR\\CLSID\\" + viewerId + "|"], "TALV Tag Viewer Class");
    EXPECT_EQ(registry.values["HKCR\\CLSID\\" + viewerId + "\\InprocServer32|ThreadingModel"],
              "Apartment");
    const std::string inproc = registry.values["HKCR\\CLSID\\" + viewerId + "\\InprocServer32|"];
    EXPECT_TRUE(inproc.starts_with("/") && inproc.ends_with("/VXNTagViewer.so")) << inproc;
    EXPECT_EQ(registry.values["HKCR\\Folder\\Shellex\\ColumnHandlers\\" + viewerId + "|"],
              "TALV viewer column ext");
    EXPECT_TRUE(registry.keys.count("HKCR\\*\\shellex\\PropertySheetHandlers\\" + propertyId));

    // Stands for another program's column handler: unregistering must remove its own subkey and
    // leave the shared parent with this one in it.
    registry.keys.insert("HKCR\\Folder\\Shellex\\ColumnHandlers\\{other}");
    ASSERT_EQ(viewer.unreg(&registry), S_OK);
    ASSERT_EQ(property.unreg(&registry), S_OK);
    // count adds no entry, unlike the operator[] used above.
    EXPECT_EQ(registry.values.count(kApproved + viewerId), 0u);
    for (const char* kept : {"HKCR\\CLSID", "HKCR\\Folder\\Shellex\\ColumnHandlers",
                             "HKCR\\Folder\\Shellex\\ColumnHandlers\\{other}",
                             "HKCR\\*\\shellex\\PropertySheetHandlers"})
        EXPECT_TRUE(registry.keys.count(kept)) << kept;
    for (const auto& key : registry.keys) EXPECT_EQ(key.find("45B389ED"), std::string::npos) << key;
    EXPECT_EQ(registry.keys.count("HKCR\\CLSID\\" + propertyId), 0u);
}

TEST(ShellextServers, RefusedApprovalWritesNoClassKeys) {
    Server viewer(VXN_TAG_VIEWER_PATH);
    ASSERT_TRUE(viewer.complete());
    MemoryRegistry registry;
    registry.refuseMachine = true;
    // Shows the order of registration: had the class keys been written before the approval, they
    // would remain in the registry after the refusal.
    EXPECT_EQ(viewer.reg(&registry), E_ACCESSDENIED);
    EXPECT_TRUE(registry.keys.empty());
    EXPECT_TRUE(registry.values.empty());
    // With nothing registered, deleteValue returns 2 for the approval, and that must not turn into
    // a failure.
    EXPECT_EQ(viewer.unreg(&registry), S_OK);  // goes on to the class keys
}

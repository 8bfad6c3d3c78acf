#pragma once

// The registry stand-in: a typed hierarchical store of keys and values under the root keys of the
// Windows registry, kept in one file per user.
//
// Keys: names compared without regard to ASCII case (the case of the first creation is kept),
// subkeys enumerated in case-insensitive name order, values in the order of their creation.
// Values: a type number (REG_NONE .. REG_QWORD, or any other number) and raw bytes, kept exactly.
//
// File: registryFilePath() (TALVO_REGISTRY, else <config>/registry.dat), mode 0600, written
// atomically (temporary file, fsync, rename). Text, one record per line ("\n" ends lines):
//     TALVOREG 2                         header (first line that is not blank or a "#" comment)
//     K <root name> =<path>              a key; the values below belong to it
//     V <type> <hex bytes or -> =<name>  a value of the last key ("-" = no bytes)
//     E <number of K and V records>      the end, so that a file cut at a line end shows
// A "TALVOREG 1" file (no end record) is read as well. When the path is a symbolic link, the file
// it points to is written and locked. Temporary files that killed saves left are removed at the
// next save, and at start when no other process is saving.
// <root name> is HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or HKEY_CLASSES_ROOT; <path> holds the key
// names joined by "\"; in names, bytes below 0x20, 0x7F, "%" and "\" are written as %XX.
// Every key is listed, parents before children. Keys are at most kMaxKeyDepth levels deep (far
// beyond any real use): deeper keys are refused when created and when loaded.
//
// Writes are durable when the call returns: each change locks the store across processes (flock
// on "<file>.lock"), re-reads the file when another process changed it (device, inode, size and
// times differ), applies the change and saves the whole file. Many changes (settings saved at
// exit) go in one RegistryStore::Batch, which holds the lock and saves once at its end. Reads see
// the other processes' saved changes.
//
// A file that cannot be parsed or whose end record does not match: loadError() says why (line
// number and reason), the readable records are used and the rest is treated as missing; before the
// first save over it, the file is kept as "<file>.bad" (or "<file>.bad.N" when that exists), so a
// hand-edited file is never lost.
//
// Roots HKEY_USERS and HKEY_CURRENT_CONFIG exist for their names only: they are empty and refuse
// changes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace talvo {

enum : uint32_t {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_DWORD_BIG_ENDIAN = 5,
    REG_LINK = 6,
    REG_MULTI_SZ = 7,
    REG_RESOURCE_LIST = 8,
    REG_FULL_RESOURCE_DESCRIPTOR = 9,
    REG_RESOURCE_REQUIREMENTS_LIST = 10,
    REG_QWORD = 11,
};

// Result codes of the registry functions: the Windows system error numbers.
enum : long {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_MORE_DATA = 234,
    ERROR_NO_MORE_ITEMS = 259,
    ERROR_BADDB = 1009,
    ERROR_BADKEY = 1010,
    ERROR_CANTWRITE = 1013,
    ERROR_KEY_DELETED = 1018,
};

// Access rights of an opened key (only the set-value and create-subkey rights are checked).
enum : uint32_t {
    KEY_QUERY_VALUE = 0x0001,
    KEY_SET_VALUE = 0x0002,
    KEY_CREATE_SUB_KEY = 0x0004,
    KEY_ENUMERATE_SUB_KEYS = 0x0008,
    KEY_READ = 0x20019,
    KEY_WRITE = 0x20006,
    KEY_ALL_ACCESS = 0xF003F,
};

// Dispositions of createKey.
enum : uint32_t { REG_CREATED_NEW_KEY = 1, REG_OPENED_EXISTING_KEY = 2 };

// Levels of keys below a root key.
constexpr std::size_t kMaxKeyDepth = 64;

enum class RegRoot { None, ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };

// "HKEY_CURRENT_USER" etc.; "" for None.
const char* regRootName(RegRoot root);
// The root named, compared without regard to case; None for any other name.
RegRoot regRootFromName(std::string_view name);

class RegistryStore;

// A key handle: root, path below it, access, and the store it belongs to (none: the default
// store). Handles are plain values; closing one is just dropping it. A handle of a key deleted
// meanwhile gives ERROR_KEY_DELETED.
class HKEY {
public:
    HKEY() = default;
    static HKEY predefined(RegRoot root) { return HKEY(root, {}, KEY_ALL_ACCESS, nullptr); }

    bool isValid() const { return m_root != RegRoot::None; }
    explicit operator bool() const { return isValid(); }
    RegRoot root() const { return m_root; }
    const std::string& path() const { return m_path; }  // names joined by "\", "" for the root
    uint32_t access() const { return m_access; }
    RegistryStore* store() const { return m_store; }
    // Root name and path joined by "\".
    std::string fullPath() const;

private:
    friend class RegistryStore;
    HKEY(RegRoot root, std::string path, uint32_t access, RegistryStore* store)
        : m_root(root), m_path(std::move(path)), m_access(access), m_store(store) {}

    RegRoot m_root = RegRoot::None;
    std::string m_path;
    uint32_t m_access = 0;
    RegistryStore* m_store = nullptr;
};

inline const HKEY HKEY_CLASSES_ROOT = HKEY::predefined(RegRoot::ClassesRoot);
inline const HKEY HKEY_CURRENT_USER = HKEY::predefined(RegRoot::CurrentUser);
inline const HKEY HKEY_LOCAL_MACHINE = HKEY::predefined(RegRoot::LocalMachine);
inline const HKEY HKEY_USERS = HKEY::predefined(RegRoot::Users);
inline const HKEY HKEY_CURRENT_CONFIG = HKEY::predefined(RegRoot::CurrentConfig);

class RegistryStore {
public:
    explicit RegistryStore(std::string filePath);
    // A store without a file, loaded from `text` (a store file's content) as load() would read
    // it; saves go to memoryText(). For checks that want the parser and writer without the disk
    // (the fuzz target).
    enum InMemory { kInMemory };
    RegistryStore(InMemory, const std::string& text);
    const std::string& memoryText() const { return m_memoryText; }
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // The store of this user at registryFilePath(), opened at first use. Handles without a store
    // of their own (the predefined roots) work on it.
    static RegistryStore& instance();
    // Tests: opens the default store again at the location the environment names now. Handles
    // and references taken from the previous one must not be used afterwards.
    static void reopenInstance();

    const std::string& filePath() const { return m_filePath; }
    // The file that is read, written and locked: filePath() with symbolic links followed.
    std::string targetPath() const;
    // How long a change or a batch waits for another process's lock (default 10 s); tests.
    static void setLockTimeout(int64_t milliseconds);
    // Why the file could not be read or parsed when it was last loaded; "" when it was fine.
    std::string loadError();
    // Why the last failed change could not be saved.
    std::string lastError();
    // Called once per process, at the first change of any store that could not be saved, with
    // the store's file and why; on the thread that made the change, after the store's locks are
    // released. Programs tell the user there (a change that is not saved is otherwise lost
    // without a word). Tests: resetSaveFailureReport() lets the next failure be told again.
    using SaveFailureHandler = std::function<void(const std::string& path, const std::string& why)>;
    static void setSaveFailureHandler(SaveFailureHandler handler);
    static void resetSaveFailureReport();
    // Saves of the file made by this object so far.
    uint64_t saveCount() const { return m_saveCount; }

    // Key handles. A sub-key path holds names separated by "\"; "" names the key itself.
    long createKey(const HKEY& parent, std::string_view subKey, HKEY* result,
                   uint32_t* disposition = nullptr);
    long openKey(const HKEY& parent, std::string_view subKey, HKEY* result,
                 uint32_t access = KEY_ALL_ACCESS);
    bool keyExists(const HKEY& parent, std::string_view subKey);
    // Deletes a key that has no subkeys (ERROR_ACCESS_DENIED when it has some).
    long deleteKey(const HKEY& parent, std::string_view subKey);
    // Deletes a key with everything below it.
    long deleteTree(const HKEY& parent, std::string_view subKey);

    // Values. The name "" is the key's unnamed (default) value.
    long queryValue(const HKEY& key, std::string_view name, uint32_t* type,
                    std::vector<uint8_t>* data);
    long setValue(const HKEY& key, std::string_view name, uint32_t type, const void* data,
                  std::size_t size);
    long deleteValue(const HKEY& key, std::string_view name);

    // Enumeration by index, ERROR_NO_MORE_ITEMS past the end.
    long enumKey(const HKEY& key, uint32_t index, std::string* name);
    long enumValue(const HKEY& key, uint32_t index, std::string* name, uint32_t* type = nullptr,
                   std::vector<uint8_t>* data = nullptr);
    long queryInfoKey(const HKEY& key, uint32_t* subKeys, uint32_t* values,
                      uint32_t* maxSubKeyLength = nullptr);

    // Typed helpers. Strings are stored with their terminating zero byte.
    long setString(const HKEY& key, std::string_view name, std::string_view text,
                   uint32_t type = REG_SZ);
    long setDword(const HKEY& key, std::string_view name, uint32_t value);
    long setQword(const HKEY& key, std::string_view name, uint64_t value);
    long queryString(const HKEY& key, std::string_view name, std::string* text);  // SZ/EXPAND_SZ
    long queryDword(const HKEY& key, std::string_view name, uint32_t* value);

    // Changes made while a Batch lives are saved once, when it ends (or at commit()). The batch
    // holds the store's locks; other threads and processes wait for it.
    class Batch {
    public:
        explicit Batch(RegistryStore& store = RegistryStore::instance());
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        // Ends the batch now; the result of the save (ERROR_SUCCESS when nothing had to be saved).
        // An inner batch gives ERROR_CANTWRITE already when the outer one could not take the lock.
        long commit();
        // Ends the batch without saving: its changes are dropped and the file read again, so a
        // refused operation leaves the store as it was. Only for an outermost batch.
        void discard();

    private:
        RegistryStore* m_store;
        bool m_open = true;
    };

    // Nothing is pending outside a batch; kept for callers that flush at exit.
    long flush() { return ERROR_SUCCESS; }

private:
    struct Node;
    struct Signature;
    class FileLock;

    Node* rootNode(RegRoot root);
    Node* resolve(const HKEY& key);
    long checkHandle(const HKEY& key, Node** node);
    template <class Apply>
    long change(Apply&& apply);
    void refresh();
    void load();
    void parse(const std::string& text);
    std::string text();
    long save();
    long backupUnreadableFile(const std::string& target);
    bool ensureFolder(std::string* error);
    void reportSaveFailure();
    long beginBatch();
    long endBatch(bool save = true);

    bool m_inMemory = false;
    std::string m_memoryText;
    std::string m_filePath;
    std::recursive_mutex m_mutex;
    std::unique_ptr<Node> m_roots[3];
    std::unique_ptr<Signature> m_signature;  // of the file as last read or written
    std::string m_loadError;
    std::string m_lastError;
    bool m_keepBadFile = false;  // the file on disk could not be parsed: keep it before saving
    bool m_dirty = false;
    // The store's folder as first seen (device, inode): a folder removed or replaced under the
    // running program is never made again, so nothing is written where nobody expects it.
    bool m_folderKnown = false;
    uint64_t m_folderDev = 0, m_folderIno = 0;
    std::atomic<uint64_t> m_saveCount{0};
    int m_batchDepth = 0;
    long m_batchResult = ERROR_SUCCESS;
    std::unique_ptr<FileLock> m_batchLock;
};

// The store a handle belongs to.
RegistryStore& registryOf(const HKEY& key);

// The profile functions of the application: values in
// HKEY_CURRENT_USER\Software\<registry key>\<profile name>\<section>. Both names must be set
// before use; without them reads give the defaults and writes fail.
void SetRegistryKey(std::string_view registryKey);  // e.g. "Omrax\Talvolog"
void SetProfileName(std::string_view profileName);  // e.g. "talvoView" or "talvoView_2"
std::string GetRegistryKeyName();
std::string GetProfileName();
// HKCU\Software\<registry key>\<profile name>, created when asked; invalid on failure.
HKEY GetAppRegistryKey(bool create = true);
HKEY GetSectionKey(std::string_view section, bool create = true);

int GetProfileInt(std::string_view section, std::string_view entry, int defaultValue);
std::string GetProfileString(std::string_view section, std::string_view entry,
                             std::string_view defaultValue = {});
bool GetProfileBinary(std::string_view section, std::string_view entry, std::vector<uint8_t>* data);
bool WriteProfileInt(std::string_view section, std::string_view entry, int value);
bool WriteProfileString(std::string_view section, std::string_view entry, std::string_view value);
bool WriteProfileBinary(std::string_view section, std::string_view entry, const void* data,
                        std::size_t size);
// What MFC does with a null value or entry: delete the value, or the whole section.
bool DeleteProfileEntry(std::string_view section, std::string_view entry);
bool DeleteProfileSection(std::string_view section);

}  // namespace talvo

/*
 * Wraps one registry handle and passes each operation to the store that registryOf finds for it.
 * Handles are plain values, so closing just resets m_key to an invalid one, and value and deletion
 * calls then give ERROR_INVALID_HANDLE until Create or Open succeeds. Sizing of string reads and
 * recursive deletion are worked out here.
 */
#include "platform/registry_key.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace talvo;

CRegistryKey::~CRegistryKey() {
    Close();
}

long CRegistryKey::Close() {
    m_key = HKEY();
    return ERROR_SUCCESS;
}

long CRegistryKey::Create(const HKEY& parent, std::string_view name, uint32_t* disposition) {
    if (!parent.isValid()) return ERROR_INVALID_HANDLE;
    // The result goes to a local handle first, so a failure keeps the previous key and `parent`
    // may be this object's own key().
    HKEY key;
    const long r = registryOf(parent).createKey(parent, name, &key, disposition);
    if (r == ERROR_SUCCESS) m_key = key;
    return r;
}

long CRegistryKey::Open(const HKEY& parent, std::string_view name, uint32_t access) {
    if (!parent.isValid()) return ERROR_INVALID_HANDLE;
    HKEY key;
    const long r = registryOf(parent).openKey(parent, name, &key, access);
    if (r == ERROR_SUCCESS) m_key = key;
    return r;
}

long CRegistryKey::QueryValue(char* buffer, std::string_view valueName, uint32_t* count) {
    if (!m_key.isValid()) return ERROR_INVALID_HANDLE;
    if (!count) return ERROR_INVALID_PARAMETER;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (long r = registryOf(m_key).queryValue(m_key, valueName, &type, &data)) return r;
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)
        return ERROR_INVALID_PARAMETER;
    const bool terminated = !data.empty() && data.back() == 0;
    const auto needed = static_cast<uint32_t>(data.size() + (terminated ? 0 : 1));
    if (!buffer) {
        *count = needed;
        return ERROR_SUCCESS;
    }
    if (*count < data.size()) {
        *count = needed;
        return ERROR_MORE_DATA;
    }
    std::copy(data.begin(), data.end(), buffer);
    // Three bytes "abc" without a zero: a null buffer reports 4, a 4-byte buffer receives the zero
    // too, a 3-byte one gets just the letters. Both reads return a count of 3.
    if (!terminated && *count > data.size()) buffer[data.size()] = '\0';
    *count = static_cast<uint32_t>(data.size());
    return ERROR_SUCCESS;
}

long CRegistryKey::SetStringValue(std::string_view text, std::string_view valueName) {
    if (!m_key.isValid()) return ERROR_INVALID_HANDLE;
    return registryOf(m_key).setString(m_key, valueName, text, REG_SZ);
}

long CRegistryKey::DeleteValue(std::string_view valueName) {
    if (!m_key.isValid()) return ERROR_INVALID_HANDLE;
    return registryOf(m_key).deleteValue(m_key, valueName);
}

long CRegistryKey::DeleteSubKey(std::string_view name) {
    if (!m_key.isValid()) return ERROR_INVALID_HANDLE;
    return registryOf(m_key).deleteKey(m_key, name);
}

long CRegistryKey::RecurseDeleteKey(std::string_view name) {
    if (!m_key.isValid()) return ERROR_INVALID_HANDLE;
    CRegistryKey sub;
    if (long r = sub.Open(m_key, name, KEY_READ | KEY_WRITE)) return r;
    auto& store = registryOf(m_key);
    // One save for the whole walk; other processes see the subtree vanish at once.
    RegistryStore::Batch batch(store);
    std::string child;
    // Index 0 each time, because deleting a child moves the next one to the front. A failed
    // deletion must return, or the same child would come up for ever.
    while (store.enumKey(sub.key(), 0, &child) == ERROR_SUCCESS) {
        if (child.empty()) break;
        if (long r = sub.RecurseDeleteKey(child)) return r;
    }
    sub.Close();
    const long r = DeleteSubKey(name);
    const long saved = batch.commit();
    return r != ERROR_SUCCESS ? r : saved;
}

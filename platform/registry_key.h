#pragma once

// CRegistryKey: the owner of one open registry key, for work on keys outside the profile
// functions. Every operation returns a registry result code, ERROR_SUCCESS (0) for success.

#include "platform/registry.h"

#include <cstdint>
#include <string_view>

class CRegistryKey {
public:
    CRegistryKey() = default;
    virtual ~CRegistryKey();
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    long Close();
    // Creates or opens `name` below `parent`; on success the previous key is closed and the new
    // one kept. `disposition` receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
    long Create(const talvo::HKEY& parent, std::string_view name, uint32_t* disposition = nullptr);
    long Open(const talvo::HKEY& parent, std::string_view name,
              uint32_t access = talvo::KEY_ALL_ACCESS);

    // Reads a string value (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) into `buffer`. `count` holds
    // the buffer size in bytes and receives the value's size; ERROR_MORE_DATA when it does not
    // fit (nothing copied). A null buffer only asks for the size. Data without a terminating
    // zero gets one when there is room.
    long QueryValue(char* buffer, std::string_view valueName, uint32_t* count);
    // Writes `text` as REG_SZ with its terminating zero byte.
    long SetStringValue(std::string_view text, std::string_view valueName);
    long DeleteValue(std::string_view valueName);
    long DeleteSubKey(std::string_view name);
    // Deletes the subkey `name` with everything below it, deepest keys first.
    long RecurseDeleteKey(std::string_view name);

    const talvo::HKEY& key() const { return m_key; }
    bool isOpen() const { return m_key.isValid(); }

private:
    talvo::HKEY m_key;
};

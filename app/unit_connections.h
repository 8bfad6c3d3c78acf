#pragma once

// Storage of the unit connection list: below the profile's registry key, in the subkey named by
// the application title, key "Connection" (or "ConnectionB", the exchange copy for exports and
// imports): one binary value per record ("0", "1", ...), "NumUnit" and "Version".

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "unitlink/my_data_connection.h"

constexpr int kMaxUnits = 200;
constexpr size_t kMaxRecordBytes = 64 * 1024;  // a larger value is refused as damaged
// The longest record stored; a longer one (a huge description or path) is refused when stored, so
// that every stored list loads again.
constexpr size_t kMaxStoredRecordBytes = 8191;

// The default address of the first unit when the list is empty.
extern const char* const kDefaultUnitAddress;

// Stores one record as one binary value.
class CRegSerialize {
public:
    virtual ~CRegSerialize() = default;
    void SetObject(CMyDataConnection* record) { m_object = record; }
    // Creates the key when missing; false when it cannot be opened or written, or when the
    // password cannot be sealed (`error` says why; the stored value is left as it was).
    bool Save(const talvo::HKEY& root, const std::string& keyPath, const std::string& valueName,
              std::string* error = nullptr);
    // False when the value is missing, not binary, too large or does not decode.
    bool Load(const talvo::HKEY& root, const std::string& keyPath, const std::string& valueName);

private:
    CMyDataConnection* m_object = nullptr;
};

class CVornexApp;

// "Software\<registry key>\<application title>\Connection" (or "ConnectionB") of the app's
// profile (theApp when null).
std::string UnitConnectionsKeyPath(bool exchangeKey, const CVornexApp* app = nullptr);

// The main window's unit bar order (bar position -> unit index), when the user rearranged the
// bars; the main window installs it.
using UnitBandOrderProvider = std::function<std::optional<std::vector<int>>()>;
void SetUnitBandOrderProvider(UnitBandOrderProvider provider);

// store: writes the list and removes numbered values a longer list left behind; load: appends
// the stored records (one default record when none is stored). With band order, records go to
// the bar position that shows their unit; a record at no position is appended after them. A record that cannot be read is skipped and named in *problems; the others are kept.
// A record whose password cannot be unsealed loads (its sealed password kept) and is named in
// *problems; one whose password cannot be sealed is not stored and is named there too.
// False when a record could not be read or written.
bool SerializeUnitConnections(bool store, std::vector<CMyDataConnection>& list, bool exchangeKey,
                              bool bandOrder, std::vector<std::string>* problems = nullptr,
                              const CVornexApp* app = nullptr);
// The two modes on their own: store (band order plays no part there) and load.
bool StoreUnitConnections(std::vector<CMyDataConnection>& list, bool exchangeKey,
                          std::vector<std::string>* problems = nullptr,
                          const CVornexApp* app = nullptr);
bool LoadUnitConnections(std::vector<CMyDataConnection>& list, bool exchangeKey, bool bandOrder,
                         std::vector<std::string>* problems = nullptr,
                         const CVornexApp* app = nullptr);

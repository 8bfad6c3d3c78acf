#include "app/unit_connections.h"

#include <algorithm>

#include "app/vornex_app.h"
#include "platform/registry.h"

using namespace talvo;

const char* const kDefaultUnitAddress = "talvolog";

namespace {
UnitBandOrderProvider g_bandOrder;
}

void SetUnitBandOrderProvider(UnitBandOrderProvider provider) {
    g_bandOrder = std::move(provider);
}

bool CRegSerialize::Save(const HKEY& root, const std::string& keyPath, const std::string& valueName,
                         std::string* error) {
    if (!m_object) return false;
    RegistryStore& store = registryOf(root);
    CArchiveWriter ar;
    // A password that cannot be sealed: the stored record stays as it was.
    if (!m_object->Serialize(ar, error)) return false;
    if (ar.Bytes().size() > kMaxStoredRecordBytes) {
        if (error)
            *error = "the record is too long (" + std::to_string(ar.Bytes().size()) +
                     " bytes, at most " + std::to_string(kMaxStoredRecordBytes) + ")";
        return false;
    }
    HKEY key;
    if (store.createKey(root, keyPath, &key) != ERROR_SUCCESS) return false;
    return store.setValue(key, valueName, REG_BINARY, ar.Bytes().data(), ar.Bytes().size()) ==
           ERROR_SUCCESS;
}

bool CRegSerialize::Load(const HKEY& root, const std::string& keyPath,
                         const std::string& valueName) {
    if (!m_object) return false;
    RegistryStore& store = registryOf(root);
    HKEY key;
    if (store.openKey(root, keyPath, &key, KEY_READ) != ERROR_SUCCESS) return false;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (store.queryValue(key, valueName, &type, &data) != ERROR_SUCCESS || type != REG_BINARY ||
        data.size() > kMaxRecordBytes)
        return false;
    // Decode into a copy, so a damaged value leaves the record as it was.
    CMyDataConnection record = *m_object;
    record.m_nVersion = m_object->m_nVersion;
    CArchiveReader ar(data.data(), data.size());
    if (!record.Deserialize(ar)) return false;
    *m_object = record;
    return true;
}

std::string UnitConnectionsKeyPath(bool exchangeKey, const CVornexApp* app) {
    if (!app) app = &theApp;
    return "Software\\" + app->GetRegistryKey() + "\\" + app->GetAppTitle().toStdString() +
           (exchangeKey ? "\\ConnectionB" : "\\Connection");
}

namespace {

// A value name that may number a record: one to nine figures.
bool IsRecordValueName(const std::string& name) {
    return !name.empty() && name.size() <= 9 &&
           name.find_first_not_of("0123456789") == std::string::npos;
}

// A record too long to load again refuses the whole store: the stored list stays.
bool RecordsFitTheStore(const std::vector<CMyDataConnection>& list, const std::string& path,
                        std::vector<std::string>* problems) {
    for (size_t i = 0; i < list.size(); ++i) {
        CArchiveWriter ar;
        CMyDataConnection copy = list[i];
        copy.m_nVersion = CMyDataConnection::kLayoutVersion;
        if (copy.Serialize(ar, nullptr) && ar.Bytes().size() > kMaxStoredRecordBytes) {
            if (problems)
                problems->push_back(path + "\\" + std::to_string(i) + " (" + list[i].m_strName +
                                    ") not stored: the record is too long (" +
                                    std::to_string(ar.Bytes().size()) + " bytes, at most " +
                                    std::to_string(kMaxStoredRecordBytes) + ")");
            return false;
        }
    }
    return true;
}

// Numbered values of an earlier, longer list go: they would read as records again.
void RemoveStaleRecords(RegistryStore& reg, const std::string& path, size_t count) {
    HKEY key;
    if (reg.createKey(HKEY_CURRENT_USER, path, &key) != ERROR_SUCCESS) return;
    std::vector<std::string> stale;
    std::string name;
    for (uint32_t i = 0; reg.enumValue(key, i, &name) == ERROR_SUCCESS; ++i) {
        if (!IsRecordValueName(name)) continue;
        if (std::stoul(name) >= count || name != std::to_string(std::stoul(name)))
            stale.push_back(name);
    }
    for (const std::string& n : stale) reg.deleteValue(key, n);
}

// Record number -> bar position of the main window's unit bars, or empty when the bars keep
// the list's order.
std::vector<int> BarPositions(bool bandOrder, int count) {
    std::vector<int> positions;
    if (bandOrder && g_bandOrder) {
        if (auto order = g_bandOrder(); order && int(order->size()) == count) {
            positions.assign(size_t(count), -1);
            for (int pos = 0; pos < count; ++pos) {
                const int unit = (*order)[size_t(pos)];
                if (unit >= 0 && unit < count) positions[size_t(unit)] = pos;
            }
        }
    }
    return positions;
}

// The list ends after its last stored record: a count past it (edited by hand) adds no
// empty units, while a gap or a damaged record inside it keeps its slot.
int StoredRecordCount(RegistryStore& reg, const std::string& path, int count) {
    int stored = 0;
    HKEY key;
    if (reg.openKey(HKEY_CURRENT_USER, path, &key, KEY_READ) == ERROR_SUCCESS) {
        std::string name;
        for (uint32_t i = 0; reg.enumValue(key, i, &name) == ERROR_SUCCESS; ++i) {
            if (!IsRecordValueName(name)) continue;
            const int n = int(std::stoul(name));
            if (n < count && name == std::to_string(n)) stored = std::max(stored, n + 1);
        }
    }
    return stored;
}

// Record j, or in its place a default unit that does not connect when it cannot be read, so
// the units after it keep their numbers (and their settings stay theirs); ok turns false then.
CMyDataConnection LoadRecord(const std::string& path, int j, uint32_t version, bool& ok,
                             std::vector<std::string>* problems) {
    CMyDataConnection record;
    record.m_nVersion = int(std::min<uint32_t>(version, CMyDataConnection::kLayoutVersion));
    CRegSerialize s;
    s.SetObject(&record);
    if (!s.Load(HKEY_CURRENT_USER, path, std::to_string(j))) {
        ok = false;
        if (problems)
            problems->push_back(path + "\\" + std::to_string(j) + " (unit " +
                                std::to_string(j + 1) + ")");
        record = CMyDataConnection();
        record.m_strName = "talvolog-" + std::to_string(j + 1);
    }
    if (record.IsPasswordUnreadable() && problems)
        problems->push_back(path + "\\" + std::to_string(j) + " (" + record.m_strName +
                            "): the password cannot be unsealed (" + record.PasswordProblem() +
                            "); enter it again");
    return record;
}

}  // namespace

bool StoreUnitConnections(std::vector<CMyDataConnection>& list, bool exchangeKey,
                          std::vector<std::string>* problems, const CVornexApp* app) {
    const std::string path = UnitConnectionsKeyPath(exchangeKey, app);
    RegistryStore& reg = RegistryStore::instance();
    if (!RecordsFitTheStore(list, path, problems)) return false;
    RegistryStore::Batch batch(reg);
    bool ok = true;
    for (size_t i = 0; i < list.size(); ++i) {
        list[i].m_nVersion = CMyDataConnection::kLayoutVersion;
        CRegSerialize s;
        s.SetObject(&list[i]);
        std::string why;
        if (!s.Save(HKEY_CURRENT_USER, path, std::to_string(i), &why)) {
            ok = false;
            if (problems)
                problems->push_back(path + "\\" + std::to_string(i) + " (" + list[i].m_strName +
                                    ") not stored" + (why.empty() ? std::string() : ": " + why));
        }
    }
    RemoveStaleRecords(reg, path, list.size());
    HKEY key;
    ok = reg.createKey(HKEY_CURRENT_USER, path, &key) == ERROR_SUCCESS &&
         reg.setDword(key, "NumUnit", uint32_t(list.size())) == ERROR_SUCCESS &&
         reg.setDword(key, "Version", CMyDataConnection::kLayoutVersion) == ERROR_SUCCESS && ok;
    return batch.commit() == ERROR_SUCCESS && ok;
}

bool LoadUnitConnections(std::vector<CMyDataConnection>& list, bool exchangeKey, bool bandOrder,
                         std::vector<std::string>* problems, const CVornexApp* app) {
    const std::string path = UnitConnectionsKeyPath(exchangeKey, app);
    RegistryStore& reg = RegistryStore::instance();
    uint32_t numUnit = 0, version = 0;
    HKEY key;
    if (reg.openKey(HKEY_CURRENT_USER, path, &key, KEY_READ) == ERROR_SUCCESS) {
        if (reg.queryDword(key, "NumUnit", &numUnit) != ERROR_SUCCESS) numUnit = 0;
        if (reg.queryDword(key, "Version", &version) != ERROR_SUCCESS) version = 0;
    }
    // A hand-edited count is held to what the program can show.
    const int count = int(std::min<uint32_t>(numUnit, kMaxUnits));
    if (count == 0) {
        CMyDataConnection record;
        record.m_bTCPIP = 1;
        record.m_bOffLineLog = 1;
        record.m_strName = "talvolog-1";
        record.m_strAddress = kDefaultUnitAddress;
        list.push_back(record);
        return true;
    }
    if (numUnit > kMaxUnits && problems) problems->push_back(path + "\\NumUnit");

    const std::vector<int> positions = BarPositions(bandOrder, count);
    const size_t base = list.size();
    if (!positions.empty()) list.resize(base + size_t(count));
    const int stored = StoredRecordCount(reg, path, count);
    bool ok = stored == count;
    std::vector<bool> filled(size_t(count), false);
    std::vector<CMyDataConnection> unplaced;
    for (int j = 0; j < stored; ++j) {
        CMyDataConnection record = LoadRecord(path, j, version, ok, problems);
        if (positions.empty()) {
            list.push_back(record);
        } else if (positions[size_t(j)] >= 0) {
            list[base + size_t(positions[size_t(j)])] = record;
            filled[size_t(positions[size_t(j)])] = true;
        } else {
            unplaced.push_back(record);  // no bar shows it: kept, after the placed ones
        }
    }
    if (!positions.empty()) {
        // Bar positions whose record could not be read do not stay as empty units.
        for (int pos = count - 1; pos >= 0; --pos)
            if (!filled[size_t(pos)]) list.erase(list.begin() + long(base) + pos);
        list.insert(list.end(), unplaced.begin(), unplaced.end());
    }
    return ok;
}

bool SerializeUnitConnections(bool store, std::vector<CMyDataConnection>& list, bool exchangeKey,
                              bool bandOrder, std::vector<std::string>* problems,
                              const CVornexApp* app) {
    return store ? StoreUnitConnections(list, exchangeKey, problems, app)
                 : LoadUnitConnections(list, exchangeKey, bandOrder, problems, app);
}

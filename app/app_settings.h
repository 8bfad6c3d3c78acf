#pragma once

// Every plain run-time setting of talvoView, described by one table (section, value name,
// type, default, clamp, who reads it): load, save, clamping, the report of values stored
// with the wrong type and the lookup by key all follow that table. Adding a setting is one row
// in app_settings.cpp; the row's key is the stored value's name.
//
// Threads: numbers are atomics, so any thread may read them (rows that another thread reads are
// marked kShared); strings, loading and saving belong to the GUI thread, and a worker gets copies.

#include <atomic>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/dsp_settings.h"

enum class SettingType { Bool, Int, String, Time32 };

enum SettingFlag : uint32_t {
    kShared = 1u << 0,            // read by a worker thread
    kPageSaved = 1u << 1,         // written by its options page, not by the exit save
    kSaveWhenChanged = 1u << 2,   // the exit save writes it only after it was set to a new value
    kNotLoaded = 1u << 3,         // back to its default at every load
    kNotSaved = 1u << 4,          // read at load only
    kDefaultIsCurrent = 1u << 5,  // the default is the value held before the load
    kRuntime = kNotLoaded | kNotSaved,
};

struct SettingDescriptor {
    const char* key = "";          // stable key and the stored value's name
    const char* section = nullptr;  // nullptr: never stored
    SettingType type = SettingType::Int;
    int64_t def = 0;  // Time32: ignored, the default is the time of the load
    const char* defText = "";
    int32_t lo = INT32_MIN, hi = INT32_MAX;
    uint32_t flags = 0;
    // The DSP chain keeps its values in its own block; such rows are bound to it.
    int dspEntry = -1;
    std::atomic<int32_t> DspSettings::*dspMember = nullptr;
};

// The table, in load order.
const std::vector<SettingDescriptor>& AppSettingTable();
// The row of a key; nullptr for an unknown key.
const SettingDescriptor* FindSetting(std::string_view key);

// Reads stored values and notes "Section\Name" of those stored with the wrong type.
class SettingsReader {
public:
    explicit SettingsReader(std::vector<std::string>* problems) : m_problems(problems) {}
    int32_t Int(const char* section, const char* name, int32_t def);
    std::string String(const char* section, const char* name, const std::string& def);
    void Problem(const char* section, const char* name);

private:
    std::vector<std::string>* m_problems;
};

class CAppSettings {
public:
    CAppSettings();
    ~CAppSettings();
    CAppSettings(const CAppSettings&) = delete;
    CAppSettings& operator=(const CAppSettings&) = delete;

    // Every row from the selected profile; wrong types are appended to problems.
    void Load(std::vector<std::string>* problems);
    // The exit save: every stored row but the page-saved ones (one batch).
    void SaveAll();
    // Writes the named rows now (one batch).
    void Save(std::initializer_list<std::string_view> keys);
    // Values set before this count as loaded (adjustments made right after a load).
    void ForgetChanges();
    // Writes every row of a section (an options page's OK).
    void SaveSection(std::string_view section);

    int32_t Int(std::string_view key) const;
    int64_t Int64(std::string_view key) const;
    bool On(std::string_view key) const { return Int64(key) != 0; }
    void Set(std::string_view key, int64_t value);
    // GUI thread only.
    std::string Str(std::string_view key) const;
    void SetStr(std::string_view key, const std::string& value);

    // The block the DSP chain reads.
    DspSettings& Dsp() { return m_dsp; }
    const DspSettings& Dsp() const { return m_dsp; }

private:
    struct Slot;
    Slot& slot(std::string_view key) const;
    void loadRow(const SettingDescriptor& d, Slot& s, SettingsReader& r);
    void saveRow(const SettingDescriptor& d, const Slot& s) const;

    DspSettings m_dsp;
    std::unique_ptr<Slot[]> m_slots;
};

/*
 * Holds the application's settings in memory and moves them to and from the registry, driven by
 * one table of descriptors. The table is built once, at first use, and each CAppSettings keeps an
 * array of slots in the same order, so a row's position is also its slot's position. A key is
 * looked up in a hash index, which gives the row and through it the slot. Rows bound to the DSP
 * block have no number of their own: reading, setting and loading them act directly on the atomics
 * in that block. Flags on the row decide whether it is loaded, when it is saved and which threads
 * may read it.
 */
#include "app/app_settings.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <ctime>
#include <unordered_map>

#include "platform/registry.h"
#include "platform/setting_keys.h"

using namespace talvo;

namespace {

constexpr char kApp[] = "AppSetting";
constexpr char kSound[] = "SoundSetting";
constexpr char kFtp[] = "FTPSettings";

using D = SettingDescriptor;

// The other row builders start from this one, so a field common to all rows needs setting only
// here.
D Bool(const char* section, const char* key, int def, uint32_t flags = 0) {
    D d;
    d.key = key;
    d.section = section;
    d.type = SettingType::Bool;
    d.def = def;
    d.flags = flags;
    return d;
}

// Without explicit limits the range is the whole of 32 bits, and the clamp at load then changes
// nothing.
D Int(const char* section, const char* key, int64_t def, int32_t lo = INT32_MIN,
      int32_t hi = INT32_MAX, uint32_t flags = 0) {
    D d = Bool(section, key, 0, flags);
    d.type = SettingType::Int;
    d.def = def;
    d.lo = lo;
    d.hi = hi;
    return d;
}

D Text(const char* section, const char* key, const char* def, uint32_t flags = 0) {
    D d = Bool(section, key, 0, flags);
    d.type = SettingType::String;
    d.defText = def;
    return d;
}

D Time(const char* section, const char* key) {
    D d = Bool(section, key, 0);
    d.type = SettingType::Time32;
    return d;
}

// A saved entry of the DSP block: its name and default are the block's own.
D Dsp(int entry, int32_t lo, int32_t hi) {
    const DspSettings::Key& k = DspSettings::SavedKeys()[size_t(entry)];
    // The range 0 to 1 selects a Bool row instead of a clamped number. The difference shows with
    // odd stored values: -1 loads as 1 from a Bool row, but a clamp to 0..1 would make it 0.
    const bool isSwitch = lo == 0 && hi == 1;  // on when non-zero, whatever the number
    D d = isSwitch ? Bool(kSound, k.name, k.defaultValue, kShared)
                   : Int(kSound, k.name, k.defaultValue, lo, hi, kShared);
    d.dspEntry = entry;
    return d;
}

// Binds a row to a named atomic of the DSP block. kShared is added here, so a row in the table
// cannot be bound and miss the flag.
D DspMember(D d, std::atomic<int32_t> DspSettings::*member) {
    d.flags |= kShared;
    d.dspMember = member;
    return d;
}

// The same binding for values that the block keeps in its SoundSetting array, chosen by position.
// An entry of 0 or more is what marks the row as bound.
D DspEntry(D d, int entry) {
    d.flags |= kShared;
    d.dspEntry = entry;
    return d;
}

// Used for numbers and switches of the FTP page. The page's text rows carry kPageSaved alone,
// since strings may be read only on the GUI thread.
constexpr uint32_t kFtpPage = kShared | kPageSaved;
// The longest synchronisation period the page offers; in milliseconds it stays inside 32 bits.
constexpr int32_t kMaxSyncMinutes = 9999;

// The rows are joined from several lists so that the equaliser bands can come from a loop. The
// final order is also the load order and the slot order. Nothing outside may keep a row number,
// because inserting a row moves those after it.
std::vector<D> buildTable() {
    using E = DspSettings;
    std::vector<D> t = {
        Int(kApp, SettingKey::Language, 0, 0, INT32_MAX),
        Bool(kApp, SettingKey::Startup, 0),
        Bool(kApp, SettingKey::StartupUser, 1),
        Bool(kApp, SettingKey::ShowMainWin, 0),
        Bool(kApp, SettingKey::Welcome, 1),
        Bool(kApp, SettingKey::Splash, 1),
        Bool(kApp, SettingKey::Trace, 0),
        Bool(kApp, SettingKey::Tree, 1),
        Bool(kApp, SettingKey::Panel2, 0),
        Bool(kApp, SettingKey::Panel1, 1),
        Bool(kApp, SettingKey::AdminPassw, 0),
        Bool(kApp, SettingKey::BrowserColor, 1),
        Bool(kApp, SettingKey::BrowserRefresh, 1),
        Bool(kApp, SettingKey::NotEnabel, 1),
        Bool(kApp, SettingKey::NotActIcon, 1),
        Bool(kApp, SettingKey::NotActPopup, 1),
        Bool(kApp, SettingKey::NotTypChannelLog, 1),
        Bool(kApp, SettingKey::NotTypSysLog, 0),
        Bool(kApp, SettingKey::NotTypUnitEr, 1),
        Bool(kApp, SettingKey::NotChLogAll, 1),
        Bool(kApp, SettingKey::NotChLogBegin, 1),
        Bool(kApp, SettingKey::NotChLogEnd, 1),
        Bool(kApp, SettingKey::Filtr, 0),
        Bool(kApp, SettingKey::FiltrTel, 0),
        Bool(kApp, SettingKey::FiltrWAV, 0),
        Bool(kApp, SettingKey::FiltrMP3, 0),
        Bool(kApp, SettingKey::FiltrMIDI, 0),
        Bool(kApp, SettingKey::FiltrAnySound, 0),
        Bool(kApp, SettingKey::RecurceDir, 0, kNotLoaded),
        Int(kFtp, SettingKey::TransferType, 2, 0, 2, kFtpPage),
        Bool(kFtp, SettingKey::ShowTransferManager, 0, kFtpPage),
        Int(kFtp, SettingKey::TransferMax, 1, 1, 100, kFtpPage),
        Int(kFtp, SettingKey::ConnectionTimeout, 5, 1, 3600, kFtpPage),
        Bool(kFtp, SettingKey::RemoveFailed, 0, kFtpPage),
        Int(kFtp, SettingKey::DefaultRetries, 3, 0, 1000, kFtpPage),
        Int(kFtp, SettingKey::DefaultRetryDelay, 5, 0, 3600, kFtpPage),
        Bool(kFtp, SettingKey::DefaultUsePASVMode, 1, kFtpPage),
        // The frame re-reads the folder-list switch, so the exit save keeps it.
        Bool(kFtp, SettingKey::ShowFolder, 1, kShared),
        Int(kFtp, SettingKey::FTPSProxyPort, 7000, 1, 65535, kFtpPage),
        // On: the system's FTP path, not our client.
        Bool(kFtp, SettingKey::UseMFCFTP, 0, kFtpPage),
        Text(kFtp, SettingKey::EmailAddress, "", kPageSaved),
        Bool(kFtp, SettingKey::KeepAlive, 1, kFtpPage),
        Bool(kFtp, SettingKey::DeleteConfirmation, 1, kFtpPage),
        Bool(kFtp, SettingKey::ShowMessageBox, 1, kFtpPage),
        Bool(kFtp, SettingKey::SavePosition, 1, kFtpPage),
        Bool(kFtp, SettingKey::ShowConnectionDlg, 1, kFtpPage),
        Text(kFtp, SettingKey::DefaultLocalPath, "", kPageSaved),
        Int(kFtp, SettingKey::ViewStyle, 59411, 59408, 59411),  // the FTP list's style command
        Text(kFtp, SettingKey::LastDir, ""),
        Text(kFtp, SettingKey::ColumnInfo, "180,80,90,90"),
        Text(kApp, SettingKey::PlugDir, "", kDefaultIsCurrent),
        Text(kApp, SettingKey::ArchiveDir, "", kDefaultIsCurrent),
        Text(kApp, SettingKey::TMPDir, "", kDefaultIsCurrent),
        Text(kApp, SettingKey::ToolsDir, "", kDefaultIsCurrent),
        Bool(kApp, SettingKey::LocalLogRegen, 1),
        // The unit links' traces ask from any thread.
        Bool(kApp, SettingKey::TraceTypeLog, 1, kShared),
        Bool(kApp, SettingKey::TraceTypeFTP, 1),
        Bool(kApp, SettingKey::TraceColor, 1),
        Bool(kApp, SettingKey::TraceTypeSound, 1),
        Bool(kApp, SettingKey::TraceTypeSoundCID, 0),
        Bool(kApp, SettingKey::TraceTypeSoundANI, 0),
        Bool(kApp, SettingKey::TraceTypeSoundDTMF, 0),
        Bool(kApp, SettingKey::TraceTypeSoundStatus, 1),
        // Sound: never stored, cleared at every load.
        DspEntry(Bool(nullptr, SettingKey::GainBurst20, 0, kRuntime), E::GainBurst20),
        DspEntry(Bool(nullptr, SettingKey::GainBurst40, 0, kRuntime), E::GainBurst40),
        Int(kApp, SettingKey::TimePitchSlider, 0, -10, 10, kShared),
        // 0 is the muted volume and is kept as stored.
        Int(kSound, SettingKey::SoundVolume, 0x7fffffff, INT32_MIN, INT32_MAX, kShared),
        Int(kSound, SettingKey::SoundBalance, 0, -128, 128),
        Bool(kSound, SettingKey::RMSLevel, 0, kShared),
        Bool(kSound, SettingKey::DCLevelRemove, 0, kShared),
        Bool(kSound, SettingKey::AbsTime, 1),
        Int(kSound, SettingKey::SoundAPI, 1, 0, 3),
        Bool(kSound, SettingKey::LevelEx, 1),
        Bool(kSound, SettingKey::LevelPeak, 1),
        Bool(kSound, SettingKey::PackHardWare, 0, kShared),
        Bool(kSound, SettingKey::PlayFTPBuff, 1),
        DspMember(Bool(kSound, SettingKey::TimePitch, 1), &E::TimePitch),
        // The ranges the tuning panels offer.
        DspMember(Int(kSound, SettingKey::TimePitchBands, 256, 64, 4096), &E::TimePitchBands),
        DspMember(Int(kSound, SettingKey::TimePitchOrder, 8, 6, 12), &E::TimePitchOrder),
        DspMember(Int(kSound, SettingKey::TimePitchOverlays, 8, 2, 16), &E::TimePitchOverlays),
        Bool(kSound, SettingKey::ShowLevelBefore, 0, kShared),
        DspMember(Bool(kSound, SettingKey::AudioByPass, 0), &E::AudioByPass),
        DspMember(Bool(kSound, SettingKey::GraphicEQ, 1), &E::GraphicEQ),
    };
    // Relies on the ten band entries being consecutive: band 0 uses GraphicEQBand0 itself and band
    // 9 the entry nine places on.
    for (int band = 0; band < 10; ++band) t.push_back(Dsp(E::GraphicEQBand0 + band, -14, 14));
    const D dsp[] = {
        Dsp(E::GraphicEQGain, -14, 14),
        Dsp(E::AudioCache, 0, 2),
        Dsp(E::Filtration, 0, 1),
        Dsp(E::Filtr100, 0, 1),
        Dsp(E::FiltrDC, 0, 1),
        Dsp(E::FiltrPE, 0, 1),
        Dsp(E::Dither, 0, 5),
        Dsp(E::Limiter, 0, 1),
        Dsp(E::LimiterThreshHold, 0, 23),
        Dsp(E::DynamicProc, 0, 1),
        // No stage reads the dynamics values; they are kept as stored.
        Dsp(E::DynamicGain, INT32_MIN, INT32_MAX),
        Dsp(E::DynamicThreshHold, INT32_MIN, INT32_MAX),
        Dsp(E::DynamicNoise, INT32_MIN, INT32_MAX),
        Dsp(E::DynamicAttack, INT32_MIN, INT32_MAX),
        Dsp(E::DynamicFail, INT32_MIN, INT32_MAX),
        Dsp(E::CompressorProc, 0, 1),
        Dsp(E::CompressorRatio, 10, 100),
        Dsp(E::CompressorThresHold, 0, 83),
        Dsp(E::CompressorCompensate, 0, 40),
        Dsp(E::CompressorAttack, 0, 32),
        Dsp(E::CompressorRelease, 0, 100),
        Dsp(E::CompressorAuto, 0, 1),
        Dsp(E::DSPVolume, 0, 1),
        Dsp(E::AutoPlay, 0, 1),
        Dsp(E::FileInfo, 0, 1),
        Dsp(E::LongNames, 0, 1),
        Dsp(E::StripWAV, 0, 1),
    };
    t.insert(t.end(), std::begin(dsp), std::end(dsp));
    const D rest[] = {
        Text(kSound, SettingKey::PlayerBuff, "xdg-open %1"),
        Text(kSound, SettingKey::PlayerRT, "xdg-open %1"),
        Text(kSound, SettingKey::WaveDevice, ""),  // "": the default device
        Bool(nullptr, SettingKey::DspActive, 0, kRuntime | kShared),
        Int(kApp, SettingKey::LogLoadMode, 0, INT32_MIN, INT32_MAX, kSaveWhenChanged),
        Bool(kApp, SettingKey::MenuMonitor, 0),
        Bool(kApp, SettingKey::MenuFTP, 1),
        Bool(kApp, SettingKey::MenuDownload, 1),
        Bool(kApp, SettingKey::MenuDownloadTo, 1),
        Bool(kApp, SettingKey::MenuEditComment, 1),
        Bool(kApp, SettingKey::MenuPlay, 1),
        Bool(kApp, SettingKey::MenuPlayTo, 1),
        Bool(kApp, SettingKey::MenuLocalOp, 1),
        // The mode this run started in ("MenuMonitor" is the choice for the next start).
        Bool(nullptr, SettingKey::MonitorMode, 0, kRuntime),
        Int(kApp, SettingKey::RefreshType, 0),
        Bool(kApp, SettingKey::QueryClearLog, 1),
        Bool(kApp, SettingKey::QueryPostSorting, 1),
        Bool(kApp, SettingKey::QueryOneDay, 0),
        Bool(kApp, SettingKey::QueryThisDay, 0),
        Time(kApp, SettingKey::QueryDatFrom),
        Time(kApp, SettingKey::QueryDatTo),
        Int(kApp, SettingKey::RefreshLimit, 10000, 10, 1000000),
        Bool(kApp, SettingKey::CommentCrypt, 0),
        Bool(kApp, SettingKey::LimitWarn, 1),
        Bool(kApp, SettingKey::NoDataWarn, 1),
        Bool(kApp, SettingKey::bPropPass, 0),
        Bool(kApp, SettingKey::bSyncEn, 0, kShared),
        Bool(kApp, SettingKey::bSyncWarn, 1),
        Bool(kApp, SettingKey::bSyncStart, 1, kShared),
        Int(kApp, SettingKey::nSyncPeriod, 60, 1, kMaxSyncMinutes),
        Bool(kApp, SettingKey::bParamsAutoRefresh, 1),
        Text(kApp, SettingKey::RecreateLogPath, ""),
        Text(kApp, SettingKey::DectyptPath, ""),
        Bool("LogMsg State", SettingKey::LogMsgTables, 0),
        Bool("LogMsg State", SettingKey::LogMsgSys, 1),
        Bool("LogMsg State", SettingKey::LogMsgChanel, 1),
    };
    t.insert(t.end(), std::begin(rest), std::end(rest));
    return t;
}

// The map holds views of the keys, not copies, so the key texts must live as long as the index. It
// stores positions in the table, which is complete before the map is filled and does not change
// afterwards.
struct Index {
    std::vector<D> table = buildTable();
    std::unordered_map<std::string_view, size_t> byKey;
    Index() {
        // emplace leaves an existing entry alone, so if two rows had the same key, lookups would
        // find the first one.
        for (size_t i = 0; i < table.size(); ++i) byKey.emplace(table[i].key, i);
    }
};

// A function's static is built at the first call, and the language makes that safe when several
// threads arrive together. After that it is only read, so no lock is needed, and pointers to rows
// stay valid while the program runs.
const Index& index() {
    static const Index i;
    return i;
}

// Without an application object any thread passes as the GUI thread, so settings can be used
// before Qt is started without tripping the assertions.
bool onGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

}  // namespace

const std::vector<SettingDescriptor>& AppSettingTable() {
    return index().table;
}

const SettingDescriptor* FindSetting(std::string_view key) {
    const Index& i = index();
    const auto it = i.byKey.find(key);
    return it == i.byKey.end() ? nullptr : &i.table[it->second];
}

// ---- Reader.

namespace {
// A missing section and a missing value both give false. The readers then return the default
// without noting a problem; only a value that exists in the wrong form is reported.
bool queryStored(const char* section, const char* name, uint32_t* type,
                 std::vector<uint8_t>* data) {
    HKEY key = GetSectionKey(section, false);
    return key.isValid() &&
           RegistryStore::instance().queryValue(key, name, type, data) == ERROR_SUCCESS;
}
}  // namespace

int32_t SettingsReader::Int(const char* section, const char* name, int32_t def) {
    std::vector<uint8_t> data;
    uint32_t type = 0;
    if (!queryStored(section, name, &type, &data)) return def;
    // The bytes are put together lowest first, whatever the machine's own order: 10 27 00 00 in
    // hexadecimal gives 10000. Each byte is widened to unsigned before the shift, so the top one
    // cannot overflow a signed int.
    if (type == REG_DWORD && data.size() == 4)
        return int32_t(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                       uint32_t(data[3]) << 24);
    Problem(section, name);
    return def;
}

std::string SettingsReader::String(const char* section, const char* name, const std::string& def) {
    std::vector<uint8_t> data;
    uint32_t type = 0;
    if (!queryStored(section, name, &type, &data)) return def;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        // Stored text may include its terminating zero. The string is cut at the first one,
        // because a zero kept inside would make later comparisons with the same visible text fail.
        std::string s(data.begin(), data.end());
        const size_t nul = s.find('\0');
        if (nul != std::string::npos) s.resize(nul);
        return s;
    }
    Problem(section, name);
    return def;
}

// The list is optional: with a null pointer the reader still falls back to defaults but keeps no
// record.
void SettingsReader::Problem(const char* section, const char* name) {
    if (m_problems) m_problems->push_back(std::string(section) + "\\" + name);
}

// ---- The settings object.

struct CAppSettings::Slot {
    // A number lives here unless bound is set; then this field stays unused. All access goes
    // through get and put, so callers need not know which place holds the value.
    std::atomic<int64_t> value{0};
    std::atomic<int32_t>* bound = nullptr;  // the DSP block's own value
    // Set by Set and SetStr when the value really differs, cleared by a load, by ForgetChanges and
    // by an exit save that depends on it.
    std::atomic<bool> changed{false};
    std::string text;  // GUI thread only

    int64_t get() const {
        // Relaxed order is enough for a single value. It gives no promise about the order in which
        // another thread sees changes to several DSP values.
        return bound ? bound->load(std::memory_order_relaxed) : value.load();
    }
    void put(int64_t v) {
        if (bound)
            bound->store(int32_t(v), std::memory_order_relaxed);
        else
            value.store(v);
    }
};

// Gives every slot a usable value before the first Load. Strings get their table default here,
// which matters for kDefaultIsCurrent rows: they keep whatever is in the slot when the registry
// has nothing.
CAppSettings::CAppSettings() {
    const auto& table = AppSettingTable();
    m_slots = std::make_unique<Slot[]>(table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        const D& d = table[i];
        Slot& s = m_slots[i];
        // The binding must be made before the default is put below. In the other order the default
        // would land in the slot's own number and the DSP block would not receive it.
        if (d.dspEntry >= 0) s.bound = &m_dsp.SoundSetting[size_t(d.dspEntry)];
        if (d.dspMember) s.bound = &(m_dsp.*d.dspMember);
        if (d.type == SettingType::String)
            s.text = d.defText;
        else if (d.type == SettingType::Time32)
            s.put(int64_t(time(nullptr)));
        else
            s.put(d.def);
    }
}

CAppSettings::~CAppSettings() = default;

// The row pointer minus the start of the table is the slot's index. This holds only because the
// constructor makes one slot per row in table order.
CAppSettings::Slot& CAppSettings::slot(std::string_view key) const {
    if (const D* d = FindSetting(key)) return m_slots[size_t(d - AppSettingTable().data())];
    qCritical("Unknown setting \"%.*s\"", int(key.size()), key.data());
    Q_ASSERT_X(false, "CAppSettings", "unknown setting key");
    // In a build without assertions an unknown key still gets a slot. It is separate for each
    // thread and reset at every such lookup, so a read gives 0 or an empty text and a write is
    // lost.
    thread_local Slot unknown;
    unknown.put(0);
    unknown.text.clear();
    return unknown;
}

void CAppSettings::loadRow(const D& d, Slot& s, SettingsReader& r) {
    // A loaded value counts as unchanged, even when it comes from a default or was moved into
    // range.
    s.changed = false;
    // Rows without a section or with kNotLoaded still run through the switch, so a load sets them
    // back to their default instead of skipping them.
    const bool stored = d.section && !(d.flags & kNotLoaded);
    const int32_t def = d.type == SettingType::Time32 ? int32_t(time(nullptr)) : int32_t(d.def);
    switch (d.type) {
        case SettingType::String: {
            // The fallback is taken before the slot is overwritten. With kDefaultIsCurrent,
            // loading a profile that lacks the value keeps the text already held; other rows go
            // back to the table's text.
            const std::string fallback = (d.flags & kDefaultIsCurrent) ? s.text : d.defText;
            s.text = stored ? r.String(d.section, d.key, fallback) : fallback;
            return;
        }
        case SettingType::Time32:
            // Stored as 32-bit seconds; a negative value is taken as unsigned (after 2038).
            s.put(int64_t(uint32_t(stored ? r.Int(d.section, d.key, def) : def)));
            return;
        case SettingType::Bool:
            // Any non-zero number becomes 1, so a stored 5 is held, and later saved, as 1.
            s.put((stored ? r.Int(d.section, d.key, def) : def) != 0);
            return;
        case SettingType::Int: {
            const int32_t v = stored ? r.Int(d.section, d.key, def) : def;
            // A number outside the range is moved to the nearest limit without being reported: a
            // stored RefreshLimit of 5 becomes 10. A value of the wrong type has already been
            // replaced by the default.
            s.put(std::clamp(v, d.lo, d.hi));
            return;
        }
    }
}

void CAppSettings::saveRow(const D& d, const Slot& s) const {
    // All the save functions pass through here, so runtime rows are not written even when named in
    // Save.
    if (!d.section || (d.flags & kNotSaved)) return;
    switch (d.type) {
        case SettingType::String:
            WriteProfileString(d.section, d.key, s.text);
            return;
        case SettingType::Time32:
            // Keeps the low 32 bits. The time 2147483648 is written as -2147483648, and loadRow
            // turns it back into the same time by reading it as unsigned.
            WriteProfileInt(d.section, d.key, int(uint32_t(s.get())));
            return;
        case SettingType::Bool:
        case SettingType::Int:
            WriteProfileInt(d.section, d.key, int(s.get()));
            return;
    }
}

// Visits every row, including those that are never stored, so values left from an earlier profile
// do not survive except where kDefaultIsCurrent asks for it.
void CAppSettings::Load(std::vector<std::string>* problems) {
    SettingsReader r(problems);
    const auto& table = AppSettingTable();
    for (size_t i = 0; i < table.size(); ++i) loadRow(table[i], m_slots[i], r);
}

void CAppSettings::SaveAll() {
    // The batch object must live until the loop is done, since the writes are grouped for as long
    // as it exists.
    RegistryStore::Batch batch;
    const auto& table = AppSettingTable();
    for (size_t i = 0; i < table.size(); ++i) {
        const D& d = table[i];
        if (d.flags & kPageSaved) continue;
        // exchange reads and clears the mark in one step, so a second save without a new change
        // writes nothing. Other rows are written whether they changed or not, and their marks stay
        // as they are.
        if ((d.flags & kSaveWhenChanged) && !m_slots[i].changed.exchange(false)) continue;
        saveRow(d, m_slots[i]);
    }
}

// Writes without looking at kPageSaved or the change mark, so page-saved rows can be stored this
// way. Unknown keys are skipped.
void CAppSettings::Save(std::initializer_list<std::string_view> keys) {
    RegistryStore::Batch batch;
    for (std::string_view key : keys)
        if (const D* d = FindSetting(key)) saveRow(*d, slot(key));
}

void CAppSettings::SaveSection(std::string_view section) {
    RegistryStore::Batch batch;
    const auto& table = AppSettingTable();
    // Names are compared by content, and rows without a section are passed over first because
    // their pointer is null. Page-saved rows are included, as they are left out only of the exit
    // save.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].section && section == table[i].section) saveRow(table[i], m_slots[i]);
}

void CAppSettings::ForgetChanges() {
    const size_t n = AppSettingTable().size();
    for (size_t i = 0; i < n; ++i) m_slots[i].changed = false;
}

int32_t CAppSettings::Int(std::string_view key) const {
    // Keeps only 32 bits. A time from 2038 on, such as 2147483648, would come out negative, so
    // times should be read with Int64.
    return int32_t(Int64(key));
}

int64_t CAppSettings::Int64(std::string_view key) const {
    // Checked only in builds with assertions. An unknown key is let through here so that slot can
    // report it by name.
    Q_ASSERT_X(onGuiThread() || !FindSetting(key) || (FindSetting(key)->flags & kShared),
               "CAppSettings", "a worker reads a setting not marked as shared");
    return slot(key).get();
}

// Setting the same value again leaves the change mark alone. The number is held as given, since
// the row's range is applied at load. For a bound row the DSP block gets it at once.
void CAppSettings::Set(std::string_view key, int64_t value) {
    Slot& s = slot(key);
    if (s.get() == value) return;
    s.put(value);
    s.changed = true;
}

// Returns a copy, which a later load or SetStr cannot alter. A worker must be handed such a copy
// from the GUI thread.
std::string CAppSettings::Str(std::string_view key) const {
    Q_ASSERT(onGuiThread());
    return slot(key).text;
}

void CAppSettings::SetStr(std::string_view key, const std::string& value) {
    Q_ASSERT(onGuiThread());
    Slot& s = slot(key);
    if (s.text == value) return;
    s.text = value;
    s.changed = true;
}

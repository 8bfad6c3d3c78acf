// Loading and saving of the application's settings: the table's rows, and beside them the unit
// list, the colour table, the WAV check block and the access password.

#include <QApplication>
#include <QPalette>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>

#include "app/app_services.h"
#include "app/shell_extensions.h"
#include "app/unit_connections.h"
#include "app/vornex_app.h"
#include "dsp/audio_dsp.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/setting_keys.h"
#include "playback/recording_tag.h"
#include "playback/signal_gen_dlg.h"

using namespace talvo;

namespace {

constexpr char kApp[] = "AppSetting";
constexpr char kSound[] = "SoundSetting";
constexpr char kColour[] = "ColourSetting";

// Packs red into the lowest byte, then green, then blue: red 0x12, green 0x34, blue 0x56 gives
// 0x563412. The palette needs a QApplication, so a run with a plain QCoreApplication or no
// application object gets the fixed light grey.
uint32_t buttonFaceColour() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        const QColor c = QApplication::palette().color(QPalette::Button);
        return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
    }
    return 0xF0F0F0;
}

}  // namespace

// Goes through local calendar time rather than rounding the number of seconds, because local
// midnight is not in general a multiple of 86400.
int64_t SetTimeToDayStart(int64_t t) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    localtime_r(&tt, &tm);
    tm.tm_hour = 0;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    // The flag filled in by localtime_r belongs to the original hour; -1 lets mktime decide on
    // daylight saving for the new one. On a day when the clocks change at 02:00, 15:00 and 00:00
    // differ, and a kept flag would shift the result by an hour.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

// Gives the last second that still belongs to the day, so a range ending here includes its end.
int64_t SetTimeToDayEnd(int64_t t) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    localtime_r(&tt, &tm);
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 59;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

// Gives the table usable values before anything is read from the store. Colours are 0xBBGGRR, so
// 0x000080 is a dark red. An entry flagged false for a half holds 0 there; loadColours later
// replaces a missing background with the button face colour.
void CVornexApp::initColourDefaults() {
    struct Def {
        bool fg, bg;
        uint32_t f, b, id;
    };
    static const Def defs[kAppColourCount] = {
        {true, true, 0x000000, 0xF0E2C8, 33840}, {true, true, 0x000080, 0xEEFFFF, 33841},
        {true, false, 0x941322, 0, 33842},       {false, true, 0, 0xD3F7E7, 33843},
        {false, true, 0, 0x69B000, 33844},       {false, true, 0, 0x2EDE78, 33845},
        {false, true, 0, 0x7E74FF, 33846},       {true, true, 0x404040, 0xC6DBD2, 33847},
        {true, true, 0x404040, 0xD1E6DC, 33848}, {false, true, 0, 0x9E9AED, 33849},
        {false, true, 0, 0xBEBBF0, 33850},
    };
    for (int i = 0; i < kAppColourCount; ++i) {
        auto& e = m_colours[i];
        e.hasForeground = defs[i].fg;
        e.hasBackground = defs[i].bg;
        e.defaultForeground = e.foreground = defs[i].f;
        e.defaultBackground = e.background = defs[i].b;
        e.nameId = defs[i].id;
    }
    m_customColours.fill(0xFFFFFF);
}

// An index outside the table gives 0, which is black, instead of reading past the array.
uint32_t CVornexApp::GetAppFgColor(int n) const {
    return n >= 0 && n < kAppColourCount ? m_colours[n].foreground : 0;
}

uint32_t CVornexApp::GetAppBkColor(int n) const {
    return n >= 0 && n < kAppColourCount ? m_colours[n].background : 0;
}

// The order matters: the table's rows come first because the query, password and DSP steps below
// read them, and the unit list must be filled before its size decides the table layout. Problems
// from the separate loaders gather in m_loadProblems, which is emptied first so that a repeated
// load does not keep old ones.
void CVornexApp::LoadAppSettings() {
    m_loadProblems.clear();
    m_bShellExtRegistered = AreShellExtensionsRegistered(talvo::extensionLibraryDir());
    m_settings.Load(&m_loadProblems);
    m_units.clear();
    SerializeUnitConnections(false, m_units, false, false, &m_loadProblems, this);
    SettingsReader r(&m_loadProblems);
    loadWavCheckBlock(r);
    LoadSignalGenSettings(m_signalGen, kApp);
    CAppSettings& s = m_settings;
    // The loaded MonitorMode is overridden by MenuMonitor, and monitor mode in turn forces the log
    // load mode to 0.
    s.Set(SettingKey::MonitorMode, s.Int(SettingKey::MenuMonitor));
    if (s.On(SettingKey::MonitorMode)) s.Set(SettingKey::LogLoadMode, 0);
    const int64_t now = time(nullptr);
    // Widens the stored range to whole local days: a start of 14:30 becomes 00:00:00 and an end of
    // 14:30 becomes 23:59:59.
    s.Set(SettingKey::QueryDatFrom, SetTimeToDayStart(s.Int64(SettingKey::QueryDatFrom)));
    s.Set(SettingKey::QueryDatTo, SetTimeToDayEnd(s.Int64(SettingKey::QueryDatTo)));
    // The end moves to today. With QueryOneDay as well, the start is taken from that new end,
    // leaving a range of one day; without it the stored start stays.
    if (s.On(SettingKey::QueryThisDay)) {
        s.Set(SettingKey::QueryDatTo, SetTimeToDayEnd(now));
        if (s.On(SettingKey::QueryOneDay))
            s.Set(SettingKey::QueryDatFrom, SetTimeToDayStart(s.Int64(SettingKey::QueryDatTo)));
    }
    m_sPropPass = r.String(kApp, "sPropPass", "");
    if (s.On(SettingKey::bPropPass) && m_sPropPass.empty())
        s.Set(SettingKey::bPropPass, 0);  // guards nothing
    // Follows the adjusting Set calls above. DspActive is set after it, by UpdateDspActive at the
    // end.
    s.ForgetChanges();
    loadColours(r);
    m_bPerUnitTables = s.On(SettingKey::LogMsgTables);
    // Needs per-unit tables off and a short unit list: 12 units still give a table per channel, 13
    // do not.
    m_bTablesPerChannel = !m_bPerUnitTables && m_units.size() <= 12;
    UpdateDspActive();
}

// Takes the four words together or not at all. An empty setting keeps the default block silently;
// a malformed one keeps it too but is recorded as a problem.
void CVornexApp::loadWavCheckBlock(SettingsReader& r) {
    std::array<uint16_t, 4> block = kDefaultWavCheckBlock;
    const std::string text = r.String(kSound, "WavCheckBlock", "");
    unsigned w[4];
    if (!text.empty()) {
        // The words are read into full unsigned values so that an oversized one is noticed rather
        // than cut: "1 2 3 12345" fails on 0x12345, and the default stays for all four.
        if (sscanf(text.c_str(), "%x %x %x %x", &w[0], &w[1], &w[2], &w[3]) == 4 &&
            std::all_of(w, w + 4, [](unsigned v) { return v <= 0xFFFF; }))
            for (int i = 0; i < 4; ++i) block[size_t(i)] = uint16_t(w[i]);
        else
            r.Problem(kSound, "WavCheckBlock");
    }
    // Parsing is finished by now, so the lock covers just the assignment.
    std::lock_guard lock(m_secretLock);
    m_wavCheckBlock = block;
}

// Reads just the halves an entry has. The mask drops the top byte, so a stored -1 comes back as
// 0xFFFFFF.
void CVornexApp::loadColours(SettingsReader& r) {
    auto colour = [&](const char* fmt, int i, uint32_t def) {
        char name[32];
        snprintf(name, sizeof name, fmt, i);
        return uint32_t(r.Int(kColour, name, int32_t(def))) & 0xFFFFFFu;
    };
    for (int i = 0; i < kAppColourCount; ++i) {
        auto& e = m_colours[i];
        // Looked up at each load, so these backgrounds follow the current palette instead of a
        // stored value.
        if (!e.hasBackground) e.defaultBackground = e.background = buttonFaceColour();
        if (e.hasForeground) e.foreground = colour("AppFgClr%d", i, e.defaultForeground);
        if (e.hasBackground) e.background = colour("AppBkClr%d", i, e.defaultBackground);
    }
    for (int i = 0; i < kCustomColourCount; ++i)
        m_customColours[i] = colour("AppCusClr%d", i, 0xFFFFFF);
}

// Must use the same value names and flags as loadColours. Skipping the missing halves keeps the
// derived button face colour out of the store.
void CVornexApp::saveColours() {
    char name[32];
    for (int i = 0; i < kAppColourCount; ++i) {
        const auto& e = m_colours[i];
        if (e.hasForeground) {
            snprintf(name, sizeof name, "AppFgClr%d", i);
            WriteProfileInt(kColour, name, int(e.foreground));
        }
        if (e.hasBackground) {
            snprintf(name, sizeof name, "AppBkClr%d", i);
            WriteProfileInt(kColour, name, int(e.background));
        }
    }
    for (int i = 0; i < kCustomColourCount; ++i) {
        snprintf(name, sizeof name, "AppCusClr%d", i);
        WriteProfileInt(kColour, name, int(m_customColours[i]));
    }
}

// The writes below happen while the batch is open, and the result of its commit is what the caller
// gets.
long CVornexApp::SaveAllSettings() {
    RegistryStore::Batch batch;
    // The FTP page writes its values itself and the frame re-reads some of them from the store,
    // so the table's FTP rows are left to the page (the folder-list switch excepted).
    m_settings.SaveAll();
    // A value still in the older form becomes a verifier; the older form is never written.
    if (!m_sPropPass.empty() && !IsAccessPasswordVerifier(m_sPropPass)) {
        // DecodeAccessPassword changes its argument in place, so it works on a copy. A value that
        // decodes to nothing is stored as empty, and the next LoadAppSettings then switches
        // bPropPass off.
        std::string old = m_sPropPass;
        DecodeAccessPassword(old);
        m_sPropPass = old.empty() ? std::string() : MakeAccessPasswordVerifier(old);
    }
    WriteProfileString(kApp, "sPropPass", m_sPropPass);
    // Written as four hexadecimal words, the form loadWavCheckBlock parses: 0x1A becomes "001A".
    // The text takes 19 characters and its terminator, well within the buffer.
    const auto block = GetWavCheckBlock();
    char text[32];
    snprintf(text, sizeof text, "%04X %04X %04X %04X", block[0], block[1], block[2], block[3]);
    WriteProfileString(kSound, "WavCheckBlock", text);
    saveColours();
    SaveSignalGenSettings(m_signalGen, kApp);
    return batch.commit();
}

// Each failure sets the flag and goes to stderr, with line breaks turned into blanks to keep it on
// one line; the message box is limited by m_bSettingsNotSavedShown.
void CVornexApp::ReportSettingsNotSaved(const std::string& why) {
    m_bSettingsNotSaved = true;
    const QString text = QStringLiteral("The settings could not be saved:\n%1")
                             .arg(QString::fromStdString(why.empty() ? "unknown reason" : why));
    std::fprintf(stderr, "%s: %s\n", qPrintable(GetAppTitle()),
                 qPrintable(QString(text).replace('\n', ' ')));
    // Once a run: every later change fails the same way.
    if (m_bSettingsNotSavedShown) return;
    // Set before the box opens, so a report arriving while it is still up does not open a second
    // one.
    m_bSettingsNotSavedShown = true;
    DoMessageBox(text, MB_OK | MB_ICONSTOP);
}

// Allows the box to appear once more and installs the handler. The handler captures this object by
// pointer, so the object must outlive its use.
void CVornexApp::installSaveFailureReport() {
    m_bSettingsNotSavedShown = false;
    RegistryStore::resetSaveFailureReport();
    RegistryStore::setSaveFailureHandler([this](const std::string& path, const std::string& why) {
        const std::string text = "\"" + path + "\": " + why;
        // The box belongs to the user-interface thread.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread()) {
            ReportSettingsNotSaved(text);
            return;
        }
        // A failure on another thread is queued to the application's thread. The text is captured
        // by value because the handler's own string is gone by the time the call runs.
        QMetaObject::invokeMethod(
            app, [this, text] { ReportSettingsNotSaved(text); }, Qt::QueuedConnection);
    });
}

void CVornexApp::SetLogLoadMode(int mode) {
    m_settings.Set(SettingKey::LogLoadMode, mode);
    // The full main frame applies the mode to its panes; the bare frame has none.
}

// Derives DspActive from the other switches, so a change to one of them needs a new call. Bypass
// overrides everything. TimePitch counts only with a non-zero slider, and Filtration only with
// Filtr100 or FiltrPE: Filtration alone leaves the result false.
bool CVornexApp::UpdateDspActive() {
    const DspSettings& d = m_settings.Dsp();
    bool active = false;
    if (!d.AudioByPass) {
        active = (d.TimePitch && m_settings.Int(SettingKey::TimePitchSlider) != 0) || d.GraphicEQ ||
                 (d.Get(DspSettings::Filtration) &&
                  (d.Get(DspSettings::Filtr100) || d.Get(DspSettings::FiltrPE))) ||
                 d.Get(DspSettings::FiltrDC) || d.Get(DspSettings::Limiter) ||
                 d.Get(DspSettings::DynamicProc) || d.Get(DspSettings::CompressorProc) ||
                 d.Get(DspSettings::GainBurst20) || d.Get(DspSettings::GainBurst40);
    }
    m_settings.Set(SettingKey::DspActive, active);
    return active;
}

void CVornexApp::RefreshEqualizer() {
    if (m_pAudioDSP) m_pAudioDSP->RefreshEQ();
}

void CVornexApp::SetPlayEngineFlag() {
    if (m_pPlayEngine) m_pPlayEngine->RequestBlockResize();
}

// Scales the volume to a percentage, rounded to nearest by adding half the range: 3 in a range of
// 8 gives (300 + 4) / 8 = 38. Equal limits count as a range of 1 to avoid dividing by zero, and
// 64-bit arithmetic keeps the product from overflowing.
void CVornexApp::PassVolumeToDsp() {
    const int64_t range =
        m_nVolumeMax == m_nVolumeMin ? 1 : int64_t(m_nVolumeMax) - int64_t(m_nVolumeMin);
    int64_t percent =
        (int64_t(uint32_t(m_settings.Int(SettingKey::SoundVolume))) * 100 + range / 2) / range;
    percent = std::clamp<int64_t>(percent, 0, 100);
    if (m_pAudioDSP) m_pAudioDSP->SetVolume(int(percent));
}

// The period is in minutes and at least 1: a period of 5 gives now + 301 seconds, and 0 or a
// negative one gives now + 61.
void CVornexApp::ScheduleNextTimeSync() {
    m_nextTimeSync = int64_t(time(nullptr)) +
                     int64_t(std::max<int32_t>(m_settings.Int(SettingKey::nSyncPeriod), 1)) * 60 +
                     1;
}

// Switching off leaves the stored verifier in place. Switching on builds and checks the new
// verifier first, so a false return leaves both the old password and the switch as they were.
bool CVornexApp::SetAccessPassword(bool enabled, const std::string& password) {
    if (!enabled) {
        m_settings.Set(SettingKey::bPropPass, 0);
        return true;
    }
    if (password.empty()) return false;
    std::string verifier = MakeAccessPasswordVerifier(password);
    if (verifier.empty()) return false;
    m_sPropPass = std::move(verifier);
    m_settings.Set(SettingKey::bPropPass, 1);
    return true;
}

// Compares with the stored verifier without looking at bPropPass; whether a password is required
// at all is for the caller to test.
bool CVornexApp::CheckAccessPasswordInput(const std::string& password) const {
    return CheckAccessPassword(password, m_sPropPass);
}

#pragma once

#include "platform/setting_keys.h"

// What the main frame needs of the application object: the title, the unit profiles, the
// settings it reads and writes, and the few services it calls. The application implements it;
// tests use a fake.

#include <QString>

namespace talvo {
class IUnitLinkHost;
}
class CWinAmp;
class CTuneLink;
class QWidget;

#include <cstdint>
#include <functional>
#include <memory>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/setting_keys.h"

// The settings the frame reads and writes are named by SettingKey (platform/setting_keys.h).

// One unit profile as the frame reads it.
struct FrameUnitProfile {
    QString name;
    QString address;
    QString description;
    QString login;
    QString password;
    bool startupMonitoring = false;
    int channels = 0;  // 0 auto, 1..16, 17 = 24, 18 = 32
    QString localPath;        // folder of the unit's local log copy; empty: the archive's
    bool passive = true;      // FTP passive mode
    bool offLineLog = false;  // the log may come from the local copy while not monitored
    int ftpSecurity = 0;      // 0 FTP, 1 FTPS implicit, 2 FTPS control, 3 control and data
};

class IFrameHost {
public:
    virtual ~IFrameHost() = default;

    virtual QString GetAppTitle() = 0;
    virtual std::vector<FrameUnitProfile> GetUnitProfiles() = 0;
    // Settings by key (SettingKey); an unknown key reads as 0.
    virtual int GetSetting(std::string_view key) = 0;
    virtual void SetSetting(std::string_view key, int value) = 0;
    // Wide settings (times in seconds since the epoch) and texts (folders).
    virtual int64_t GetSetting64(std::string_view key) { return GetSetting(key); }
    virtual void SetSetting64(std::string_view key, int64_t value) {
        SetSetting(key, static_cast<int>(value));
    }
    virtual QString GetTextSetting(std::string_view key) {
        (void)key;
        return {};
    }
    virtual void SetTextSetting(std::string_view key, const QString& value) {
        (void)key;
        (void)value;
    }
    // The WAV password, held in memory only.
    virtual QString GetWavPassword() { return {}; }
    virtual void SetWavPassword(const QString& password) { (void)password; }
    // A unit's local archive folder in its connection record; store: the connection list is
    // written back to the registry.
    virtual void SetUnitLocalPath(int unit, const QString& folder, bool store) {
        (void)unit;
        (void)folder;
        (void)store;
    }
    // Deletes the program's temporary files (the call-log refresh's downloads among them).
    virtual void CleanTempFiles() {}
    // An FTP server refused a login since the flag was last cleared.
    virtual bool IsLoginFailed() { return false; }
    virtual void ClearLoginFailed() {}
    // Stores the named settings at once.
    virtual void SaveSettings(std::initializer_list<std::string_view> keys) { (void)keys; }
    // Every settings section, in the exit order.
    virtual void SaveAllSettings() {}
    // The exit save failed (disk full, store locked elsewhere): the user must hear of it.
    virtual void ReportSettingsNotSaved(const std::string& why) { (void)why; }
    // The playback engine stops reporting to the frame; the playback panel stops.
    virtual void DetachPlayerNotify() {}
    virtual void StopPlayback() {}
    // 0 not created, 1 hidden in the tray, 2 shown.
    virtual void SetFrameState(int state) { (void)state; }
    virtual void SetWasMaximised(bool maximised) { (void)maximised; }
    virtual bool WasMaximised() { return false; }
    // Seconds between polls of the unit links.
    virtual int GetPollPeriod() { return 3; }
    // The next clock synchronisation (seconds since the epoch), and scheduling the one after.
    virtual int64_t GetNextTimeSync() { return 0; }
    virtual void ScheduleNextTimeSync() {}
    virtual void OnAppAbout() {}
    // Starts the program again with the same profile; false when it cannot.
    virtual bool RestartProgram() { return false; }
    // "Device Re-Login" over parent, filled with the login, password and "New Reconnect" given;
    // they hold the edited values when it returns 1 (OK), 1227 ("Clear") or 2 (closed).
    virtual int RunReLoginDialog(QWidget* parent, QString* login, QString* password,
                                 bool* reconnect) {
        (void)parent;
        (void)login;
        (void)password;
        (void)reconnect;
        return 2;
    }
    // The transfer manager's window: shown or hidden by the View command (the new state is
    // stored), and whether it shows.
    virtual void ToggleTransferManager() {}
    // The transfer manager takes "TransferMax", "ConnectionTimeout" and "RemoveFailed" again.
    virtual void ReloadTransferSettings() {}
    virtual bool IsTransferManagerVisible() { return false; }
    // "&Program Properties...": the access password and the Options sheet over parent; true
    // when the program must end for the restart the user agreed to.
    virtual bool OnProgramSettings(QWidget* parent) {
        (void)parent;
        return false;
    }
    // The application's own services for the unit links (error reports, real-time audio notices,
    // unit profiles); the frame answers the rest. None: the frame answers everything.
    virtual talvo::IUnitLinkHost* AppLinkHost() { return nullptr; }
    // ---- Playback: the panel (none: the play commands do nothing), the engine's speed and
    // direction, the live channel chosen to hear, the colour table and the gain switches.
    virtual CWinAmp* GetWinAmp() { return nullptr; }
    virtual void SetPlaySpeed(int32_t factor) { (void)factor; }
    virtual void SetPlayReverse(bool reverse) { (void)reverse; }
    // The unit and channel last chosen to hear live. The application owns them (its live source
    // reads them); without an application they are kept here.
    virtual void SetLiveChannel(int unit, int channel) {
        m_liveUnit = unit;
        m_liveChannel = channel;
    }
    virtual int GetLiveUnit() { return m_liveUnit; }
    virtual int GetLiveChannel() { return m_liveChannel; }
    // A command of a feature this version does not offer (a unit bar's Report, a channel's
    // Hear+): the application says so.
    virtual void NotifyFunctionInaccessible() {}
    virtual uint32_t GetAppBkColor(int entry) {
        (void)entry;
        return 0xF0F0F0;
    }
    // Entries of the sound-settings array (61, 62 the gain bursts, 25 the compressor).
    virtual int GetSoundSetting(int index) {
        (void)index;
        return 0;
    }
    virtual void SetSoundSetting(int index, int value) {
        (void)index;
        (void)value;
    }
    virtual bool UpdateDspActive() { return false; }
    // The program runs in its restricted user mode and settings access was not granted: the
    // tuning window is out of reach.
    virtual bool IsMenuRestricted() { return false; }
    // The line to the tuning thread that the application's playback side shares with the frame
    // (none: the frame keeps one of its own).
    virtual std::shared_ptr<CTuneLink> GetTuneLink() { return nullptr; }
    // A message box that does not block (icon 0x10 stop, 0x30 exclamation, 0x40 information);
    // closed (when given) runs once the user has closed it.
    virtual void MessageBox(const QString& text, const QString& title, uint32_t icon,
                            std::function<void()> closed = {});

private:
    int m_liveUnit = -1, m_liveChannel = -1;
};

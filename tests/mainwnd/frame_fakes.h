/*
 * Lets a test run the real CMainFrame against a fake host and fake unit links. Host and links
 * write into one journal that the test owns, so the order of calls across them can be compared;
 * the journal has to outlive both. The frame creates its links through a factory passed to its
 * constructor, and a test steers the fakes through their public fields. MakeConnectedFrame returns
 * a shown frame with connected units, while OneUnitFrame stops before OnCreate. DriveFrameTimers
 * then steps a created frame until a condition holds.
 */
#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/message_pump.h"
#include "mainwnd/frame_host.h"
#include "mainwnd/frame_unit_link.h"
#include "mainwnd/main_frame.h"
#include "unitlink/unit_link_services.h"
#include "unitlink/unit_messages.h"
#include "temp_profile.h"

// The application as the frame sees it: settings in a map, calls written to a shared journal.
class FakeFrameHost : public IFrameHost {
public:
    // Switches on the settings that most tests rely on. Whatever is not set here reads as 0 or as
    // an empty text until a test fills the maps.
    explicit FakeFrameHost(std::vector<std::string>* journal) : journal_(journal) {
        values[SettingKey::Tree] = 1;
        values[SettingKey::LogMsgSys] = values[SettingKey::LogMsgChanel] = 1;
        values[SettingKey::RefreshLimit] = 10000;
        values[SettingKey::Panel1] = 1;
        values[SettingKey::Trace] = 1;
        values[SettingKey::TraceColor] = 1;
        values[SettingKey::TraceTypeLog] = 1;
        values[SettingKey::TraceTypeFTP] = 1;
        values[SettingKey::NotEnabel] = 1;
        values[SettingKey::NotActIcon] = 1;
        values[SettingKey::NotActPopup] = 1;
        values[SettingKey::NotTypUnitEr] = 1;
        values[SettingKey::NotTypChannelLog] = 1;
        values[SettingKey::NotChLogBegin] = 1;
        values[SettingKey::NotChLogEnd] = 1;
        values[SettingKey::bSyncWarn] = 1;
    }
    QString GetAppTitle() override { return "talvoView"; }
    std::vector<FrameUnitProfile> GetUnitProfiles() override { return profiles; }
    // An unknown key reads as 0 and is not added to the map, so a test can still tell what was
    // written.
    int GetSetting(std::string_view key) override {
        const auto it = values.find(key);
        return it == values.end() ? 0 : it->second;
    }
    void SetSetting(std::string_view key, int v) override { values[std::string(key)] = v; }
    // Falls back to the int map, so a default such as RefreshLimit = 10000 is found under either
    // getter. Once a 64-bit value is written for a key, that one wins here.
    int64_t GetSetting64(std::string_view key) override {
        const auto it = values64.find(key);
        return it == values64.end() ? GetSetting(key) : it->second;
    }
    void SetSetting64(std::string_view key, int64_t v) override { values64[std::string(key)] = v; }
    QString GetTextSetting(std::string_view key) override {
        const auto it = texts.find(key);
        return it == texts.end() ? QString() : it->second;
    }
    void SetTextSetting(std::string_view key, const QString& v) override {
        texts[std::string(key)] = v;
    }
    // Writes one line per key in the order given, such as "host: save Trace"; the values
    // themselves are already in the maps.
    void SaveSettings(std::initializer_list<std::string_view> keys) override {
        for (std::string_view k : keys) journal_->push_back("host: save " + std::string(k));
    }
    QString GetWavPassword() override { return wavPassword; }
    void SetWavPassword(const QString& p) override { wavPassword = p; }
    // Journals the call without touching profiles, for example "host: local path 0 /elsewhere
    // stored". A test that reads the folder back from the frame therefore sees the frame's own
    // copy.
    void SetUnitLocalPath(int unit, const QString& folder, bool store) override {
        journal_->push_back("host: local path " + std::to_string(unit) + " " +
                            folder.toStdString() + (store ? " stored" : ""));
    }
    bool IsLoginFailed() override { return loginFailed; }
    void ClearLoginFailed() override { loginFailed = false; }
    void SaveAllSettings() override { journal_->push_back("host: save settings"); }
    void NotifyFunctionInaccessible() override { journal_->push_back("host: not offered"); }
    void ReportSettingsNotSaved(const std::string& why) override {
        journal_->push_back("host: settings not saved: " + why);
    }
    void DetachPlayerNotify() override { journal_->push_back("host: detach player"); }
    bool OnProgramSettings(QWidget*) override {
        journal_->push_back("host: program settings");
        return settingsRestart;
    }
    void StopPlayback() override { journal_->push_back("host: stop playback"); }
    int RunReLoginDialog(QWidget*, QString* login, QString* password, bool* reconnect) override {
        // Noted before reLogin may edit the strings, so this holds what the dialog was offered,
        // not what came out of it.
        reLoginShown = {*login, *password};
        // Without a reLogin function the run ends with 2 and the values stay as they were.
        return reLogin ? reLogin(login, password, reconnect) : 2;
    }
    void ReloadTransferSettings() override { journal_->push_back("host: reload transfers"); }
    int GetPollPeriod() override { return 3; }
    void ScheduleNextTimeSync() override { ++syncSchedules; }
    int64_t GetNextTimeSync() override { return nextSync; }
    talvo::IUnitLinkHost* AppLinkHost() override { return appLinkHost; }
    // Returns at once and shows nothing. The callback is kept until the test calls pendingClose,
    // which stands for the operator closing the box; a later box replaces the callback of an
    // earlier one.
    void MessageBox(const QString& text, const QString&, uint32_t,
                    std::function<void()> closed) override {
        boxes.push_back(text);
        pendingClose = std::move(closed);
    }

    std::vector<FrameUnitProfile> profiles;
    // The std::less<> comparison lets find take a string_view key without building a string first.
    std::map<std::string, int, std::less<>> values;
    std::map<std::string, int64_t, std::less<>> values64;
    std::map<std::string, QString, std::less<>> texts;
    bool loginFailed = false;
    QString wavPassword;
    // The Re-Login dialog's run: edits the values, returns its end (1, 1227 or 2).
    std::function<int(QString*, QString*, bool*)> reLogin;
    std::pair<QString, QString> reLoginShown;
    std::vector<QString> boxes;
    // Empty until a box has been shown with a callback; calling it while empty throws
    // std::bad_function_call.
    std::function<void()> pendingClose;
    // Null unless the test supplies a host for the links.
    talvo::IUnitLinkHost* appLinkHost = nullptr;
    int syncSchedules = 0;
    int64_t nextSync = 0;
    bool settingsRestart = false;  // the Options sheet's answer: restart now

private:
    std::vector<std::string>* journal_;
};

// A unit link that records what the frame asks of it.
class FakeUnitLink : public IFrameUnitLink {
public:
    FakeUnitLink(int unit, std::vector<std::string>* journal, FakeFrameHost* host)
        : unit_(unit), journal_(journal), host_(host) {}
    // Journals "unit 0: connect 0", or "unit 0: connect quiet 0" when NotEnabel is 0 at that
    // moment. The result is whatever the test put in connectResult.
    int Connect(int unit) override {
        // Records whether tray notices were held off during the connect.
        log("connect" + std::string(host_->GetSetting(SettingKey::NotEnabel) ? "" : " quiet") +
            " " + std::to_string(unit));
        return connectResult;
    }
    void Disconnect() override {
        // The suffix shows whether the closing flag was already up, so a test can check the order
        // of the frame's shutdown.
        log(std::string("disconnect") + (g_bAppClosing.load() ? " after closing" : ""));
    }
    int SendCmd() override {
        log("sendcmd");
        return 0;
    }
    // The periodic calls are counted rather than journaled, which keeps the journal free for
    // single commands however often the timers run.
    void Poll() override { ++polls; }
    void OnTick() override { ++ticks; }
    void RequestTimeSync() override { ++syncs; }
    int GetChannelCount() const override { return channels; }
    uint16_t GetChannelState(int channel) const override {
        // states holds 32 entries; channels from 32 on read as 0.
        return static_cast<uint16_t>(channel < 32 ? states[channel] : 0);
    }
    // Channel 0 alone carries the test's description and number; the others get empty strings,
    // which clear what the caller had in them.
    void GetChannelInfo(int channel, QString* d, QString* n) const override {
        *d = channel == 0 ? description : QString();
        *n = channel == 0 ? number : QString();
    }
    // Hands out the records first in, first out, one per call. The channel is ignored, so
    // whichever channel asks first gets the next record. On an empty list the caller's array stays
    // untouched.
    bool GetNextLogRecord(int, QByteArray* r) override {
        if (records.empty()) return false;
        *r = records.front();
        records.erase(records.begin());
        return true;
    }
    QDateTime GetUnitClock() const override { return clock; }
    uint32_t GetFreeSpaceKB() const override { return 2048; }
    int GetBufferUsed() const override { return 10; }
    int GetBufferTotal() const override { return 100; }
    bool IsFlushActive() const override { return false; }
    bool IsBufferPresent() const override { return true; }
    bool IsMistimingWarned() const override { return warned; }
    void SetMistimingWarned(bool w) override { warned = w; }
    bool IsConnected() const override { return connected; }
    talvo::UnitStorageInfo GetStorageInfo() const override { return storage; }
    // A firmware of 0, the default, stands for a unit whose version is not yet known.
    bool IsVersionKnown() const override { return firmware != 0; }
    int GetFirmwareVersion() const override { return firmware; }
    int GetUnitModel() const override { return model; }
    int GetAudioLocalPort() const override { return audioPort; }
    int GetFtpPort() const override { return ftpPort; }
    int GetWebPort() const override { return webPort; }
    // Journals for example "unit 0: exam ch2 on port 5000 code 1" and reports 0. Like the record
    // and state commands below, it leaves states alone, so a test that wants the channel to change
    // has to set that itself.
    int SetChannelExam(int ch, int port, bool on, int code) override {
        log("exam ch" + std::to_string(ch) + (on ? " on" : " off") + " port " +
            std::to_string(port) + " code " + std::to_string(code));
        return 0;
    }
    int SetChannelRecord(int ch, bool on) override {
        log("record ch" + std::to_string(ch) + (on ? " on" : " off"));
        return 0;
    }
    int SetChannelState(int ch, bool on) override {
        log("state ch" + std::to_string(ch) + (on ? " work" : " idle"));
        return 0;
    }
    void SetAudioListening(bool on) override { log(on ? "listen on" : "listen off"); }
    // Writes the same field that GetChannelCount reads, so a count set by the frame shows up at
    // once.
    void SetChannelCount(int n) override { channels = n; }
    // Fails and leaves the caller's buffer alone until the test sets hasKey.
    bool GetNoteKey(std::array<uint8_t, 8>* k) const override {
        if (!hasKey) return false;
        *k = key;
        return true;
    }
    // The parameter block of the last time packet.
    bool CanLimitBitrate() const override { return paramsKnown; }
    int GetCpuLoad() const override { return cpuLoad; }
    // Adds the channel number so that channels can be told apart: with dcLevel 100, channels 0, 1
    // and 2 give 100, 101 and 102.
    int GetDcLevel(int channel) const override { return dcLevel + channel; }
    uint32_t GetParamsSequence() const override { return paramsSequence; }
    int GetModelNumber() const override { return modelNumber; }
    void RequestTime() override { log("request time"); }

    int connectResult = 0;
    int channels = 0;
    int polls = 0, ticks = 0, syncs = 0;
    uint16_t states[32] = {};
    QString description, number;
    std::vector<QByteArray> records;
    QDateTime clock;
    bool warned = false;
    bool connected = true;
    talvo::UnitStorageInfo storage;
    int firmware = 0;
    int model = 0;
    int audioPort = 0;
    bool hasKey = false;
    std::array<uint8_t, 8> key{1, 2, 3, 4, 5, 6, 7, 8};
    bool paramsKnown = false;
    int cpuLoad = 0, dcLevel = 0, modelNumber = 0;
    uint32_t paramsSequence = 0;
    // The standard FTP and HTTP ports.
    int ftpPort = 21, webPort = 80;

private:
    void log(const std::string& what) {
        // Prefixes the unit number, since the links of all units share the journal with the host.
        journal_->push_back("unit " + std::to_string(unit_) + ": " + what);
    }
    int unit_;
    std::vector<std::string>* journal_;
    FakeFrameHost* host_;
};

// Steps the frame's timers, faster than their real periods, until cond holds.
inline bool DriveFrameTimers(CMainFrame& frame, const std::function<bool()>& cond,
                             int timeoutMs = 15000) {
    QElapsedTimer t;
    t.start();
    int step = 0;
    while (t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (cond()) return true;
        QThread::msleep(20);
        // With 20 ms of sleep per step, kTimer2 comes about every 100 ms and kTimer1 about every
        // 500 ms. On step 25 both run, kTimer2 first.
        if (++step % 5 == 0) frame.OnTimer(CMainFrame::kTimer2);
        if (step % 25 == 0) frame.OnTimer(CMainFrame::kTimer1);
    }
    // Asked once more, because the last timer step may have made it true just as the time ran out.
    return cond();
}

// The main window as a user meets it: every menu the settings can allow is allowed, and `units`
// units of 8 channels are configured and connected.
inline std::unique_ptr<CMainFrame> MakeConnectedFrame(FakeFrameHost& host,
                                                      std::vector<std::string>& journal,
                                                      int units) {
    // Settings and profiles are filled in before the frame is built, so that OnCreate already
    // finds them.
    for (const char* key : {"MenuFTP", "MenuLocalOp", "MenuPlay", "MenuPlayTo", "MenuDownload",
                            "MenuDownloadTo", "MenuEditComment"})
        host.values[key] = 1;
    host.values[SettingKey::Panel2] = 1;
    for (int i = 0; i < units; ++i) {
        FrameUnitProfile p;
        p.name = QString("unit%1").arg(i);
        p.address = QString("10.0.0.%1").arg(i + 1);
        host.profiles.push_back(p);
    }
    auto frame = std::make_unique<CMainFrame>(&host, [&](int unit) {
        auto link = std::make_unique<FakeUnitLink>(unit, &journal, &host);
        // Set before the link is handed over, so the frame does not meet it with 0 channels.
        link->channels = 8;
        return link;
    });
    if (frame->OnCreate() != 0) return nullptr;
    frame->resize(1200, 800);
    frame->show();
    // The unit index and 1 for connected: the state arrives as a message, as it would from a link,
    // since the fake's Connect sends none.
    for (int i = 0; i < units; ++i) frame->SendMessage(WM_UNIT_CONNECTSTATE, i, 1);
    // One timer step and one round of events let the frame catch up with the new states before the
    // test looks at it.
    frame->OnTimer(CMainFrame::kTimer2);
    QCoreApplication::processEvents();
    return frame;
}

// The frame of a test that needs one unit: the unit on a fake link of `channels` channels, the
// frame over a host and journal of its own in a registry store of its own. Not yet created, so
// that a test can prepare the frame before its OnCreate.
struct OneUnitFrame {
    explicit OneUnitFrame(const QString& name = "U", const QString& address = "127.0.0.1",
                          int channels = 4) {
        FrameUnitProfile p;
        p.name = name;
        p.address = address;
        host.profiles = {p};
        // channels is captured by value because it is a constructor parameter, gone by the time
        // OnCreate or a later step asks for a link.
        frame = std::make_unique<CMainFrame>(&host, [this, channels](int unit) {
            auto link = std::make_unique<FakeUnitLink>(unit, &journal, &host);
            link->channels = channels;
            return link;
        });
    }

    // The order of these members matters. The profile store is opened first and closed last, and
    // the frame, declared last, is destroyed while host and journal still exist.
    TempProfile profile;
    std::vector<std::string> journal;
    FakeFrameHost host{&journal};
    std::unique_ptr<CMainFrame> frame;
};

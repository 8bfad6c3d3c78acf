#pragma once

// What the call-log benches drive the program's main frame with: a host whose one unit keeps its
// call log as a local TOTAL.LOG (the whole log asked for, RefreshLimit as the bench sets it), and
// a unit link that never connects and says nothing.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mainwnd/main_frame.h"
#include "platform/setting_keys.h"

namespace bench {

struct LocalLogHost : IFrameHost {
    QString folder;  // the unit's local path, where TOTAL.LOG lies
    QString unitName = "Unit";
    int limit = 10000;  // RefreshLimit
    // Further settings; any other reads 0.
    std::map<std::string, int, std::less<>> settings;

    QString GetAppTitle() override { return "bench"; }
    std::vector<FrameUnitProfile> GetUnitProfiles() override {
        FrameUnitProfile p;
        p.name = unitName;
        p.address = "10.1.1.1";
        p.offLineLog = true;
        p.localPath = folder;
        return {p};
    }
    int GetSetting(std::string_view key) override {
        if (key == SettingKey::RefreshLimit) return limit;
        if (key == SettingKey::RefreshType) return 5;
        if (key == SettingKey::LogLoadMode) return 2;
        const auto it = settings.find(key);
        return it == settings.end() ? 0 : it->second;
    }
    void SetSetting(std::string_view, int) override {}
    void MessageBox(const QString& text, const QString&, uint32_t, std::function<void()>) override {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
    }
};

struct QuietUnitLink : IFrameUnitLink {
    explicit QuietUnitLink(int channels) : m_channels(channels) {}
    int Connect(int) override { return 0; }
    void Disconnect() override {}
    int SendCmd() override { return 0; }
    void Poll() override {}
    void OnTick() override {}
    void RequestTimeSync() override {}
    int GetChannelCount() const override { return m_channels; }
    uint16_t GetChannelState(int) const override { return 0; }
    void GetChannelInfo(int, QString* d, QString* n) const override { d->clear(), n->clear(); }
    bool GetNextLogRecord(int, QByteArray*) override { return false; }
    QDateTime GetUnitClock() const override { return {}; }
    uint32_t GetFreeSpaceKB() const override { return 0; }
    int GetBufferUsed() const override { return 0; }
    int GetBufferTotal() const override { return 0; }
    bool IsFlushActive() const override { return false; }
    bool IsBufferPresent() const override { return false; }
    bool IsMistimingWarned() const override { return false; }
    void SetMistimingWarned(bool) override {}

private:
    int m_channels;
};

}  // namespace bench

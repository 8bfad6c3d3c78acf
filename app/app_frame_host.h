#pragma once

// The application object as the main frame sees it.

#include "mainwnd/frame_host.h"

class CVornexApp;

class CAppFrameHost : public IFrameHost {
public:
    explicit CAppFrameHost(CVornexApp& app) : m_app(app) {}

    QString GetAppTitle() override;
    std::vector<FrameUnitProfile> GetUnitProfiles() override;
    int GetSetting(std::string_view key) override;
    void SetSetting(std::string_view key, int value) override;
    void SaveSettings(std::initializer_list<std::string_view> keys) override;
    void SaveAllSettings() override;
    void ReportSettingsNotSaved(const std::string& why) override;
    void SetWasMaximised(bool maximised) override;
    bool WasMaximised() override;
    int64_t GetNextTimeSync() override;
    void ScheduleNextTimeSync() override;
    talvo::IUnitLinkHost* AppLinkHost() override;

private:
    CVornexApp& m_app;
};

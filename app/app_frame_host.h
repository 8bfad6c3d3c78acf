#pragma once

// The application object as the main frame sees it.

#include "mainwnd/frame_host.h"

class CVornexApp;

class CAppFrameHost : public IFrameHost {
public:
    explicit CAppFrameHost(CVornexApp& app) : m_app(app) {}

    QString GetAppTitle() override;
    std::vector<FrameUnitProfile> GetUnitProfiles() override;
    int GetSetting(FrameSetting setting) override;
    void SetSetting(FrameSetting setting, int value) override;
    void SaveTraceSetting() override;
    void SavePanelSettings() override;
    void SaveAllSettings() override;
    void SetWasMaximised(bool maximised) override;
    bool WasMaximised() override;
    int64_t GetNextTimeSync() override;
    void ScheduleNextTimeSync() override;
    talvo::IUnitLinkHost* AppLinkHost() override;

private:
    CVornexApp& m_app;
};

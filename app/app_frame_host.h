/*
 * Declares the adapter through which the main frame reaches the application without knowing its
 * class. The frame calls the IFrameHost interface, and nearly all the work is done by the
 * application object behind the reference. The one state of its own is the access gate, which is
 * why a single instance should serve the whole run.
 */
#pragma once

// The application object as the main frame sees it.

#include "app/prop_access_dlg.h"
#include "mainwnd/frame_host.h"

// A forward declaration is enough, as the class is held by reference here; the full header is
// needed in the source file alone.
class CVornexApp;

class CAppFrameHost : public IFrameHost {
public:
    explicit CAppFrameHost(CVornexApp& app) : m_app(app) {}

    QString GetAppTitle() override;
    std::vector<FrameUnitProfile> GetUnitProfiles() override;
    int GetSetting(std::string_view key) override;
    void SetSetting(std::string_view key, int value) override;
    int64_t GetSetting64(std::string_view key) override;
    void SetSetting64(std::string_view key, int64_t value) override;
    QString GetTextSetting(std::string_view key) override;
    void SetTextSetting(std::string_view key, const QString& value) override;
    QString GetWavPassword() override;
    void SetWavPassword(const QString& password) override;
    // unit is an index into the list that GetUnitProfiles returns; an index outside it is ignored.
    void SetUnitLocalPath(int unit, const QString& folder, bool store) override;
    void CleanTempFiles() override;
    bool IsLoginFailed() override;
    void ClearLoginFailed() override;
    void ToggleTransferManager() override;
    void ReloadTransferSettings() override;
    bool IsTransferManagerVisible() override;
    void SaveSettings(std::initializer_list<std::string_view> keys) override;
    void SaveAllSettings() override;
    void ReportSettingsNotSaved(const std::string& why) override;
    void SetWasMaximised(bool maximised) override;
    bool WasMaximised() override;
    int64_t GetNextTimeSync() override;
    void ScheduleNextTimeSync() override;
    talvo::IUnitLinkHost* AppLinkHost() override;
    void DetachPlayerNotify() override;
    void StopPlayback() override;
    CWinAmp* GetWinAmp() override;
    void SetPlaySpeed(int32_t factor) override;
    void SetPlayReverse(bool reverse) override;
    void SetLiveChannel(int unit, int channel) override;
    int GetLiveUnit() override;
    int GetLiveChannel() override;
    void NotifyFunctionInaccessible() override;
    uint32_t GetAppBkColor(int entry) override;
    int GetSoundSetting(int index) override;
    void SetSoundSetting(int index, int value) override;
    bool UpdateDspActive() override;
    std::shared_ptr<CTuneLink> GetTuneLink() override;
    bool OnProgramSettings(QWidget* parent) override;
    bool RestartProgram() override;
    // All three pointers are read before the dialog opens and written after it closes, so each
    // must point to a valid value.
    int RunReLoginDialog(QWidget* parent, QString* login, QString* password,
                         bool* reconnect) override;
    void OnAppAbout() override;

private:
    // Held by reference and not owned: the application object must outlive this one.
    CVornexApp& m_app;
    // Failed access attempts count for the whole run.
    AccessGate m_accessGate;
};

#pragma once

// The frame's "&Program Properties..." command: the access password first (when one is set),
// then the Options sheet, its store, and the restart the user agreed to.

#include <QString>

#include <functional>
#include <memory>

#include "app/options_values.h"
#include "app/prop_access_dlg.h"

class CVornexApp;
class CMainFrame;
class CMyProps;
class QWidget;

// What the sheet's store does to the application and the main frame.
class CAppOptionsEffects : public IOptionsEffects {
public:
    CAppOptionsEffects(CVornexApp& app, CMainFrame* frame) : m_app(app), m_frame(frame) {}

    int Ask(const QString& text, uint32_t type) override;
    void SaveFolderSettings() override;
    void ApplyColours(const AppColourTable& colours, const CustomColourTable& custom) override;
    QString SetAutostart(bool enabled, bool currentUserOnly) override;
    void ApplyLogMsgFilter() override;
    void SetRefreshLimit(int limit) override;
    void RecalcLogColumns() override;
    void StoreFieldFormats(const OptionsValues& v) override;
    void ToggleTrace() override;
    void SelectWaveDevice(int index) override;
    bool SetAccessPassword(bool enabled, const std::string& password) override;
    bool HasAccessPassword() override;
    void RegisterShellExtensions(bool enable) override;
    void SaveAppSettings() override;
    void LoadTransferSettings() override;
    void ApplyPlayStatusSettings() override;
    bool StoreUnitConnections(const std::vector<CMyDataConnection>& list, bool bandOrder,
                              std::string* error) override;

private:
    CVornexApp& m_app;
    CMainFrame* m_frame;
};

// One run of the command. Seams for tests: the access dialog, the sheet's modal run and the
// restart; by default the real dialogs and RestartProgram.
class ProgramSettingsCommand {
public:
    ProgramSettingsCommand(CVornexApp& app, AccessGate& gate) : m_app(app), m_gate(gate) {}

    std::function<std::optional<std::string>()> askPassword;
    std::function<int(CMyProps&)> runSheet;
    std::function<bool(const QString& arguments)> restart;

    // True when the program must now end (a restart was started, or tried and failed).
    bool Run(QWidget* parent, CMainFrame* frame);

private:
    CVornexApp& m_app;
    AccessGate& m_gate;
};

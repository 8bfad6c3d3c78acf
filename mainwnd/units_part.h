#pragma once

// The units part of the main frame: one link and one tool bar per unit (rebar bands, or one
// scrolling area for many units), the links' notifications, the two timer steps that drive the
// links, the unit tools (the configuration program, the unit's web and FTP pages, flush and time
// requests, the unit tabs of the call log), the Unit Parameters and Units List dialogs, and
// Re-Login. The part is the links' host and the bars' host; the frame routes their messages to
// it through its message table and command registry.

#include <QDateTime>
#include <QIcon>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "mainwnd/frame_host.h"
#include "mainwnd/frame_unit_link.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "unitlink/unit_link_services.h"
#include "unitpanels/unit_bar_host.h"

class CMainFrame;
class CChevBar;
class CTraceInbox;
class CUnitBarArea;
class QMenu;
class QToolBar;
namespace talvo {
class CAllListDialog;
class CUnitBar;
class CUnitBarBase;
class CUnitParamsDlg;
}  // namespace talvo

// "Remote: d.mm.yyyy hh:mm  space unit" of a unit's clock and free space (KB, MB or GB).
QString RemoteTimeText(const QDateTime& clock, uint32_t freeKb);

class CUnitsPart : public talvo::IUnitLinkHost, public talvo::IUnitBarHost {
public:
    static constexpr int kMaxUnits = 200;
    using LinkFactory = std::function<std::unique_ptr<IFrameUnitLink>(int unit)>;

    // The unit count is taken from the host's profiles here, once (at most 200). Without a
    // factory every unit gets a real link.
    CUnitsPart(CMainFrame& frame, LinkFactory linkFactory);
    // Each unit's link goes before its bar.
    ~CUnitsPart() override;
    CUnitsPart(const CUnitsPart&) = delete;
    CUnitsPart& operator=(const CUnitsPart&) = delete;

    // ---- Creation, in the frame's order: the rebar with the frame's bars, the units' bars and
    // links; the commands and messages; the Re-Login buttons and the Monitor menu's unit items.
    bool createReBar(bool monitorMode);
    bool createUnits(bool monitorMode);
    void registerUnitCommands();
    void installUnitMessages();
    void registerToolCommands();
    void registerUnitPanelCommands();
    void installUnitPageMessages();
    void addReLoginButtons(QToolBar* bar);
    void addUnitCommands(QMenu* monitor);

    // ---- Units.
    int GetUnitCount() const { return m_nUnitCount; }
    bool validUnit(int unit) const { return unit >= 0 && unit < m_nUnitCount; }
    // The unit's stored profile, or none for an index outside the profiles.
    const FrameUnitProfile* GetUnitProfile(int unit) const;
    // The folder of the unit's local log copy, as the user picked it for this run.
    void SetProfileLocalPath(int unit, const QString& folder);
    IFrameUnitLink* GetUnitConnection(int unit) const;
    talvo::CUnitBar* GetUnitBar(int unit) const;
    QString GetUnitName(int unit) const;
    QString GetUnitAddress(int unit) const;
    QString GetUnitLogin(int unit) const;
    QString GetUnitPassword(int unit) const;
    QString GetUnitDescription(int unit) const;
    bool IsUnitEnabled(int unit) const;
    bool IsUnitMonitored(int unit) const;
    bool IsUnitMonitoredChecked(int unit) const { return IsUnitMonitored(unit); }
    int GetUnitState(int unit) const;
    int GetUnitChannels(int unit) const;
    int GetUnitChannelCount(int unit) const { return GetUnitChannels(unit); }
    QDateTime GetUnitTime(int unit) const;
    QString GetChannelName(int unit, int channel) const;
    bool IsUnitOrderChanged() const { return m_bBandsReordered; }
    // The unit index at every unit-bar position, in the bars' current order.
    std::vector<int> GetUnitBandOrder() const;
    // The selected unit index (0-based), or -1 when none.
    int SelectedUnit() const;

    void SetUnitMonitoring(int unit, bool on);
    void ConnectEnabledUnits();
    void ReconnectMonitoredUnits();
    void PollUnits();
    void TickUnits();
    void RefreshUnitBars();
    void UpdateLogCaption();
    void AddLogEvent(int page, const QString& text, int kind);

    CChevBar* ReBar() const { return m_rebar; }
    // The scrolling area of the unit bars (many units), or none.
    CUnitBarArea* UnitBarArea() const { return m_unitArea; }

    // ---- Unit storage and local copies.
    QString GetUnitStoragePath(int unit, const QString& tail, int kind) const;
    bool UsesFlashBuffer(int unit) const;
    bool IsProfileLocalCopy(int profile) const;
    bool UseUnitLocalLog(int unit) const;
    // The folder of a profile's local log copy (created when missing); false when none.
    bool GetProfileLocalPath(int profile, QString* path) const;
    bool GetUnitLocalPath(int unit, QString* path) const { return GetProfileLocalPath(unit, path); }

    // ---- Unit tools.
    void OnUnitSettings(int unit);
    void OnRemoteTime();
    void OnSelectUnitCommand(int id);
    // The folder of the programs the frame starts, and a start from there (argument vector,
    // standard input).
    QString toolsFolder() const;
    talvo::StartResult startTool(const QString& program, const QStringList& args,
                                 const QByteArray& input);
    // A monitored unit whose link is connected.
    bool unitReady(int unit) const;
    // The unit's FTP storage and web pages in the desktop's programs (UM_UNIT_FTP, UM_UNIT_WWW).
    int GetUnitFtpPort(int unit) const;
    QString UnitFtpAddress(int unit) const;
    QString UnitWebAddress(int unit) const;
    void openUnitPage(const QString& url);
    // Test seams: starting a program (argument vector, standard input) and opening a URL.
    std::function<talvo::StartResult(const QString& program, const QStringList& args,
                                     const QByteArray& input)>
        startProgramForTest;
    std::function<talvo::StartResult(const QString& url)> openUrlForTest;

    // ---- Unit panels: Unit Parameters of a monitored, connected unit (UM_UNIT_PARAMETERS)
    // and the Units List (34940).
    void OnUnitParameters(int unit);
    void OnUnitsList();
    // Test seams: run a dialog (default: modally) -> its result code.
    std::function<void(talvo::CUnitParamsDlg& dialog)> runUnitParamsDialog;
    std::function<int(talvo::CAllListDialog& dialog)> runUnitsListDialog;

    // ---- Re-Login: a login for every unit, held for the run only.
    void OnReLogin();
    void SetReLoginImage(bool active);
    bool IsReLoginActive() const { return m_reLogin.active; }

    // ---- IUnitLinkHost (the unit links' view of the program): the part answers the
    // notification target, the warning marks, traces and settings, and hands the rest to the
    // application's link services (IFrameHost::AppLinkHost) when there are any.
    bool IsTraceShown(int level) override;
    void TraceLevelMessage(int level, const QString& line) override;
    int ErrorDialog(const QString& text, BoxClosed closed = {}) override;
    int SocketErrorCode(int wsaError, const QString& context, BoxClosed closed = {}) override;
    // The live audio's reports go to the playback part.
    void SetRealTimeRate(int unit, int rate) override;
    void QueryRealTimeCodec(int unit) override;
    bool GetUnitLinkProfile(int unit, talvo::UnitLinkProfile* out) override;
    talvo::UnitLinkSettings GetLinkSettings() override;
    talvo::MessageTarget MainWindow() override;
    bool IsBusyWarningShown() override { return m_bBusyShown; }
    bool IsAuthWarningShown() override { return m_bAuthShown; }

    // ---- IUnitBarHost (the unit bars' view of the frame).
    int GetSetting(std::string_view key) override;
    talvo::UnitModelInfo GetUnitModel(int unit) override;
    // The bars ask through the interface; the answer is the part's own.
    bool UseUnitLocalLog(int unit) override {
        return static_cast<const CUnitsPart*>(this)->UseUnitLocalLog(unit);
    }
    bool ServesMessage(uint32_t message) override;
    void NotifyFunctionInaccessible() override { m_host->NotifyFunctionInaccessible(); }

private:
    int setting(std::string_view key) const { return m_host->GetSetting(key); }
    void OnToggleUnitBars();
    void OnMonitorAll();
    void selectTab(int page, int subPage);

    // Notification handlers.
    void OnConnectState(int unit, int64_t on);
    void OnUnitStatus(int unit);
    void OnUnitReconnect(int unit);
    void OnUnitStateMsg(int unit, int state);
    void OnChannelState(int unit, int channel);
    void OnChannelInfo(int unit, int channel);
    void OnLogRecord(int unit, int64_t lParam);
    int64_t OnUnitBusy(int unit);
    int64_t OnUnitAuthError(int unit);
    int64_t OnSelectionList(uint32_t id, talvo::Message& msg);
    void OnBandsMoved();

    CMainFrame& m_frame;
    IFrameHost* m_host;
    LinkFactory m_linkFactory;
    std::vector<FrameUnitProfile> m_profiles;
    int m_nUnitCount = 0;
    std::unique_ptr<CTraceInbox> m_traceInbox;  // before the links, which post to it
    CChevBar* m_rebar = nullptr;
    CUnitBarArea* m_unitArea = nullptr;
    std::vector<std::unique_ptr<talvo::CUnitBarBase>> m_unitBars;
    std::vector<std::unique_ptr<IFrameUnitLink>> m_units;
    std::array<int, kMaxUnits> m_unitFlags{};  // status received since the last connect report
    bool m_bBandsReordered = false;
    bool m_bBusyShown = false;
    bool m_bAuthShown = false;
    bool m_bFirstPoll = true;
    struct ReLoginState {
        bool active = false;  // held for the run only, never stored
        QString user, password;
        bool reconnect = true;
    } m_reLogin;
    QIcon m_reLoginIcons[2];
};

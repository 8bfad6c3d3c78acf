// The units part: the units' bars and links and their creation, monitoring on and off, the
// per-unit read functions, the timer steps that drive every link, the handlers of the links'
// notifications, and the part's side as the links' host.

#include "mainwnd/units_part.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QToolBar>

#include <algorithm>
#include <cstdlib>

#include "controls/sound_tool_bar.h"
#include "mainwnd/call_log_part.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/frame_controls.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/frame_strings.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/not_built_yet.h"
#include "mainwnd/playback_part.h"
#include "mainwnd/trace_view.h"
#include "mainwnd/transfer_part.h"
#include "mainwnd/tray_part.h"
#include "mainwnd/unit_bar_area.h"
#include "platform/setting_keys.h"
#include "platform/wave.h"
#include "unitpanels/unit_bar.h"

namespace {
// Row kinds for AddLogEvent: a connect or disconnect is logged as a system row, a lost link as an
// error row.
constexpr int kKindSystem = 2;
constexpr int kKindError = 3;
// Reasons handed to CloseOpenCalls when a unit's open calls have to end: the first for a change of
// connect state in either direction, the second for a lost link.
constexpr int kCloseReasonConnect = 6;
constexpr int kCloseReasonLinkLost = 7;
// Has the value of the Win32 flag MB_ICONEXCLAMATION.
constexpr uint32_t kIconExclamation = 0x30;

// A port from the environment, for units served on other ports than the standard ones.
uint16_t portOverride(const char* name, uint16_t fallback) {
    // An unset variable gives an empty array, which toInt rejects, so the fallback stands. Text
    // that is no number, or a number outside 1 to 65535 such as 70000, also ends in the fallback.
    const QByteArray v = qgetenv(name);
    bool ok = false;
    const int port = v.toInt(&ok);
    return ok && port > 0 && port < 65536 ? static_cast<uint16_t>(port) : fallback;
}

}  // namespace

// The unit number used throughout the class is an index into m_profiles, m_unitBars and m_units
// alike. The profiles are read here; the bars and links do not exist until createUnits has run.
CUnitsPart::CUnitsPart(CMainFrame& frame, LinkFactory linkFactory)
    : m_frame(frame), m_host(frame.Host()), m_linkFactory(std::move(linkFactory)) {
    m_profiles = m_host->GetUnitProfiles();
    // The cut comes before the count is taken, so m_nUnitCount matches the profiles that are kept.
    if (m_profiles.size() > kMaxUnits) m_profiles.resize(kMaxUnits);
    m_nUnitCount = static_cast<int>(m_profiles.size());
    // A factory passed in decides what kind of link each unit gets; with none, every unit gets a
    // CUnitLink. createUnits calls it with the unit number.
    if (!m_linkFactory) m_linkFactory = [](int) { return std::make_unique<CUnitLink>(); };
    // Lines given to TraceLevelMessage come out of the inbox through this callback. It captures
    // this, so the inbox must not outlive the part, which owns it.
    m_traceInbox = std::make_unique<CTraceInbox>(
        [this](int level, const QString& line) { m_frame.TraceLog(level, line); });
}

CUnitsPart::~CUnitsPart() {
    // The global host is cleared only while it is still this part; a host installed in its place
    // since then stays. The cast makes both sides of the comparison the same interface pointer.
    if (&talvo::UnitLinkHost() == static_cast<talvo::IUnitLinkHost*>(this))
        talvo::SetUnitLinkHost(nullptr);
    // Each unit's link goes before its bar.
    for (size_t i = 0; i < m_units.size(); ++i) {
        // createUnits stores a bar before it asks for the link, so a creation that broke off can
        // leave a bar without a link. Such a bar is not reached by this loop and goes with the
        // vector.
        m_units[i].reset();
        if (i < m_unitBars.size()) m_unitBars[i].reset();
    }
}

// ---------------------------------------------------------------------------------------------
// Creation

bool CUnitsPart::createReBar(bool monitorMode) {
    // Builds the fixed bands and then the Bars menu. Every AddBar is chained through ok, so after
    // the first failure no further band is added and false is returned before the menu is made.
    // Must run before createUnits, which adds its bands to m_rebar when the units are few.
    CMainFrame& f = m_frame;
    m_rebar = new CChevBar(&f, f.target());
    bool ok = true;
    if (!monitorMode) {
        ok = m_rebar->AddBar(f.ModeBar(), talvo::FrameString(34943),
                             RBBS_GRIPPERALWAYS | RBBS_FIXEDSIZE, 0);
    } else {
        // In monitor mode the mode bar gets no band, so it and the log mode box are hidden instead
        // of being left on the frame without a place.
        f.LogModeBox()->hide();
        f.ModeBar()->hide();
    }
    ok = ok && m_rebar->AddBar(f.ToolBar(), {}, RBBS_USECHEVRON | RBBS_FIXEDBMP | RBBS_BREAK, 0);
    QToolBar* ftpBar = f.Transfers().FtpBar();
    ok = ok && m_rebar->AddBar(ftpBar, {}, RBBS_USECHEVRON | RBBS_FIXEDBMP, 0);
    CPlaybackPart& play = f.Playback();
    ok = ok && m_rebar->AddBar(play.PlayBar(), {}, RBBS_USECHEVRON | RBBS_FIXEDBMP | RBBS_BREAK, 0);
    // Its chevron too opens a popup, where an overflow strip would cover the unit bars.
    ok =
        ok && m_rebar->AddBar(play.SoundBar(), {}, RBBS_USECHEVRON | RBBS_FIXEDBMP | RBBS_BREAK, 0);
    play.watchSoundBarWidth();
    if (!ok) {
        qDebug("Failed to create rebar\n");
        return false;
    }
    // These four entries are the bars' own toggle actions, so Qt keeps their ticks in step with
    // the bars. The entries after them go through command ids, the unit bars' one being handled in
    // registerUnitCommands.
    QMenu* bars = f.addMenu(f.ViewMenu(), CMainFrame::tr("B&ars"));
    for (QToolBar* b :
         {f.ToolBar(), ftpBar, static_cast<QToolBar*>(play.PlayBar()), play.SoundBar()})
        bars->addAction(b->toggleViewAction());
    f.addCommand(bars, CMainFrame::tr("&Menu Bar"), ID_VIEW_MENU_BAR);
    f.addCommand(bars, CMainFrame::tr("&Status Bar"), ID_VIEW_STATUS_BAR);
    f.addCommand(bars, CMainFrame::tr("&Unit Bar's"), ID_TOGGLE_UNIT_BARS);
    f.step("rebar");
    return true;
}

// Makes each unit's bar, then its link, then places the bar in the area or the rebar. Both vectors
// grow in unit order, which keeps their index equal to the unit number. The first failure returns
// false and leaves the units made so far in place.
bool CUnitsPart::createUnits(bool monitorMode) {
    // Many units share one scrolling area; a few are rebar bands of their own.
    if (m_nUnitCount > CUnitBarArea::kMaxBandUnits) m_unitArea = new CUnitBarArea(&m_frame);
    // Bands go to a new row when the row would be wider than the screen (a rebar wraps them so),
    // or a dozen 32-channel bars would make the window many screens wide.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the limit is 1280. On a screen 1920 wide with bars of 700, two bars make
    // 1400; a third would make 2100, so it starts a new row and the width counts from 700 again.
    const int rowLimit = std::max(1280, screen ? screen->availableGeometry().width() : 0);
    int rowWidth = 0;
    for (int i = 0; i < m_nUnitCount; ++i) {
        // The unit's link is not in m_units yet, so GetUnitChannels answers from the profile here.
        // The call for SetVisibleChannels further down comes after the link is stored and asks the
        // link first.
        const int channels = monitorMode ? 8 : GetUnitChannels(i);
        const talvo::UnitBarLayout layout =
            talvo::ChooseUnitBarLayout(monitorMode, m_nUnitCount, channels);
        auto holder = std::make_unique<talvo::CUnitBarBase>(this, layout, channels);
        talvo::CUnitBar* bar = holder->GetUnitBar();
        if (!bar) {
            qDebug("Failed to new units bar\n");
            return false;
        }
        // The holder moves into the vector while bar stays a plain pointer to what it holds, used
        // for the rest of the pass.
        m_unitBars.push_back(std::move(holder));
        auto link = m_linkFactory(i);
        if (!link) {
            qDebug("Failed to new unitconnection\n");
            return false;
        }
        m_units.push_back(std::move(link));
        bar->setObjectName(QStringLiteral("unitBar%1").arg(i));
        // The bars' own menu lists the bars by this title: the unit's name, as the user knows it.
        const QString name = GetUnitName(i).trimmed();
        // GetUnitName turns an empty name into "(empty)", so the address takes over when the name
        // consists of blanks alone.
        bar->setWindowTitle(!name.isEmpty() ? name : GetUnitAddress(i));
        bar->SetUnit(i, GetUnitName(i), GetUnitAddress(i));
        bar->SetVisibleChannels(GetUnitChannels(i));
        bar->UpdateBandSize(false);
        // Rows are planned for connected bars, which show every channel.
        const int width = std::max(bar->FullBandWidth(), bar->sizeHint().width());
        // The first unit starts a row whatever its width, which sets the unit bars apart from the
        // bands added by createReBar.
        const bool newRow = i == 0 || rowWidth + width > rowLimit;
        rowWidth = newRow ? width : rowWidth + width;
        // In the area the bars flow by themselves and newRow is not used. In the rebar each bar
        // gets the band id 390 plus its unit number; OnBandsMoved and GetUnitBandOrder subtract
        // 390 to find the unit again, so the three places must agree.
        if (m_unitArea) {
            m_unitArea->AddBar(bar);
        } else if (!m_rebar->AddBar(bar, {}, newRow ? (RBBS_FIXEDBMP | RBBS_BREAK) : RBBS_FIXEDBMP,
                                    390 + i)) {
            qDebug("Failed to create unit bar %d\n", i);
            return false;
        }
        m_frame.step("unit " + std::to_string(i));
    }
    // The dock is sized after the loop because RowsHeight measures rows of bars, which have to be
    // in the area first.
    if (m_unitArea) {
        m_frame.addDockWidget(Qt::TopDockWidgetArea, m_unitArea);
        m_frame.resizeDocks({m_unitArea}, {m_unitArea->RowsHeight(CUnitBarArea::kInitialRows)},
                            Qt::Vertical);
    }
    return true;
}

void CUnitsPart::registerUnitCommands() {
    talvo::CommandRegistry& c = m_frame.Commands();
    // Shown bars are ticked; the unit bars go together, so the first one stands for all.
    c.add(
        ID_TOGGLE_UNIT_BARS, [this] { OnToggleUnitBars(); }, [this] { return m_nUnitCount > 0; },
        [this] { return m_nUnitCount > 0 && GetUnitBar(0) && !GetUnitBar(0)->isHidden(); });
    // Toggles the unit whose page is shown. The selection is read again when the command runs, and
    // the command is disabled while the page stands for no single unit.
    c.add(
        ID_UNIT_MONITORING,
        [this] {
            const int unit = SelectedUnit();
            SetUnitMonitoring(unit, !IsUnitMonitored(unit));
        },
        [this] { return SelectedUnit() >= 0; });
    c.add(
        ID_MONITOR_ALL, [this] { OnMonitorAll(); }, [this] { return m_nUnitCount > 0; });
}

// Ties the links' notifications to their handlers. wParam carries the unit, except for the list
// messages and the band message; lParam carries the second value, such as a channel or a state.
// Handlers written with return hand their result back to the sender.
void CUnitsPart::installUnitMessages() {
    talvo::MessageMap& m = m_frame.Messages();
    m.on(WM_UNIT_CONNECTSTATE,
         [this](talvo::Message& msg) { OnConnectState(static_cast<int>(msg.wParam), msg.lParam); });
    m.on(WM_UNIT_STATUS,
         [this](talvo::Message& msg) { OnUnitStatus(static_cast<int>(msg.wParam)); });
    m.on(WM_UNIT_RECONNECT,
         [this](talvo::Message& msg) { OnUnitReconnect(static_cast<int>(msg.wParam)); });
    m.on(WM_UNIT_STATE, [this](talvo::Message& msg) {
        OnUnitStateMsg(static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
    });
    m.on(WM_UNIT_CHANNELSTATE, [this](talvo::Message& msg) {
        OnChannelState(static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
    });
    m.on(WM_UNIT_CHANNELINFO, [this](talvo::Message& msg) {
        OnChannelInfo(static_cast<int>(msg.wParam), static_cast<int>(msg.lParam));
    });
    m.on(WM_UNIT_LOGRECORD,
         [this](talvo::Message& msg) { OnLogRecord(static_cast<int>(msg.wParam), msg.lParam); });
    m.on(WM_UNIT_BUSY,
         [this](talvo::Message& msg) { return OnUnitBusy(static_cast<int>(msg.wParam)); });
    m.on(WM_UNIT_AUTHERROR,
         [this](talvo::Message& msg) { return OnUnitAuthError(static_cast<int>(msg.wParam)); });
    // The posted way into SetUnitMonitoring; ReconnectMonitoredUnits uses it to switch a unit on
    // again later.
    m.on(UM_UNIT_MONITOR, [this](talvo::Message& msg) {
        SetUnitMonitoring(static_cast<int>(msg.wParam), msg.lParam != 0);
    });
    // One handler serves the four list commands, so each lambda keeps a copy of its own id to tell
    // them apart.
    for (uint32_t id :
         {UM_LIST_CLEAR_LOG, UM_LIST_LOAD_LOG, UM_LIST_MONITOR_ON, UM_LIST_MONITOR_OFF})
        m.on(id, [this, id](talvo::Message& msg) { return OnSelectionList(id, msg); });
    m.on(UM_REBAR_BANDS_MOVED, [this](talvo::Message&) { OnBandsMoved(); });
}

void CUnitsPart::OnToggleUnitBars() {
    // With the area, the whole dock is shown or hidden and the bars inside keep their own state.
    // isHidden is true only for a widget that was itself hidden or not yet shown, so a bar inside
    // a hidden parent does not count as hidden.
    if (m_unitArea) {
        m_unitArea->setVisible(m_unitArea->isHidden());
        return;
    }
    for (int i = 0; i < m_nUnitCount; ++i) {
        QToolBar* bar = GetUnitBar(i);
        bar->setVisible(bar->isHidden());
    }
}

void CUnitsPart::OnMonitorAll() {
    for (int i = 0; i < m_nUnitCount; ++i) {
        if (!IsUnitMonitored(i)) SetUnitMonitoring(i, true);
    }
}

// ---------------------------------------------------------------------------------------------
// The links' host

talvo::MessageTarget CUnitsPart::MainWindow() {
    return m_frame.target();
}

// Any thread: the link's lines go to the monitor log, which shows them only when it is on.
bool CUnitsPart::IsTraceShown(int level) {
    (void)level;
    // One setting covers every level, so the level given makes no difference.
    return setting(SettingKey::TraceTypeLog) != 0;
}

void CUnitsPart::TraceLevelMessage(int level, const QString& line) {
    m_traceInbox->Post(level, line);
}

int CUnitsPart::ErrorDialog(const QString& text, BoxClosed closed) {
    // The application's own host, if there is one, shows the box and takes over the callback.
    // Otherwise the text goes to the trace at level 3 and closed runs before this method returns,
    // so a caller must be ready for its callback to run inside the call.
    if (talvo::IUnitLinkHost* app = m_host->AppLinkHost())
        return app->ErrorDialog(text, std::move(closed));
    TraceLevelMessage(3, text);
    if (closed) closed();
    return -1;
}

int CUnitsPart::SocketErrorCode(int wsaError, const QString& context, BoxClosed closed) {
    // Takes the same two ways as ErrorDialog. Without an application host, context "connect" and
    // code 10061 are traced as "connect: socket error 10061".
    if (talvo::IUnitLinkHost* app = m_host->AppLinkHost())
        return app->SocketErrorCode(wsaError, context, std::move(closed));
    TraceLevelMessage(3, QStringLiteral("%1: socket error %2").arg(context).arg(wsaError));
    if (closed) closed();
    return -1;
}

void CUnitsPart::SetRealTimeRate(int unit, int rate) {
    m_frame.Playback().SetRealTimeRate(unit, rate);
}

void CUnitsPart::QueryRealTimeCodec(int unit) {
    m_frame.Playback().QueryRealTimeCodec(unit);
}

bool CUnitsPart::GetUnitLinkProfile(int unit, talvo::UnitLinkProfile* out) {
    if (!validUnit(unit) || !out) return false;
    talvo::IUnitLinkHost* app = m_host->AppLinkHost();
    // The application's host is asked first. If there is none, or it declines, the frame's own
    // profile supplies host and login data. This fallback sets no ports, so those already in out
    // stay unless the environment overrides them below.
    if (!app || !app->GetUnitLinkProfile(unit, out)) {
        const FrameUnitProfile& p = m_profiles[static_cast<size_t>(unit)];
        out->host = GetUnitAddress(unit);
        out->login = p.login;
        out->password = p.password;
    }
    // Units served on other ports (simulated units on loopback).
    out->cmdPort = portOverride("TALVO_UNIT_CMD_PORT", out->cmdPort);
    out->audioPort = portOverride("TALVO_UNIT_AUDIO_PORT", out->audioPort);
    return true;
}

talvo::UnitLinkSettings CUnitsPart::GetLinkSettings() {
    talvo::UnitLinkSettings s;
    s.bSyncEn = setting(SettingKey::bSyncEn) != 0;
    s.bSyncStart = setting(SettingKey::bSyncStart) != 0;
    return s;
}

bool CUnitsPart::ServesMessage(uint32_t message) {
    return !NotBuiltYet::Message(message);
}

// ---------------------------------------------------------------------------------------------
// Units

IFrameUnitLink* CUnitsPart::GetUnitConnection(int unit) const {
    // Tests the vector's size rather than the unit count, because while createUnits runs there are
    // fewer links than units. Such a unit gives null, as does an invalid one, and callers test for
    // it. The link stays owned by m_units.
    return unit >= 0 && unit < static_cast<int>(m_units.size())
               ? m_units[static_cast<size_t>(unit)].get()
               : nullptr;
}

talvo::CUnitBar* CUnitsPart::GetUnitBar(int unit) const {
    // Guards like GetUnitConnection, and also against a holder that the destructor has already
    // reset.
    return unit >= 0 && unit < static_cast<int>(m_unitBars.size()) &&
                   m_unitBars[static_cast<size_t>(unit)]
               ? m_unitBars[static_cast<size_t>(unit)]->GetUnitBar()
               : nullptr;
}

int CUnitsPart::GetSetting(std::string_view key) {
    // The unit menus read "MenuFTP" and "MenuLocalOp" as they open.
    return setting(key);
}

talvo::UnitModelInfo CUnitsPart::GetUnitModel(int unit) {
    IFrameUnitLink* link = GetUnitConnection(unit);
    if (!link) return {};
    return {link->GetUnitModel(), link->CanLimitBitrate()};
}

const FrameUnitProfile* CUnitsPart::GetUnitProfile(int unit) const {
    // Points into m_profiles, so a later SetProfileLocalPath shows through the pointer.
    return validUnit(unit) ? &m_profiles[static_cast<size_t>(unit)] : nullptr;
}

void CUnitsPart::SetProfileLocalPath(int unit, const QString& folder) {
    if (validUnit(unit)) m_profiles[static_cast<size_t>(unit)].localPath = folder;
}

QString CUnitsPart::GetUnitName(int unit) const {
    // An invalid unit and an unnamed one both give readable placeholders, so the result is not
    // empty and cannot be tested that way for a missing name.
    if (!validUnit(unit)) return QStringLiteral("(none)");
    const QString& name = m_profiles[static_cast<size_t>(unit)].name;
    return name.isEmpty() ? QStringLiteral("(empty)") : name;
}

QString CUnitsPart::GetUnitAddress(int unit) const {
    if (!validUnit(unit)) return QStringLiteral("(none)");
    const FrameUnitProfile& p = m_profiles[static_cast<size_t>(unit)];
    // Falls back to the raw profile name, not to GetUnitName, so that no placeholder such as
    // "(empty)" is used as a host by GetUnitLinkProfile. With both fields empty the result is
    // empty.
    return p.address.isEmpty() ? p.name : p.address;
}

QString CUnitsPart::GetUnitLogin(int unit) const {
    return validUnit(unit) ? m_profiles[static_cast<size_t>(unit)].login : QString();
}

QString CUnitsPart::GetUnitPassword(int unit) const {
    return validUnit(unit) ? m_profiles[static_cast<size_t>(unit)].password : QString();
}

QString CUnitsPart::GetUnitDescription(int unit) const {
    const QString d =
        validUnit(unit) ? m_profiles[static_cast<size_t>(unit)].description : QString();
    return d.isEmpty() ? talvo::FrameString(60554) : d;
}

bool CUnitsPart::IsUnitEnabled(int unit) const {
    return validUnit(unit) && m_profiles[static_cast<size_t>(unit)].startupMonitoring;
}

bool CUnitsPart::IsUnitMonitored(int unit) const {
    // The bar holds the connected state. It turns true in OnConnectState, not when
    // SetUnitMonitoring calls Connect, so a unit that is still connecting counts as not monitored.
    talvo::CUnitBar* bar = validUnit(unit) ? GetUnitBar(unit) : nullptr;
    return bar && bar->IsConnected();
}

int CUnitsPart::GetUnitState(int unit) const {
    talvo::CUnitBar* bar = validUnit(unit) ? GetUnitBar(unit) : nullptr;
    return bar ? bar->GetUnitState() : -1;
}

int CUnitsPart::GetUnitChannels(int unit) const {
    // The link's count comes first, then the profile's, then 32. In the profile 17 stands for 24
    // channels and 18 for 32, while other values are the count itself: 8 gives 8, 0 gives 32. The
    // final limit fits the channel handlers, which accept 0 to 31.
    int n = 0;
    if (IFrameUnitLink* link = GetUnitConnection(unit)) n = link->GetChannelCount();
    if (n == 0 && validUnit(unit)) {
        const int sel = m_profiles[static_cast<size_t>(unit)].channels;
        n = sel == 17 ? 24 : sel == 18 ? 32 : sel;
    }
    if (n <= 0) n = 32;
    return std::min(n, 32);
}

QDateTime CUnitsPart::GetUnitTime(int unit) const {
    // The bar's clock follows the unit's status messages; until it holds a valid time, the frame's
    // own time is used.
    if (talvo::CUnitBar* bar = GetUnitBar(unit)) {
        const QDateTime t = bar->GetUnitTime();
        if (t.isValid()) return t;
    }
    return m_frame.Now();
}

QString CUnitsPart::GetChannelName(int unit, int channel) const {
    // A missing link or a channel outside 0 to 31 leaves both texts empty and so ends in "noname".
    // Otherwise the description wins over the number.
    QString description, number;
    if (IFrameUnitLink* link = GetUnitConnection(unit); link && channel >= 0 && channel < 32)
        link->GetChannelInfo(channel, &description, &number);
    if (!description.isEmpty()) return description;
    if (!number.isEmpty()) return number;
    return QStringLiteral("noname");
}

int CUnitsPart::SelectedUnit() const {
    // A single unit is selected whatever page is shown. With several, page 0 belongs to all units
    // and page n to unit n - 1: with three units, page 2 gives unit 1 and page 0 gives -1. Without
    // a log view the page stays 0.
    if (m_nUnitCount == 1) return 0;
    int page = 0;
    if (m_frame.LogView()) m_frame.LogView()->GetCurrentPage(&page, nullptr);
    return page > 0 && page <= m_nUnitCount ? page - 1 : -1;
}

// ---------------------------------------------------------------------------------------------

void CUnitsPart::SetUnitMonitoring(int unit, bool on) {
    talvo::CUnitBar* bar = GetUnitBar(unit);
    IFrameUnitLink* link = GetUnitConnection(unit);
    if (!validUnit(unit) || !bar || !link) return;
    bool force = false;
    // A reconnecting unit (link lost) is switched off instead.
    if (on && GetUnitState(unit) == UNIT_STATE_LINK_LOST) {
        // The request to switch on becomes a forced switch-off, and force tells the bar of the
        // difference in SetConnected. A second request is then needed to connect the unit again.
        on = false;
        force = true;
    }
    if (!on) {
        // The unit's live channel ends with its link, and the player with it.
        if (m_frame.Playback().StopRealTimeIfUnit(unit)) m_frame.Playback().StopRealTimePlay();
        link->Disconnect();
        bar->SetConnected(false, force);
    } else if (link->Connect(unit) == 0) {
        // Zero from Connect means that the attempt has begun. The bar is not marked connected
        // here; OnConnectState does that once the link reports it.
        link->SendCmd();
    }
    // The caption describes the page shown, so it is rebuilt just when this unit is the one on it.
    if (m_nUnitCount == 1 || SelectedUnit() == unit) UpdateLogCaption();
}

void CUnitsPart::ConnectEnabledUnits() {
    // No tray notices for the connects of the start.
    const int saved = setting(SettingKey::NotEnabel);
    m_host->SetSetting(SettingKey::NotEnabel, 0);
    for (int i = 0; i < m_nUnitCount; ++i) {
        if (IsUnitEnabled(i)) SetUnitMonitoring(i, true);
    }
    m_host->SetSetting(SettingKey::NotEnabel, saved);
}

void CUnitsPart::ReconnectMonitoredUnits() {
    for (int i = 0; i < m_nUnitCount; ++i) {
        if (!IsUnitMonitored(i)) continue;
        SetUnitMonitoring(i, false);
        // The switch-on is posted, not called, so it runs after this loop has ended and control is
        // back with the message loop. Units that were not monitored are passed over and stay off.
        m_frame.target().post(UM_UNIT_MONITOR, static_cast<uint64_t>(i), 1);
    }
}

void CUnitsPart::PollUnits() {
    // The first poll plans the next time sync before the due test below, so the test compares with
    // a time planned in this run.
    if (m_bFirstPoll) {
        m_bFirstPoll = false;
        m_host->ScheduleNextTimeSync();
    }
    bool syncDue = false;
    const QDateTime now = m_frame.Now();
    if (setting(SettingKey::bSyncEn) && now.toSecsSinceEpoch() >= m_host->GetNextTimeSync()) {
        const int minute = now.time().minute();
        // Around the full hour the sync is held back but stays due. If it falls due at 11:59:30,
        // the polls during 11:59 and 12:00 pass it by and the first poll at 12:01 sends it.
        if (minute != 59 && minute != 0) {
            syncDue = true;
            // Planned once for all units before any request goes out, so the next poll does not
            // find the same sync due again.
            m_host->ScheduleNextTimeSync();
        }
    }
    for (auto& link : m_units) {
        if (!link) continue;
        link->Poll();
        if (syncDue) link->RequestTimeSync();
    }
}

void CUnitsPart::TickUnits() {
    for (auto& link : m_units) {
        if (link) link->OnTick();
    }
}

void CUnitsPart::RefreshUnitBars() {
    for (int i = 0; i < m_nUnitCount; ++i) {
        if (talvo::CUnitBar* bar = GetUnitBar(i)) bar->UpdateClockText();
    }
}

void CUnitsPart::AddLogEvent(int page, const QString& text, int kind) {
    // Page 0 is the one for all units, so callers pass unit + 1. Without a log view the event is
    // dropped.
    if (m_frame.LogView()) m_frame.LogView()->AddEventRow(page, text, m_frame.Now(), kind);
}

void CUnitsPart::UpdateLogCaption() {
    // Does two jobs: it composes the log's caption from the selection, and it marks the selected
    // unit and channel on the bars. Without a log view neither is done; without a selection the
    // caption is the base text alone.
    QString caption = talvo::FrameString(60465);
    CChildView* view = m_frame.LogView();
    if (view) {
        const int channel = m_frame.Playback().SelectedChannel();
        const QString selection = view->GetSelectionCaption();
        if (!selection.isEmpty()) {
            // The page shown now: its period, and " - local" for a unit read from its copy.
            int page = 0;
            view->GetCurrentPage(&page, nullptr);
            // With several units and page 0 shown this is -1, which rules out both the local mark
            // and a channel's own period.
            const int unit = m_nUnitCount == 1 ? 0 : SelectedUnit();
            const QString local = unit >= 0 && !IsUnitMonitored(unit) && UseUnitLocalLog(unit)
                                      ? talvo::FrameString(33830)
                                      : QString();
            // A chosen channel with a grid of its own shows that grid's period.
            QString period =
                unit >= 0 && channel > 0 ? view->ChannelPeriodText(unit, channel - 1) : QString();
            // The channel gave no period of its own, or none is chosen, so the page's period is
            // used.
            if (period.isEmpty()) period = view->PeriodText(page);
            if (m_nUnitCount == 1) {
                // One arg call with several strings fills all the places in a single pass, so a
                // "%1" inside a unit's name is left as text. Chained calls would replace it.
                caption = QStringLiteral("%1 %2  %3%4%5")
                              .arg(caption, GetUnitName(0), selection, period, local);
            } else {
                caption = QStringLiteral("%1 %2%3%4").arg(caption, selection, period, local);
            }
        }
        const int selected = SelectedUnit();
        for (int i = 0; i < m_nUnitCount; ++i) {
            talvo::CUnitBar* bar = GetUnitBar(i);
            if (!bar) continue;
            bar->SetSelected(i == selected);
            // SelectedChannel counts from 1 with 0 for none, while bars count from 0. With no
            // channel chosen the bar's channel selection is left as it is.
            if (i == selected && channel > 0) bar->SetSelectedChannel(channel - 1);
        }
        view->SetCaptionText(caption);
    }
}

// ---------------------------------------------------------------------------------------------
// Notifications

void CUnitsPart::OnConnectState(int unit, int64_t on) {
    if (!validUnit(unit)) return;
    talvo::CUnitBar* bar = GetUnitBar(unit);
    IFrameUnitLink* link = GetUnitConnection(unit);
    if (on == 0) {
        // The link reported the end of the connection; the common switch-off stops live playing,
        // disconnects the link and updates the bar.
        SetUnitMonitoring(unit, false);
    } else if (bar && link) {
        if (m_frame.Playback().StopRealTimeIfUnit(unit)) m_frame.Playback().StopRealTimePlay();
        // Counted again because the link may now report its own number, which outranks the
        // profile's. The bar and the log view both get this count.
        const int channels = GetUnitChannels(unit);
        bar->SetVisibleChannels(channels);
        bar->SetConnected(true, false);
        if (m_frame.LogView()) m_frame.LogView()->UpdateUnitChannels(unit, channels);
        if (SelectedUnit() == unit || m_nUnitCount == 1) UpdateLogCaption();
    }
    // Done on connect and on disconnect alike, so no call stays open across a change of
    // connection.
    if (m_frame.LogView()) m_frame.LogView()->CloseOpenCalls(unit + 1, kCloseReasonConnect);
    AddLogEvent(unit + 1, talvo::FrameString(on ? 60516 : 60517), kKindSystem);
    // Back to 0 at every change of connection; OnUnitStatus sets it to 1 when a status arrives.
    m_unitFlags[static_cast<size_t>(unit)] = 0;
    if (setting(SettingKey::NotTypSysLog)) m_frame.Tray().NotifyTray(1, 0);
}

void CUnitsPart::OnUnitStatus(int unit) {
    talvo::CUnitBar* bar = GetUnitBar(unit);
    IFrameUnitLink* link = GetUnitConnection(unit);
    if (!validUnit(unit) || !bar || !link) return;
    // Negative sizes are raised to 0 before the cast, as -1 would turn into 4294967295.
    bar->SetBufferUsage(static_cast<uint32_t>(std::max(0, link->GetBufferUsed())),
                        static_cast<uint32_t>(std::max(0, link->GetBufferTotal())));
    bar->SetFlushActive(link->IsFlushActive());
    bar->SetBufferPresent(link->IsBufferPresent());
    // The text is made once, by the time that follows.
    bar->SetFreeSpace(link->GetFreeSpaceKB(), false);
    // In seconds: a status arrives every second from every unit, and local-time arithmetic
    // looks at the zone file each time.
    const int64_t clock = link->GetUnitClockSecs();
    bar->SetUnitTimeSecs(clock);
    if (setting(SettingKey::bSyncWarn) && !link->IsMistimingWarned()) {
        const int64_t now = m_frame.HasTestClock() ? m_frame.Now().toSecsSinceEpoch()
                                                   : QDateTime::currentSecsSinceEpoch();
        // The difference counts in both directions. A clock 599 seconds off passes, one 600
        // seconds off raises the warning.
        const int64_t diff = std::llabs(clock - now);
        if (diff > 599) {
            // Set before the box opens, so the status messages that follow do not open another one
            // for the same unit while the link keeps the mark.
            link->SetMistimingWarned(true);
            QString text = talvo::FrameString(33836);
            text.replace(QStringLiteral("%s"), GetUnitName(unit));
            m_host->MessageBox(text, m_host->GetAppTitle(), kIconExclamation);
        }
    }
    m_unitFlags[static_cast<size_t>(unit)] = 1;
}

void CUnitsPart::OnUnitReconnect(int unit) {
    if (talvo::CUnitBar* bar = validUnit(unit) ? GetUnitBar(unit) : nullptr) bar->ResetUnitClock();
}

void CUnitsPart::OnUnitStateMsg(int unit, int state) {
    talvo::CUnitBar* bar = validUnit(unit) ? GetUnitBar(unit) : nullptr;
    if (!bar) return;
    // Each state goes to the bar, but only a lost link has the effects below. The link is not
    // disconnected here; the state kept by the bar is what later makes SetUnitMonitoring turn a
    // switch-on into a switch-off.
    bar->SetUnitState(state);
    if (state != UNIT_STATE_LINK_LOST) return;
    if (setting(SettingKey::MonitorMode)) talvo::BeepAlarm();
    if (m_frame.LogView()) m_frame.LogView()->CloseOpenCalls(unit + 1, kCloseReasonLinkLost);
    AddLogEvent(unit + 1, talvo::FrameString(60518), kKindError);
    if (setting(SettingKey::NotTypSysLog) || setting(SettingKey::NotTypUnitEr))
        m_frame.Tray().NotifyTray(1, 1);
}

void CUnitsPart::OnChannelState(int unit, int channel) {
    talvo::CUnitBar* bar = validUnit(unit) ? GetUnitBar(unit) : nullptr;
    IFrameUnitLink* link = GetUnitConnection(unit);
    if (!bar || !link || channel < 0 || channel > 31) return;
    const uint16_t word = link->GetChannelState(channel);
    // The low byte is the state, and any bit in the high byte sets the flag: 0x0103 gives state 3
    // with the flag, 0x0003 gives state 3 without it.
    bar->SetChannelState(channel, word & 0xFF, (word >> 8) != 0);
}

void CUnitsPart::OnChannelInfo(int unit, int channel) {
    talvo::CUnitBar* bar = validUnit(unit) ? GetUnitBar(unit) : nullptr;
    IFrameUnitLink* link = GetUnitConnection(unit);
    if (!bar || !link || channel < 0 || channel > 31) return;
    QString description, number;
    link->GetChannelInfo(channel, &description, &number);
    bar->SetChannelText(channel, description, number);
    // The bar gets the raw description and number, the log view the one name picked by
    // GetChannelName, which may be "noname".
    if (m_frame.LogView())
        m_frame.LogView()->SetChannelName(unit, channel, GetChannelName(unit, channel));
    UpdateLogCaption();
}

void CUnitsPart::OnLogRecord(int unit, int64_t lParam) {
    IFrameUnitLink* link = validUnit(unit) ? GetUnitConnection(unit) : nullptr;
    // The upper 16 bits are the record type and the lower 16 the channel: 0x00030005 is type 3 on
    // channel 5. The mask keeps the channel from being negative, so testing its upper bound is
    // enough.
    const int type = static_cast<int>((lParam >> 16) & 0xFFFF);
    const int channel = static_cast<int>(lParam & 0xFFFF);
    if (!link || !m_frame.LogView() || channel >= 32) return;
    // While this unit's log is read its grid is in a load pass; the records wait in the ring
    // and are taken once the file is read.
    if (m_frame.CallLog().IsReading(unit, channel)) return;
    QByteArray record;
    // Takes records until the channel has none left, so one message can bring in several,
    // including those held back during a read.
    while (link->GetNextLogRecord(channel, &record)) {
        m_frame.LogView()->UpdateLiveCall(unit, channel, record);
        // NotTypChannelLog is the main switch. Under it NotChLogAll admits every type, while the
        // other two admit type 1 and type 3 each: with just NotChLogBegin set, type 1 notifies and
        // type 3 does not.
        const bool notify = setting(SettingKey::NotTypChannelLog) &&
                            (setting(SettingKey::NotChLogAll) ||
                             (setting(SettingKey::NotChLogBegin) && type == 1) ||
                             (setting(SettingKey::NotChLogEnd) && type == 3));
        if (notify) m_frame.Tray().NotifyTray(1, 0);
    }
}

int64_t CUnitsPart::OnUnitBusy(int unit) {
    if (!validUnit(unit)) return 1;
    // Raised before the box is opened and lowered by its callback, so the flag holds for as long
    // as the box is open, whether or not MessageBox returns earlier.
    m_bBusyShown = true;
    const QString text =
        QStringLiteral(
            "WARNING: Desired Operation BUSY State.\nOther Users Lock Resource On Unit "
            "\"%1\"\n")
            .arg(GetUnitName(unit));
    m_host->MessageBox(text, m_host->GetAppTitle(), kIconExclamation,
                       [this] { m_bBusyShown = false; });
    return 1;
}

int64_t CUnitsPart::OnUnitAuthError(int unit) {
    if (!validUnit(unit)) return 1;
    m_bAuthShown = true;
    QString text = talvo::FrameString(60553);
    // The unit's name takes the place of "%s" in the stored text. The shown flag is kept in the
    // same way as in OnUnitBusy.
    text.replace(QStringLiteral("%s"), GetUnitName(unit));
    m_host->MessageBox(text, m_host->GetAppTitle(), kIconExclamation,
                       [this] { m_bAuthShown = false; });
    return 1;
}

int64_t CUnitsPart::OnSelectionList(uint32_t id, talvo::Message& msg) {
    std::vector<int> tabs;
    // With a payload, wParam is the number of tabs and is cut to the list's size: 3 with a list of
    // two gives two tabs. Without one, wParam is itself the tab. The tabs are copied, so the loop
    // below does not depend on the message.
    if (const std::vector<int>* list = msg.payload.get<std::vector<int>>()) {
        const size_t n = std::min<size_t>(static_cast<size_t>(msg.wParam), list->size());
        tabs.assign(list->begin(), list->begin() + static_cast<std::ptrdiff_t>(n));
    } else {
        tabs.push_back(static_cast<int>(msg.wParam));
    }
    if (!m_frame.LogView()) return 1;
    if (id == UM_LIST_CLEAR_LOG && m_frame.IsRefreshRunning()) {
        // A refresh is reading a log into these grids; clear them once it is over.
        QApplication::beep();
        return 1;
    }
    int before = 0;
    // The loop selects every tab in turn, because clearing and loading work on the current page;
    // the page shown before is selected again at the end.
    m_frame.LogView()->GetCurrentPage(&before, nullptr);
    for (int tab : tabs) {
        if (tab < 0) continue;
        m_frame.LogView()->SelectPage(tab, -1);
        // With several units tab 0 stands for all of them and tab n for unit n - 1; with a single
        // unit every tab means unit 0.
        const bool allUnits = tab == 0 && m_nUnitCount > 1;
        const int unit = m_nUnitCount == 1 ? 0 : tab - 1;
        if (id == UM_LIST_MONITOR_OFF) {
            if (allUnits) {
                for (int i = 0; i < m_nUnitCount; ++i) {
                    if (IsUnitMonitored(i)) SetUnitMonitoring(i, false);
                }
                // All units have been dealt with, so the remaining tabs have nothing to add.
                break;
            }
            if (IsUnitMonitored(unit)) SetUnitMonitoring(unit, false);
        } else if (id == UM_LIST_MONITOR_ON) {
            if (allUnits) {
                OnMonitorAll();
                break;
            }
            // validUnit is needed here because IsUnitMonitored also returns false for an invalid
            // unit. The switch-off branch can rely on that false alone.
            if (validUnit(unit) && !IsUnitMonitored(unit)) SetUnitMonitoring(unit, true);
        } else if (id == UM_LIST_CLEAR_LOG) {
            m_frame.CallLog().ClearLogs();  // the page selected above
        } else if (id == UM_LIST_LOAD_LOG) {
            // False: Exit came during the refresh and has been carried out.
            if (!m_frame.CallLog().loadCurrentPage(false)) return 1;
        }
    }
    m_frame.LogView()->SelectPage(before, -1);
    return 1;
}

void CUnitsPart::OnBandsMoved() {
    if (!m_rebar) return;
    std::vector<int> unitOrder;
    // Other bands are left out, so moving one of them between unit bars does not count. Unit bands
    // in the order 391, 390 give 1, 0; the first already differs from its position and sets the
    // flag.
    for (int id : m_rebar->BandOrder()) {
        if (id >= 390 && id < 390 + m_nUnitCount) unitOrder.push_back(id - 390);
    }
    for (size_t i = 0; i < unitOrder.size(); ++i) {
        if (unitOrder[i] != static_cast<int>(i)) {
            m_bBandsReordered = true;
            return;
        }
    }
}

std::vector<int> CUnitsPart::GetUnitBandOrder() const {
    std::vector<int> order;
    // The order is empty without a rebar, and also when the unit bars stand in the scrolling area,
    // since they then have no bands.
    if (!m_rebar) return order;
    for (int id : m_rebar->BandOrder())
        if (id >= 390 && id < 390 + m_nUnitCount) order.push_back(id - 390);
    return order;
}

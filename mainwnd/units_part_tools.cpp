// Per-unit tools of the units part: where a unit keeps its files (on the unit and in the local
// archive), the configuration program and the unit's web page, flush and time requests, the
// commands that move between the call log's unit tabs, and the unit's FTP storage and web pages
// opened in the desktop's own programs, from the unit bar's FTP and WWW items.

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "mainwnd/child_view.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/frame_messages.h"
#include "mainwnd/frame_strings.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/playback_part.h"
#include "mainwnd/transfer_part.h"
#include "mainwnd/units_part.h"
#include "platform/paths.h"
#include "platform/setting_keys.h"
#include "unitpanels/unit_bar.h"
#include "unitpanels/unit_panel_messages.h"

namespace {

// Message box icon flags and a log event kind, as MessageBox and AddLogEvent take them.
constexpr uint32_t kIconStop = 0x10;
constexpr uint32_t kIconNone = 0;
constexpr int kKindSystem = 2;
// First of a run of command ids: the id minus this base is the tab number that OnSelectUnitCommand
// works with. The Units List code builds ids from its own constant of the same value, so the two
// must change together.
constexpr int ID_SELECT_ALL_UNIT = 33940;
constexpr int ID_SELECT_ALL_CHANNEL = 33900;
// The same id as the Monitor menu's Channel Settings item, so that item runs the handler
// registered for it in registerToolCommands.
constexpr int ID_NO_CHANNEL_DATA = 32785;
constexpr int ID_EXCLAMATION = 21200;
constexpr int ID_UNIT_SETTINGS = 33898;

// A host name from a profile that may stand as one folder name of the archive.
bool IsPlainFolderName(const QString& name) {
    // "." and ".." hold no separator, yet as a folder name they would mean the archive itself or
    // its parent, so they are refused before the character check.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c == QLatin1Char('/') || c == QLatin1Char('\\') ||
            c == QLatin1Char(':'))
            return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Storage paths and local copies

QString CUnitsPart::GetUnitStoragePath(int unit, const QString& tail, int kind) const {
    // A unit without a link still gets a path, worked out from a default-constructed
    // UnitStorageInfo.
    IFrameUnitLink* link = GetUnitConnection(unit);
    return talvo::GetUnitStoragePath(link ? link->GetStorageInfo() : talvo::UnitStorageInfo{}, tail,
                                     kind);
}

bool CUnitsPart::UsesFlashBuffer(int unit) const {
    IFrameUnitLink* link = GetUnitConnection(unit);
    return link && talvo::UsesFlashBuffer(link->GetStorageInfo());
}

// validUnit comes first because it guards the index into m_profiles. A LogLoadMode of 1 turns
// local copies off for every profile, whatever its offLineLog says.
bool CUnitsPart::IsProfileLocalCopy(int profile) const {
    return validUnit(profile) && m_profiles[static_cast<size_t>(profile)].offLineLog &&
           m_host->GetSetting(SettingKey::LogLoadMode) != 1;
}

// While a unit is monitored its local copy is not used, even when the profile has one.
bool CUnitsPart::UseUnitLocalLog(int unit) const {
    return IsProfileLocalCopy(unit) && !IsUnitMonitored(unit);
}

// On false, *path is left as the caller set it. A folder picked for the profile wins over the
// archive folder and is returned without being created.
bool CUnitsPart::GetProfileLocalPath(int profile, QString* path) const {
    if (!IsProfileLocalCopy(profile)) return false;
    const FrameUnitProfile& p = m_profiles[static_cast<size_t>(profile)];
    if (!p.localPath.isEmpty()) {
        // A folder of the user's own choosing, taken as given.
        *path = p.localPath;
        return true;
    }
    QUrl url(p.address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        url = QUrl(QStringLiteral("ftp://") + p.address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    // The host names a folder of the archive: it must stay one plain name inside it.
    if (!IsPlainFolderName(url.host())) return false;
    // An empty setting falls back to the program's archive folder. Trailing slashes go, so that
    // exactly one stands before the host name.
    QString archive = m_host->GetTextSetting(SettingKey::ArchiveDir);
    if (archive.isEmpty()) archive = QString::fromStdString(talvo::archiveDir());
    while (archive.endsWith(QLatin1Char('/'))) archive.chop(1);
    *path = archive + QLatin1Char('/') + url.host();
    QDir().mkpath(*path);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Unit tools

QString CUnitsPart::toolsFolder() const {
    // Trailing separators are cut because callers append "/" and a program name: "/opt/tools//"
    // gives "/opt/tools/talvoConfig" in OnUnitSettings.
    QString folder = m_host->GetTextSetting(SettingKey::ToolsDir);
    if (folder.isEmpty()) folder = QString::fromStdString(talvo::programDir());
    while (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))) folder.chop(1);
    return folder;
}

talvo::StartResult CUnitsPart::startTool(const QString& program, const QStringList& args,
                                         const QByteArray& input) {
    // The test seam replaces the whole start and is not given the tools folder.
    if (startProgramForTest) return startProgramForTest(program, args, input);
    return talvo::startProgram(program, args, input, toolsFolder());
}

void CUnitsPart::OnUnitSettings(int unit) {
    if (!validUnit(unit)) return;
    IFrameUnitLink* link = GetUnitConnection(unit);
    // Without a link the model counts as 0, so the unit takes the configuration program's path
    // below.
    const int model = link ? link->GetUnitModel() : 0;
    const QString address = GetUnitAddress(unit);
    if (model == 165 || model == 166) {
        // These models have a web interface of their own.
        const QString url = QStringLiteral("http://") + address;
        const talvo::StartResult r =
            openUrlForTest ? openUrlForTest(url) : talvo::openWithDesktop(url);
        if (!r.ok)
            m_host->MessageBox(QStringLiteral("ERROR: %1\nExec: %2").arg(r.error, url),
                               m_host->GetAppTitle(), kIconStop);
        return;
    }
    const QString program = toolsFolder() + QStringLiteral("/talvoConfig");
    QStringList args{QStringLiteral("/s"), QStringLiteral("/a"), address};
    // Stays empty unless the AdminPassw setting is on, so without it the program gets no password
    // at all.
    QByteArray input;
    if (m_host->GetSetting(SettingKey::AdminPassw)) {
        // The password goes through the child's standard input, never its argument list.
        args << QStringLiteral("/w") << QStringLiteral("/pt") << QStringLiteral("-");
        // The newline ends the password as one line of input.
        input = GetUnitPassword(unit).toUtf8() + '\n';
    }
    const talvo::StartResult r = startTool(program, args, input);
    if (!r.ok)
        m_host->MessageBox(QStringLiteral("ERROR: %1\nRun file: %2\nCheck specified file location")
                               .arg(r.error, program),
                           m_host->GetAppTitle(), kIconStop);
}

// The checks run from index to link to state, so a caller that gets true may use
// GetUnitConnection(unit) without a null check. The flush and time handlers below rely on this.
bool CUnitsPart::unitReady(int unit) const {
    IFrameUnitLink* link = validUnit(unit) ? GetUnitConnection(unit) : nullptr;
    return link && IsUnitMonitored(unit) && link->IsConnected();
}

// Steps are of 1000, not 1024, and are taken only above 1000: 1000 stays "1000.0 KB", while
// 2500000 becomes 2500 and then "2.5 GB". GB is the last step, so the largest uint32_t value shows
// as "4295.0 GB".
QString RemoteTimeText(const QDateTime& clock, uint32_t freeKb) {
    double space = freeKb;
    const char* word = "KB";
    if (space > 1000) {
        space /= 1000;
        word = "MB";
        if (space > 1000) {
            space /= 1000;
            word = "GB";
        }
    }
    const QDate d = clock.date();
    const QTime t = clock.time();
    // The day is not padded, but month, hour and minute take two digits: "Remote: 5.03.2024 09:07
    // 2.5 GB".
    return QString::asprintf("Remote: %d.%2.2d.%4.4d %2.2d:%2.2d  %3.1f %s", d.day(), d.month(),
                             d.year(), t.hour(), t.minute(), space, word);
}

void CUnitsPart::OnRemoteTime() {
    const int unit = SelectedUnit();
    if (unit < 0) return;
    talvo::CUnitBar* bar = GetUnitBar(unit);
    if (!bar) return;
    QDateTime clock;
    uint32_t kb = 0;
    bar->GetUnitTimeAndFreeSpace(&clock, &kb);
    // When the bar gives no valid clock, the frame's current time is shown in its place.
    if (!clock.isValid()) clock = m_frame.Now();
    // With several units, the page of unit n is n + 1; a single unit logs to page 0.
    AddLogEvent(m_nUnitCount == 1 ? 0 : unit + 1, RemoteTimeText(clock, kb), kKindSystem);
}

// ---------------------------------------------------------------------------------------------
// Tab selection

void CUnitsPart::selectTab(int page, int subPage) {
    // Without a log view nothing happens, and the caption is left alone too. The page is selected
    // first because the refresh works on whichever grid is current.
    CChildView* view = m_frame.LogView();
    if (!view) return;
    view->SelectPage(page, subPage);
    view->RefreshCurrentGrid();
    UpdateLogCaption();
}

void CUnitsPart::OnSelectUnitCommand(int id) {
    // With several units the number is a page, with one unit it is a sub-page: 33943 selects page
    // 3 in the first case and sub-page 3 in the second.
    const int n = id - ID_SELECT_ALL_UNIT;
    if (m_nUnitCount > 1)
        selectTab(n, -1);
    else
        selectTab(-1, n);
}

void CUnitsPart::registerToolCommands() {
    talvo::CommandRegistry& c = m_frame.Commands();
    c.add(
        ID_UNIT_SETTINGS, [this] { OnUnitSettings(SelectedUnit()); },
        [this] { return SelectedUnit() >= 0; });
    c.add(
        ID_REMOTE_TIME, [this] { OnRemoteTime(); },
        [this] { return SelectedUnit() == 0 && IsUnitMonitored(0); });
    // Needs a selected channel above 0, as the playback part counts channels from 1 here.
    c.add(
        ID_NO_CHANNEL_DATA,
        [this] {
            m_host->MessageBox(QStringLiteral("No Remote Channel Data"), m_host->GetAppTitle(),
                               kIconNone);
        },
        [this] { return SelectedUnit() >= 0 && m_frame.Playback().SelectedChannel() > 0; });
    c.add(ID_EXCLAMATION,
          [this] { m_host->MessageBox(QStringLiteral("!"), m_host->GetAppTitle(), kIconNone); });
    // The upper bound is inclusive: three units get four ids, 33940 to 33943, the first for page 0
    // and the others for units 0 to 2.
    for (int unit = 0; unit <= std::min(m_nUnitCount, kMaxUnits); ++unit) {
        const int id = ID_SELECT_ALL_UNIT + unit;
        c.add(id, [this, id] { OnSelectUnitCommand(id); });
    }
    // Ids 33900 to 33932, which must stay below the unit ids that start at 33940. Sub-page 0
    // stands for no single channel.
    for (int channel = 0; channel <= 32; ++channel) {
        const int sub = channel;
        // The chosen channel is also the one the channel commands act on.
        c.add(
            ID_SELECT_ALL_CHANNEL + channel,
            [this, sub] {
                selectTab(-1, sub);
                m_frame.Playback().SetSelectedChannel(sub);
                // The unit is asked for after the tab change. The bar counts channels from 0, so
                // sub-page 5 is its channel 4; for sub-page 0 the bar keeps its selection.
                talvo::CUnitBar* bar = GetUnitBar(SelectedUnit());
                if (bar && sub > 0) bar->SetSelectedChannel(sub - 1);
            },
            [this] { return SelectedUnit() >= 0; });
    }

    talvo::MessageMap& m = m_frame.Messages();
    m.on(UM_UNIT_SETTINGS, [this](talvo::Message& msg) { OnUnitSettings(int(msg.wParam)); });
    // Readiness is checked when the message is handled, so a request for a unit that is
    // unmonitored or disconnected by then is dropped without a word.
    m.on(UM_UNIT_DISK_FLUSH, [this](talvo::Message& msg) {
        const int unit = int(msg.wParam);
        if (unitReady(unit)) GetUnitConnection(unit)->FlashBuffer();
    });
    m.on(UM_UNIT_BUTTON, [this](talvo::Message& msg) {
        const int unit = int(msg.wParam);
        if (unitReady(unit)) GetUnitConnection(unit)->RequestTime();
    });
    m.on(UM_CHANNEL_SETTINGS, [this](talvo::Message&) {
        m_host->MessageBox(QStringLiteral("No Remote Channel Data"), m_host->GetAppTitle(),
                           kIconNone);
    });
    // wParam holds the unit above bit 15 and the channel in the low 16 bits, both from 0. With
    // several units, 0x00020004 is unit 2, channel 4: page 3, sub-page 5, playback channel 5 and
    // bar channel 4.
    m.on(UM_SELECT_CHANNEL, [this](talvo::Message& msg) {
        const int unit = int(msg.wParam >> 16), channel = int(msg.wParam & 0xFFFF);
        selectTab(m_nUnitCount == 1 ? -1 : unit + 1, channel + 1);
        // After the page: a page change forgets the channel of the page before.
        m_frame.Playback().SetSelectedChannel(channel + 1);
        if (talvo::CUnitBar* bar = GetUnitBar(unit)) bar->SetSelectedChannel(channel);
    });
    // wParam is a unit index from 0. With several units, 1 is added to pass page 0, so unit 2 goes
    // to page 3; a single unit goes to sub-page 0.
    m.on(UM_SELECT_UNIT, [this](talvo::Message& msg) {
        OnSelectUnitCommand(ID_SELECT_ALL_UNIT + int(msg.wParam) + (m_nUnitCount > 1 ? 1 : 0));
    });
}

// ---------------------------------------------------------------------------------------------
// The unit's FTP storage and web pages

int CUnitsPart::GetUnitFtpPort(int unit) const {
    // 21 is the standard FTP port, used when the index is invalid or the unit has no link.
    const IFrameUnitLink* link = validUnit(unit) ? GetUnitConnection(unit) : nullptr;
    return link ? link->GetFtpPort() : 21;
}

QString CUnitsPart::UnitFtpAddress(int unit) const {
    if (!validUnit(unit)) return {};
    // The user name is encoded, so that a name holding '@', ':' or '/' stays a name; the
    // password is never part of the address (the desktop asks for it).
    QString url = QStringLiteral("ftp://") +
                  QString::fromLatin1(QUrl::toPercentEncoding(GetUnitLogin(unit))) + '@' +
                  GetUnitAddress(unit);
    const IFrameUnitLink* link = GetUnitConnection(unit);
    const int port = link ? link->GetFtpPort() : 21;
    // The port is written only when the link reports one other than the default; 0 counts as not
    // given.
    if (link && port != 0 && port != 21) url += ':' + QString::number(port);
    return url + '/';
}

// An invalid index gives an empty string, which openUnitPage ignores, so the UM_UNIT_WWW handler
// needs no check of its own.
QString CUnitsPart::UnitWebAddress(int unit) const {
    if (!validUnit(unit)) return {};
    QString url = QStringLiteral("http://") + GetUnitAddress(unit);
    const IFrameUnitLink* link = GetUnitConnection(unit);
    const int port = link ? link->GetWebPort() : 80;
    if (link && port != 0 && port != 80) url += ':' + QString::number(port);
    // The Language setting picks the start page: 1 opens indexr.htm, any other value index.htm.
    return url + (m_host->GetSetting(SettingKey::Language) == 1 ? QStringLiteral("/indexr.htm")
                                                                : QStringLiteral("/index.htm"));
}

void CUnitsPart::openUnitPage(const QString& url) {
    if (url.isEmpty()) return;
    const talvo::StartResult r = openUrlForTest ? openUrlForTest(url) : talvo::openWithDesktop(url);
    if (!r.ok)
        m_host->MessageBox(QStringLiteral("ERROR: %1\nExec: %2").arg(r.error, url),
                           m_host->GetAppTitle(), kIconStop);
}

void CUnitsPart::installUnitPageMessages() {
    talvo::MessageMap& m = m_frame.Messages();
    // The unit's storage opens in the FTP browser's tab.
    m.on(UM_UNIT_FTP, [this](talvo::Message& msg) {
        // The selected unit's command sends SelectedUnit() as an unsigned value; a -1 for no
        // selection comes back as -1 in this cast and is stopped by validUnit.
        const int unit = int(msg.wParam);
        if (!validUnit(unit)) return;
        m_frame.Transfers().OpenFtpSession(unit);
    });
    m.on(UM_UNIT_WWW,
         [this](talvo::Message& msg) { openUnitPage(UnitWebAddress(int(msg.wParam))); });
}

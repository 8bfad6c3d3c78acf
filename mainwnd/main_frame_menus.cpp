// The frame's own popups and the rules they follow as they open (Window with its unit and
// channel lists, Monitor, the FTP server list), WAV Protect,
// the menu bar's own toggle and its way back, the keys of the file browser's tabs.

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTabWidget>
#include <QToolBar>

#include <algorithm>
#include <functional>
#include <set>

#include "archive/sdi_explorer_view.h"
#include "controls/command_registry.h"
#include "mainwnd/archive_part.h"
#include "mainwnd/child_view.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/frame_menu_rules.h"
#include "mainwnd/frame_panes.h"
#include "mainwnd/frame_strings.h"
#include "mainwnd/main_frame.h"
#include "mainwnd/playback_part.h"
#include "mainwnd/units_part.h"
#include "platform/strings.h"

namespace {

constexpr int kSelectAllChannel = 33900;
constexpr int kSelectAllUnit = 33940;

QString unitNameOf(const void* ctx, int unit) {
    return static_cast<const CUnitsPart*>(ctx)->GetUnitName(unit);
}

}  // namespace

void CMainFrame::createWindowMenu(QMenuBar* bar) {
    QMenu* window = addMenu(bar, tr("&Window"));
    QMenu* units = addMenu(window, tr("&Unit"));
    addCommand(units, tr("&All Units\tAlt+0"), kSelectAllUnit)
        ->setShortcut(QKeySequence(Qt::ALT | Qt::Key_0));
    addCommand(units, tr("All &List\tAlt+L"), ID_UNITS_LIST)
        ->setShortcut(QKeySequence(Qt::ALT | Qt::Key_L));
    units->addSeparator();
    const int unitCount = m_unitsPart->GetUnitCount();
    for (int i = 1; i <= unitCount; ++i) {
        QAction* a = addCommand(units, QStringLiteral("Unit %1").arg(i), kSelectAllUnit + i);
        if (i <= 9 && unitCount > 1) a->setShortcut(QKeySequence(Qt::ALT | (Qt::Key_0 + i)));
    }
    window->addSeparator();
    addCommand(window, talvo::FrameString(60472).replace(QLatin1String("%d"), QStringLiteral("32")),
               kSelectAllChannel);
    for (int ch = 1; ch <= 32; ++ch)
        addCommand(window, QStringLiteral("Ch. &%1").arg(ch), kSelectAllChannel + ch);
    window->addSeparator();
    QMenu* servers = addMenu(window, tr("FTP &Servers"));
    for (int i = 0; i < unitCount; ++i)
        addCommand(servers, QStringLiteral("Block &%1").arg(i + 1), ID_FTP_SERVER_FIRST + i);
}

void CMainFrame::registerMenuCommands() {
    talvo::CommandRegistry& c = m_commands;
    c.add(ID_WAV_PROTECT, [this] { m_archive->ShowWavProtectDialog(); });
    c.add(ID_SHOW_MAIN_MENU, [this] { OnShowMainMenu(); },
          [this] { return menuBar()->isHidden(); });
    c.add(
        ID_VIEW_MENU_BAR, [this] { menuBar()->setVisible(menuBar()->isHidden()); }, {},
        [this] { return !menuBar()->isHidden(); });
    // The FTP server list is not served yet: each item says so.
    for (int i = 0;
         i < std::min(m_unitsPart->GetUnitCount(), ID_FTP_SERVER_LAST - ID_FTP_SERVER_FIRST + 1);
         ++i)
        c.add(ID_FTP_SERVER_FIRST + i, [this] {
            m_host->MessageBox(QStringLiteral("Function Inaccessible\nBeta Version"),
                               m_host->GetAppTitle(), 0x30);
        });
}

MenuRuleState CMainFrame::menuRuleState() const {
    MenuRuleState s;
    const CUnitsPart& units = *m_unitsPart;
    s.unitCount = units.GetUnitCount();
    s.selectedUnit = s.unitCount == 1 ? -1 : units.SelectedUnit();
    if (s.unitCount > 1 && s.selectedUnit < 0) s.selectedUnit = -1;
    const int unit = s.unitCount == 1 ? 0 : units.SelectedUnit();
    s.selectedChannel = m_playback->SelectedChannel();
    if (unit >= 0) {
        s.channelCount = units.GetUnitChannels(unit);
        s.unitMonitored = units.IsUnitMonitored(unit);
    }
    // Per-channel items only with the combined log and at most 12 units.
    s.perChannelMenu = setting(SettingKey::LogMsgTables) == 0 && s.unitCount <= 12;
    s.unitName = &unitNameOf;
    s.ctx = &units;
    return s;
}

void CMainFrame::OnInitMenuPopup(QMenu* popup) {
    m_commands.updateActions(popup);
    ApplyFrameMenuRules(popup, menuRuleState());
}

// ---------------------------------------------------------------------------------------------
// The menu bar's way back

void CMainFrame::OnShowMainMenu() {
    if (!menuBar()->isHidden()) return;
    menuBar()->show();
    if (layout()) layout()->activate();
}

QMenu* CMainFrame::createPopupMenu() {
    QMenu* menu = QMainWindow::createPopupMenu();
    // With the menu bar hidden, the bars' own menu leads back to it.
    if (menuBar()->isHidden()) {
        if (!menu) menu = new QMenu(this);
        menu->addSeparator();
        addCommand(menu, tr("Show Main Menu"), ID_SHOW_MAIN_MENU);
    }
    return menu;
}

// ---------------------------------------------------------------------------------------------
// The file browser's tabs

void CMainFrame::resolveTabMnemonics() {
    if (!m_panes) return;
    // The keys the window already gives: its menus' titles and every item's shortcut.
    std::set<QKeySequence> taken;
    std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
        for (QAction* a : actions) {
            for (const QKeySequence& k : a->shortcuts()) taken.insert(k);
            if (a->menu()) walk(a->menu()->actions());
        }
    };
    // Keys are chosen in the interface's language: a tab whose key moved would no longer match
    // its entry in the language bundle and stay English.
    for (QAction* top : menuBar()->actions())
        taken.insert(QKeySequence::mnemonic(talvo::translated(top->text())));
    walk(menuBar()->actions());
    QTabWidget* tabs = m_panes->tabView()->tabs();
    for (int i = 0; i < tabs->count(); ++i) {
        const QString text = talvo::translated(tabs->tabText(i));
        if (!taken.count(QKeySequence::mnemonic(text))) {
            taken.insert(QKeySequence::mnemonic(text));
            tabs->setTabText(i, text);
            continue;
        }
        // The first letter whose Alt key is free marks the tab instead; none free: no key.
        QString plain = text;
        plain.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        QString chosen = plain;
        for (int at = 0; at < plain.size(); ++at) {
            const QString candidate = plain.left(at) + '&' + plain.mid(at);
            if (!plain[at].isLetterOrNumber() || taken.count(QKeySequence::mnemonic(candidate)))
                continue;
            chosen = candidate;
            taken.insert(QKeySequence::mnemonic(candidate));
            break;
        }
        tabs->setTabText(i, chosen);
    }
}

void CMainFrame::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    m_playback->FitPositionSlider(e->size().width());
}

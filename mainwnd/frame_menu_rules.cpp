/*
 * Fits popup menus to the current units and channels and builds a few texts and a width for the
 * frame. ApplyFrameMenuRules recognises a popup by the command id at a fixed position and hands it
 * to one rule, which changes the items in place. The rules can run again on the same menu, so they
 * set visibility anew from the state. Ids in a range carry an index, found by subtracting the
 * range's first id.
 */
#include "mainwnd/frame_menu_rules.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

#include "controls/command_registry.h"
#include "mainwnd/frame_commands.h"
#include "mainwnd/frame_strings.h"

namespace {

// Channel n, counted from 1, has id 33900 + n, so the range ends at channel 32.
constexpr int kSelectAllChannel = 33900;
constexpr int kLastChannel = 33932;
// Unit n, counted from 1, has id 33940 + n; the 200 places match those of the FTP server list.
constexpr int kSelectAllUnit = 33940;
constexpr int kLastUnit = 34140;
constexpr int kUnitSettings = 33898;
constexpr int kChannelCommands[] = {32781, 32782, 32783, 32784, 32786, 32787, 32785};
constexpr int kPlayNext = 32889;
constexpr int kPlayPrev = 32980;

int idAt(const QMenu* menu, int index) {
    const QList<QAction*> actions = menu->actions();
    return index < actions.size() ? talvo::ActionCommandId(actions[index]) : 0;
}

// A visibleUpTo below first, such as 0, hides the whole range; ids outside the range are left
// alone.
void showRange(QMenu* menu, int first, int last, int visibleUpTo) {
    for (QAction* a : menu->actions()) {
        const int id = talvo::ActionCommandId(a);
        if (id >= first && id <= last) a->setVisible(id <= visibleUpTo);
    }
}

// A separator left last (or first) by hidden items goes too; adjacent ones collapse in QMenu.
void hideLooseSeparators(QMenu* menu) {
    // Separators hidden by an earlier call come back first, since items after them may show again.
    const QList<QAction*> actions = menu->actions();
    for (QAction* a : actions)
        if (a->isSeparator()) a->setVisible(true);
    for (auto it = actions.crbegin(); it != actions.crend(); ++it) {
        if (!(*it)->isVisible()) continue;
        if (!(*it)->isSeparator()) break;
        (*it)->setVisible(false);
    }
}

// The "&Window" popup: its third item is the channel list.
void channelRule(QMenu* menu, const MenuRuleState& s) {
    QAction* unitMenu = menu->actions().value(0);
    if (unitMenu) unitMenu->setEnabled(s.unitCount != 1);
    // Without one definite unit there is no channel count to list, so the channel items go and the
    // title and checks stay as they were.
    if (s.unitCount != 1 && s.selectedUnit < 0) {
        showRange(menu, kSelectAllChannel + 1, kLastChannel, 0);
        return;
    }
    const int n = std::clamp(s.channelCount, 0, 32);
    const int listed = s.perChannelMenu ? n : 0;
    showRange(menu, kSelectAllChannel + 1, kLastChannel, kSelectAllChannel + listed);
    // The text is taken afresh from the string table each time, so its %d is there to replace; n
    // is given even when no channels are listed.
    if (QAction* all = FindMenuCommand(menu, kSelectAllChannel))
        all->setText(talvo::FrameString(60472).replace(QLatin1String("%d"), QString::number(n)));
    for (QAction* a : menu->actions()) {
        const int id = talvo::ActionCommandId(a);
        if (id < kSelectAllChannel || id > kLastChannel) continue;
        a->setCheckable(true);
        // Channel 0 checks the item for all, channel 3 the id 33903.
        a->setChecked(id == kSelectAllChannel + s.selectedChannel);
    }
}

// The "&Unit" submenu: one item per unit, the page shown checked.
void unitRule(QMenu* menu, const MenuRuleState& s) {
    if (s.unitCount == 1) return;
    for (QAction* a : menu->actions()) {
        const int id = talvo::ActionCommandId(a);
        if (id < kSelectAllUnit || id > kLastUnit) continue;
        const int i = id - kSelectAllUnit;
        // Items count from 1 and names from 0: id 33942 gives i = 2, name(1) and Alt+2, and is
        // checked when selectedUnit is 1.
        if (i >= 1 && i <= s.unitCount)
            a->setText(QStringLiteral("%1\tAlt+%2").arg(s.name(i - 1)).arg(i));
        a->setVisible(i <= s.unitCount && (i > 0 || s.unitCount > 0));
        a->setCheckable(true);
        a->setChecked(i == s.selectedUnit + 1);
    }
    if (QAction* list = FindMenuCommand(menu, ID_UNITS_LIST)) list->setVisible(s.unitCount > 0);
    hideLooseSeparators(menu);
}

void monitorRule(QMenu* menu, const MenuRuleState& s) {
    auto* settings = FindMenuCommand(menu, kUnitSettings);
    // The item's own text, kept the first time so "(none)" can be undone.
    if (settings && !settings->property("menuText").isValid())
        settings->setProperty("menuText", settings->text());
    if (settings) settings->setText(settings->property("menuText").toString());
    // A single unit counts as selected whatever selectedUnit says.
    const int unit = s.unitCount == 1 ? 0 : s.selectedUnit;
    bool showChannel = true;
    if (unit >= 0) {
        if (s.selectedChannel > 0) {
            if (!s.unitMonitored)
                for (int id : kChannelCommands)
                    if (QAction* a = FindMenuCommand(menu, id)) a->setEnabled(false);
        } else {
            showChannel = false;
        }
        if (QAction* m = FindMenuCommand(menu, ID_UNIT_MONITORING))
            m->setText(talvo::FrameString(s.unitMonitored ? 60476 : 60477));
    } else {
        if (settings) settings->setText(QStringLiteral("(none)"));
        showChannel = false;
    }
    for (int id : kChannelCommands)
        if (QAction* a = FindMenuCommand(menu, id)) a->setVisible(showChannel);
    hideLooseSeparators(menu);
}

void ftpServerRule(QMenu* menu, const MenuRuleState& s) {
    for (QAction* a : menu->actions()) {
        const int id = talvo::ActionCommandId(a);
        if (id < ID_FTP_SERVER_FIRST || id > ID_FTP_SERVER_LAST) continue;
        const int i = id - ID_FTP_SERVER_FIRST;
        // Here the first id is already a unit: 32992 gives i = 2, name(2) and the figure 3.
        if (i < s.unitCount) a->setText(QStringLiteral("%1\t&%2").arg(s.name(i)).arg(i + 1));
        a->setVisible(i < s.unitCount);
    }
}

}  // namespace

// Searches this menu only, not its submenus, and returns the first match or null.
QAction* FindMenuCommand(const QMenu* menu, int id) {
    for (QAction* a : menu->actions())
        if (talvo::ActionCommandId(a) == id) return a;
    return nullptr;
}

bool ApplyFrameMenuRules(QMenu* popup, const MenuRuleState& state) {
    if (!popup) return false;
    // The channel popup is told by its third item, because its first is the unit submenu.
    if (idAt(popup, 2) == kSelectAllChannel) {
        channelRule(popup, state);
    } else if (idAt(popup, 0) == kSelectAllUnit) {
        unitRule(popup, state);
    } else if (idAt(popup, 0) == ID_PROGRAM_SETTINGS || idAt(popup, 0) == ID_UNIT_MONITORING) {
        monitorRule(popup, state);
    } else if (idAt(popup, 0) == ID_FTP_SERVER_FIRST) {
        ftpServerRule(popup, state);
    } else {
        return false;
    }
    return true;
}

// index counts from 0. With index 2 of 5, play shows 3/5, next 4/5 and previous 2/5; next at the
// last entry and previous at the first get no suffix.
QString PlayCommandSuffix(int id, int index, int count) {
    switch (id) {
        case ID_STOP_PLAY:
            return QStringLiteral(" [ 1..%1 ]").arg(count);
        case ID_PLAY_PAUSE:
        case ID_PLAY:
            return QStringLiteral(" [ %1/%2 ]").arg(index + 1).arg(count);
        case kPlayNext:
            return index + 1 < count ? QStringLiteral(" [ %1/%2 ]").arg(index + 2).arg(count)
                                     : QString();
        case kPlayPrev:
            return index != 0 ? QStringLiteral(" [ %1/%2 ]").arg(index).arg(count) : QString();
        default:
            return {};
    }
}

// The part before the first line feed is the prompt, the rest the tooltip; a string without one
// serves as both.
QString CommandPrompt(const QString& string, bool tooltip) {
    const qsizetype nl = string.indexOf(QLatin1Char('\n'));
    if (nl < 0) return string;
    return tooltip ? string.mid(nl + 1) : string.left(nl);
}

QString FtpCaption(const QString& host, const QString& folder, bool connected) {
    // The folder follows the host directly, so it must bring its own leading slash.
    return connected ? QStringLiteral("ftp://%1%2").arg(host, folder)
                     : QStringLiteral("ftp://not_connected");
}

int PositionSliderWidth(int frameWidth, int sliderLeft) {
    // Keeps 27 pixels free on the right: a frame of 800 with the slider at 300 gives 473.
    return std::max(0, frameWidth - sliderLeft - 27);
}

/*
 * Turns a unit's reported state into what its bar shows and offers: layout, texts, pictures, menu
 * rules and command routes. The functions keep no state and depend only on their arguments and the
 * string table, so the bar can call them in any order and as often as it likes. Menu handling uses
 * two of them as a pair: UnitMenuRules decides how the items look when a menu is prepared, and
 * UnitCommandRouteOf decides where a chosen item goes.
 */
#include "unitpanels/unit_bar_rules.h"

#include <algorithm>

#include "unitpanels/unit_panel_messages.h"
#include "unitpanels/unit_panel_strings.h"

namespace talvo {

// The order of the tests is the priority. 13 units of 8 channels give Matrix, while 12 units of 9
// channels give Normal16; in monitoring mode neither number counts.
UnitBarLayout ChooseUnitBarLayout(bool monitorMode, int unitCount, int channels) {
    if (monitorMode) return UnitBarLayout::Monitor;
    if (unitCount > 12) return UnitBarLayout::Matrix;
    if (channels <= 8) return UnitBarLayout::Normal8;
    return channels <= 16 ? UnitBarLayout::Normal16 : UnitBarLayout::Normal32;
}

int UnitBarTemplateId(UnitBarLayout layout) {
    switch (layout) {
        case UnitBarLayout::Monitor:
            return 366;
        case UnitBarLayout::Matrix:
            return 20666;
        case UnitBarLayout::Normal8:
            return 174;
        case UnitBarLayout::Normal16:
            return 20662;
        case UnitBarLayout::Normal32:
            // Normal32 shares the value after the switch, which also serves as the result for a
            // value outside the enum.
            break;
    }
    return 20661;
}

QString UnitStateText(int state) {
    switch (state) {
        case 0:
            return UnitPanelString(60484);
        case 1:
            return UnitPanelString(60483);
        case 2:
            return UnitPanelString(60481);
        case 3:
            return UnitPanelString(60482);
        default:
            return UnitPanelString(60485);
    }
}

// The state is named while connected, and also without a connection in states 1 and 3. localLog
// matters only in the remaining case, a unit that is not connected and in another state.
QString OnOffTooltip(const QString& address, bool connected, int state, bool localLog) {
    // The templates are the string table's printf texts; fill %s in order.
    auto fill = [](QString text, const QStringList& args) {
        for (const QString& a : args) {
            const qsizetype at = text.indexOf(QLatin1String("%s"));
            // Arguments beyond the template's last %s are dropped.
            if (at < 0) break;
            text.replace(at, 2, a);
        }
        return text;
    };
    if (connected) return fill(UnitPanelString(60480), {address, UnitStateText(state)});
    if (state == 1 || state == 3)
        return fill(UnitPanelString(60478), {address, UnitStateText(state)});
    return fill(UnitPanelString(localLog ? 60479 : 60552), {address});
}

OnOffIcons OnOffIconsFor(int state, bool connected, bool monitor) {
    OnOffIcons icons{};
    switch (state) {
        case 1:
            icons = monitor ? OnOffIcons{397, 397} : OnOffIcons{215, 215};
            break;
        case 2:
            icons = monitor ? OnOffIcons{396, 395} : OnOffIcons{216, 150};
            break;
        case 3:
            icons = monitor ? OnOffIcons{396, 396} : OnOffIcons{216, 216};
            break;
        default:
            icons = monitor ? OnOffIcons{394, 395} : OnOffIcons{147, 150};
            break;
    }
    // Without a connection only the checked picture changes; the unchecked one still follows the
    // state. State 1 in a small layout gives {147, 215} instead of {215, 215}.
    if (!connected) icons.checked = monitor ? 394 : 147;
    return icons;
}

// The phase starts at 0 and is raised before each call, so the first tick asks for phase 1. That
// is the picture a connected unit in state 3 already shows, and the visible change comes with the
// second tick.
int BlinkIcon(int phase, bool monitor) {
    if (phase % 2 != 0) return monitor ? 396 : 216;
    return monitor ? 398 : 217;
}

int BufferPercent(uint32_t used, uint32_t total) {
    if (total == 0) return -1;
    // 64 bits: a 32-bit product overflows from 42.9 million used units on.
    const uint64_t pct = static_cast<uint64_t>(used) * 100u / total;
    // The division rounds down and the cap keeps the number at two digits: 2 of 3 gives 66, a full
    // buffer gives 99, and so does a used count above the total.
    return static_cast<int>(std::min<uint64_t>(pct, 99));
}

QString ClockText(const ClockInputs& in) {
    double value = in.freeKB;
    QString unit = UnitPanelString(61210);
    // The steps are 1000, not 1024, and the comparison is strict. 1500000 KB becomes 1500 and then
    // 1.5 in the largest unit, while exactly 1000000 KB stops at 1000.0 in the middle one.
    if (value > 1000) {
        value /= 1000;
        unit = UnitPanelString(61209);
        if (value > 1000) {
            value /= 1000;
            unit = UnitPanelString(61208);
        }
    }
    const bool odd = in.tick % 2 != 0;
    QString buffer;
    // Without a buffer the field stays empty, whatever flushActive says.
    if (in.bufferPresent) {
        if (in.flushActive) {
            buffer = odd ? QStringLiteral("  [W..]") : QStringLiteral("  [   ..]");
        } else {
            const int pct = BufferPercent(in.bufferUsed, in.bufferTotal);
            buffer = pct < 0 ? QStringLiteral("[  ]") : QStringLiteral("[%1%]").arg(pct);
        }
    }
    const QDate d = in.unitTime.date();
    const QTime t = in.unitTime.time();
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // The first arg call fills %1 to %6 and the second the markers left, %7 to %10. On an odd
    // tick, 9:05 on 3 February 2024 with 1500000 KB free and 42 of 100 buffer units used gives
    // "09:05  03.02.24", then 1.5, its unit and "[42%]". Values below 100 get two more spaces to
    // make up for the missing digits.
    return QStringLiteral("%1%2%3  %4.%5.%6\n%7 %8 %9 %10")
        .arg(two(t.hour()), odd ? QStringLiteral(":") : QStringLiteral(" "), two(t.minute()),
             two(d.day()), two(d.month()), two(d.year() - 2000))
        .arg(QString::asprintf("%3.1f", value), unit,
             value < 100 ? QStringLiteral("  ") : QString(), buffer);
}

UnitCommandRoute UnitCommandRouteOf(int command) {
    // A bitrate item is reported only when it changes the limit.
    if (BitrateCodeForCommand(command) >= 0) return {UM_UNIT_BITRATE, 0};
    static const struct {
        int command;
        UnitCommandRoute route;
    } table[] = {
        {ID_UNIT_SELECT, {UM_SELECT_UNIT, 0}},
        // The unit becomes the selected one, then the frame's Monitoring command toggles it.
        {ID_UNIT_MONITOR_TOGGLE, {UM_SELECT_UNIT, ID_UNIT_MONITOR_TOGGLE}},
        {ID_UNIT_CONFIG, {UM_UNIT_SETTINGS, 0}},
        {ID_UNIT_FTP, {UM_UNIT_FTP, 0}},
        {ID_UNIT_WWW, {UM_UNIT_WWW, 0}},
        {ID_UNIT_DISK_FLUSH, {UM_UNIT_DISK_FLUSH, 0}},
        {ID_UNIT_PARAMS, {UM_UNIT_PARAMETERS, 0}},
        {ID_LOCAL_PATH, {UM_UNIT_LOCAL_PATH, 0}},
        {ID_LOCAL_PROPERTIES, {UM_UNIT_LOCAL_PROPERTIES, 0}},
        {ID_LOCAL_ERASE_ALL, {UM_UNIT_ERASE_ALL, 0}},
        {ID_LOCAL_DECRYPT_ALL, {UM_UNIT_DECRYPT_ALL, 0}},
        {ID_LOCAL_LOG_RECREATE, {UM_UNIT_LOG_RECREATE, 0}},
    };
    for (const auto& e : table)
        if (e.command == command) return e.route;
    // An unknown command and ID_UNIT_REPORT both end here; OnCommand deals with the latter before
    // it asks for a route.
    return {};
}

// The failure value is -1 because 0 is a real code, that of no limit. Callers therefore test for
// >= 0, not for non-zero.
int BitrateCodeForCommand(int command) {
    switch (command) {
        case ID_BITRATE_NONE:
            return 0;
        case ID_BITRATE_2_4:
            return 2;
        case ID_BITRATE_32:
            return 3;
        case ID_BITRATE_64:
            return 4;
        case ID_BITRATE_128:
            return 5;
        default:
            return -1;
    }
}

namespace {
ItemAction enableIf(bool on) {
    return on ? ItemAction::Enable : ItemAction::Gray;
}

// Returns whether a limit other than none may be shown as chosen.
bool bitrateRules(const UnitMenuInputs& in, MenuRules& r) {
    const int code = in.bitrateCode;
    if (!in.modelKnown) {
        for (int id : {ID_BITRATE_2_4, ID_BITRATE_32, ID_BITRATE_64})
            r.push_back({id, ItemAction::Gray, false});
        r.push_back({ID_BITRATE_128, ItemAction::Remove, {}});
        return false;
    }
    // Models 162 to 164 offer three limits, 165 and 166 only the upper two. Model 163 with code 4
    // gets all three enabled and the 64 item checked.
    if (in.model >= 162 && in.model <= 166) {
        if (in.model >= 165)
            r.push_back({ID_BITRATE_2_4, ItemAction::Remove, {}});
        else
            r.push_back({ID_BITRATE_2_4, ItemAction::Enable, code == 2});
        r.push_back({ID_BITRATE_128, ItemAction::Remove, {}});
        r.push_back({ID_BITRATE_32, ItemAction::Enable, code == 3});
        r.push_back({ID_BITRATE_64, ItemAction::Enable, code == 4});
        return true;
    }
    // A known model outside the range loses the items while connected; otherwise they stay, greyed
    // and unchecked.
    if (in.connected) {
        for (int id : {ID_BITRATE_2_4, ID_BITRATE_32, ID_BITRATE_64, ID_BITRATE_128})
            r.push_back({id, ItemAction::Remove, {}});
    } else {
        for (int id : {ID_BITRATE_2_4, ID_BITRATE_32, ID_BITRATE_64})
            r.push_back({id, ItemAction::Gray, false});
    }
    return false;
}
}  // namespace

MenuRules UnitMenuRules(const UnitMenuInputs& in, bool full) {
    MenuRules r;
    // Enable is stated outright because a menu object can be opened again and may still hold the
    // greying of the last time.
    r.push_back({ID_UNIT_CONFIG, ItemAction::Enable, {}});
    r.push_back({ID_UNIT_WWW, ItemAction::Enable, {}});
    r.push_back({ID_UNIT_REPORT, ItemAction::Gray, {}});
    r.push_back({ID_UNIT_FTP, enableIf(in.menuFtp), {}});
    // A flush needs the link, a buffer, the FTP setting and no flush already running.
    r.push_back({ID_UNIT_DISK_FLUSH,
                 enableIf(in.connected && in.bufferPresent && in.menuFtp && !in.flushActive),
                 {}});
    r.push_back({ID_UNIT_PARAMS, enableIf(in.connected), {}});
    const bool limited = bitrateRules(in, r);
    // The item for no limit is checked whenever a limit cannot be shown. With code 3 and an
    // unknown model it carries the mark, although the bar still holds code 3.
    r.push_back({ID_BITRATE_NONE, ItemAction::Keep, !(in.bitrateCode != 0 && limited)});
    r.push_back({ID_LOCAL_PATH, enableIf(in.menuLocalOp), {}});
    if (full) {
        for (int id :
             {ID_LOCAL_PROPERTIES, ID_LOCAL_LOG_RECREATE, ID_LOCAL_DECRYPT_ALL, ID_LOCAL_ERASE_ALL})
            r.push_back({id, enableIf(in.menuLocalOp), {}});
    }
    return r;
}

}  // namespace talvo

#pragma once

// The unit bar's rules as plain functions: layout choice, state and tooltip texts, on/off icons,
// the clock text, and which items of the unit menus are enabled, greyed, removed or checked.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace talvo {

// Unit menu commands.
constexpr int ID_UNIT_SELECT = 32861;
constexpr int ID_UNIT_MONITOR_TOGGLE = 32819;
constexpr int ID_UNIT_REPORT = 32862;
constexpr int ID_UNIT_FTP = 32884;
constexpr int ID_UNIT_WWW = 32956;
constexpr int ID_UNIT_CONFIG = 33898;
constexpr int ID_UNIT_DISK_FLUSH = 32957;
constexpr int ID_UNIT_PARAMS = 32963;
constexpr int ID_BITRATE_NONE = 32965;
constexpr int ID_BITRATE_2_4 = 32966;
constexpr int ID_BITRATE_32 = 32967;
constexpr int ID_BITRATE_64 = 32968;
constexpr int ID_BITRATE_128 = 32969;
constexpr int ID_LOCAL_PATH = 33865;
constexpr int ID_LOCAL_PROPERTIES = 33868;
constexpr int ID_LOCAL_ERASE_ALL = 33869;
constexpr int ID_LOCAL_DECRYPT_ALL = 33870;
constexpr int ID_LOCAL_LOG_RECREATE = 33871;

// Channel menu commands.
constexpr int ID_CH_EXAMINE = 32781;
constexpr int ID_CH_HEAR_PLUS = 32782;
constexpr int ID_CH_RECORD_START = 32783;
constexpr int ID_CH_RECORD_STOP = 32784;
constexpr int ID_CH_SETTINGS = 32785;
constexpr int ID_CH_WORK = 32786;
constexpr int ID_CH_IDLE = 32787;
constexpr int ID_CH_SELECT = 33897;

enum class UnitBarLayout { Normal8, Normal16, Normal32, Matrix, Monitor };

// The layout of every bar: monitor when the monitoring mode was on at start-up, matrix above 12
// units, else by the unit's channel count.
UnitBarLayout ChooseUnitBarLayout(bool monitorMode, int unitCount, int channels);
int UnitBarTemplateId(UnitBarLayout layout);

// "Active", "Waiting", "Writing", "Error", "Unknown".
QString UnitStateText(int state);
// The on/off button's tooltip.
QString OnOffTooltip(const QString& address, bool connected, int state, bool localLog);

struct OnOffIcons {
    int checked;
    int unchecked;
};
OnOffIcons OnOffIconsFor(int state, bool connected, bool monitor);
// The error blink's picture for the phase reached.
int BlinkIcon(int phase, bool monitor);

struct ClockInputs {
    QDateTime unitTime;  // already advanced by the local time since it arrived
    uint32_t freeKB = 0;
    bool bufferPresent = false;
    bool flushActive = false;
    uint32_t bufferUsed = 0;
    uint32_t bufferTotal = 0;
    int tick = 1;  // odd: the colon and the flush marker show
};
// The unit button's two lines.
QString ClockText(const ClockInputs& in);
// Used x 100 / total in 64 bits, at most 99; -1 for a total of 0.
int BufferPercent(uint32_t used, uint32_t total);

// What a menu item becomes when its menu opens; items the menu does not hold are skipped.
enum class ItemAction { Enable, Gray, Remove, Keep };
struct ItemRule {
    int command;
    ItemAction action;
    std::optional<bool> checked;
};
using MenuRules = std::vector<ItemRule>;

struct UnitMenuInputs {
    bool connected = false;
    bool bufferPresent = false;
    bool flushActive = false;
    bool menuFtp = true;
    bool menuLocalOp = true;
    bool modelKnown = false;
    int model = 0;
    int bitrateCode = 0;
};
// The unit menu rules; full adds the local-archive items.
MenuRules UnitMenuRules(const UnitMenuInputs& in, bool full);
// 0, 2, 3, 4, 5 for the bitrate items; -1 for other commands.
int BitrateCodeForCommand(int command);

// Where a unit menu command goes: a message to the frame (wParam: the unit), then a frame
// command, either one 0 when not sent. Both 0: the bar serves the command itself, or does not
// know it.
struct UnitCommandRoute {
    uint32_t message = 0;
    int frameCommand = 0;
};
UnitCommandRoute UnitCommandRouteOf(int command);

}  // namespace talvo

/*
 * Holds the unit panels' texts by numeric id and hands them out through UnitPanelString, which
 * registers the whole table with the platform's string functions before the first lookup.
 * Placeholders such as %d and %s are left for the caller to fill.
 */
#include "unitpanels/unit_panel_strings.h"

#include <array>
#include <mutex>

#include "platform/strings.h"

namespace talvo {

namespace {
// The size is written by hand: an extra entry without raising it fails to compile, and too few
// leave empty entries at the end. In command texts the part before the line break is the status
// tip that the menus show.
constexpr std::array<StringEntry, 40> kStrings{{
    {1131, "Unit Time and Free Data Space.  (Left Mouse- Refresh)"},
    {1132, "Unit connect on/off "},
    {21100, "Record RT-Audiio on Local Disk (Right Mouse - Local Menu)"},
    {21200, "Unit Operation's.  (Left Mouse - Menu, Right - Select)"},
    {21001, "Channel 1 Operation's.  (Left Mouse- Menu, Right - Select)"},
    {21002, "Channel %d Operation's.  (Left Mouse - Menu, Right - Select)"},
    {21101, "Channel %d Operation's.  (Left Mouse- Speak, Right - Local Menu)"},
    {32957, "Force Flash Cache Flushing on Hard Disk\nFlash Cache.."},
    {32966, "2.4 kBit/sec (300 bytes/sec) Audio Monitoring Bitrate Limit\nBitrate Limit 2.4 kBit/s"},
    {33865, "Set Local Path (off-line modes)..\nLocal Path.."},
    {33937, ",speak"},
    {60466, "channel%s '%s'"},
    {60467, "\nstate: "},
    {60468, "Operator Command"},
    {60469, "Automatic Start"},
    {60470, "Fail"},
    {60471, ", Write"},
    {60478, "'%s' on/off\nstate: Off, %s"},
    {60479, "'%s' on/off\nstate: Off (off-line)"},
    {60480, "'%s' on/off\nstate: On, %s"},
    {60481, "Writing"},
    {60482, "Error"},
    {60483, "Waiting"},
    {60484, "Active"},
    {60485, "Unknown"},
    {60493, "on/off"},
    {60520, "Unit operation"},
    {60521, "'%s' operation"},
    {60540, "Disabled"},
    {60547, "Automatic Start, no DC"},
    {60551, "Automatic Start, High DC Voltage"},
    {60552, "'%s' on/off\nstate: Off"},
    {61204, "RT-Audio Writing"},
    {61208, "GB"},
    {61209, "MB"},
    {61210, "KB"},
    {32861, "Select this Unit"},
    {32862, "Show Unit Report"},
    {32782, "Hear Channel plus"},
    {33897, "Select this Channel"},
}};
}  // namespace

QString UnitPanelString(uint32_t id) {
    static std::once_flag once;
    // Threads that arrive during the first call wait here until registration is done, so no lookup
    // runs ahead of it.
    std::call_once(once, [] { registerStrings(kStrings); });
    return loadString(id);
}

}  // namespace talvo

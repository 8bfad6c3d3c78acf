/*
 * Holds the call-log texts in a constant table and hands it to the platform's string registry on
 * first use. Each lookup registers first, so callers need no set-up of their own.
 */
#include "mainwnd/call_log_strings.h"

#include <array>
#include <mutex>

#include "platform/strings.h"

namespace {
// The array size is written out: an added entry needs the count raised too, or the table does not
// compile.
constexpr std::array<talvo::StringEntry, 37> kCallLogStrings{{
    {32958, "No begin "},
    {32959, "Log off"},
    {32960, "Log aborted"},
    {32961, "No end "},
    {33835, "  [From: %s  To: %s] "},
    {60454, "Date"},
    {60455, "Time"},
    {60456, "Unit"},
    {60457, "Ch"},
    {60458, "Act"},
    {60459, "Outgoing"},
    {60460, "Incoming"},
    {60461, "Ring"},
    {60462, "Duration"},
    {60463, "File Name"},
    {60464, "Notes"},
    {60527, "none"},
    {60528, "incoming"},
    {60529, "outgoing"},
    {60530, "tape"},
    {60531, "scheduler"},
    {60533, "line"},
    {60534, "VOX"},
    {60535, "ring"},
    {60536, "operator"},
    {60537, "fax/data"},
    {60538, "ch%s/%s"},
    {60541, "alarm sensor"},
    {60545, "ch%s '%s'"},
    {60546, "%s-ch%d"},
    {60548, "fax/data"},
    {60549, "fax/data"},
    {60550, "continue"},
    {60555, "pwr on"},
    {5036, "All"},
    {5037, "Total"},
    {60473, "ch 1..%d"},
}};
}  // namespace

void RegisterCallLogStrings() {
    // Threads that arrive during the first registration wait for it to finish, so none looks up a
    // half-registered table.
    static std::once_flag once;
    std::call_once(once, [] { talvo::registerStrings(kCallLogStrings); });
}

QString CallLogString(uint32_t id) {
    RegisterCallLogStrings();
    return talvo::loadString(id);
}

/*
 * Supplies built-in texts for the controls and dialogs: the first lookup registers those whose ids
 * have no text yet, and each lookup then reads the shared string table.
 */
#include "controls/control_strings.h"

#include <array>
#include <vector>
#include <mutex>

#include "platform/strings.h"

namespace {

constexpr std::array<talvo::StringEntry, 5> kStrings{{
    {5037, "Total"},
    {34937, "This folder already contains a file named '%s'"},
    {60519, "Local Time/Date\nFree Space"},
    {60559, "Are you sure you want to load Log for All  %d unit(s)?"},
    {60560, "%d  unit(s) "},
}};

}  // namespace

QString ControlString(uint32_t id) {
    static std::once_flag once;
    // Callers on other threads wait here until the registration is done, so none looks up too
    // early.
    std::call_once(once, [] {
        // Only ids nobody else has, so that the program's own table stays in charge.
        static std::vector<talvo::StringEntry> missing;
        for (const auto& e : kStrings)
            if (!talvo::hasString(e.id)) missing.push_back(e);
        if (!missing.empty()) talvo::registerStrings(missing);
    });
    return talvo::loadString(id);
}

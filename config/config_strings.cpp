#include "config/config_strings.h"

#include "platform/strings.h"

namespace talvo::config {

namespace {
constexpr StringEntry kConfigStrings[] = {
    {IDS_ERROR_PREFIX, "ERROR : "},
    {IDS_ABOUT_HELP, "About program"},
    {IDS_ABOUT, "About"},
    {IDS_ADMINISTRATOR, "Administrator"},
    {IDS_ADMINISTRATOR_HELP, "Set Access Password for Admin"},
    {IDS_REGISTRY_KEY, "Omrax\\Talvolog"},
    {IDS_WARN_PREFIX, "WARN:"},
    {IDS_UNKNOWN, "Unknown"},
};
}  // namespace

void RegisterConfigStrings() {
    static const bool once = (registerStrings(kConfigStrings), true);
    (void)once;
}

}  // namespace talvo::config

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
    {IDS_INCORRECT_SYMBOL, "'%c' - incorrect symbol"},
    {IDS_REQUEST_UNIQUE, "Request unique value"},
    {IDS_OUT_OF_RANGE, "CMOS Field(%d:%d:%d) out of range[%d..%d]: %d\nValue set to default "
                       "state\nSet all others bad item to default?"},
    {IDS_FIELDS_NOT_INITIALISED, "Dialog fields not initialised"},
    {IDS_REQUEST_ORIGINAL, "CMOS Field(%d:%d:%d) request original value: \"%s\""},
    {IDS_NOT_ORIGINAL, "CMOS Field(%d:%d:%d) not original value: \"%s\"\nValue set to default "
                       "state\nSet all others bad item to default?"},
    {IDS_PASSWORD_CONFIRM, "CMOS Password Field(%d:%d:%d) request valid confirmation"},
    {IDS_REGISTRY_KEY, "Omrax\\Talvolog"},
    {IDS_WARN_PREFIX, "WARN:"},
    {IDS_UNKNOWN, "Unknown"},
    {IDS_NOT_AVAILABLE, "not available"},
};
}  // namespace

void RegisterConfigStrings() {
    static const bool once = (registerStrings(kConfigStrings), true);
    (void)once;
}

}  // namespace talvo::config

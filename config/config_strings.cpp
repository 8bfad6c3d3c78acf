/*
 * Holds the program's menu texts, tips, questions and message formats as constant data and hands
 * them to the string table under numeric ids. The array is private to this file, so other code
 * reaches a text through its id, and only after RegisterConfigStrings has run. That makes the
 * registration a start-up step which has to come before the first lookup.
 */
#include "config/config_strings.h"

#include "platform/strings.h"

namespace talvo::config {

namespace {
// Several texts are printf-style formats, so the number, order and type of their placeholders are
// a contract with the code that fills them in. IDS_OUT_OF_RANGE takes six integers, for example,
// while IDS_NOT_ORIGINAL takes three integers and then a string. Change a placeholder together
// with its callers; the plain words around it can be edited freely.
constexpr StringEntry kConfigStrings[] = {
    {IDS_ABOUT_MENU, "&About talvoConfig..."},
    {IDS_HOME_PAGE_TIP, "Go to home page.."},
    {IDS_TIP_APPLY, "Set Changed Settings"},
    {IDS_TIP_APPLY_EXIT, "Set Settings and Exit"},
    {IDS_TIP_EXIT, "Discard Unsaved Settings and Exit"},
    {IDS_TIP_PAGE_DEFAULT, "Set Page Default Values"},
    {IDS_PROGRAM_TITLE, "talvoConfig"},
    {IDS_NO_TCPIP, "An error occurred while trying to detect the IP address\nYou should check to "
                   "see to make sure TCPIP is installed correctly"},
    {IDS_TIP_STATUS, "Status line"},
    {IDS_TIP_ANIMATION, "Connect Animation"},
    {IDS_ADVANCED_MENU, "Advanced Operations"},
    {IDS_LANGUAGE_MENU, "Language"},
    {IDS_RESTART_QUESTION,
     "You must restart program for validation language change.\nRestart Program Now?"},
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
    {IDS_LOAD_DOCUMENT, " load: %s"},
    {IDS_RELOAD_QUESTION, "All Data will be Reload. Continue?"},
    {IDS_ADMIN_NOT_INITIALISED, "Dialog fields not initialised"},
    {IDS_ADMIN_MISMATCH, "Authentication Password not conformed\nTry again"},
    {IDS_REGISTRY_KEY, "Omrax\\Talvolog"},
    {IDS_TIP_PAGE_RELOAD, "Refresh Page Values"},
    {IDS_WARN_PREFIX, "WARN:"},
    {IDS_UNKNOWN, "Unknown"},
    {IDS_NOT_AVAILABLE, "not available"},
    {IDS_HD_FORMAT_QUESTION, "All Data on the Hard Disk will be Lost\nAre you Sure?"},
    {IDS_FLASH_FORMAT_QUESTION, "All Data on the FLASH Disk will be Lost\nAre you Sure?"},
    {IDS_FLASH_FORMAT_TITLE, "Flash Disk Format"},
    {IDS_HD_FORMAT_TITLE, "Hard Disk Format"},
    {IDS_SYNC_LOG_QUESTION, "Log File Contents Actualization\nAre you Sure?"},
    {IDS_SYNC_LOG_TITLE, "Log File Synchronization"},
    {IDS_REMOTE_STARTED, "Remote Operation Successfully Started"},
    {IDS_LOAD_CONFIG_TITLE, "Load Config File"},
    {IDS_SAVE_CONFIG_TITLE, "Save Config File"},
};
}  // namespace

void RegisterConfigStrings() {
    // The comma expression runs registerStrings while the static is being initialised, which C++
    // does once even if several threads arrive together. If the registration throws, the static
    // stays uninitialised and the next call tries again.
    static const bool once = (registerStrings(kConfigStrings), true);
    (void)once;
}

}  // namespace talvo::config

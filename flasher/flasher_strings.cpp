/*
 * Keeps the flasher's texts in one constant table of id and text pairs and adds them to the shared
 * string table through RegisterFlasherStrings, which has to run before those ids can be looked up
 * there.
 */
#include "flasher/flasher_strings.h"

#include "platform/strings.h"

namespace talvo::flasher {
namespace {

constexpr StringEntry kFlasherStrings[] = {
    {IDS_ABOUTBOX, "&About Flasher..."},
    {IDS_SOCKETS_INIT_FAILED, "Windows sockets initialization failed."},
    {IDS_HOME_PAGE_TIP, "Go to product home page.."},
    {IDS_REGISTRY_KEY, "Omrax\\Talvolog"},
    {IDS_VERSION_FORMAT, "TalvoLog Firmware Upgrade Version %u.%2.2u.%s"},
    {IDS_VERSION_BUILD, "001"},
    {IDS_TIP_ABOUT, "About program.."},
    {IDS_TIP_UPDATE, "Step3: Upgrade FLASH image"},
    {IDS_TIP_EXIT, "Step5: Exit from program"},
    {IDS_TIP_REBOOT, "Step4: Reboot remote host"},
    {IDS_TIP_SELECT, "Step2: Select FLASH image file.."},
    {IDS_TIP_CONNECT, "Step1: Connect to remote host"},
    {IDS_TIP_HOST, "Remote host adress"},
    {IDS_TIP_IMAGE, "FLASH image"},
    {IDS_TIP_LOG, "Log Console"},
    {IDS_WIZARD_CAPTION, "TalvoLog Firmware Upgrade Wizard"},
    {IDS_OK_LINE, "ok\r\n"},
    {IDS_LINE_BREAK, "\r\n"},
};

}  // namespace

void RegisterFlasherStrings() {
    // The comma expression calls registerStrings for its effect and yields true for the flag. A
    // function-local static is initialised on the first call only, so later calls add nothing.
    static const bool once = (registerStrings(kFlasherStrings), true);
    (void)once;
}

}  // namespace talvo::flasher

#pragma once

// Text ids of the flasher (the string table's numbering).

#include <cstdint>

namespace talvo::flasher {

enum FlasherStringId : uint32_t {
    IDS_ABOUTBOX = 101,  // "&About Flasher..."
    IDS_SOCKETS_INIT_FAILED = 103,
    IDS_HOME_PAGE_TIP = 104,
    IDS_REGISTRY_KEY = 105,  // "Omrax\Talvolog"
    IDS_VERSION_FORMAT = 106,
    IDS_VERSION_BUILD = 107,
    IDS_TIP_ABOUT = 1001,
    IDS_TIP_UPDATE = 1002,
    IDS_TIP_EXIT = 1003,
    IDS_TIP_REBOOT = 1004,
    IDS_TIP_SELECT = 1005,
    IDS_TIP_CONNECT = 1006,
    IDS_TIP_HOST = 1007,
    IDS_TIP_IMAGE = 1008,
    IDS_TIP_LOG = 1009,
    IDS_WIZARD_CAPTION = 1011,
    IDS_OK_LINE = 1012,  // "ok\r\n"
    IDS_LINE_BREAK = 1013,
};

// Adds the flasher's texts to the string table (once).
void RegisterFlasherStrings();

}  // namespace talvo::flasher

#pragma once

// Text ids of the configuration program (the string table's numbering).

#include <cstdint>

namespace talvo::config {

enum ConfigStringId : uint32_t {
    IDS_ERROR_PREFIX = 1036,  // "ERROR : "
    IDS_ABOUT_HELP = 1037,
    IDS_ABOUT = 1038,
    IDS_ADMINISTRATOR = 1039,
    IDS_ADMINISTRATOR_HELP = 1040,
    IDS_REGISTRY_KEY = 1088,  // "Omrax\Talvolog"
    IDS_WARN_PREFIX = 1092,   // "WARN:"
    IDS_UNKNOWN = 15000,
};

// Adds the program's texts to the string table (once; later calls do nothing).
void RegisterConfigStrings();

}  // namespace talvo::config

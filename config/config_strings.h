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
    IDS_INCORRECT_SYMBOL = 1074,
    IDS_REQUEST_UNIQUE = 1075,
    IDS_OUT_OF_RANGE = 1079,
    IDS_FIELDS_NOT_INITIALISED = 1080,
    IDS_REQUEST_ORIGINAL = 1081,
    IDS_NOT_ORIGINAL = 1082,
    IDS_PASSWORD_CONFIRM = 1087,
    IDS_REGISTRY_KEY = 1088,  // "Omrax\Talvolog"
    IDS_WARN_PREFIX = 1092,   // "WARN:"
    IDS_UNKNOWN = 15000,
    IDS_NOT_AVAILABLE = 15001,
};

// Adds the program's texts to the string table (once; later calls do nothing).
void RegisterConfigStrings();

}  // namespace talvo::config

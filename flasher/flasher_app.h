#pragma once

// The flasher program: its registry profile, its settings and the wizard it runs.

#include <cstdint>

#include "flasher/flasher_link.h"

namespace talvo::flasher {

// Settings of section "Flasher" beside the remembered host and image: the ports (1001 by
// default) and the values shared with the units' flash driver. The defaults of the last two
// only suit the simulated unit; real units need the maker's values.
FlasherSettings LoadFlasherSettings();

class CFlasherApp {
public:
    // Sets up the registry profile and reads the program's version.
    void InitInstance();
    // Runs the wizard modally; the program ends when it closes.
    int Run();

    uint32_t m_versionMs = 0;
    uint32_t m_versionLs = 0;
};

}  // namespace talvo::flasher

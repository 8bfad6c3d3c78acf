#pragma once

// Texts of the call-log grids by their string ids (registered once, on first use).

#include <QString>

#include <cstdint>

void RegisterCallLogStrings();
QString CallLogString(uint32_t id);

#pragma once

#include <QString>

#include <cstdint>

// The texts of the common controls and dialogs by their string ids (a language bundle may
// override them).
QString ControlString(uint32_t id);

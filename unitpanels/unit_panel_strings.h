#pragma once

// Texts of the unit bars and channel indicators by their string ids.

#include <QString>

#include <cstdint>

namespace talvo {

// The text of id (registered on first use); a language bundle may replace it.
QString UnitPanelString(uint32_t id);

}  // namespace talvo

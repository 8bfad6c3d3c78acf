#pragma once

// Texts of the main frame by their string ids (registered once, on first use).

#include <QString>

#include <cstdint>

namespace talvo {
void RegisterFrameStrings();
// loadString after RegisterFrameStrings.
QString FrameString(uint32_t id);
}  // namespace talvo

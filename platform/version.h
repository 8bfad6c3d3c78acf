#pragma once

namespace talvo {

// The program's own version; language bundles are used only when theirs is the same.
const char* programVersion();

}  // namespace talvo

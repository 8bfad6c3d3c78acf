#pragma once

// Shell helpers: what a Windows shortcut is on this desktop.

#include <string>

namespace talvo {

// The target of a link: a symbolic link (followed to its final target) or a desktop entry of
// type Link whose URL names a local file. True with the target's absolute path in out; false
// (out emptied) when path is neither, the entry is malformed, or the target does not exist.
// Longer targets than a path may hold (4096 bytes) are refused.
bool ResolveShellLink(const std::string& path, std::string& out);

}  // namespace talvo

// talvo-regsvr: registers or unregisters an in-process server library in the registry store, in
// place of regsvr32, and links the file-manager module into the user's extension folder.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace talvo::regsvr {

// Exit codes, as regsvr32 gives them.
enum ExitCode { Ok = 0, FailArgs = 1, FailLoad = 3, FailEntry = 4, FailReg = 5 };

// Arguments: "/s" (no messages), "/u" (unregister), "/c" (console output; always the case
// here), then the library's path.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The user's folder for file-manager extension modules: TALVO_NAUTILUS_EXTENSION_DIR, else
// NAUTILUS_4_EXTENSION_DIR, else <XDG data home>/nautilus/extensions-4.
std::string nautilusExtensionDir();

inline constexpr const char* kNautilusModuleName = "libtalvo-nautilus.so";

}  // namespace talvo::regsvr

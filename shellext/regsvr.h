// talvo-regsvr: registers or unregisters an in-process server library in the registry store, in
// place of regsvr32, and sees that GNOME Files' module folder holds the file-manager module.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace talvo::regsvr {

// Exit codes, as regsvr32 gives them; FailModule: the server was registered but GNOME Files will
// not load the module (it is not in the folder GNOME Files reads, and could not be linked there).
enum ExitCode { Ok = 0, FailArgs = 1, FailLoad = 3, FailEntry = 4, FailReg = 5, FailModule = 6 };

// Arguments: "/s" (no messages), "/u" (unregister), "/c" (console output; always the case
// here), then the library's path.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace talvo::regsvr

#pragma once

// Registration of the file-manager extensions through talvo-regsvr, and the test whether they
// are approved (the values each extension writes under the shell's "Approved" key when it
// registers itself).

#include <QString>

#include <string>
#include <vector>

struct ShellExtensionEntry {
    const char* file;      // in the extension library folder
    const char* clsid;     // the value name under "Approved"
    const char* approval;  // the value data each writes
    bool delivered;        // ours; the other one is an outside extension, used when present
};
const std::vector<ShellExtensionEntry>& ShellExtensionTable();

// Whether every extension that is there is approved: the two delivered ones always, the outside
// one only when its library lies in the library folder (talvo::extensionLibraryDir()).
bool AreShellExtensionsRegistered(const std::string& libraryFolder);

struct ShellRegistration {
    bool ok = false;
    QString error;  // why not, for the user
};
// Runs "<tool folder>/talvo-regsvr /s /c <library>" (or "/s /u") for each extension in the
// library folder, waits for each and looks at its exit code; ok only when every run succeeded.
// A registration after which GNOME Files would not load its module is no success: the error says
// where the module must be and how to get it there.
ShellRegistration RegisterShellExtensions(bool enable, const std::string& toolFolder,
                                          const std::string& libraryFolder,
                                          int timeoutMs = 30000);

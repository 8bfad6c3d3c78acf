#pragma once

// Registration of the file-manager extensions through talvo-regsvr, and the test whether they
// are approved (the values each extension writes under the shell's "Approved" key when it
// registers itself).

#include <QString>

#include <string>
#include <vector>

struct ShellExtensionEntry {
    const char* file;      // in the program folder
    const char* clsid;     // the value name under "Approved"
    const char* approval;  // the value data each writes
    bool delivered;        // ours; the other one is an outside extension, used when present
};
const std::vector<ShellExtensionEntry>& ShellExtensionTable();

// Whether every extension that is there is approved: the two delivered ones always, the outside
// one only when its library lies in the program folder.
bool AreShellExtensionsRegistered(const std::string& programFolder);

struct ShellRegistration {
    bool ok = false;
    QString error;  // why not, for the user
};
// Runs "talvo-regsvr /s /c <library>" (or "/s /u") for each extension there, waits for each and
// looks at its exit code; ok only when every run succeeded.
ShellRegistration RegisterShellExtensions(bool enable, const std::string& programFolder,
                                          int timeoutMs = 30000);

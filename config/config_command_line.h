#pragma once

// The command line of the configuration program: the switches /F /A /S /W (only the first letter
// counts, any case), the first plain argument as the unit address and the one after "/pt" as the
// password, in either order. A password of "-" means: read it from standard input, so that it
// never shows in the process list.

#include <string>
#include <vector>

namespace talvo::config {

class CConfigCommandLineInfo {
public:
    // One argument; isFlag when it began with '/' or '-' (param is then the text after it).
    void ParseParam(const std::string& param, bool isFlag, bool isLast);
    // All arguments without the program name. A lone "-" is a plain argument, "--Restart" and
    // what follows it are left to the restart logic.
    void Parse(const std::vector<std::string>& args);

    bool m_bF = false;             // description file from the program's folder
    bool m_bA = false;             // the address replaces the remembered host
    bool m_bS = false;             // the connection dialog runs in 100 ms steps
    bool m_bW = false;             // the password fills the login dialog
    bool m_bCheck = false;         // "--check": connect, print what the unit says, end
    bool m_bRestart = false;       // "--Restart": started by a restart
    std::string m_strFileName;     // the first plain argument: the unit address
    std::string m_strPrinterName;  // the argument after "/pt": the password ("-": from stdin)
    bool m_bPrintTo = false;       // "/pt" was given

private:
    bool m_addressTaken = false;
    bool m_passwordTaken = false;
};

// What "talvoConfig --help" prints.
const char* ConfigUsage();

// Removes one pair of double quotes around text.
std::string StripQuotes(const std::string& text);

// The arguments for a restarted instance: the ones given, without anything from an earlier
// "--Restart" on, followed by "--Restart".
std::vector<std::string> RestartArguments(const std::vector<std::string>& args);

}  // namespace talvo::config

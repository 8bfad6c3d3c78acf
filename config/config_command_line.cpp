/*
 * Turns the argument list into flags, an address and a password, and rebuilds that list for a
 * restarted instance. Parse walks the arguments, deals with the two double-dash words itself and
 * passes the rest to ParseParam, which gets switches without their leading character. Flags set by
 * earlier arguments decide what a plain argument means, so the arguments must arrive in the order
 * given. RestartArguments cuts the list at the same word where Parse stops.
 */
#include "config/config_command_line.h"

#include <cctype>

namespace talvo::config {

namespace {
constexpr const char kRestart[] = "--Restart";
}

void CConfigCommandLineInfo::ParseParam(const std::string& param, bool isFlag, bool) {
    if (isFlag) {
        // An empty text gives '\0' and ends in the default case; the cast to unsigned char keeps
        // toupper defined for bytes above 127.
        const char first =
            param.empty() ? '\0'
                          : static_cast<char>(std::toupper(static_cast<unsigned char>(param[0])));
        switch (first) {
            case 'F':
                m_bF = true;
                return;
            case 'A':
                m_bA = true;
                return;
            case 'S':
                m_bS = true;
                return;
            case 'W':
                m_bW = true;
                return;
            default:
                break;
        }
        // The standard switches: only the print-to one means something here.
        if (param.size() == 2 && std::toupper(static_cast<unsigned char>(param[0])) == 'P' &&
            std::toupper(static_cast<unsigned char>(param[1])) == 'T')
            m_bPrintTo = true;
        return;
    }
    // The argument right after "/pt" is the password whichever comes first, the address or it.
    if (m_bPrintTo && !m_passwordTaken) {
        m_strPrinterName = param;
        // From here on a plain argument falls through to the address test, so "/pt pw host" gives
        // the password pw and the address host.
        m_passwordTaken = true;
        return;
    }
    // Only the first address is kept; a later plain argument is dropped without a message.
    if (!m_addressTaken) {
        m_strFileName = param;
        m_addressTaken = true;
    }
}

void CConfigCommandLineInfo::Parse(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Compared exactly, case included, and before the switch test, which would otherwise pass
        // it on as the switch text "-Restart".
        if (a == kRestart) {
            m_bRestart = true;
            break;
        }
        if (a == "--check") {
            m_bCheck = true;
            continue;
        }
        const bool last = i + 1 == args.size();
        if (a.size() > 1 && (a[0] == '/' || a[0] == '-'))
            ParseParam(a.substr(1), true, last);
        else
            ParseParam(a, false, last);
    }
}

std::string StripQuotes(const std::string& text) {
    // The size test keeps a lone quote character from counting as both ends; a text of just two
    // quotes becomes empty.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

std::vector<std::string> RestartArguments(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (const std::string& a : args) {
        // Cutting here keeps the word single over repeated restarts: {"/a", "h", "--Restart", "x"}
        // gives {"/a", "h", "--Restart"}.
        if (a == kRestart) break;
        out.push_back(a);
    }
    out.push_back(kRestart);
    return out;
}

const char* ConfigUsage() {
    return "Usage: talvoConfig [/s] [/a] [/w] [/f] [address] [/pt password|-] [--check]\n"
           "Configures one recorder unit over its configuration port.\n"
           "  address      the unit's host name or address (used with /a)\n"
           "  /a           log in to the address given here instead of the remembered host\n"
           "  /w           log in with the password given after /pt, without asking\n"
           "               (--check always uses a password given after /pt)\n"
           "  /pt password the unit's password; \"-\" reads it as one line from standard input\n"
           "  /s           connect in short steps (as when started by talvoView)\n"
           "  /f           read the description files from the program's folder\n"
           "  --check      connect, log in, print what the unit reports and end (no display)\n"
           "  --help       show this text\n";
}

}  // namespace talvo::config

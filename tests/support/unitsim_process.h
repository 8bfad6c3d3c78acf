#pragma once

// The simulated unit (tools/unitsim) for a test or a benchmark: started on free ports, its
// per-unit command and audio ports read from its start-up lines, its control port spoken to.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace talvo::test {

class UnitSimProcess {
public:
    struct UnitPorts {
        std::string addr;
        uint16_t cmd = 0;
        uint16_t audio = 0;
        uint16_t ftp = 0;     // with --ftp-listen
        std::string ftpDir;   // the folder the unit's FTP storage serves
    };

    // Starts tools/unitsim with free ports and the extra options; true once it is ready.
    bool Start(const std::string& sourceDir, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = {
            "/usr/bin/python3", sourceDir + "/tools/unitsim/unitsim.py",
            "--cmd-port",       "0",
            "--audio-port",     "0"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        if (!process_.Start(argv)) return false;
        for (;;) {
            const std::string line = process_.ReadLine(20000);
            if (line.empty()) return false;
            if (line.rfind("UNITSIM ready", 0) == 0) return !units.empty() && controlPort != 0;
            const std::string addr = value(line, "addr=");
            const auto port = static_cast<uint16_t>(std::stoi(value(line, "port=")));
            if (line.rfind("UNITSIM control ", 0) == 0) {
                controlPort = port;
                continue;
            }
            const size_t unit = std::stoul(value(line, "unit="));
            if (units.size() <= unit) units.resize(unit + 1);
            units[unit].addr = addr;
            if (line.rfind("UNITSIM cmd ", 0) == 0) units[unit].cmd = port;
            if (line.rfind("UNITSIM audio ", 0) == 0) units[unit].audio = port;
            if (line.rfind("UNITSIM ftp ", 0) == 0) {
                units[unit].ftp = port;
                units[unit].ftpDir = value(line, "dir=");
            }
        }
    }

    // One control line; the answer line (empty when the simulator did not answer).
    std::string Control(const std::string& command) const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(controlPort);
        std::string answer;
        const std::string line = command + "\n";
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size())) {
            char c;
            while (::recv(fd, &c, 1, 0) == 1 && c != '\n') answer += c;
        }
        ::close(fd);
        return answer;
    }

    // "stats" (of unit 0, or "unit all") as key -> value.
    std::map<std::string, long> Stats(const std::string& prefix = "") const {
        std::map<std::string, long> values;
        std::istringstream words(Control(prefix + "stats"));
        std::string word;
        while (words >> word) {
            const auto eq = word.find('=');
            if (eq != std::string::npos)
                values[word.substr(0, eq)] = std::stol(word.substr(eq + 1));
        }
        return values;
    }

    void Stop() { process_.Stop(); }

    std::vector<UnitPorts> units;
    uint16_t controlPort = 0;

private:
    static std::string value(const std::string& line, const std::string& key) {
        const auto at = line.find(key);
        if (at == std::string::npos) return "0";
        const auto start = at + key.size();
        return line.substr(start, line.find(' ', start) - start);
    }

    ChildProcess process_;
};

}  // namespace talvo::test

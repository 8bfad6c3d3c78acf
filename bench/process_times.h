#pragma once

// Processor time of this process and of another one (a simulator the bench talks to), and the
// load average, for benches that print them beside wall time.

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace bench {

// user + system of this process, all threads, in ms.
inline double OwnCpuMs() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// user + system clock ticks from a /proc stat file (a process's or a thread's), and the name it
// gives in brackets; false when the file cannot be read.
inline bool StatTicks(const std::string& statPath, unsigned long long& ticks,
                      std::string* name = nullptr) {
    std::ifstream in(statPath);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return false;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    ticks = utime + stime;
    if (name) *name = text.substr(open + 1, close - open - 1);
    return true;
}

// user + system of another process, from /proc, in ms (0 when it cannot be read).
inline double ProcessCpuMs(pid_t pid) {
    unsigned long long ticks = 0;
    if (!StatTicks("/proc/" + std::to_string(pid) + "/stat", ticks)) return 0;
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

inline std::string LoadAverage() {
    double load[3] = {};
    if (getloadavg(load, 3) != 3) return "?";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

}  // namespace bench

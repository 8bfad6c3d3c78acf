#pragma once

// The anchor of the call-log benches: `cat FILE >/dev/null`, the common tool's whole-file read,
// run as its own process; its wall time and processor time (user + system of the child).

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct Timing {
    double wallMs = 0, cpuMs = 0;
};

// One `cat path >/dev/null`; false when it could not be run or failed.
inline bool CatFile(const std::string& path, Timing* out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"cat", path.c_str(), nullptr};
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, "cat", &actions, nullptr,
                                     const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    out->wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    out->cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "median [min - max]" of values.
inline std::string Spread(std::vector<double> v, const char* format = "%.2f") {
    if (v.empty()) return "-";
    std::sort(v.begin(), v.end());
    char one[32], text[128];
    std::string parts[3];
    const double picks[3] = {v[v.size() / 2], v.front(), v.back()};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(one, sizeof one, format, picks[i]);
        parts[i] = one;
    }
    std::snprintf(text, sizeof text, "%s [%s - %s]", parts[0].c_str(), parts[1].c_str(),
                  parts[2].c_str());
    return text;
}

inline double MedianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace bench

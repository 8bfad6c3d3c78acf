// Linked into every test program: the TALVO_* variables the programs read are taken out of the
// environment before anything runs, so that a value left in the caller's shell (a unit port, a
// registry file, a wave device) neither changes a test nor reaches the programs it starts. A test
// that wants one sets it itself.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Set by the tests themselves for a copy of themselves, or asked for by a developer to keep
// pictures and outputs: these are no settings of a program.
constexpr const char* kKept[] = {"TALVO_SMALL_DISK", "TALVO_GRAB_DIR", "TALVO_GOLDEN_OUT"};

__attribute__((constructor(101))) void clearTalvoEnvironment() {
    std::vector<std::string> names;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, "TALVO_", 6) != 0) continue;
        const char* eq = std::strchr(*e, '=');
        std::string name = eq ? std::string(*e, size_t(eq - *e)) : std::string(*e);
        bool kept = false;
        for (const char* k : kKept) kept = kept || name == k;
        if (!kept) names.push_back(std::move(name));
    }
    for (const std::string& name : names) ::unsetenv(name.c_str());
}

}  // namespace

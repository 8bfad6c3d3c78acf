#pragma once

// What the fuzz targets share: the input split into a selector and the rest, and a private
// scratch folder for parsers that read files by name.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace talvo::fuzz {

// The input as bytes to take from the front.
struct Input {
    const uint8_t* data;
    size_t size;

    // The first byte (0 when empty), taken off the input.
    uint8_t TakeByte() {
        if (!size) return 0;
        --size;
        return *data++;
    }
};

// A folder of its own under the temporary folder, made once per process and removed at its
// normal end (a crash leaves it for a look).
inline const std::string& ScratchDir() {
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/talvo-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    static const bool cleanup = (std::atexit([] {
                                     std::error_code ignored;
                                     std::filesystem::remove_all(dir, ignored);
                                 }),
                                 true);
    (void)cleanup;
    return dir;
}

// Writes bytes to a file of the scratch folder and returns its path.
inline std::string WriteScratch(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = ScratchDir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

// A parser result that breaks its own stated bounds ends the run as a finding.
#define TALVO_FUZZ_CHECK(condition)                                                           \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition);      \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

}  // namespace talvo::fuzz

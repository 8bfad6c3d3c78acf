#pragma once

// Small helpers for the archive tests: a private temporary folder and file writing.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/temp_dir.h"

namespace archtest {

namespace fs = std::filesystem;

// Private temporary folders are the shared TempDir (support/temp_dir.h).

inline void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void MakeReadOnly(const fs::path& p) {
    ::chmod(p.c_str(), 0444);
}

}  // namespace archtest

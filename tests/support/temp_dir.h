/*
 * Gives a test a scratch folder that lives as long as its TempDir object, and moves whole files
 * between disk and strings as raw bytes.
 */
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A temporary folder removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "talvo-test-XXXXXX").string();
        // mkdtemp fills in the X's inside the string's own buffer; when it fails, m_path stays
        // empty and the destructor then has nothing to remove.
        if (::mkdtemp(pattern.data())) m_path = pattern;
    }
    ~TempDir() {
        namespace fs = std::filesystem;
        if (m_path.empty()) return;
        std::error_code ec;
        // Folders a test made read-only must not stop the clean-up.
        for (auto it = fs::recursive_directory_iterator(m_path, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (!it->is_symlink()) ::chmod(it->path().c_str(), 0700);
        // Passing ec keeps a filesystem error from throwing out of the destructor.
        fs::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    std::filesystem::path operator/(const std::string& name) const {
        return std::filesystem::path(m_path) / name;
    }

private:
    std::string m_path;
};

// A file that cannot be opened comes back as an empty string, just as an empty file does.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

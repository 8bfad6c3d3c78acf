#pragma once

// A temporary folder that stands in for the settings store, the program folder and the runtime
// folder of one test.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry.h"

namespace talvo::config::test {

class TempEnv {
public:
    TempEnv() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cfgenvXXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        ::setenv("TALVO_REGISTRY", (dir_ + "/registry.dat").c_str(), 1);
        ::setenv("TALVO_PROGRAM_DIR", dir_.c_str(), 1);
        ::setenv("TALVO_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
        RegistryStore::reopenInstance();
    }
    ~TempEnv() { std::filesystem::remove_all(dir_); }
    const std::string& dir() const { return dir_; }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }

private:
    std::string dir_;
};

}  // namespace talvo::config::test

#pragma once

// A temporary folder that stands in for the settings store, the program folder and the runtime
// folder of one test.

#include <stdlib.h>

#include <fstream>
#include <string>

#include "platform/registry.h"
#include "support/temp_dir.h"

namespace talvo::config::test {

class TempEnv {
public:
    TempEnv() {
        ::setenv("TALVO_REGISTRY", dir_.file("registry.dat").c_str(), 1);
        ::setenv("TALVO_PROGRAM_DIR", dir_.path().c_str(), 1);
        ::setenv("TALVO_RUNTIME_DIR", dir_.file("run").c_str(), 1);
        RegistryStore::reopenInstance();
    }
    const std::string& dir() const { return dir_.path(); }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_.file(name), std::ios::binary) << text;
    }

private:
    ::TempDir dir_;
};

}  // namespace talvo::config::test

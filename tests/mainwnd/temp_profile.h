#pragma once

#include <cstdlib>

#include "platform/registry.h"
#include "support/temp_dir.h"

// A registry store of its own in a temporary folder, with the profile names set.
class TempProfile {
public:
    TempProfile() {
        ::setenv("TALVO_REGISTRY", m_dir.file("registry.dat").c_str(), 1);
        talvo::RegistryStore::reopenInstance();
        talvo::SetRegistryKey("Omrax\\Talvolog");
        talvo::SetProfileName("talvoView");
    }
    const TempDir& dir() const { return m_dir; }

private:
    TempDir m_dir;
};

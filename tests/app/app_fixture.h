#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/registry.h"
#include "support/temp_dir.h"
#include "unitlink/my_data_connection.h"

// Every per-user folder, the registry store and the sound devices of a test in a temporary
// folder of its own.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TALVO_REGISTRY", m_dir.file("cfg/registry.dat").c_str(), 1);
        setenv("TALVO_CONFIG_DIR", m_dir.file("cfg").c_str(), 1);
        setenv("TALVO_CACHE_DIR", m_dir.file("cache").c_str(), 1);
        setenv("TALVO_DATA_DIR", m_dir.file("data").c_str(), 1);
        setenv("TALVO_RUNTIME_DIR", m_dir.file("run").c_str(), 1);
        setenv("TALVO_PROGRAM_DIR", m_dir.file("prog").c_str(), 1);
        setenv("TALVO_WAVE_DEVICE", "null", 1);
        setenv("TALVO_BEEP_DEVICE", "null", 1);
        talvo::RegistryStore::reopenInstance();
        SetUnitPasswordKeyFile("");
    }

    // A value of any type in a section of the selected profile.
    static void setRaw(const char* section, const char* name, uint32_t type,
                       const std::string& bytes) {
        talvo::HKEY key = talvo::GetSectionKey(section, true);
        ASSERT_TRUE(key.isValid());
        ASSERT_EQ(
            talvo::RegistryStore::instance().setValue(key, name, type, bytes.data(), bytes.size()),
            talvo::ERROR_SUCCESS);
    }

    TempDir m_dir;
};

// A registry-tree XML document imported into the settings store, confined to one key. The import
// is all or nothing: a document it refuses leaves the store as it was, byte for byte.
#include <stdlib.h>
#include <strings.h>

#include <string>

#include "app/error_report_hook.h"
#include "app/registry_xml.h"
#include "fuzz/fuzz_input.h"
#include "platform/atomic_file.h"
#include "platform/registry.h"

namespace {

// A value the document may override but a refused one must not touch.
void PlantSentinel() {
    auto& store = talvo::RegistryStore::instance();
    talvo::HKEY key;
    TALVO_FUZZ_CHECK(store.createKey(talvo::HKEY_CURRENT_USER, "Software\\Fuzz\\Kept", &key) == 0);
    TALVO_FUZZ_CHECK(store.setString(key, "v", "sentinel") == 0);
}

std::string StoreFile() {
    std::string text;
    talvo::readWholeFile(talvo::RegistryStore::instance().filePath(), &text);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("TALVO_REGISTRY", (talvo::fuzz::ScratchDir() + "/registry.dat").c_str(), 1);
    talvo::RegistryStore::reopenInstance();
    // Nobody else uses the scratch store: a lock that is not free at once is a fault.
    talvo::RegistryStore::setLockTimeout(100);
    talvo::setErrorReportHook([](const std::string&) {});
    PlantSentinel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = talvo::fuzz::WriteScratch("tree.xml", data, size);
    auto& store = talvo::RegistryStore::instance();
    const std::string before = StoreFile();
    const uint64_t saves = store.saveCount();
    CXmlReader reader;
    const bool imported = ImportRegistryTree(reader, file, "HKEY_CURRENT_USER\\Software\\Fuzz");
    if (!imported) {
        // Refused: nothing of it was written.
        TALVO_FUZZ_CHECK(store.saveCount() == saves);
        TALVO_FUZZ_CHECK(StoreFile() == before);
        return 0;
    }
    // Nothing reaches outside the target key (key names compare without regard to case).
    std::string name;
    for (uint32_t i = 0; store.enumKey(talvo::HKEY_CURRENT_USER, i, &name) == 0; ++i)
        TALVO_FUZZ_CHECK(strcasecmp(name.c_str(), "Software") == 0);
    for (uint32_t i = 0; store.enumKey(talvo::HKEY_LOCAL_MACHINE, i, &name) == 0; ++i)
        TALVO_FUZZ_CHECK(false);
    talvo::HKEY software;
    if (store.openKey(talvo::HKEY_CURRENT_USER, "Software", &software) == 0) {
        for (uint32_t i = 0; store.enumKey(software, i, &name) == 0; ++i)
            TALVO_FUZZ_CHECK(strcasecmp(name.c_str(), "Fuzz") == 0);
    }
    store.deleteTree(talvo::HKEY_CURRENT_USER, "Software");
    PlantSentinel();
    return 0;
}

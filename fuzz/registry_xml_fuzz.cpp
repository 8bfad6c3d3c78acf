// A registry-tree XML document imported into the settings store, confined to one key.
#include <stdlib.h>
#include <strings.h>

#include <string>

#include "app/error_report_hook.h"
#include "app/registry_xml.h"
#include "fuzz/fuzz_input.h"
#include "platform/registry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("TALVO_REGISTRY", (talvo::fuzz::ScratchDir() + "/registry.dat").c_str(), 1);
    talvo::RegistryStore::reopenInstance();
    talvo::setErrorReportHook([](const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = talvo::fuzz::WriteScratch("tree.xml", data, size);
    CXmlReader reader;
    (void)ImportRegistryTree(reader, file, "HKEY_CURRENT_USER\\Software\\Fuzz");
    auto& store = talvo::RegistryStore::instance();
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
    return 0;
}

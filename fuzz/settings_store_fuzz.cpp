// The settings store file as it may be found (hand-edited, cut, damaged): loaded, walked, and
// saved again over itself.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/registry.h"

namespace {

// Walks every key and value below key; depth is bounded by the store's own limit.
void Walk(talvo::RegistryStore& store, const talvo::HKEY& key, int depth) {
    TALVO_FUZZ_CHECK(depth <= static_cast<int>(talvo::kMaxKeyDepth) + 1);
    std::string name;
    uint32_t type = 0;
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; store.enumValue(key, i, &name, &type, &bytes) == 0; ++i) {
    }
    for (uint32_t i = 0; store.enumKey(key, i, &name) == 0; ++i) {
        talvo::HKEY child;
        if (store.openKey(key, name, &child) == 0) Walk(store, child, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("TALVO_REGISTRY", (talvo::fuzz::ScratchDir() + "/registry.dat").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Damaged stores are kept beside the file at the first save: one per run otherwise.
    for (const auto& entry : std::filesystem::directory_iterator(talvo::fuzz::ScratchDir()))
        if (entry.path().filename().string().rfind("registry.dat.", 0) == 0)
            std::filesystem::remove(entry.path());
    talvo::fuzz::WriteScratch("registry.dat", data, size);
    talvo::RegistryStore::reopenInstance();
    auto& store = talvo::RegistryStore::instance();
    (void)store.loadError();
    Walk(store, talvo::HKEY_CURRENT_USER, 1);
    Walk(store, talvo::HKEY_LOCAL_MACHINE, 1);
    Walk(store, talvo::HKEY_CLASSES_ROOT, 1);
    // A change saves the whole store through the writer, and what it wrote loads cleanly.
    talvo::HKEY key;
    if (store.createKey(talvo::HKEY_CURRENT_USER, "Fuzz", &key) == 0) {
        TALVO_FUZZ_CHECK(store.setDword(key, "n", 1) == 0);
        talvo::RegistryStore::reopenInstance();
        TALVO_FUZZ_CHECK(talvo::RegistryStore::instance().loadError().empty());
    }
    return 0;
}

// The settings store file as it may be found (hand-edited, cut, damaged): loaded, walked, changed
// and written again, and what was written loads cleanly. The store is held in memory (a fresh
// one per input): the parser and the writer are what is fuzzed, not the disk.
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    talvo::RegistryStore store(talvo::RegistryStore::kInMemory,
                               std::string(reinterpret_cast<const char*>(data), size));
    (void)store.loadError();
    Walk(store, talvo::HKEY_CURRENT_USER, 1);
    Walk(store, talvo::HKEY_LOCAL_MACHINE, 1);
    Walk(store, talvo::HKEY_CLASSES_ROOT, 1);
    // A change writes the whole store, and what it wrote loads cleanly and writes the same.
    talvo::HKEY key;
    if (store.createKey(talvo::HKEY_CURRENT_USER, "Fuzz", &key) == 0) {
        TALVO_FUZZ_CHECK(store.setDword(key, "n", 1) == 0);
        talvo::RegistryStore again(talvo::RegistryStore::kInMemory, store.memoryText());
        TALVO_FUZZ_CHECK(again.loadError().empty());
        talvo::HKEY other;
        TALVO_FUZZ_CHECK(again.createKey(talvo::HKEY_CURRENT_USER, "Fuzz", &other) == 0);
        TALVO_FUZZ_CHECK(again.setDword(other, "n", 1) == 0);
        TALVO_FUZZ_CHECK(again.memoryText() == store.memoryText());
    }
    return 0;
}

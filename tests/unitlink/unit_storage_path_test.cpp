/*
 * Checks how a unit's file path is put together from its validity, name, storage byte and kind.
 * One test compares a table of inputs with the full paths expected; the other tries storage bytes
 * 0 to 8 for use of the flash buffer. The cases share no state.
 */
#include <gtest/gtest.h>

#include "unitlink/unit_storage_path.h"

using namespace talvo;

TEST(UnitStoragePath, StorageByteAndKindChooseRoot) {
    struct Case {
        bool valid;
        const char* ident;
        uint8_t storage;
        int kind;
        const char* expected;
    };
    // A name longer than eight characters gets a dot after the eighth, and blanks around it are
    // dropped. With bytes 2 and 6 the log kind goes to the flash buffer, but the MP3 kind goes to
    // the unit's own folder.
    const Case cases[] = {
        {true, "ABCDEFGHIJK", 3, kStorageKindLog, "/USB_DISK/ABCDEFGH.IJK/TOTAL.LOG"},
        {true, "ABCDEFGHIJK", 2, kStorageKindLog, "/FLASHBUF/TOTAL.LOG"},
        {true, "ABCDEFGHIJK", 2, kStorageKindMp3, "/ABCDEFGH.IJK/TOTAL.LOG"},
        {true, "ABCDEFGHIJK", 4, kStorageKindMp3, "/USB_DISK/ABCDEFGH.IJK/TOTAL.LOG"},
        {true, "SD1", 5, kStorageKindLog, "/SDC_DISK/SD1/TOTAL.LOG"},
        {true, "SD1", 6, kStorageKindLog, "/FLASHBUF/TOTAL.LOG"},
        {true, "SD1", 6, kStorageKindMp3, "/SDC_DISK/SD1/TOTAL.LOG"},
        {true, " UNIT ", 0, kStorageKindLog, "/UNIT/TOTAL.LOG"},
        {true, "UNIT", 7, kStorageKindLog, "/UNIT/TOTAL.LOG"},     // unknown byte: kind 0
        {true, "UNIT", 255, kStorageKindMp3, "/UNIT/TOTAL.LOG"},
        {true, "UNIT", 3, kStorageKindFlash, "/FLASHBUF/TOTAL.LOG"},  // a direct kind
        {true, "UNIT", 3, 9, "//TOTAL.LOG"},                           // no such kind: no root
        {false, "ABCDEFGHIJK", 3, kStorageKindLog, "/TALVOLOG/TOTAL.LOG"},
    };
    for (const Case& c : cases) {
        const UnitStorageInfo info{c.valid, QString::fromLatin1(c.ident), c.storage};
        EXPECT_EQ(GetUnitStoragePath(info, QStringLiteral("/TOTAL.LOG"), c.kind).toStdString(),
                  c.expected)
            << c.ident << " storage " << int(c.storage) << " kind " << c.kind;
    }
}

TEST(UnitStoragePath, FlashBufferOnlyForItsStorageBytes) {
    for (int storage = 0; storage < 9; ++storage) {
        const bool expected = storage == 2 || storage == 4 || storage == 6;
        EXPECT_EQ(UsesFlashBuffer({true, "U", uint8_t(storage)}), expected) << storage;
        // Validity comes first: even bytes 2, 4 and 6 give false here.
        EXPECT_FALSE(UsesFlashBuffer({false, "U", uint8_t(storage)})) << storage;
    }
}

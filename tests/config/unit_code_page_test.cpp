#include <gtest/gtest.h>

#include "config/unit_code_page.h"

namespace talvo::config {
namespace {

// ASCII runs go over as they are; every other byte becomes its character, wherever it stands.
TEST(UnitCodePageTest, UnitBytesBecomeUtf8AndGoBack) {
    struct Case {
        const char* bytes;
        UnitCodePage page;
        const char* utf8;
    } cases[] = {
        {"", UnitCodePage::Western, ""},
        {"$GROUP:1:NAME:Page 1", UnitCodePage::Western, "$GROUP:1:NAME:Page 1"},
        {"\xC4rger", UnitCodePage::Western, "\xC3\x84rger"},                // first byte
        {"Stra\xDF", UnitCodePage::Western, "Stra\xC3\x9F"},                 // last byte
        {"a\x80\x81z", UnitCodePage::Western, "a\xE2\x82\xAC\xC2\x81z"},    // euro; undefined 0x81
        {"\xCA\xE0\xED\xE0\xEB 1", UnitCodePage::Cyrillic,
         "\xD0\x9A\xD0\xB0\xD0\xBD\xD0\xB0\xD0\xBB 1"},                    // "Канал 1"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8FromUnit(c.bytes, c.page), c.utf8);
        bool lossy = false;
        EXPECT_EQ(UnitFromUtf8(c.utf8, c.page, &lossy), c.bytes);
        EXPECT_FALSE(lossy);
    }
}

}  // namespace
}  // namespace talvo::config

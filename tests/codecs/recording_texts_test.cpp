// The one table of activation and format texts: the rows where the player and the file-manager
// extension show different words give each reader its own.
#include <gtest/gtest.h>

#include "codecs/recording_texts.h"

namespace {

using R = RecordingTextReader;

TEST(RecordingTexts, ActivationRowsThatDifferGiveEachReaderItsText) {
    struct Case {
        int code;
        const char* player;
        const char* columns;
        const char* propertyPage;
    };
    const Case cases[] = {
        {5, "ring", "unanswered", "Unanswered"},
        {11, "alarm sensor", "alarm", "Alarm"},
        {17, "pwr on", "none", "PowerOn"},
        // Rows alike in every reader, and a code none names.
        {1, "incoming", "incoming", "Incoming"},
        {12, "fax/data", "fax/data", "Fax/Data"},
        {9, "none", "none", "None"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ActivationTypeText(c.code), c.player);
        EXPECT_EQ(ActivationTypeText(c.code, R::Columns), c.columns);
        EXPECT_EQ(ActivationTypeText(c.code, R::PropertyPage), c.propertyPage);
    }
}

TEST(RecordingTexts, FormatRowsThatDifferGiveEachReaderItsName) {
    struct Case {
        uint32_t tag;
        const char* player;
        const char* extension;
    };
    const Case cases[] = {
        {21, "DIGISTD", "DIGI STD"},
        {22, "DIGIFIX", "DIGI FIX"},
        {80, "MPEG", "[80] (unknown)"},
        {85, "MP3", "[85] (unknown)"},
        {49, "GSM 6.10", "GSM 6.10"},
        {0xFFFF, "DEVELOPMENT TAG", "DEVELOPMENT TAG"},
        {4242, "[4242] (unknown)", "[4242] (unknown)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(FormatTagName(c.tag), c.player);
        EXPECT_EQ(FormatTagName(c.tag, R::Columns), c.extension);
        EXPECT_EQ(FormatTagName(c.tag, R::PropertyPage), c.extension);
    }
}

}  // namespace

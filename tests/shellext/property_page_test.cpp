/*
 * Checks the recording's property page both through the functions that build its texts and through
 * the extension object a file manager would drive. The first tests call RecordPageRows and the
 * text helpers directly. The others mostly go through pagesFor, which creates the object, passes
 * the selection to Initialize, asks the same object for its sheet interface and collects what
 * AddPages hands to a callback. Initialize has to come first, because AddPages is given no
 * selection. The module lock count is shared by the whole process, so it is compared with a value
 * read beforehand.
 */
#include <gtest/gtest.h>

#include "shellext/prop_shl_ext.h"
#include "support/temp_dir.h"
#include "tests/shellext/fixtures.h"

using namespace talvo::shellext;
using talvo::com::ComPtr;

namespace {

using Rows = std::vector<PropertyRow>;

// The data pointer is the vector given to AddPages. Returning true tells the extension that the
// page was taken.
bool takePage(IRecordPage* page, void* data) {
    static_cast<std::vector<ComPtr<IRecordPage>>*>(data)->push_back(
        ComPtr<IRecordPage>::share(page));
    return true;
}
bool refusePage(IRecordPage*, void*) {
    return false;
}

// The pages the extension adds for the files selected together.
std::vector<ComPtr<IRecordPage>> pagesFor(const std::vector<std::string>& paths) {
    ComPtr<IShellExtInit> init;
    EXPECT_EQ(talvo::com::createObject<CVXNPropShlExt>(IShellExtInit::kIid, init.put()),
              talvo::com::S_OK);
    const DropList drop{paths};
    // The result is left unchecked on purpose of the callers: a selection of two files makes
    // Initialize fail, and AddPages must then still return S_OK and add nothing.
    init->Initialize(nullptr, &drop, nullptr);
    ComPtr<IShellPropSheetExt> sheet;
    EXPECT_EQ(init->QueryInterface(IShellPropSheetExt::kIid, sheet.put()), talvo::com::S_OK);
    std::vector<ComPtr<IRecordPage>> pages;
    EXPECT_EQ(sheet->AddPages(&takePage, &pages), talvo::com::S_OK);
    return pages;
}

}  // namespace

TEST(ShellextPropertyPage, RowsOfTheFixtures) {
    // The date has a day that February lacks, so the page must show the tag's figures without a
    // calendar check.
    EXPECT_EQ(RecordPageRows(shellextFixture("tagged_pcm.wav")),
              (Rows{{"Date & Time", "02/30/24 10:15"},
                    {"Channel", "3 Reception"},
                    {"Activation Type", "Incoming/Continue"},
                    {"Ring Duration", "-"},
                    {"Record Duration", "01:05"},
                    {"Outgoing Number", "-"},
                    {"Incoming Number", "5551234"},
                    {"Dev. s/n", "1234-5678-9ABC"},
                    {"Pack Type", "PCM 16"},
                    {"Sample Rate", "8000 Hz"},
                    {"Ratio", "1:1"},
                    {"File Size", "244 bytes"}}));
    const Rows flac = RecordPageRows(shellextFixture("tagged.flac"));
    ASSERT_EQ(flac.size(), 12u);
    EXPECT_EQ(flac[2].value, "Outgoing/Continue");
    EXPECT_EQ(flac[8].value, "FLAC 16 Crypto");
    // 345 samples of 2 bytes are 690 bytes, and 690 / 300 is 2.3.
    EXPECT_EQ(flac[10].value, "2.3:1");  // 345 samples in 300 bytes
    // A cut-short GSM file counts its samples from the data chunk: 130 / 65 blocks of 320.
    EXPECT_EQ(RecordPageRows(shellextFixture("cut_gsm.wav"))[10].value, "3.9:1");
    // Without a tag a "none" row takes the place of the tag's rows, but the pack type remains. A
    // missing file, below, gives no rows at all.
    EXPECT_EQ(RecordPageRows(shellextFixture("untagged.wav")),
              (Rows{{"none", "none"}, {"Pack Type", "PCM 16"}}));
    EXPECT_EQ(RecordPageRows(shellextFixture("untagged.fla")),
              (Rows{{"none", "none"}, {"Pack Type", "FLAC"}}));
    EXPECT_TRUE(RecordPageRows(shellextFixture("missing.wav")).empty());
}

TEST(ShellextPropertyPage, RatioAndSizeTexts) {
    TagInfo info;
    info.formatTag = 6;
    info.fileSize = 1000;
    // The ratio is counted in tenths: 1500 samples of 2 bytes are 3000 bytes, three times the file
    // size. A whole ratio drops its decimal, hence "3:1".
    info.sampleCount = 1500;  // r = 30
    EXPECT_EQ(RatioText(info), "3:1");
    info.sampleCount = kSampleCountNone;  // no "fact" chunk: no ratio
    EXPECT_EQ(RatioText(info), "");
    EXPECT_EQ(ByteSizeText(1023), "1023 bytes");
    EXPECT_EQ(ByteSizeText(1280000), "1.22 MB");  // 1.2207, cut
    // 12595 / 1024 is 12.2998, so cutting gives 12.2 where rounding would give 12.3.
    EXPECT_EQ(ByteSizeText(12595), "12.2 KB");
    // 1023 KB is already shown in megabytes: 1023 / 1024 is 0.999, cut to 0.99. The unit changes
    // before a full megabyte is reached.
    EXPECT_EQ(ByteSizeText(1023 * 1024), "0.99 MB");
}

TEST(ShellextPropertyPage, PagesOnlyForOneRecording) {
    const auto one = pagesFor({shellextFixture("tagged_pcm.wav")});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0]->Title(), "Talvolog Record");
    EXPECT_EQ(one[0]->Path(), shellextFixture("tagged_pcm.wav"));
    EXPECT_TRUE(
        pagesFor({shellextFixture("tagged_pcm.wav"), shellextFixture("tagged.flac")}).empty());
    EXPECT_TRUE(pagesFor({shellextFixture("recording.mp3")}).empty());
    EXPECT_TRUE(pagesFor({std::string(TALVO_FIXTURES) + "/shellext"}).empty());

    ComPtr<IShellExtInit> init;
    ASSERT_EQ(talvo::com::createObject<CVXNPropShlExt>(IShellExtInit::kIid, init.put()),
              talvo::com::S_OK);
    // No selection and a selection of the wrong size are told apart by their error codes.
    EXPECT_EQ(init->Initialize(nullptr, nullptr, nullptr), talvo::com::E_INVALIDARG);
    const DropList two{{"a.wav", "b.wav"}};
    EXPECT_EQ(init->Initialize(nullptr, &two, nullptr), talvo::com::E_FAIL);
    ComPtr<IShellPropSheetExt> sheet;
    init->QueryInterface(IShellPropSheetExt::kIid, sheet.put());
    EXPECT_EQ(sheet->ReplacePage(0, &refusePage, nullptr), talvo::com::E_NOTIMPL);
}

// Pages hold the module; one the callback does not take is freed with it.
TEST(ShellextPropertyPage, PagesHoldTheModule) {
    // Taken as a baseline, so the test doesn't depend on the count being zero when it starts.
    const long before = talvo::com::ModuleLock::count();
    {
        auto pages = pagesFor({shellextFixture("tagged.flac")});
        EXPECT_EQ(talvo::com::ModuleLock::count(), before + 1);  // the page; the sheet is gone
    }
    EXPECT_EQ(talvo::com::ModuleLock::count(), before);
    ComPtr<IShellPropSheetExt> sheet;
    ASSERT_EQ(talvo::com::createObject<CVXNPropShlExt>(IShellPropSheetExt::kIid, sheet.put()),
              talvo::com::S_OK);
    ComPtr<IShellExtInit> init;
    sheet->QueryInterface(IShellExtInit::kIid, init.put());
    const DropList drop{{shellextFixture("tagged.flac")}};
    ASSERT_EQ(init->Initialize(nullptr, &drop, nullptr), talvo::com::S_OK);
    // A refused page is not an error for AddPages. The null data is fine because refusePage
    // ignores it.
    EXPECT_EQ(sheet->AddPages(&refusePage, nullptr), talvo::com::S_OK);
    // Both ComPtrs point to interfaces of one object, so together they add one to the count.
    EXPECT_EQ(talvo::com::ModuleLock::count(), before + 1);  // only the sheet itself
}

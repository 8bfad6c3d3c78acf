// A bounded random-mutation run of the tag readers over the fixtures. Buffers are exactly the
// file's size, so the sanitizers catch any read past the end.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "shellext/column_handler.h"
#include "shellext/prop_shl_ext.h"
#include "support/temp_dir.h"
#include "tests/shellext/fixtures.h"

using namespace talvo::shellext;

namespace {

// Six seeds give 24,000 mutated files, each read in two modes: 48,000 reads.
constexpr int kRunsPerSeed = 4000;

// One generator serves all the seeds in turn, so the changes made to a file depend on the files
// before it. Reordering the seeds or changing the run count alters the later inputs.
class Mutator {
public:
    explicit Mutator(uint32_t seed) : m_random(seed) {}

    // Works on its own copy, so the seed stays intact between runs. One to six changes are
    // stacked; the loop stops once a cut has emptied the data, because the single-byte cases index
    // it without a check.
    std::vector<uint8_t> mutate(std::vector<uint8_t> data) {
        const int steps = 1 + pick(6);
        for (int i = 0; i < steps && !data.empty(); ++i) {
            switch (pick(5)) {
                case 0:
                    data[pick(data.size())] ^= uint8_t(1u << pick(8));
                    break;
                case 1:
                    data[pick(data.size())] = kBytes[pick(std::size(kBytes))];
                    break;
                case 2:
                    putWord(data, kWords[pick(std::size(kWords))]);
                    break;
                case 3:
                    // The new length is 0 to the present size, so a file can shrink but not grow.
                    data.resize(pick(data.size() + 1));
                    break;
                default:
                    putId(data);
                    break;
            }
        }
        return data;
    }

private:
    static constexpr uint8_t kBytes[] = {0, 1, 0x7F, 0x80, 0xFF, '0', '9', ' '};
    // Values around zero and around the signed and unsigned 32-bit limits, where adding to a chunk
    // size or comparing it can wrap.
    static constexpr uint32_t kWords[] = {0,   1,          2,          17,         18,
                                          128, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    static constexpr const char* kIds[] = {"RIFF", "WAVE", "fmt ", "data",
                                           "talv", "crwv", "fact", "fLaC"};

    // Gives 0 to n - 1, and 0 for n = 0, which avoids a division by zero.
    std::size_t pick(std::size_t n) { return n == 0 ? 0 : m_random() % n; }
    // A buffer of 10 bytes has 7 places for a word, offsets 0 to 6, hence size - 3. Below 4 bytes
    // that unsigned subtraction would reach zero or wrap, so such buffers are left alone. memcpy
    // allows unaligned offsets.
    void putWord(std::vector<uint8_t>& data, uint32_t word) {
        if (data.size() < 4) return;
        std::memcpy(data.data() + pick(data.size() - 3), &word, 4);
    }
    void putId(std::vector<uint8_t>& data) {
        if (data.size() < 4) return;
        std::memcpy(data.data() + pick(data.size() - 3), kIds[pick(std::size(kIds))], 4);
    }

    std::mt19937 m_random;
};

// Characters of a UTF-8 text; -1 when it is not valid UTF-8 (the file manager takes no other).
long utf8Characters(const std::string& text) {
    long count = 0;
    for (size_t i = 0; i < text.size(); ++count) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The number of continuation bytes the lead byte announces; 9 marks a lead that is not
        // accepted.
        const size_t more = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : 9;
        // The bytes left include the lead, so they must exceed the continuation count: a final
        // 0xC3 has 1 left and needs 1 more, which gives -1 before the loop below could read past
        // the end.
        if (more == 9 || text.size() - i <= more) return -1;
        for (size_t k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return -1;
        i += more + 1;
    }
    return count;
}

// Expects info.valid to be set. The tag texts are limited in characters, not bytes, since one
// character may take several bytes in UTF-8.
void checkTexts(const TagInfo& info) {
    for (const std::string* text :
         {&info.channelDescription, &info.incomingNumber, &info.outgoingNumber}) {
        const long characters = utf8Characters(*text);
        EXPECT_GE(characters, 0) << "not UTF-8";
        EXPECT_LE(characters, 20);
    }
    for (uint32_t column = 0; column < kColumnCount; ++column) {
        VARIANT value;
        CTALVTagViewer::ColumnValue(column, info, &value);
        EXPECT_LE(value.text.size(), 64u);
        EXPECT_GE(utf8Characters(value.text), 0) << "column " << column;
    }
    EXPECT_FALSE(RatioText(info).empty() && info.formatTag == 1 && info.valid);
}

}  // namespace

TEST(ShellextTagFuzz, MutatedRecordingsReadSafely) {
    const char* seeds[] = {"tagged_pcm.wav", "crypto_alaw.wav", "cut_gsm.wav",
                           "untagged.wav",   "tagged.flac",     "untagged.fla"};
    Mutator mutator(20240230);
    for (const char* name : seeds) {
        SCOPED_TRACE(name);
        const std::string file = readFile(shellextFixture(name));
        const std::vector<uint8_t> seed(file.begin(), file.end());
        // The reader is chosen by the seed's name, so a FLAC seed still goes to the FLAC reader
        // after a mutation has stamped "RIFF" on it.
        const bool flac = IsFlacExtension(name);
        for (int run = 0; run < kRunsPerSeed; ++run) {
            const std::vector<uint8_t> bytes = mutator.mutate(seed);
            // A heap copy of exactly the file's size; an empty file gets no buffer at all.
            const auto copy = std::make_unique<uint8_t[]>(bytes.size());
            // A vector keeps its capacity when it shrinks, so a read past the end of a cut file
            // could go unnoticed in bytes itself.
            std::memcpy(copy.get(), bytes.data(), bytes.size());
            for (const bool properties : {false, true}) {
                TagInfo info;
                if (!ReadTagFromBytes(copy.get(), bytes.size(), flac, properties, info)) {
                    // False is accepted only for files under the size limit; a larger damaged file
                    // must return true with valid unset.
                    EXPECT_LT(bytes.size(), 147u);
                    continue;
                }
                if (!info.valid) continue;
                checkTexts(info);
            }
        }
    }
}

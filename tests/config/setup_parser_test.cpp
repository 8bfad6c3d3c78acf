// The description language: pages, controls, channel copies, and every message that ends a file.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "config/setup_parser.h"
#include "setup_test_support.h"

using namespace talvo::config;
using talvo::config::test::RecordedPage;
using talvo::config::test::RecordingBuilder;

namespace {

const std::string kFixtures = TALVO_FIXTURES "/config/errors/";

// Feeds lines as the loader does; true when the file reached END.
struct Feeder {
    // Declared before parser, which takes its address: members are built in this order and
    // destroyed in reverse, so the builder is there for the parser's whole life.
    RecordingBuilder builder;
    CSetupParser parser{&builder};
    int pauses = 0;
    bool ended = false;

    explicit Feeder(uint16_t unitFlags = 0) {
        parser.SetUnitFlags(unitFlags);
        // The hook captures this, so a Feeder must stay where it was built; the parser of a copy
        // would count its pauses in the original.
        parser.SetPause([this] { ++pauses; });
    }
    // ParseSetupLine returns false both at "$END" and on an error, so EndSeen decides which of the
    // two stopped the loop. The parser keeps its state afterwards for the tests to inspect.
    bool Feed(std::istream& in) {
        parser.BeginLoad("file://../setup.dat");
        std::string line;
        while (std::getline(in, line)) {
            // File opens its input in binary mode, so a line ending in CR LF still carries the CR
            // here.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!parser.ParseSetupLine(line)) return ended = parser.EndSeen();
            // Counted only after a line was accepted, so a message names the line that failed: an
            // error right after the channel and group lines says #0003.
            parser.SetLineNumber(parser.LineNumber() + 1);
        }
        // The input ran out with no line refused and no "$END" seen.
        return false;
    }
    bool Text(const std::string& text) {
        std::istringstream in(text);
        return Feed(in);
    }
    bool File(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Feed(in);
    }
};

std::string Head(int channels, int hifi = 0, int out = 0) {
    return "$CHANELS:" + std::to_string(channels) + ":" + std::to_string(hifi) + ":" +
           std::to_string(out) + ":0\n$GROUP:1:FLAG:0:NAME:P\n";
}

TEST(SetupParser, SampleDescriptionBuildsEveryKind) {
    Feeder r(0x0001);
    ASSERT_TRUE(r.File(TALVO_SOURCE_DIR "/resources/setup.dat")) << r.parser.Error();
    EXPECT_EQ(r.parser.Channels(), 4);
    EXPECT_EQ(r.parser.HifiChannels(), 2);
    EXPECT_EQ(r.parser.OutChannels(), 1);
    // Dynamic pages get ids from 3000 in order; the HTML page is not among them.
    const auto& pages = r.parser.Pages();
    // Six dynamic pages take the ids 3000 to 3005.
    ASSERT_EQ(pages.size(), 6u);
    EXPECT_EQ(pages[0].pageId, 3000);
    EXPECT_EQ(pages[5].name, "Security");
    EXPECT_EQ(r.builder.Named("Help")->desc.html, "help.htm");
    EXPECT_EQ(r.builder.Named("Recording")->desc.parent, 1);  // under "Channels"
    EXPECT_EQ(r.builder.Named("Recording")->desc.iconMark, 2);
    EXPECT_EQ(r.builder.Named("HI-FI inputs")->desc.iconMark, 2);  // kept until changed
    EXPECT_TRUE(r.builder.Named("Channels")->desc.closeFlag);

    RecordedPage* unit = r.builder.Named("Unit");
    EXPECT_EQ(unit->dialogId, 100);
    EXPECT_EQ(unit->items.front()->desc.controlId, 2001);
    EXPECT_EQ(unit->items.front()->desc.text, "Settings of the whole unit");
    EXPECT_EQ(unit->OfKind(IK_TEXT)[1]->desc.placement, kPlaceCentred);
    const SetupItem* name = unit->OfKind(IK_EDIT)[0];
    EXPECT_EQ(name->cmosField, 210);
    EXPECT_EQ(name->cmosLength, 20);
    EXPECT_TRUE(name->desc.rebootNeeded);
    EXPECT_EQ(unit->OfKind(IK_IPADR)[0]->fieldId, 100);
    EXPECT_EQ(unit->OfKind(IK_EDIT_INFO).size(), 1u);
    EXPECT_EQ(unit->OfKind(IK_DATE)[0]->defaultValue, 1);
    // Compares pointers: the page's clock is the time item itself and not a copy.
    EXPECT_EQ(unit->clock, unit->OfKind(IK_TIME)[0]);
    // A button has no field behind it, which 0 can stand for because control lines with a field
    // must name an offset of at least 1.
    EXPECT_EQ(unit->OfKind(IK_BUTTON)[0]->cmosField, 0);
    const SetupItem* digit = unit->OfKind(IK_NUMBER)[0];
    EXPECT_EQ(digit->minimum, 1);
    EXPECT_EQ(digit->maximum, 65535);
    EXPECT_EQ(digit->desc.defaultText, "21");
    EXPECT_EQ(unit->layout, (std::vector<std::string>{"half", "row", "third", "-row"}));

    RecordedPage* rec = r.builder.Named("Recording");
    const auto boxes = rec->OfKind(IK_CHECKBOX);
    // Two lines times four channels. The copies of one line sit together, so indexes 0 to 3 are
    // the first line's channels and index 4 is channel 1 of the second line.
    ASSERT_EQ(boxes.size(), 8u);
    EXPECT_TRUE(boxes[0]->bitHolder);   // bit 0 of channel 1
    EXPECT_FALSE(boxes[4]->bitHolder);  // bit 1 of channel 1: same word
    EXPECT_EQ(boxes[4]->desc.text, "Tone");
    EXPECT_TRUE(boxes[4]->desc.disabled);
    EXPECT_EQ(rec->OfKind(IK_SPIN).size(), 4u);
    EXPECT_EQ(rec->OfKind(IK_SPIN_WIDE).size(), 4u);
    EXPECT_EQ(rec->OfKind(IK_SPIN)[0]->desc.text, "Max length 1:");
    EXPECT_EQ(rec->OfKind(IK_SPIN)[0]->desc.placement, kPlaceAfterValue);
    EXPECT_EQ(rec->OfKind(IK_SPIN_WIDE)[0]->desc.placement, kPlaceGroupSpin);  // SIZEG:
    EXPECT_EQ(rec->OfKind(IK_SLIDER)[3]->channel, 4);
    const auto radios = rec->OfKind(IK_RADIO_ITEM);
    // Two further choices for each of four channels. Unlike the check boxes these go channel by
    // channel, so indexes 0 and 1 both belong to channel 1. The first choice of each channel is a
    // separate IK_RADIO_FIRST item.
    ASSERT_EQ(radios.size(), 8u);
    EXPECT_EQ(radios[0]->desc.text, "Mic");
    EXPECT_TRUE(radios[0]->desc.disabled);
    EXPECT_EQ(radios[1]->desc.text, "Auto");
    EXPECT_FALSE(radios[1]->desc.disabled);
    // Two leading tildes keep one and leave the choice enabled.
    Feeder escaped;
    ASSERT_TRUE(escaped.Text("$CHANELS:1:0:0:0\n$GROUP:1:FLAG:0:NAME:P\n"
                             "$1:RADIOBOX:300:1:NAME:M:VALUE:A|~B|~~C:DEFAULT:0:HELP:h\n$END\n"))
        << escaped.parser.Error();
    const auto escapedItems = escaped.builder.Named("P")->OfKind(IK_RADIO_ITEM);
    // Choice A became the IK_RADIO_FIRST item, so this list starts at B.
    ASSERT_EQ(escapedItems.size(), 2u);
    EXPECT_TRUE(escapedItems[0]->desc.disabled);
    EXPECT_EQ(escapedItems[1]->desc.text, "~C");
    EXPECT_FALSE(escapedItems[1]->desc.disabled);
    const auto dirs = rec->OfKind(IK_EDIT_DIR);
    ASSERT_EQ(dirs.size(), 4u);
    // Index 2 is the copy for channel 3, whose number ends the default name.
    EXPECT_EQ(dirs[2]->desc.defaultText, "CHAN03");
    EXPECT_EQ(rec->OfKind(IK_RADIO_FIRST)[1]->desc.helpText, "Input mode /Channel 2");

    RecordedPage* hifi = r.builder.Named("HI-FI inputs");
    // Copies for HI-FI channels are told apart by letters instead of numbers, so the second one is
    // B.
    EXPECT_EQ(hifi->OfKind(IK_LABEL)[1]->desc.text, "Source B");
    EXPECT_EQ(hifi->OfKind(IK_COMBOBOX)[0]->desc.text, "Line|Mic");
    RecordedPage* security = r.builder.Named("Security");
    EXPECT_EQ(security->OfKind(IK_EDIT_PASSW).size(), 1u);
    EXPECT_EQ(security->OfKind(IK_EDIT_HEXPASSW).size(), 1u);
    EXPECT_TRUE(security->OfKind(IK_CHECKBOX)[0]->desc.disabled);
    EXPECT_TRUE(security->OfKind(IK_EDIT).empty());  // MASK 16384 fails with flags 1
}

TEST(SetupParser, EveryMessageHasItsFixture) {
    // Has to match the name Feed passes to BeginLoad, since the parser quotes it in its messages.
    const std::string where = "File: file://../setup.dat";
    struct Case {
        const char* file;
        std::string error;
    };
    // The whole text is compared, because the shapes differ: the HI-FI and OUT messages carry
    // neither line number nor file name, and bad syntax repeats the offending line at the end.
    // BIT:32 is tried beside 33 because the last bit of a 4-byte word is 31. The range 0 to 1000
    // is refused for a 1-byte field, which ends at 255.
    const Case cases[] = {
        {"req_group", "Req.channel numbers in line#0001\n" + where},
        {"req_short", "Req.channel numbers in line#0001\n" + where},
        {"bad_channels", "Bad channel numbers in line#0001\n" + where},
        {"bad_hifi", "Bad HI-FI channels num"},
        {"bad_out", "Bad OUT channels num"},
        {"no_help",
         "Bad line#0003\nField: HELP\nline:\"$1:EDIT:300:4:NAME:N:DEFAULT:x\"\n" + where},
        {"bad_rspace",
         "Bad line#0003\nField: RSPACE\nline:\"$1:EDIT:300:4:NAME:N:DEFAULT:x:HELP:h:RSPACE:z\"\n" +
             where},
        {"cmos_off", "Bad line#0003\nField: CMOS(off)\nline:\"$1:EDIT:0:4:NAME:N\"\n" + where},
        {"cmos_len", "Bad line#0003\nField: CMOS(len)\nline:\"$1:EDIT:300:NAME:N\"\n" + where},
        {"bad_range",
         "Bad line#0003\nField: DEFAULT:n:n:n\nline:\"$1:SPIN:300:4:NAME:N:DEFAULT:5:1:HELP:h\"\n" +
             where},
        {"bit_too_big",
         "Bad line#0003\nField: "
         "BIT\nline:\"$1:CHECKBOX:300:4:BIT:33:NAME:N:VALUE:v:DEFAULT:0:HELP:h\"\n" +
             where},
        {"bit_32",
         "Bad line#0003\nField: "
         "BIT\nline:\"$1:CHECKBOX:300:4:BIT:32:NAME:N:VALUE:v:DEFAULT:0:HELP:h\"\n" +
             where},
        {"slider_min_above_max",
         "Bad line#0003\nField: "
         "DEFAULT(min,max)\nline:\"$1:SLIDER:300:1:NAME:N:DEFAULT:3:5:1:HELP:h\"\n" +
             where},
        {"range_wider_than_field",
         "Bad line#0003\nField: "
         "DEFAULT(min,max)\nline:\"$1:DIGIT:300:1:NAME:N:DEFAULT:3:0:1000:HELP:h\"\n" +
             where},
        {"not_a_description",
         "Bad syntax in line#0001\nline:\"<!DOCTYPE html>\"\n" + where + "\n<!DOCTYPE html>"},
        {"bit_length",
         "Bad line#0003\nField: "
         "CHECKBOX:x:x\nline:\"$1:CHECKBOX:300:2:BIT:3:NAME:N:VALUE:v:DEFAULT:0:HELP:h\"\n" +
             where},
        {"unknown", "Bad line#0003\nField: (unknown)\nline:\"$1:WIDGET:300:4\"\n" + where},
        {"no_page", "Bad line#0002\nline:\"$1:TEXT:hello\"\n" + where},
        {"group_no_name", "Bad line#0002\nline:\"$GROUP:1:FLAG:0:HELP:h\"\n" + where},
        {"group_zero", "Bad line#0002\nline:\"$GROUP:1:0:FLAG:0:NAME:A\"\n" + where},
        {"group_flag", "Bad line#0002\nline:\"$GROUP:1:FLAG:9:NAME:A\"\n" + where},
        {"not_found", "Bad syntax in line#0001\nline:\"Can't find setupr.dat\"\n" + where +
                          "\nCan't find setupr.dat"},
        {"empty_lines", "Bad syntax in line#0013\nline:\"\"\n" + where + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A new Feeder for each case, so that no error text, line number or page carries over from
        // the one before.
        Feeder r;
        EXPECT_FALSE(r.File(kFixtures + c.file + ".dat"));
        EXPECT_FALSE(r.parser.EndSeen());
        EXPECT_EQ(r.parser.Error(), c.error);
    }
    Feeder eleven;
    EXPECT_TRUE(eleven.File(kFixtures + "eleven_empty.dat"));
    EXPECT_EQ(eleven.pauses, 11);
    Feeder noEnd;
    EXPECT_FALSE(noEnd.File(kFixtures + "no_end.dat"));
    EXPECT_TRUE(noEnd.parser.Error().empty());  // the loader reports the missing END
    Feeder missing;
    missing.File(kFixtures + "not_found.dat");
    // FileMissing separates a "Can't find" text served in place of the file from other bad syntax,
    // although the message has the same form.
    EXPECT_TRUE(missing.parser.FileMissing());
}

TEST(SetupParser, StrayLineOutsideALoad) {
    RecordingBuilder b;
    CSetupParser p(&b);
    EXPECT_FALSE(p.ParseSetupLine("junk"));
    // With no BeginLoad the file name is empty and the number is 1. The quoted "line:" part that
    // appears during a load is absent as well.
    EXPECT_EQ(p.Error(), "Bad syntax in line#0001\nFile: \njunk");
}

TEST(SetupParser, ChannelHalvesAndCopies) {
    struct Case {
        int channels, flag, first, last, count;
    };
    // Flags 6 and 7 split the channels into a first and a second part, which need not be equal: 24
    // channels give 1 to 16 and 17 to 24, and 12 give 1 to 8 and 9 to 12. Flag 8 makes twice the
    // channel count, 2 * 4 = 8, and flag 5 adds the two HI-FI channels, 4 + 2 = 6.
    const Case cases[] = {
        {24, 6, 1, 16, 16}, {24, 7, 17, 24, 8}, {12, 6, 1, 8, 8},  {12, 7, 9, 12, 4},
        {16, 6, 1, 8, 8},   {16, 7, 9, 16, 8},  {4, 8, 1, 8, 8},   {4, 5, 1, 6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " flag " + std::to_string(c.flag));
        Feeder r;
        ASSERT_TRUE(r.Text("$CHANELS:" + std::to_string(c.channels) + ":2:0:0\n" +
                           "$GROUP:1:FLAG:" + std::to_string(c.flag) + ":NAME:P\n" +
                           "$1:DIGIT:300:2:NAME:Level:DEFAULT:1:0:9:HELP:h\n$END\n"))
            << r.parser.Error();
        const auto digits = r.builder.pages[0]->OfKind(IK_NUMBER);
        ASSERT_EQ(static_cast<int>(digits.size()), c.count);
        EXPECT_EQ(digits.front()->desc.text, "Level " + std::to_string(c.first));
        EXPECT_EQ(digits.back()->desc.text, "Level " + std::to_string(c.last));
        // Channels count from 1 within the copies.
        EXPECT_EQ(digits.front()->channel, 1);
        // With 24 channels and flag 7 the last copy is labelled 24 but has channel 8, so the label
        // must not be used to find the field.
        EXPECT_EQ(digits.back()->channel, c.count);
    }
}

TEST(SetupParser, QuotingMasksAndSuffixes) {
    // Only bit 1 is set in the unit flags. MASK:1 and MASK:4 therefore fail, since 2 & 1 and 2 & 4
    // are both 0, while MASKN:1 passes because it wants that bit clear.
    Feeder r(0x0002);
    ASSERT_TRUE(r.Text(Head(4, 4) +
                       "$1:EDIT:300:4:NAME:\"a:b\":DEFAULT::HELP:\n"
                       "$GROUP:1:FLAG:0:NAME:Hidden:MASK:1\n"
                       "$2:EDIT:300:4:NAME:x:DEFAULT::HELP:\n"
                       "$GROUP:1:FLAG:2:NAME:Ch:More:MASKN:1\n"
                       "$3:EDIT:310:4:NAME:In::DEFAULT::HELP:\n"
                       "$4:EDIT:320:4:NAME:Y:DEFAULT::HELP::MASK:4\n$END\n"))
        << r.parser.Error();
    // The control line under the masked group is passed over with it and is not an error, although
    // it has no page to go to.
    EXPECT_EQ(r.builder.pages.size(), 2u);  // the masked page is never made
    // The quotes keep the colon in the name instead of ending the attribute there.
    EXPECT_EQ(r.builder.pages[0]->OfKind(IK_LABEL)[0]->desc.text, "a:b");
    // Without quotes the name ends at the colon, and the stray word "More" is skipped without an
    // error.
    EXPECT_EQ(r.builder.pages[1]->desc.caption, "Ch");
    const auto labels = r.builder.pages[1]->OfKind(IK_LABEL);
    ASSERT_EQ(labels.size(), 4u);  // the MASK:4 line is left out
    EXPECT_EQ(labels[0]->desc.text, "In A");
    // The copy's number goes in front of a trailing colon; with the last argument true it becomes
    // a letter, 4 giving D.
    EXPECT_EQ(CopyCaption("Gain:", 3, false), "Gain 3:");
    EXPECT_EQ(CopyCaption("Gain:", 4, true), "Gain D:");
    // The number takes the place of the final 0, so channel 10 gives CH10 and not CH010.
    EXPECT_EQ(CopyDirDefault("CH0", 10, false), "CH10");
    EXPECT_EQ(CopyDirDefault("CH", 2, true), "CHB");
}

// Random mutations of the sample must never crash or read out of bounds.
TEST(SetupParser, FuzzedLinesEndCleanly) {
    std::ifstream in(TALVO_SOURCE_DIR "/resources/setup.dat");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // The fixed seed repeats the same mutations on every run, so a failing round can be
    // reproduced.
    std::mt19937 rng(7);
    // Made of characters and letters the description syntax uses, so that many edits still look
    // like attributes and get deeper into the parser.
    const std::string alphabet = "$:\"|~-0123456789FLAGNAMEDITBXK#\n ";
    for (int round = 0; round < 300; ++round) {
        // Random unit flags also vary which MASK lines apply.
        Feeder r(static_cast<uint16_t>(rng()));
        r.parser.BeginLoad("x");
        // Taken by value: the edits must not reach the sample, which each round starts from
        // afresh.
        for (std::string line : lines) {
            const int edits = rng() % 4;
            // Tested before every edit, as an erase may have emptied the line and the remainder by
            // its size would then divide by zero.
            for (int e = 0; e < edits && !line.empty(); ++e) {
                const std::size_t at = rng() % line.size();
                switch (rng() % 3) {
                    case 0: line[at] = alphabet[rng() % alphabet.size()]; break;
                    case 1: line.erase(at, rng() % 6); break;
                    default: line.insert(at, line.substr(rng() % line.size(), rng() % 12));
                }
            }
            // Stops at a refused line or at the end mark, as the loader does. Nothing is asserted
            // about the outcome; the test passes by running to completion.
            if (!r.parser.ParseSetupLine(line)) break;
        }
    }
}

}  // namespace

namespace {

// Descriptions a hostile or broken unit may serve: each is refused with a line number and the
// attribute at fault, and nothing accepted names a field the 16-bit wire header would wrap.
TEST(SetupParser, HostileDescriptionsAreRefusedWithClearTexts) {
    const std::string head = "$CHANELS:32:0:0:0\n$GROUP:1:FLAG:0:NAME:P\n";
    struct Case {
        std::string body;
        std::string field;  // the "Field:" part of the message; "" for a message without one
    };
    // Each limit is tried just past its edge and with extreme numbers that could overflow a sum.
    // In the case with copies the offset itself is valid, but the last one would start at 60000 +
    // 63 * 219 = 73797.
    const Case cases[] = {
        {"$1:DIGIT:65536:2:NAME:N:DEFAULT:1:0:9:HELP:h", "CMOS(off) 1..65535"},
        {"$1:DIGIT:-5:2:NAME:N:DEFAULT:1:0:9:HELP:h", "CMOS(off) 1..65535"},
        {"$1:DIGIT:2147483647:2:NAME:N:DEFAULT:1:0:9:HELP:h", "CMOS(off) 1..65535"},
        {"$1:EDIT:300:220:NAME:N:DEFAULT:x:HELP:h", "CMOS(len) 1..219"},
        {"$1:EDIT:300:2147483647:NAME:N:DEFAULT:x:HELP:h", "CMOS(len) 1..219"},
        {"$1:EDIT:300:-1:NAME:N:DEFAULT:x:HELP:h", "CMOS(len) 1..219"},
        // 64 copies of 219 bytes from 60000 pass 65535.
        {"$1:EDIT:60000:219:NAME:N:DEFAULT:x:HELP:h:FLAG:8",
         "CMOS(off) of the last channel above 65535"},
        {"$1:SPIN:300:2:NAME:N:DEFAULT:1:0:9:HELP:h:OFFG:2147483647", "OFFG"},
        {"$1:SPIN:300:2:NAME:N:DEFAULT:1:0:9:HELP:h:SIZEG:2147483647", "SIZEG"},
        {"$1:EDIT:300:2:NAME:N:DEFAULT:x:HELP:h:RSPACE:2147483647:FLAG:1", "RSPACE"},
        {"$1:\x01\xff\xfe\x80garbage", "(unknown)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Feeder r;
        // The added "$END" makes the check sharp: if the bad line were accepted, the description
        // would reach its end and Text would return true.
        EXPECT_FALSE(r.Text(head + c.body + "\n$END\n"));
        // Only the start is compared, since the rest quotes the line. The closing line break makes
        // sure the field text ends there and is not merely the beginning of a longer one.
        EXPECT_EQ(r.parser.Error().rfind("Bad line#0003\nField: " + c.field + "\n", 0), 0u)
            << r.parser.Error();
    }
    // The edges themselves are accepted.
    Feeder edges;
    // The third line has 32 copies that just fit: 58527 + 32 * 219 = 65535.
    EXPECT_TRUE(edges.Text(head + "$1:EDIT:65535:1:NAME:N:DEFAULT:x:HELP:h\n"
                                  "$2:EDIT:1:219:NAME:N:DEFAULT:x:HELP:h\n"
                                  "$3:EDIT:58527:219:NAME:N:DEFAULT:x:HELP:h:FLAG:1\n$END\n"))
        << edges.parser.Error();
    // Huge channel counts and a file without its end.
    Feeder huge;
    // Refused on the channel line itself, before a group or control could multiply the count into
    // copies.
    EXPECT_FALSE(huge.Text("$CHANELS:2147483647:0:0:0\n"));
    EXPECT_EQ(huge.parser.Error().rfind("Bad channel numbers in line#0001", 0), 0u);
    Feeder cut;
    // The last line has no line break but is still handed to the parser, cut off in the middle of
    // an attribute.
    EXPECT_FALSE(cut.Text(head + "$1:EDIT:300:4:NAME:N:DEF"));
    EXPECT_FALSE(cut.parser.EndSeen());
}

}  // namespace

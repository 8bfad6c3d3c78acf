/*
 * Turns the tag of a recording into display texts and file names, and builds such a tag from the
 * head of an MP3 or FLAC file. ParseMp3RecordingHeader gathers ID3 frames through FindId3Frame and
 * rebuilds tag, format and sample count from their texts, while ParseFlacHead reads fixed places
 * in the stream. DecodeRecordingTag makes the texts of a tag, which the two info functions set
 * into markup. CheckWavPassword recovers the key of an enciphered WAVE and tests it. Nothing is
 * kept between calls; the tables are constant.
 */
#include "playback/recording_tag.h"

#include "platform/byte_order.h"
#include "platform/byte_size.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "codecs/block_cipher.h"
#include "platform/text_format.h"

namespace {

// A fixed-width text field read as at most width characters (stops at NUL).
std::string Field(const char* p, size_t width) {
    return std::string(p, strnlen(p, width));
}

// Does not test for figures: four blanks come out as -17776. The caller must check the range
// before using the value as an index.
int Figures(const char* p, int count) {
    int v = 0;
    for (int i = 0; i < count; ++i) v = v * 10 + (p[i] - '0');
    return v;
}

const char* const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};

struct EventEntry {
    int event;
    const char* name;
    int activation;
};
// Links the numeric event code to its three-letter name and activation number. The way back is not
// unique, since "fax" and "fin" share 7.
const EventEntry kChannelEvents[] = {
    {26, "clk", 10}, {27, "rmt", 6},  {29, "lin", 3}, {30, "inp", 1},  {31, "out", 2},
    {32, "rng", 5},  {33, "vox", 4},  {34, "tap", 0}, {40, "fax", 7},  {41, "lrm", 11},
    {42, "cnt", 13}, {43, "pwr", 17}, {44, "fin", 7}, {45, "fou", 12},
};

struct NameEntry {
    const char* name;
    int activation;
};
// The names found in MP3 titles. Where a name also stands in the table above, both must give the
// same activation number.
const NameEntry kMp3Events[] = {
    {"inp", 1},  {"out", 2},  {"tap", 0},  {"clk", 10}, {"lin", 3},  {"vox", 4},
    {"rng", 5},  {"rmt", 6},  {"fin", 7},  {"fou", 12}, {"min", 14}, {"mou", 15},
    {"alr", 11}, {"cnt", 13}, {"pwr", 17}, {"pas", 16}, {"unk", -1},
};

// Trailing white space goes first, then characters with a meaning in paths become '#'. The dot is
// one of them, so an extension must be added after this call.
std::string CleanFileName(std::string name) {
    while (!name.empty() && std::strchr(" \t\r\n\v\f", name.back())) name.pop_back();
    for (char& c : name)
        if (std::strchr("*.?:\\/", c) && c != '\0') c = '#';
    return name;
}

// Bitrate code tables by rate class (8000, 16000, 32000, 48000 Hz).
const int kKbits[4][4] = {
    {32, 64, 128, 160}, {24, 48, 96, 128}, {16, 32, 64, 96}, {16, 24, 48, 64}};
// Rows are the bitrate code less 7, columns the rate class. The three tables depend on each other:
// 576 samples at 8000 Hz and 32 kbit/s last 72 ms, which is 288 bytes. A change in one needs the
// matching change in the others.
const int kFrameBytes[4][4] = {
    {288, 288, 576, 480}, {216, 216, 432, 384}, {144, 144, 288, 288}, {144, 108, 216, 192}};
const int kSamplesPerFrame[4] = {576, 576, 1152, 1152};

// A frame that is absent gives an empty string, so callers need no separate test.
std::string FrameText(const uint8_t* header, const char* id) {
    int len = 0;
    const char* p = FindId3Frame(header, id, &len);
    return p ? std::string(p, strnlen(p, size_t(len))) : std::string();
}

}  // namespace

// Expects startTime as YYYYMMDDhhmmss. One field out of range replaces the whole date by 1 January
// 2038. The month is therefore within 1 to 12 on return, which DecodeRecordingTag needs for its
// month table; the day is not checked against the month.
void TagStartDate(const RecordingTag& tag, int& year, int& month, int& day) {
    year = Figures(tag.startTime, 4);
    month = Figures(tag.startTime + 4, 2);
    day = Figures(tag.startTime + 6, 2);
    // Non-figures can make a field negative: that is out of range too, not an index.
    if (year < 1970 || year > 2038 || month < 1 || month > 12 || day < 1 || day > 31) {
        year = 2038;
        month = 1;
        day = 1;
    }
}

bool TagHasStartClock(const RecordingTag& tag) {
    // Looks at the six clock figures only, and at whether they are figures, not at their range.
    for (int i = 8; i < 14; ++i)
        if (tag.startTime[i] < '0' || tag.startTime[i] > '9') return false;
    return true;
}

std::string ChannelEventName(int eventCode) {
    for (const auto& e : kChannelEvents)
        if (e.event == eventCode) return e.name;
    return "non";
}

int ChannelEventToActivation(int eventCode) {
    for (const auto& e : kChannelEvents)
        if (e.event == eventCode) return e.activation;
    return -1;
}

// Compares three characters, case included, so text may follow the name. An unlisted name gives
// the same -1 as "unk".
int EventNameToActivation(const char* text) {
    for (const auto& e : kMp3Events)
        if (std::strncmp(text, e.name, 3) == 0) return e.activation;
    return -1;
}

// Without a tag the texts are left as they were, so a caller that reuses them sees the old ones.
void DecodeRecordingTag(const RecordingTag* tag, RecordingTagTexts& out) {
    if (!tag) return;
    // Only the low byte of the channel word is shown.
    out.channel = tag->channel & 0xFF;
    out.description = Field(tag->channelDescription, 20);
    out.serial =
        talvo::FormatText<511>("%4.4X-%4.4X-%4.4X", tag->serial[0], tag->serial[1], tag->serial[2]);
    int y, m, d;
    TagStartDate(*tag, y, m, d);
    out.date = talvo::FormatText<511>("%02d %s %04d", d, kMonths[m - 1], y);
    std::string t = {tag->startTime[8],  tag->startTime[9],  ':',
                     tag->startTime[10], tag->startTime[11], ':',
                     tag->startTime[12], tag->startTime[13]};
    // The text is later passed on as a C string, which a NUL in the clock would cut short.
    std::replace(t.begin(), t.end(), '\0', ' ');
    out.time = t;
    uint64_t ms = tag->recordMs;
    // A recording shorter than a second is shown as one second, not as empty.
    if (ms > 0 && ms < 1000) ms = 1000;
    // 3725000 ms gives 1 hour and 125 seconds, shown as "1:02:05". Below an hour the text starts
    // with a blank: " 02:05".
    const unsigned h = unsigned(ms / 3600000), rest = unsigned(ms % 3600000 / 1000);
    out.duration = h ? talvo::FormatText<511>("%u:%2.2u:%2.2u", h, rest / 60, rest % 60)
                     : talvo::FormatText<511>(" %2.2u:%2.2u", rest / 60, rest % 60);
    std::string in, outNum;
    // The '#' marks an incoming number; an outgoing one stands without it. Both are padded to 20
    // characters.
    if (tag->incomingNumber[0])
        in = talvo::FormatText<511>("#%-20s", Field(tag->incomingNumber, 20).c_str());
    if (tag->outgoingNumber[0])
        outNum = talvo::FormatText<511>("%-20s", Field(tag->outgoingNumber, 20).c_str());
    out.numbers = !in.empty() && !outNum.empty() ? in + "  " + outNum : in + outNum;
    out.size = FormatByteSizeText(tag->fileSize, 3, false);
    out.timeZone = talvo::FormatText<511>("%+d", int(tag->timeZone));
    out.activation = ActivationTypeText(tag->activation);
    // Type 13 is the one that carries a second type, so both are shown with a slash between.
    if (tag->activation == 13) out.activation += "/" + ActivationTypeText(tag->activation2);
}

std::string FormatRecordingInfo(const RecordingTag& tag) {
    RecordingTagTexts t;
    DecodeRecordingTag(&tag, t);
    return talvo::FormatText<511>(
        "<left><h7>File Info</h7><t><t><t><i>s/n: %s</i><br><hr color=blue></left><br><left>"
        "Channel: <b>%u</b>  %s<br>Date: <b>%s  %s</b>   (%s)<br>Duration: <b>%s</b>  %s<br>"
        "Activation: <b>%s</b><br>Number: <b>%s</b></left>",
        t.serial.c_str(), t.channel, t.description.c_str(), t.date.c_str(), t.time.c_str(),
        t.timeZone.c_str(), t.duration.c_str(), t.size.c_str(), t.activation.c_str(),
        t.numbers.c_str());
}

// The same fields as in FormatRecordingInfo without title and serial number; a field added to one
// will usually belong in the other.
std::string FormatRecordingInfoShort(const RecordingTag& tag) {
    RecordingTagTexts t;
    DecodeRecordingTag(&tag, t);
    return talvo::FormatText<511>(
        "<left>Channel: <b>%u</b>  %s<br>Date: <b>%s  %s</b>   (%s)<br>Duration: <b>%s</b>  "
        "%s<br>Activation: <b>%s</b><br>Number: <b>%s</b></left>",
        t.channel, t.description.c_str(), t.date.c_str(), t.time.c_str(), t.timeZone.c_str(),
        t.duration.c_str(), t.size.c_str(), t.activation.c_str(), t.numbers.c_str());
}

// Gives, for instance, "05-03-24 14-07-09 ch 03 00-02-05_inp_123". The numbers are joined by '_'
// and left out when both are empty.
std::string MakeRecordingFileName(unsigned channel, const std::tm& start, int eventCode,
                                  int64_t durationMs, const std::string& first,
                                  const std::string& second) {
    char when[64];
    std::strftime(when, sizeof when, "%d-%m-%y %H-%M-%S", &start);
    const int64_t ms = std::max<int64_t>(durationMs, 0);
    // Hours are not wrapped at a day: 7325000 ms gives "02-02-05", and 100 hours would give
    // "100-00-00".
    const std::string duration = talvo::FormatText<511>(
        "%2.2d-%2.2d-%2.2d", int(ms / 3600000), int(ms / 1000 % 3600 / 60), int(ms / 1000 % 60));
    std::string name = talvo::FormatText<511>("%s ch %2.2u %s_%s", when, channel, duration.c_str(),
                                              ChannelEventName(eventCode).c_str());
    std::string numbers = !first.empty() && !second.empty() ? first + "_" + second : first + second;
    if (!numbers.empty()) name += "_" + numbers;
    return CleanFileName(name);
}

std::string MakePlayToFileName(unsigned channel, const std::tm& time) {
    char when[64];
    std::strftime(when, sizeof when, "%d-%m-%y %H-%M-%S", &time);
    return CleanFileName(talvo::FormatText<511>("%s ch %2.2u", when, channel));
}

// Each byte carries seven bits, the top one being ignored: 0, 0, 3, 118 is 3 * 128 + 118 = 502,
// the length FindId3Frame asks for.
uint32_t SynchsafeToInt(const uint8_t* b) {
    return uint32_t(b[0] & 0x7F) << 21 | uint32_t(b[1] & 0x7F) << 14 | uint32_t(b[2] & 0x7F) << 7 |
           uint32_t(b[3] & 0x7F);
}

// Meant for up to four bytes; with more, the leading ones are shifted out.
uint32_t BigEndianToInt(const uint8_t* bytes, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = v << 8 | bytes[i];
    return v;
}

// Reads up to the first character that is no figure, so "12ab" is 12 and a text without leading
// figures is 0. A length of 20 or more also gives 0.
int64_t ParseDecimal(const char* text, int length) {
    if (length >= 20) return 0;
    int64_t v = 0;
    for (int i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        v = v * 10 + (text[i] - '0');
    return v;
}

// Accepts ID3 version 2.3 with a tag length of exactly 502; h must hold kMp3HeaderBytes. The
// result points into h, lives as long as h does and need not end in NUL, so outLength is needed to
// read it.
const char* FindId3Frame(const uint8_t* h, const char* id, int* outLength) {
    if (std::memcmp(h, "ID3", 3) != 0 || h[3] != 3 || SynchsafeToInt(h + 6) != 502) return nullptr;
    int64_t pos = 10;
    // A zero where an id should start is padding and ends the search. Each step moves on by at
    // least the 10 bytes of a frame header, so the loop cannot stand still.
    while (pos + 10 <= kMp3HeaderBytes && h[pos] != 0) {
        const int64_t size = BigEndianToInt(h + pos + 4, 4);
        if (std::memcmp(h + pos, id, 4) == 0) {
            // The first byte of the content is the text encoding, hence the length less one and
            // the text at 10 + 1 bytes from the frame's start.
            const int64_t len = size - 1;
            if (len < 1 || len > 119 || pos + 10 + size > kMp3HeaderBytes) return nullptr;
            if (outLength) *outLength = int(len);
            return reinterpret_cast<const char*>(h + pos + 11);
        }
        // The position is 64 bits wide, so a huge frame size leaves the loop instead of wrapping
        // back into the head.
        pos += size + 10;
    }
    return nullptr;
}

// Returns 0 when the title names an event and the TSSE frame gives a usable rate and bitrate code.
// With an unusable rate or code it returns before any output is written; with just the event
// missing, it fills the outputs and still returns -1.
int ParseMp3RecordingHeader(const uint8_t* header, WaveFormat* base, WaveFormatExt* ext,
                            RecordingTag* tagOut, int64_t fileSize, int64_t* sampleCountOut) {
    RecordingTag tag{};
    tag.tagType = 2;
    // Blanks stand for the figures a short title does not supply; TagStartDate then takes the date
    // as out of range.
    std::memset(tag.startTime, ' ', sizeof tag.startTime);
    int result = -1;
    unsigned channel = 0;

    // Title: "YYYY-MM-DD hh:mm:ss  chNN event token  number".
    const std::string title = FrameText(header, "TIT2");
    // Picks the figures and skips the separators: "2024-03-05 14:07:09" becomes "20240305140709".
    static const int kDatePos[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
    for (int i = 0; i < 14; ++i)
        if (size_t(kDatePos[i]) < title.size()) tag.startTime[i] = title[size_t(kDatePos[i])];
    const size_t n = title.size();
    auto skipBlanks = [&](size_t p) {
        while (p < n && title[p] == ' ') ++p;
        return p;
    };
    auto nextBlank = [&](size_t p) {
        while (p < n && title[p] != ' ') ++p;
        return p;
    };
    // Steps over the date and then the time, which leaves p on the blank before the channel.
    size_t p = nextBlank(0);
    if (p < n) p = skipBlanks(p);
    p = nextBlank(p);
    if (p < n) {
        const size_t chan = skipBlanks(p);
        if (n - chan >= 2 && (title[chan] == 'c' || title[chan] == 'C') &&
            (title[chan + 1] == 'h' || title[chan + 1] == 'H')) {
            // Takes at most two figures: "ch07" gives 7. A title without the "ch" mark leaves the
            // channel at 0.
            unsigned v = 0;
            for (size_t i = chan + 2; i < chan + 4 && i < n && title[i] >= '0' && title[i] <= '9';
                 ++i)
                v = v * 10 + unsigned(title[i] - '0');
            channel = v;
        }
        const size_t chanEnd = nextBlank(chan);
        if (chanEnd < n && chanEnd + 1 < n) {
            const size_t ev = chanEnd + 1;
            char name[4] = {0, 0, 0, 0};
            for (size_t i = 0; i < 3 && ev + i < n; ++i) name[i] = title[ev + i];
            // A dot right after the three letters means type 13 whatever the letters are. A name
            // that is not in the table is stored as 255, since -1 is cut to a byte.
            tag.activation =
                uint8_t((ev + 3 < n && title[ev + 3] == '.') ? 13 : EventNameToActivation(name));
            result = 0;
            // Two steps, past the event and past the token behind it, leave q at the number. A
            // title that ends earlier leaves both number fields empty.
            size_t q = skipBlanks(nextBlank(ev));
            q = skipBlanks(nextBlank(q));
            if (q < n) {
                // Cut to 20 characters, the width at which the number fields are read. The tag
                // started out zeroed, so a shorter number ends in NUL.
                const std::string number = title.substr(q, 20);
                char* dst =
                    std::strncmp(name, "out", 3) == 0 ? tag.outgoingNumber : tag.incomingNumber;
                std::memcpy(dst, number.data(), number.size());
            }
        }
    }

    int len = 0;
    if (const char* t = FindId3Frame(header, "TLEN", &len))
        tag.recordMs = uint32_t(std::min<int64_t>(ParseDecimal(t, len), UINT32_MAX));
    tag.fileSize = uint32_t(std::clamp<int64_t>(fileSize, 0, UINT32_MAX));

    unsigned rate = 0, code = 0, ring = 0;
    int zone = 0, aux = 0;
    const std::string tsse = FrameText(header, "TSSE");
    // The values follow the first comma. Reading stops at the first one that does not fit and the
    // rest stay 0; a missing rate is then refused below.
    if (const size_t comma = tsse.find(','); comma != std::string::npos)
        std::sscanf(tsse.c_str() + comma + 1, "%u,%u,%d,%u,%d", &rate, &code, &zone, &ring, &aux);
    // These three bytes are written by offset, so moving fields of RecordingTag would put them
    // into the wrong place. The rate is stored low byte first.
    auto* raw = reinterpret_cast<uint8_t*>(&tag);
    raw[120] = uint8_t(rate);
    raw[121] = uint8_t(rate >> 8);
    raw[122] = uint8_t(code);
    tag.timeZone = int8_t(zone);
    // Ringing time comes in seconds and is kept in milliseconds.
    tag.ringMs = uint32_t(uint64_t(ring) * 1000);
    tag.auxWord = uint16_t(aux);

    // Beyond this line code - 7 is a valid row, 0 to 3, of the bitrate tables. A head that is no
    // ID3 tag also ends here, since its frame texts are empty and the rate stays 0.
    if (rate == 0 || code < 7 || code > 10) return -1;
    // A rate other than the three named here uses the 8000 Hz column.
    const int rateClass = rate == 16000 ? 1 : rate == 32000 ? 2 : rate == 48000 ? 3 : 0;
    const int row = int(code) - 7;
    bool haveCount = false;
    int64_t samples = 0;
    if (rate >= 8000 && rate <= 48000 && fileSize > kMp3HeaderBytes) {
        // Whole frames are counted first, so a cut last frame does not count: 28800 bytes in
        // frames of 288 are 100 frames, 57600 samples at 8000 Hz.
        samples = (fileSize - kMp3HeaderBytes) / kFrameBytes[row][rateClass] *
                  kSamplesPerFrame[rateClass];
        haveCount = true;
        // The stated length has priority; this fills in when TLEN is absent or 0. 57600 samples at
        // 8000 Hz give 57600 / 8 = 7200 ms. The rate is at least 8000 here, so the divisor is not
        // 0.
        if (tag.recordMs == 0)
            tag.recordMs = uint32_t(std::min<int64_t>(samples / (rate / 1000), UINT32_MAX));
    }

    const std::string album = FrameText(header, "TALB");
    // A name of 20 characters fills the field without a NUL, so it must be read by width, as
    // DecodeRecordingTag does.
    std::memcpy(tag.channelDescription, album.data(), std::min<size_t>(album.size(), 20));
    unsigned s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    // Three hexadecimal groups are enough; with fewer the serial number stays zero.
    if (std::sscanf(FrameText(header, "TCOM").c_str(), "%x-%x-%x-%x", &s0, &s1, &s2, &s3) >= 3) {
        tag.serial[0] = uint16_t(s0);
        tag.serial[1] = uint16_t(s1);
        tag.serial[2] = uint16_t(s2);
    }
    tag.channel = uint16_t(channel);

    WaveFormat f;
    f.wFormatTag = 0x55;
    f.nChannels = 1;
    f.nSamplesPerSec = rate;
    // One kbit/s is 125 bytes per second, so 32 gives 4000.
    f.nAvgBytesPerSec = uint32_t(kKbits[row][rateClass] * 125);
    f.nBlockAlign = 1;
    f.wBitsPerSample = 0;
    f.cbSize = 12;
    if (base) *base = f;
    if (ext) {
        ext->fmt = f;
        ext->extra.fill(0);
        const uint16_t blockSize = uint16_t(kFrameBytes[row][rateClass]);
        // Its 12 bytes must agree with cbSize above. Words are written low byte first, whatever
        // the machine: a block size of 288 becomes 32, 1.
        const uint8_t block[12] = {1,
                                   0,
                                   2,
                                   0,
                                   0,
                                   0,
                                   uint8_t(blockSize),
                                   uint8_t(blockSize >> 8),
                                   1,
                                   0,
                                   uint8_t(1393 & 0xFF),
                                   uint8_t(1393 >> 8)};
        std::memcpy(ext->extra.data(), block, sizeof block);
    }
    if (tagOut) *tagOut = tag;
    // When no count could be made, the caller's value stays as it was.
    if (sampleCountOut && haveCount) *sampleCountOut = samples;
    return result;
}

bool ParseFlacHead(const uint8_t* h, int64_t length, FlacHead& out) {
    out = FlacHead{};
    // 26 bytes reach just past the sample total, the last field read without a further length
    // test.
    if (length < 26 || std::memcmp(h, "fLaC", 4) != 0) return false;
    // The rate is 20 bits long and ends in the upper half of its third byte: 01 F4 0x gives 4096 +
    // 3904 = 8000.
    out.sampleRate = uint32_t(h[18]) << 12 | uint32_t(h[19]) << 4 | uint32_t(h[20]) >> 4;
    // Channels and sample size are stored less one: 0 means mono, and 15 means 16 bits.
    out.channels = uint16_t(((h[20] >> 1) & 0x07) + 1);
    out.bitsPerSample = uint16_t(((h[20] & 0x01) << 4 | h[21] >> 4) + 1);
    out.totalSamples = BigEndianToInt(h + 22, 4);
    // The recording tag is looked for at one fixed place, its id at 90 and its content at 94. A
    // head too short to hold the whole tag is read as having none.
    if (length >= 94 + kRecordingTagBytes && std::memcmp(h + 90, "talv", 4) == 0) {
        out.hasTag = true;
        std::memcpy(&out.tag, h + 94, kRecordingTagBytes);
    }
    out.enciphered = length >= 230 && std::memcmp(h + 226, "crwv", 4) == 0;
    return true;
}

// The password decrypts the stored key block into a recording key. That key then enciphers the
// check block, and the last two bytes of the result must equal the stored check value. The
// caller's key is written on Ok alone and otherwise keeps its content.
WavPasswordResult CheckWavPassword(const ZazavaRadTag& tag, const std::string& password,
                                   const std::array<uint16_t, 4>& checkBlock, uint8_t key[8]) {
    if (tag.passwordType[0] != 1 || tag.passwordType[1] != 1) return WavPasswordResult::UnknownType;
    if (password.empty()) return WavPasswordResult::NotDefined;
    uint8_t pwKey[8] = {};
    // The cipher key is 8 bytes: a shorter password is filled up with zeros, and of a longer one
    // the first 8 bytes count.
    std::memcpy(pwKey, password.data(), std::min<size_t>(password.size(), 8));
    uint8_t recKey[8];
    CryptoDecryptBlock(pwKey, tag.keyBlock, recKey);
    uint8_t check[8];
    // The words are laid out low byte first, matching the way the check value is read below.
    for (int i = 0; i < 4; ++i) {
        check[2 * i] = uint8_t(checkBlock[size_t(i)]);
        check[2 * i + 1] = uint8_t(checkBlock[size_t(i)] >> 8);
    }
    CryptoEncryptBlock(recKey, check, check);
    const bool ok = talvo::getLe16(check + 6) == tag.checkValue;
    if (ok) std::memcpy(key, recKey, 8);
    // Leave no copy of the password key or a wrong recording key on the stack.
    volatile uint8_t* wipe[] = {pwKey, recKey};
    // Must stay behind the copy into key. Volatile writes are not dropped by the compiler,
    // although the arrays are not read again.
    for (auto* w : wipe)
        for (int i = 0; i < 8; ++i) w[i] = 0;
    return ok ? WavPasswordResult::Ok : WavPasswordResult::Incorrect;
}

// Success has no message and gives an empty string, so the result can be passed on without testing
// for null.
const char* WavPasswordText(WavPasswordResult r) {
    switch (r) {
        case WavPasswordResult::UnknownType:
            return "ERROR: Unknown WAV Password Type";
        case WavPasswordResult::NotDefined:
            return "WARNING: WAV Password Not Defined";
        case WavPasswordResult::Incorrect:
            return "WARNING: Incorrect WAV Password";
        case WavPasswordResult::Ok:
            break;
    }
    return "";
}

// Decoding the tag bytes and the texts of the columns and the property page.
#include "shellext/tag_info.h"

#include <langinfo.h>

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/byte_order.h"
#include "codecs/recording_texts.h"

namespace talvo::shellext {
namespace {

// A text field of at most 20 characters, ended by a NUL or by its width, in UTF-8: these texts
// go on to the file manager, which takes nothing else.
std::string field20(const uint8_t* p, config::UnitCodePage codePage) {
    const auto* begin = reinterpret_cast<const char*>(p);
    // The search stops at byte 20, so a field that fills its width needs no NUL. Blanks are
    // trimmed on the unit's bytes, before the conversion can lengthen the text.
    return config::Utf8FromUnit(Trim(std::string(begin, std::find(begin, begin + 20, '\0'))),
                                codePage);
}

// Figure characters taken as the units write them: no check that they are digits.
int figures(const uint8_t* p, int count) {
    int value = 0;
    // Blanks give negative figures: two of them make -16 * 10 - 16 = -176.
    for (int i = 0; i < count; ++i) value = value * 10 + (p[i] - '0');
    return value;
}

std::string extension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/a.b/rec" has no extension. Otherwise the
    // dot is part of the result.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(dot);
}

bool extensionIs(const std::string& path, const char* ext) {
    return strcasecmp(extension(path).c_str(), ext) == 0;
}

std::string format(const char* fmt, auto... args) {
    char buffer[64];
    // Text beyond 63 characters is cut off, so this suits only short, bounded formats.
    std::snprintf(buffer, sizeof buffer, fmt, args...);
    return buffer;
}

// The locale's time format without its seconds.
std::string timeFormatWithoutSeconds() {
    std::string fmt = nl_langinfo(T_FMT);
    auto replace = [&fmt](const std::string& from, const std::string& to) {
        for (auto at = fmt.find(from); at != std::string::npos; at = fmt.find(from, at + to.size()))
            fmt.replace(at, from.size(), to);
    };
    // The composite formats are expanded first, since their seconds are not spelled out. The
    // separators must go before the bare "%S", or "%H:%M:%S" would end as "%H:%M:" instead of
    // "%H:%M".
    replace("%T", "%H:%M");
    replace("%r", "%I:%M %p");
    replace(":%S", "");
    replace(".%S", "");
    replace("%S", "");
    return fmt.empty() ? "%H:%M" : fmt;
}

}  // namespace

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    // A non-blank character exists here, so the second search cannot fail. Only blanks are cut;
    // tabs stay.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Fills only what the tag itself holds; valid, crypto and the format fields are left to
// readSource.
void DecodeTagForColumns(const uint8_t* tag, TagInfo& info) {
    info.hasTag = true;
    info.channel = getLe16(tag + 44);
    for (int i = 0; i < 3; ++i) info.serial[i] = getLe16(tag + 2 + 2 * i);
    const config::UnitCodePage codePage = TagCodePage();
    info.channelDescription = field20(tag + 24, codePage);
    info.incomingNumber = field20(tag + 66, codePage);
    info.outgoingNumber = field20(tag + 86, codePage);
    const int year = figures(tag + 46, 4), month = figures(tag + 50, 2), day = figures(tag + 52, 2);
    // One bad figure discards the whole date: month 13 of 2020 becomes 1 January 2038, not a date
    // in 2020.
    if (year < 1970 || year > 2038 || month <= 0 || month > 12 || day <= 0 || day > 31) {
        info.year = 2038, info.month = 1, info.day = 1;
    } else {
        info.year = static_cast<uint16_t>(year);
        info.month = static_cast<uint16_t>(month);
        info.day = static_cast<uint16_t>(day);
    }
    // The time is stored unchecked. A blank hour (-176) wraps to 65360 in the 16-bit field, which
    // TimeInRange then refuses.
    info.hour = static_cast<uint16_t>(figures(tag + 54, 2));
    info.minute = static_cast<uint16_t>(figures(tag + 56, 2));
    info.second = static_cast<uint16_t>(figures(tag + 58, 2));
    info.dayOfWeek = info.milliseconds = 0;
    info.ringMs = getLe32(tag + 106);
    info.recordMs = getLe32(tag + 110);
    info.activation = tag[62];
    info.secondCode = tag[63];
}

void DecodeTagForProperties(const uint8_t* tag, TagInfo& info) {
    DecodeTagForColumns(tag, info);
    // For a tagged FLAC this replaces the rate readSource took from the stream's format; for a
    // WAVE file it is the only rate set there.
    info.sampleRate = getLe32(tag + 120);
}

bool IsFlacExtension(const std::string& path) {
    return extensionIs(path, ".flac") || extensionIs(path, ".fla");
}

bool IsRecordingExtension(const std::string& path) {
    return extensionIs(path, ".wav") || IsFlacExtension(path);
}

// The texts are the program's one table, in the extension's own words.
std::string ActivationText(int code) {
    return ActivationTypeText(code, RecordingTextReader::Columns);
}

std::string PropertyActivationText(int code) {
    return ActivationTypeText(code, RecordingTextReader::PropertyPage);
}

std::string ActivationWithSecond(const TagInfo& info, std::string (*text)(int)) {
    std::string result = text(info.activation);
    // The size is taken before anything is appended and counts bytes: a first text of 15 gets the
    // addition, one of 16 stays alone. Both texts come from the caller's set.
    if (info.secondCode == 13 && result.size() <= 15) result += "/" + text(info.secondCode);
    return result;
}

std::string FormatTagName(uint32_t tag) {
    // The leading "::" is needed: this function hides the global one of the same name.
    return ::FormatTagName(tag, RecordingTextReader::Columns);
}

// The flag, not formatTag, decides on "FLAC". readSource sets 16 bits only for a tagged FLAC, so
// an untagged one reads "FLAC" and an enciphered tagged one "FLAC 16 Crypto".
std::string PackText(const TagInfo& info, bool flac) {
    std::string text = flac ? "FLAC" : FormatTagName(info.formatTag);
    if (info.bits != 0) text += format(" %u", info.bits);
    // A WAVE file can be marked as enciphered without having a tag, hence both conditions.
    if (info.crypto && info.hasTag) text += " Crypto";
    return text;
}

bool TimeInRange(const TagInfo& info) {
    // The fields are unsigned, so upper limits suffice.
    return info.hour < 24 && info.minute < 60 && info.second < 60;
}

config::UnitCodePage TagCodePage() {
    std::string language;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable set to an empty string counts as unset, and the next one is tried.
        if (value && *value) {
            language = value;
            break;
        }
    }
    for (const char* cyrillic : {"ru", "uk", "be", "bg", "sr", "mk"}) {
        const std::size_t n = std::strlen(cyrillic);
        // The code must end where the letters end: "ru_RU.UTF-8" matches "ru", but "bem" does not
        // match "be". In a list such as "uk:en" only the first language counts.
        if (language.compare(0, n, cyrillic) == 0 &&
            (language.size() == n || !std::isalpha(static_cast<unsigned char>(language[n]))))
            return config::UnitCodePage::Cyrillic;
    }
    return config::UnitCodePage::Western;
}

std::string FormatDateTime(const TagInfo& info) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
    tm.tm_year = info.year - 1900;
    tm.tm_mon = info.month - 1;
    tm.tm_mday = info.day;
    tm.tm_hour = info.hour;
    tm.tm_min = info.minute;
    char date[64] = {}, time[64] = {};
    std::strftime(date, sizeof date, "%x", &tm);
    // A time the units wrote out of range is left out, as the system's formatter refuses it.
    if (TimeInRange(info))
        std::strftime(time, sizeof time, timeFormatWithoutSeconds().c_str(), &tm);
    std::string text = std::string(date) + " " + time;
    return text.substr(0, 30);
}

namespace {
struct Hms {
    uint32_t hours, minutes, seconds;
};
// Fractions of a second are dropped, except that 1 to 999 ms count as one second, so a very short
// recording does not show as zero. 3723000 ms gives 1, 2 and 3.
Hms splitDuration(uint32_t ms) {
    const uint32_t s = (ms / 1000) % 3600;
    Hms d{ms / 3600000, s / 60, s % 60};
    if (ms > 0 && ms < 1000) d.seconds = 1;
    return d;
}
}  // namespace

std::string ColumnDurationText(uint32_t ms) {
    const Hms d = splitDuration(ms);
    if (d.hours != 0) return format("%2u:%2.2u:%2.2u", d.hours, d.minutes, d.seconds);
    // The three blanks stand in for the hours and their colon, keeping both forms eight wide:
    // 65000 ms gives "   01:05", 3723000 ms " 1:02:03".
    return format("   %2.2u:%2.2u", d.minutes, d.seconds);
}

std::string PropertyDurationText(uint32_t ms) {
    const Hms d = splitDuration(ms);
    if (d.hours != 0) return format("%2u:%2.2u:%2.2u", d.hours, d.minutes, d.seconds);
    return format("%2.2u:%2.2u", d.minutes, d.seconds);
}

std::string SortableDurationText(uint32_t ms) {
    const Hms d = splitDuration(ms);
    // Hours are written even when zero: 65000 ms gives "00:01:05".
    return format("%02u:%02u:%02u", d.hours, d.minutes, d.seconds);
}

std::string SerialText(const TagInfo& info) {
    // Each part is four upper-case hexadecimal digits, zero-filled: 0x12, 0xAB and 0 give
    // "0012-00AB-0000".
    return format("%4.4X-%4.4X-%4.4X", unsigned{info.serial[0]}, unsigned{info.serial[1]},
                  unsigned{info.serial[2]});
}

}  // namespace talvo::shellext

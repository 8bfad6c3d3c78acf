#include "platform/byte_size.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>

namespace {

// The decimal exponent of the printed value: figures before the point, or minus the zeros after
// it when the integer part is 0 (0 for zero itself).
int pointPosition(const char* printed) {
    const char* p = printed + (*printed == '-');
    const char* dot = std::strchr(p, '.');
    const size_t intLen = dot ? size_t(dot - p) : std::strlen(p);
    if (!(intLen == 1 && p[0] == '0')) return static_cast<int>(intLen);
    if (!dot) return 0;
    int zeros = 0;
    for (const char* q = dot + 1; *q == '0'; ++q) ++zeros;
    return dot[1 + zeros] ? -zeros : 0;
}

char thousandsSeparator() {
    const lconv* lc = std::localeconv();
    return lc && lc->thousands_sep && lc->thousands_sep[0] ? lc->thousands_sep[0] : ',';
}

// Copies the printed number, separating groups of three figures of its integer part (the sign is
// not a figure); stops when the output is full.
void copyGrouped(const char* scratch, char* out, size_t size) {
    const char sep = thousandsSeparator();
    const char* digits = scratch + (*scratch == '-');
    size_t intLen = std::strcspn(digits, ".,");
    size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 >= size) return false;
        out[n++] = c;
        return true;
    };
    for (const char* p = scratch; *p; ++p) {
        const bool inInt = p >= digits && size_t(p - digits) < intLen;
        const size_t left = inInt ? intLen - size_t(p - digits) : 0;
        if (inInt && p != digits && left % 3 == 0 && !put(sep)) break;
        if (!put(*p)) break;
    }
    out[n] = '\0';
}

}  // namespace

char* FormatNumberFit(int64_t count, char* buffer, size_t size, int figures, bool grouping,
                      int* unitIndex) {
    if (!buffer || size == 0) return buffer;
    if (figures == -1) figures = 19;
    figures = std::clamp(figures, 1, 19);
    double value = static_cast<double>(count);
    int unit = 0;
    char scratch[400];
    for (;;) {
        std::snprintf(scratch, sizeof scratch, "%.*f", figures, value);
        if (pointPosition(scratch) <= figures || unit == 4) break;
        value /= 1024.0;
        ++unit;
    }
    const int decimals = unit == 0 ? 0 : figures - std::max(pointPosition(scratch), -1);
    std::snprintf(scratch, sizeof scratch, "%.*f", std::max(decimals, 0), value);
    if (grouping) {
        copyGrouped(scratch, buffer, size);
    } else {
        std::strncpy(buffer, scratch, size);
    }
    buffer[size - 1] = '\0';
    if (unitIndex) *unitIndex = unit;
    return buffer;
}

char* FormatByteSize(int64_t count, char* buffer, size_t size, int figures, bool grouping) {
    static const char* const units[] = {" bytes", "KB", "MB", "GB", "TB"};
    int unit = 0;
    FormatNumberFit(count, buffer, size, figures, grouping, &unit);
    if (!buffer || size == 0) return buffer;
    // Appends only into the room that is left.
    const size_t used = std::strlen(buffer);
    std::strncat(buffer, units[unit], size - 1 - used);
    return buffer;
}

std::string FormatByteSizeText(int64_t count, int figures, bool grouping) {
    char buffer[80];
    return FormatByteSize(count, buffer, sizeof buffer, figures, grouping);
}

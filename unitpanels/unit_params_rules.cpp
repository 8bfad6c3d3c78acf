/*
 * Turns a unit's raw numbers into what the parameters dialog displays: a layout entry chosen by
 * channel count, a model name and padded value texts. The functions keep no state; the naming rule
 * stored in the chosen layout is handed back to UnitModelName, which passes models 164 and 165
 * with a second count on to secondCountName.
 */
#include "unitpanels/unit_params_rules.h"

#include <array>

namespace talvo {

namespace {

// Sorted by channel count; ChooseUnitParamsLayout picks entries by fixed index, so a reordered or
// inserted row needs its indices changed too.
constexpr std::array<UnitParamsLayout, 8> kLayouts{{
    {"CUnitParamsDlg2", 20656, 2, ModelNameRule::Two, 243, 158},
    {"CUnitParamsDlg", 20651, 4, ModelNameRule::Four, 243, 191},
    {"CUnitParamsDlg6", 20655, 6, ModelNameRule::Six, 243, 231},
    {"CUnitParamsDlg8", 362, 8, ModelNameRule::Eight, 243, 266},
    {"CUnitParamsDlg12", 20654, 12, ModelNameRule::TwelveSixteen, 243, 266},
    {"CUnitParamsDlg16", 20652, 16, ModelNameRule::TwelveSixteen, 243, 266},
    {"CUnitParamsDlg24", 20657, 24, ModelNameRule::TwentyFourUp, 313, 266},
    {"CUnitParamsDlg32", 20653, 32, ModelNameRule::TwentyFourUp, 313, 266},
}};

// Keeps the low 16 bits, so -1 becomes 65535, and yields the unsigned type that %u expects.
unsigned u16(int v) {
    return static_cast<unsigned>(v) & 0xFFFFu;
}

// The text of models 164 ("VXN2") and 165 ("VXN3") with a second channel count c != 0.
QString secondCountName(ModelNameRule rule, bool vxn3, unsigned c, bool aFlag, unsigned n) {
    const char* family = vxn3 ? "VXN3" : "VXN2";
    // Integer division lets odd totals match: n = 5 and c = 2 split into "32". As n is then at
    // least 2c, n - c cannot wrap below zero.
    const bool halfSplit = n / 2 == c;
    auto plain = [&] { return QString::asprintf("%s - %u", family, c); };
    auto split = [&] { return QString::asprintf("%s - %u%u", family, n - c, c); };
    auto withA = [&] { return aFlag ? QString::asprintf("%s - %uA", family, c) : plain(); };
    auto sd = [&] { return QString::asprintf("%s - %u-SD", family, c); };
    switch (rule) {
        case ModelNameRule::Four:
            return vxn3 ? sd() : plain();
        case ModelNameRule::TwentyFourUp:
            return plain();
        case ModelNameRule::TwelveSixteen:
            return halfSplit ? split() : plain();
        case ModelNameRule::Two:
            return halfSplit ? split() : (vxn3 ? sd() : withA());
        case ModelNameRule::Six:
            return halfSplit ? split() : withA();
        case ModelNameRule::Eight:
            // With n = 8 and c = 2, model 165 gives "VXN3 - 2", while 164 with the A flag gives
            // "VXN2 - 2A".
            return halfSplit ? split() : (vxn3 ? plain() : withA());
    }
    return plain();
}

}  // namespace

const UnitParamsLayout& ChooseUnitParamsLayout(int channels) {
    // Counts below 4, zero and negatives included, keep entry 0.
    size_t i = 0;
    if (channels >= 32) i = 7;
    else if (channels >= 24) i = 6;
    else if (channels >= 16) i = 5;
    else if (channels >= 12) i = 4;
    else if (channels >= 8) i = 3;
    else if (channels >= 6) i = 2;
    else if (channels >= 4) i = 1;
    return kLayouts[i];
}

QString UnitModelName(ModelNameRule rule, int code, int subCode, int c, bool aFlag, int n) {
    const unsigned second = u16(c);
    switch (code) {
        case 161:
            // %2u pads with a space: sub-code 4 gives "VXN-4NET- 4".
            return QString::asprintf("VXN-4NET-%2u", u16(subCode));
        case 162:
            return (subCode & 1) ? QStringLiteral("KESTRO-4A-SD2") : QStringLiteral("KESTRO-4A");
        case 163:
            return QStringLiteral("KESTRO5");
        case 164:
        case 165:
            if (second == 0) return code == 164 ? QStringLiteral("VXN2") : QStringLiteral("VXN3");
            return secondCountName(rule, code == 165, second, aFlag, u16(n));
        case 166:
            // The zeros are literal text, so a count of 4 reads "ZUL - 400".
            return QString::asprintf("ZUL - %u00", second);
        default:
            return {};
    }
}

// Padding to three places keeps the digits aligned in a fixed-width font; longer numbers are not
// cut.
QString CpuLoadText(int load) {
    return QString::asprintf("%3u", u16(load));
}

QString DcLevelText(int dcByte) {
    // The shift halves and drops the remainder: 25 gives " 12".
    return QString::asprintf("%3u", (u16(dcByte) >> 1) & 0x7FFFu);
}

}  // namespace talvo

#pragma once

// The Unit Parameters dialog's rules as plain functions: which of the eight layouts a unit's
// channel count gets, how each layout names the unit's model, and the value texts.

#include <QString>

namespace talvo {

// How a layout words models 164 and 165 when the unit reports a second channel count.
enum class ModelNameRule { Two, Four, Six, Eight, TwelveSixteen, TwentyFourUp };

struct UnitParamsLayout {
    const char* className;  // the dialog's class name, for traces
    int dialogId;
    int channelsShown;
    ModelNameRule rule;
    int widthDlu;  // the template's size in dialog units
    int heightDlu;
};

// The layout for a unit's channel count: below 4 the 2-channel one, 4 and 5 the 4-channel one, and
// so on up to 32.
const UnitParamsLayout& ChooseUnitParamsLayout(int channels);

// The model text of a known code (161..166); c is the second channel count, n the unit's channel
// count. Other codes give an empty text.
QString UnitModelName(ModelNameRule rule, int code, int subCode, int c, bool aFlag, int n);
// The model codes the dialog knows.
inline bool IsKnownUnitModel(int code) {
    return code >= 161 && code <= 166;
}

// "%3u" of a processor load; the DC text of a unit's DC byte: halved, in volts.
QString CpuLoadText(int load);
QString DcLevelText(int dcByte);

}  // namespace talvo

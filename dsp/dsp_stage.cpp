/*
 * Decides whether a block is time-scaled; without settings it is not.
 */
#include "dsp/dsp_stage.h"

#include "dsp/dsp_settings.h"

bool DspTimeScaleWanted(const DspBlock& b) {
    return b.settings && b.settings->TimePitch.load(std::memory_order_relaxed) &&
           b.channels == 1 && b.speed != 1.0f && !b.noTimeScale;
}

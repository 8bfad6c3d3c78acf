/*
 * Filters blocks through a cascade that Reset builds from the table band for the sample rate;
 * without a cascade, Process refuses and the stage hands the block on in place.
 */
#include "dsp/audio_filtr_pe.h"

#include "dsp/dsp_settings.h"

#include <new>

#include "dsp/harmonic_notch_tables.h"

// The first band whose maxRate is at least the rate wins, so the bounds must rise along the table;
// a maxRate of 0 takes any rate and hides the bands after it.
int CAudioFiltrPE::BandForRate(int rate) {
    for (int b = 0; b < harmonic_notch::kBands; ++b) {
        const int maxRate = harmonic_notch::kTable[b].maxRate;
        if (maxRate == 0 || rate <= maxRate) return b;
    }
    return harmonic_notch::kBands - 1;
}

void CAudioFiltrPE::Reset(int rate, int /*channels*/) {
    Free();
    const auto& band = harmonic_notch::kTable[BandForRate(rate)];
    cascade_.reset(new (std::nothrow) CIirFilter4(band.rows, harmonic_notch::kSections));
    ready_ = cascade_ != nullptr;
}

void CAudioFiltrPE::Free() {
    cascade_.reset();
    ready_ = false;
}

bool CAudioFiltrPE::Process(const float* in, float* out, int frames, int channels) {
    if (!ready_ || !cascade_ || !in || !out || frames <= 0 || channels < 1 || channels > 2)
        return false;
    cascade_->ProcessAll(in, out, frames, channels);
    return true;
}

DspStageResult CAudioFiltrPE::Process(const DspBlock& b) {
    if (!(b.settings->Get(DspSettings::Filtration) && b.settings->Get(DspSettings::FiltrPE))) return DspStageResult::Skipped(b);
    return Process(b.in, b.out, b.frames, b.channels) ? DspStageResult::ToOut(b)
                                                      : DspStageResult::InPlace(b);
}

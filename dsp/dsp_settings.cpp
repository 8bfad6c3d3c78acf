/*
 * Holds the names and defaults of the saved sound settings and puts every setting back to its
 * default. RestoreDefaults walks the table by index, and the constructor calls it, so a new object
 * starts from these values.
 */
#include "dsp/dsp_settings.h"

const std::array<DspSettings::Key, DspSettings::kSavedEntryCount>& DspSettings::SavedKeys() {
    // A row's position is its index in SoundSetting, so the rows must keep the order of Entry:
    // LimiterThreshHold is row 18 and gets 20.
    static const std::array<Key, kSavedEntryCount> keys = {{
        {"GraphicEQBand0", 0},
        {"GraphicEQBand1", 0},
        {"GraphicEQBand2", 0},
        {"GraphicEQBand3", 0},
        {"GraphicEQBand4", 0},
        {"GraphicEQBand5", 0},
        {"GraphicEQBand6", 0},
        {"GraphicEQBand7", 0},
        {"GraphicEQBand8", 0},
        {"GraphicEQBand9", 0},
        {"GraphicEQGain", 0},
        {"AudioCache", 1},
        {"Filtration", 0},
        {"Filtr100", 0},
        {"FiltrDC", 1},
        {"FiltrPE", 0},
        {"Dither", 0},
        {"Limiter", 0},
        {"LimiterThreshHold", 20},
        {"DynamicProc", 0},
        {"DynamicGain", 20},
        {"DynamicThreshHold", 30},
        {"DynamicNoise", 0},
        {"DynamicAttack", 7},
        {"DynamicFail", 30},
        {"CompressorProc", 0},
        {"CompressorRatio", 20},
        {"CompressorThresHold", 40},
        {"CompressorCompensate", 15},
        {"CompressorAttack", 2},
        {"CompressorRelease", 10},
        {"CompressorAuto", 0},
        {"DSPVolume", 0},
        {"AutoPlay", 0},
        {"FileInfo", 1},
        {"LongNames", 0},
        {"StripWAV", 0},
    }};
    return keys;
}

void DspSettings::RestoreDefaults() {
    AudioByPass = 0;
    GraphicEQ = 1;
    TimePitch = 1;
    TimePitchOrder = 8;
    TimePitchOverlays = 8;
    TimePitchBands = 256;
    // Entries 37 to 62 have no row in the table; this loop alone gives them their value.
    for (auto& e : SoundSetting) e.store(0, std::memory_order_relaxed);
    const auto& keys = SavedKeys();
    for (int i = 0; i < kSavedEntryCount; ++i) Set(i, keys[i].defaultValue);
}

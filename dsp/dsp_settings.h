#pragma once
// Sound settings read by the DSP chain. The application owns one instance, loads and saves it in
// section "SoundSetting", and the tuning panels write it from their own thread; the playback worker
// reads it once per block (and per stage), so every value is an atomic.

#include <array>
#include <atomic>
#include <cstdint>

struct DspSettings {
    // Indices into SoundSetting.
    enum Entry : int {
        GraphicEQBand0 = 0,  // bands 0..9: "GraphicEQBand%d"
        GraphicEQGain = 10,
        AudioCache = 11,
        Filtration = 12,
        Filtr100 = 13,
        FiltrDC = 14,
        FiltrPE = 15,
        Dither = 16,
        Limiter = 17,
        LimiterThreshHold = 18,
        DynamicProc = 19,
        DynamicGain = 20,
        DynamicThreshHold = 21,
        DynamicNoise = 22,
        DynamicAttack = 23,
        DynamicFail = 24,
        CompressorProc = 25,
        CompressorRatio = 26,
        CompressorThresHold = 27,
        CompressorCompensate = 28,
        CompressorAttack = 29,
        CompressorRelease = 30,
        CompressorAuto = 31,
        DSPVolume = 32,
        AutoPlay = 33,
        FileInfo = 34,
        LongNames = 35,
        StripWAV = 36,
        GainBurst20 = 61,  // never saved; cleared on load
        GainBurst40 = 62,  // never saved; cleared on load
    };
    static constexpr int kEntryCount = 63;
    static constexpr int kSavedEntryCount = 37;  // entries 0..36 are saved

    struct Key {
        const char* name;  // registry value name in "SoundSetting"
        int32_t defaultValue;
    };
    // Registry names and defaults of entries 0..36 (band keys are "GraphicEQBand0".."9").
    static const std::array<Key, kSavedEntryCount>& SavedKeys();

    // Members saved beside the array, with their defaults.
    std::atomic<int32_t> AudioByPass{0};
    std::atomic<int32_t> GraphicEQ{1};
    std::atomic<int32_t> TimePitch{1};
    std::atomic<int32_t> TimePitchOrder{8};
    std::atomic<int32_t> TimePitchOverlays{8};
    std::atomic<int32_t> TimePitchBands{256};

    std::array<std::atomic<int32_t>, kEntryCount> SoundSetting;

    DspSettings() { RestoreDefaults(); }
    void RestoreDefaults();

    int32_t Get(int entry) const { return SoundSetting[entry].load(std::memory_order_relaxed); }
    void Set(int entry, int32_t value) {
        SoundSetting[entry].store(value, std::memory_order_relaxed);
    }
};

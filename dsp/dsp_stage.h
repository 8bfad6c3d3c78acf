#pragma once
// The one shape of every audio processing stage: start (Reset with the rate and channels), flow
// (Process one block, saying whether it ran and where its result is), stop (destructor). A stage
// reads its own switches from the block, so the chain only walks its table.

#include <cstdint>

struct DspSettings;

// Decoded audio never leaves -1..+1; anything beyond this is a broken source. Bounding it keeps
// every recursion finite (a single NaN or infinity would otherwise poison a filter's history
// until the next reset).
constexpr float kDspInputLimit = 1000.0f;

// One interleaved float block and what a stage may need to decide whether to run.
struct DspBlock {
    float* in = nullptr;
    float* out = nullptr;  // scratch: outCapacity frames of channels samples
    int frames = 0;
    int outCapacity = 0;  // a stage that lengthens the block writes at most this many frames
    int channels = 0;
    uint32_t rate = 0;
    const DspSettings* settings = nullptr;
    float speed = 1.0f;         // playback speed (time-scale stages)
    bool noTimeScale = false;   // a live block: its timing is kept
};

struct DspStageResult {
    bool ran = false;       // the stage acted on the block
    bool wroteOut = false;  // the result is in out (the buffers then exchange roles), else in in
    // Frames the result holds: the block's own count, except for a stage that changes the length
    // (time-scale). A stage that only reports (voice activity) runs without writing.
    int frames = 0;

    static DspStageResult Skipped(const DspBlock& b) { return {false, false, b.frames}; }
    static DspStageResult InPlace(const DspBlock& b) { return {true, false, b.frames}; }
    static DspStageResult ToOut(const DspBlock& b) { return {true, true, b.frames}; }
};

class IDspStage {
public:
    virtual ~IDspStage() = default;
    virtual void Reset(int rate, int channels) = 0;
    virtual DspStageResult Process(const DspBlock& block) = 0;
};

// The rule every time-scale stage runs by: mono blocks that are not live, at a speed other than
// 1, with the time-scale switch on.
bool DspTimeScaleWanted(const DspBlock& block);

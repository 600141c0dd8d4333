// The vintage maximizer's signal path: input gain, switchable 55 Hz low cut,
// and per channel a gain curve that lifts quiet passages and limits peaks
// through a 10-sample look-ahead; then the output ceiling, start-up fade and
// silence handling. The two channels are not linked.
#pragma once

#include <cstdint>

#include "maximizer_blocks.h"
#include "relaxed.h"

namespace maximizer {

// Gain the vintage curve gives a detector level: 2 - e for the gentle curve,
// 100 - 99 e^(1/0.99 - 1) for the strong one, and a limit at the threshold.
float vintageGain(float level, bool strong);

class VintageMaximizerEngine {
public:
    static constexpr int32_t kLookAhead = 10;

    VintageMaximizerEngine();

    // From the host's thread: the audio thread takes the rate at the start of
    // its next block, with a new look-ahead and a fresh fade.
    void setSampleRate(float sampleRate) { sampleRateRequest.post(sampleRate); }
    // The state after suspend or resume.
    void reset();

    // Parameter-derived values, written by the user-interface thread.
    void setInputGain(float gain) { inputGain = gain; }
    void setCeilingGain(float gain) { ceilingGain = gain; }
    // Switches compare the normalized value: on strictly above 0.5.
    void setLoCut(float value) { loCut = value; }
    void setDeepProcessing(float value) { deepProcessing = value; }

    // Replace: store the result; otherwise add it to the outputs.
    template <bool Replace>
    void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames);

    // Off: every frame takes the per-frame path, which the tests hold the
    // side-by-side path to, bit for bit.
    void setSideBySide(bool on) { sideBySide = on; }

private:
    // The parameter values one block runs with.
    // Frames judged at once for the side-by-side path.
    static constexpr int32_t kStretchFrames = 64;

    struct BlockSettings {
        float inputGain, ceiling;
        bool loCut, strong;
    };

    void applySampleRate(float sampleRate);
    void silentFrame();
    // Frames of a stretch that judgeStretch() finds plain, with both
    // channels side by side in one register.
    template <bool Replace>
    void plainFrames(const float* inL, const float* inR, float* outL, float* outR, int32_t frames,
                     const BlockSettings& settings);
    // Frames of a stretch whose samples are all zero or denormal, which
    // count as silence: the drain's frames one by one, then the silent
    // path's at once.
    template <bool Replace>
    void quietFrames(const float* inL, const float* inR, float* outL, float* outR, int32_t frames,
                     const BlockSettings& settings);
    inline void frame(float xL, float xR, float& qL, float& qR, bool& silent, const BlockSettings& settings);
    // frame() for frame i of a block, written or added to its output.
    template <bool Replace>
    inline void frameAt(const float* inL, const float* inR, float* outL, float* outR, int32_t i,
                        const BlockSettings& settings);

    RelaxedFloat inputGain{1.0f};
    RelaxedFloat ceilingGain{1.0f};
    RelaxedFloat loCut{0.0f};
    RelaxedFloat deepProcessing{0.0f};
    bool sideBySide = true;

    MaximizerHighpass highpassL, highpassR;
    LevelDetector<4> detectorL, detectorR;
    StereoLookAheadDelay<kLookAhead + 1> delay;
    StereoGainSmoother<kLookAhead> smoother;
    StartupFade fade{kLookAhead};
    SilenceGate gate{kLookAhead};
    SampleRateRequest sampleRateRequest;
};

}  // namespace maximizer

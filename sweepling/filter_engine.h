// The modulated stereo filter: per block it takes the LFO timing from the
// tempo follower, then works in chunks of up to 64 samples, each with its own
// LFO value, modulated cutoff and coefficients, and runs the selected filter
// type on both channels.
#pragma once

#include <cstdint>

#include "feedback_biquad.h"
#include "ladder_lanes.h"
#include "qel_ladder.h"
#include "relaxed.h"
#include "tempo_follower.h"

namespace sweepling {

// The live parameter values (normalized 0..1), written by the host's
// user-interface thread and read by the audio thread once per chunk.
struct FilterSettings {
    RelaxedFloat type{0.0f};
    RelaxedFloat cutoff{0.5f};
    RelaxedFloat q{0.5f};
    RelaxedFloat lfoRate{0.5f};
    RelaxedFloat lfoWavePhase{0.0f};
    RelaxedFloat lfoAmount{0.4f};
    RelaxedFloat output{0.9f};  // linear output gain
    RelaxedFloat modAmount{0.0f};  // LFO depth in use
};

enum class FilterType { qelLowPass = 0, iirLowPass = 1, iirHighPass = 2, none = -1 };

// int(value * 2): [0, 0.5) ladder, [0.5, 1) IIR low-pass, exactly 1 IIR high-pass;
// values that give any other step select no filter.
inline FilterType filterTypeOf(float value)
{
    const float step = value * 2.0f;
    if (!(step > -1.0f && step < 3.0f))
        return FilterType::none;
    switch (static_cast<int>(step)) {  // truncates toward zero
    case 0:
        return FilterType::qelLowPass;
    case 1:
        return FilterType::iirLowPass;
    default:
        return FilterType::iirHighPass;
    }
}
// int(value * 7), steps 0..7; values outside 0..1 take the nearest step.
int lfoRateStepOf(float value);

class FilterEngine {
public:
    static constexpr int kChunkFrames = TempoFollower::kChunkFrames;

    TempoFollower& tempoFollower() { return tempo_; }
    const TempoFollower& tempoFollower() const { return tempo_; }
    // Thread of the host's mains switch: the filters start again from rest at
    // the next block (the fade-in is not repeated).
    void clearFilters() { clearRequests_.store(clearRequests_.load() + 1); }

    // One block after the time query: replace true overwrites the outputs,
    // false adds into them. Inputs and outputs may be the same buffers.
    void processBlock(const FilterSettings& settings, const float* const* inputs, float* const* outputs,
                      int32_t frames, bool replace, double sampleRate);

    float modCutoff() const { return modCutoff_; }
    float fade() const { return fade_; }

private:
    void takeClearRequest();
    // A filter's states are seen only by the filter itself: each is checked
    // for infinities and NaN (and if so cleared) just before it runs.
    void resetNonFinite(FeedbackBiquad* state);
    void resetNonFiniteResults();
    template <typename Filter>
    void runChunk(const float* const* inputs, float* const* outputs, int32_t start, int32_t length, bool replace,
                  float fadeStep, Filter filter);
    void runLadder(const float* const* inputs, float* const* outputs, int32_t start, int32_t length, bool replace,
                   float fadeStep, const LadderCoefficients& c);

    TempoFollower tempo_;
    QelLadderPair ladder_;
    float ladderCutoffFactor_ = 0.0058f;  // the k the ladder's states are scaled for
    FeedbackBiquad lowPass_[2];
    FeedbackBiquad highPass_[2];
    float lowPassCorner_ = 0.005f, highPassCorner_ = 0.005f;  // the w0 each last ran with
    float lastResult_[2] = {0.0f, 0.0f};  // reused when no filter type is selected
    static constexpr float kAntiDenormal = 1e-13f;  // sign flips every sample
    float antiDenormal_ = kAntiDenormal;
    float modCutoff_ = 0.0f;
    float fade_ = 0.0f;  // dry-to-filtered cross-fade over the very first block
    Relaxed<uint32_t> clearRequests_{0};
    uint32_t clearsSeen_ = 0;
};

}  // namespace sweepling

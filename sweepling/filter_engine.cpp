#include "filter_engine.h"

#include <algorithm>
#include <cmath>

#include "numbers.h"

namespace sweepling {

namespace {

// The fractional part of a phase of 1 or more. Same result as subtracting 1
// until below 1, but bounded for any tempo or wave-phase value.
template <typename T>
T wrapPhase(T phase)
{
    return phase >= T(1) ? phase - std::floor(phase) : phase;
}

// A corner that moves by more than an octave from one chunk to the next: the
// second-order filters' states no longer fit it. The LFO's own steps are
// smaller and leave them alone.
bool isLeap(float ratio) { return ratio > 2.0f || ratio < 0.5f; }

}  // namespace

int lfoRateStepOf(float value)
{
    const float step = value * 7.0f;
    if (!(step >= 0.0f))
        return 0;  // below the range, or NaN
    if (step >= 7.0f)
        return 7;
    return static_cast<int>(step);
}

void FilterEngine::takeClearRequest()
{
    const uint32_t requests = clearRequests_.load();
    if (requests == clearsSeen_)
        return;
    clearsSeen_ = requests;
    ladder_.reset();
    for (int ch = 0; ch < 2; ++ch) {
        lowPass_[ch].reset();
        highPass_[ch].reset();
        lastResult_[ch] = 0.0f;
    }
    antiDenormal_ = kAntiDenormal;
}

void FilterEngine::resetNonFinite(FeedbackBiquad* state)
{
    for (int ch = 0; ch < 2; ++ch)
        if (!state[ch].finite())
            state[ch].reset();
}

void FilterEngine::resetNonFiniteResults()
{
    for (int ch = 0; ch < 2; ++ch)
        if (!std::isfinite(lastResult_[ch]))
            lastResult_[ch] = 0.0f;
}

template <typename Filter>
void FilterEngine::runChunk(const float* const* inputs, float* const* outputs, int32_t start, int32_t length,
                            bool replace, float fadeStep, Filter filter)
{
    const float* inL = inputs[0] + start;
    const float* inR = inputs[1] + start;
    float* outL = outputs[0] + start;
    float* outR = outputs[1] + start;
    // Working copies: stores to the output buffers could otherwise alias them
    // and force a reload every sample.
    float sL = lastResult_[0];
    float sR = lastResult_[1];
    float offset = antiDenormal_;
    float fade = fade_;
    for (int32_t i = 0; i < length; ++i) {
        const float xL = inL[i] + offset;
        const float xR = inR[i] + offset;
        offset = -offset;
        fade += fadeStep;
        sL = filter(0, xL, sL);
        sR = filter(1, xR, sR);
        const float yL = xL + (sL - xL) * fade;
        const float yR = xR + (sR - xR) * fade;
        if (replace) {
            outL[i] = yL;
            outR[i] = yR;
        } else {
            outL[i] += yL;
            outR[i] += yR;
        }
    }
    lastResult_[0] = sL;
    lastResult_[1] = sR;
    antiDenormal_ = offset;
    fade_ = fade;
}

void FilterEngine::runLadder(const float* const* inputs, float* const* outputs, int32_t start, int32_t length,
                             bool replace, float fadeStep, const LadderCoefficients& c)
{
    const float* inL = inputs[0] + start;
    const float* inR = inputs[1] + start;
    float* outL = outputs[0] + start;
    float* outR = outputs[1] + start;
    ChunkCarry carry{lastResult_[0], lastResult_[1], antiDenormal_, fade_};
    // Once the fade has reached 1 it stays: no step to add, nothing to scale.
    const bool fading = !(fadeStep == 0.0f && fade_ == 1.0f);
    if (replace)
        carry = fading ? runLadderLanes<true, true>(inL, inR, outL, outR, length, fadeStep, c, ladder_, carry)
                       : runLadderLanes<true, false>(inL, inR, outL, outR, length, fadeStep, c, ladder_, carry);
    else
        carry = fading ? runLadderLanes<false, true>(inL, inR, outL, outR, length, fadeStep, c, ladder_, carry)
                       : runLadderLanes<false, false>(inL, inR, outL, outR, length, fadeStep, c, ladder_, carry);
    lastResult_[0] = carry.lastLeft;
    lastResult_[1] = carry.lastRight;
    antiDenormal_ = carry.offset;
    fade_ = carry.fade;
}

void FilterEngine::processBlock(const FilterSettings& settings, const float* const* inputs, float* const* outputs,
                                int32_t frames, bool replace, double sampleRate)
{
    takeClearRequest();
    const double lfoPeriod = kLfoPeriods[lfoRateStepOf(settings.lfoRate)];
    const LfoTiming timing = tempo_.blockTiming(frames, sampleRate, lfoPeriod);
    const float fadeStep = frames > 0 ? (1.0f - fade_) / static_cast<float>(frames) : 0.0f;

    double phase = timing.startPhase;
    for (int32_t start = 0; start < frames; start += kChunkFrames) {
        const int32_t length = std::min(kChunkFrames, frames - start);

        // One parameter snapshot per chunk, so the coefficients always belong
        // to the filter type that runs with them.
        const FilterType type = filterTypeOf(settings.type);
        const float cutoff = settings.cutoff;
        const float resonance = settings.q;
        const float outputGain = settings.output;

        phase = wrapPhase(phase + static_cast<double>(timing.chunkStep));
        const float wave = wrapPhase(static_cast<float>(static_cast<double>(settings.lfoWavePhase) + phase));
        const float lfo = 0.5f * static_cast<float>(std::sin(2.0 * kPi * static_cast<double>(wave)));
        modCutoff_ = std::clamp(cutoff * cutoff + lfo * settings.modAmount, 0.0f, 1.0f);

        switch (type) {
        case FilterType::qelLowPass: {
            ladder_.resetNonFinite();
            const LadderCoefficients c = LadderCoefficients::make(modCutoff_, resonance, outputGain);
            if (c.cutoffFactor != ladderCutoffFactor_) {
                // States scaled for another cutoff would meet the new gains;
                // even the LFO's small steps pile up where k is small.
                ladder_.rescale(c.cutoffFactor / ladderCutoffFactor_);
                ladderCutoffFactor_ = c.cutoffFactor;
            }
            runLadder(inputs, outputs, start, length, replace, fadeStep, c);
            break;
        }
        case FilterType::iirLowPass:
        case FilterType::iirHighPass: {
            const BiquadShape shape = type == FilterType::iirLowPass ? BiquadShape::lowPass : BiquadShape::highPass;
            FeedbackBiquad* state = type == FilterType::iirLowPass ? lowPass_ : highPass_;
            resetNonFinite(state);
            const BiquadCoefficients c = BiquadCoefficients::make(shape, modCutoff_, resonance, outputGain);
            float& corner = type == FilterType::iirLowPass ? lowPassCorner_ : highPassCorner_;
            FeedbackBiquad left = state[0], right = state[1];
            const float ratio = c.angularFrequency / corner;
            if (isLeap(ratio)) {
                // The state was left by a far corner: see retune.
                left.retune(shape, ratio);
                right.retune(shape, ratio);
            }
            corner = c.angularFrequency;
            runChunk(inputs, outputs, start, length, replace, fadeStep,
                     [&](int ch, float x, float) { return (ch == 0 ? left : right).process(x, c); });
            state[0] = left;
            state[1] = right;
            break;
        }
        case FilterType::none:
            resetNonFiniteResults();
            runChunk(inputs, outputs, start, length, replace, fadeStep, [](int, float, float last) { return last; });
            break;
        }
    }
    tempo_.advance(timing);
}

}  // namespace sweepling

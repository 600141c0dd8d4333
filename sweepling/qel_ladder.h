// The four-pole "QEL" ladder low-pass: two identical chains of four one-pole
// stages, one with resonance feedback from its own last stage and one without;
// the output mixes them so that the resonance amount also shapes the body.
#pragma once

#include <cmath>

#include <emmintrin.h>

namespace sweepling {

// Worked out once per chunk from the modulated cutoff and the resonance.
struct LadderCoefficients {
    float cutoffFactor = 0.0058f;  // k
    float inputGain = 0.0f;  // g = 0.35013 k^4
    float feedback = 0.0f;   // g * fb, fb = 2.55 q (1 - 0.15 k^2)
    float pole = 1.0f;       // t = 1 - k
    float resonantMix = 0.0f;  // output * 1.5
    float plainMix = 0.0f;     // output * (0.6 q - 0.5)

    // modCutoff: normalized cutoff 0..1 after modulation; resonance: the Q value;
    // outputGain: linear output gain.
    static LadderCoefficients make(float modCutoff, float resonance, float outputGain)
    {
        const float k = modCutoff > 0.005f ? 1.16f * modCutoff : 0.0058f;
        LadderCoefficients c;
        c.cutoffFactor = k;
        c.inputGain = 0.35013f * (k * k) * (k * k);
        c.feedback = c.inputGain * (2.55f * resonance * (1.0f - 0.15f * k * k));
        c.pole = 1.0f - k;
        c.resonantMix = outputGain * 1.5f;
        c.plainMix = outputGain * (0.6f * resonance - 0.5f);
        return c;
    }
};

// Both channels' ladders. Each channel has two chains of four stages, each
// stage out = in + 0.4 prevIn + t out; the four chains sit side by side, one
// lane each: resonant left, resonant right, plain left, plain right. A
// stage's input is the stage before's output, so a chain's whole state is its
// first stage's last input and the four stage outputs.
struct QelLadderPair {
    static constexpr int kStages = 4;
    static constexpr int kLanes = 4;
    static constexpr int kResonantLeft = 0, kResonantRight = 1, kPlainLeft = 2, kPlainRight = 3;

    alignas(16) float input[kLanes] = {};
    alignas(16) float out[kStages][kLanes] = {};

    void reset()
    {
        for (int lane = 0; lane < kLanes; ++lane) {
            input[lane] = 0.0f;
            for (int j = 0; j < kStages; ++j)
                out[j][lane] = 0.0f;
        }
    }

    // The input gain goes with k^4 and each stage's gain with 1/k, so stage j
    // holds values in proportion to k^(4-j): for a new k (ratio = new / old)
    // the states are brought to the levels the new k gives the same signal.
    void rescale(float ratio)
    {
        float scale = ratio * ratio * ratio * ratio;
        for (int lane = 0; lane < kLanes; ++lane)
            input[lane] *= scale;
        for (int j = 0; j < kStages; ++j) {
            scale /= ratio;
            for (int lane = 0; lane < kLanes; ++lane)
                out[j][lane] *= scale;
        }
    }

    // One sample of channel ch (0 left, 1 right) through its two chains.
    float process(int ch, float x, const LadderCoefficients& c)
    {
        const float in = c.inputGain * x;
        const float a4 = runChain(ch, in - c.feedback * out[kStages - 1][ch], c.pole);
        const float b4 = runChain(ch + 2, in, c.pole);
        return c.resonantMix * a4 + c.plainMix * b4;
    }

    float runChain(int lane, float in, float pole)
    {
        float previousIn = input[lane];
        input[lane] = in;
        float x = in;
        for (int j = 0; j < kStages; ++j) {
            // The stage's own history first: only the last add waits for the stage before.
            const float y = x + (0.4f * previousIn + pole * out[j][lane]);
            previousIn = out[j][lane];
            out[j][lane] = y;
            x = y;
        }
        return x;
    }

    // A channel whose chains hold an infinity or NaN starts again from rest.
    void resetNonFinite()
    {
        bool finite[kLanes];
        // All exponent bits set: an infinity or NaN.
        const __m128i exponent = _mm_set1_epi32(0x7f800000);
        const auto nonFinite = [&](const float* values) {
            const __m128i v = _mm_castps_si128(_mm_load_ps(values));
            return _mm_cmpeq_epi32(_mm_and_si128(v, exponent), exponent);
        };
        __m128i found = nonFinite(input);
        for (int j = 0; j < kStages; ++j)
            found = _mm_or_si128(found, nonFinite(out[j]));
        const int lanes = _mm_movemask_ps(_mm_castsi128_ps(found));
        if (lanes == 0)
            return;
        for (int lane = 0; lane < kLanes; ++lane)
            finite[lane] = (lanes & (1 << lane)) == 0;
        for (int ch = 0; ch < 2; ++ch) {
            if (finite[ch] && finite[ch + 2])
                continue;
            for (int lane : {ch, ch + 2}) {
                input[lane] = 0.0f;
                for (int j = 0; j < kStages; ++j)
                    out[j][lane] = 0.0f;
            }
        }
    }
};

}  // namespace sweepling

// Second-order low-pass or high-pass with resonance fed back from the
// previous output into the input ("IIR LPF" and "IIR HPF").
#pragma once

#include <cmath>

#include "flush.h"

namespace sweepling {

enum class BiquadShape { lowPass, highPass };

// Worked out once per chunk from the modulated cutoff and the resonance.
struct BiquadCoefficients {
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float angularFrequency = 0.005f;  // w0, radians per sample
    float feedback = 0.0f;  // fb = q (1 - 0.15 modCutoff^2)
    float outputGain = 0.0f;

    // The corner sits at modCutoff * sampleRate / 4.
    static BiquadCoefficients make(BiquadShape shape, float modCutoff, float resonance, float outputGain)
    {
        const float w0 = modCutoff >= 0.005f ? 1.5707963f * modCutoff : 0.005f;
        const float sn = std::sin(w0);
        const float cs = std::cos(w0);
        const float alpha = sn / 2.0f;
        const bool lowPass = shape == BiquadShape::lowPass;
        const float b0 = lowPass ? (1.0f - cs) / 2.0f : (1.0f + cs) / 2.0f;
        const float b1 = lowPass ? 1.0f - cs : -(1.0f + cs);
        const float a0 = 1.0f + alpha;
        BiquadCoefficients c;
        c.angularFrequency = w0;
        c.b0 = b0 / a0;
        c.b1 = b1 / a0;
        c.b2 = b0 / a0;
        c.a1 = -2.0f * cs / a0;
        c.a2 = (1.0f - alpha) / a0;
        c.feedback = resonance * (1.0f - 0.15f * modCutoff * modCutoff);
        c.outputGain = outputGain;
        return c;
    }
};

// One channel.
class FeedbackBiquad {
public:
    float process(float x, const BiquadCoefficients& c)
    {
        const float u = x - c.feedback * y1_;
        // The low-pass's zeros at half the sample rate cancel the anti-denormal
        // signal, so in silence its state would decay into denormals.
        const float y = flush(c.b0 * u + c.b1 * u1_ + c.b2 * u2_ - c.a1 * y1_ - c.a2 * y2_);
        u2_ = u1_;
        u1_ = u;
        y2_ = y1_;
        y1_ = y;
        return c.outputGain * y;
    }

    // x * 0 is NaN only for inf and NaN.
    bool finite() const { return u1_ * 0.0f + u2_ * 0.0f + y1_ * 0.0f + y2_ * 0.0f == 0.0f; }

    void reset() { u1_ = u2_ = y1_ = y2_ = 0.0f; }

    // For a corner moved by ratio (new w0 / old w0). The resonance swings in
    // the low-pass's output, and in what the high-pass takes away from its
    // input; it reads the last step of that signal as its swing times w0. The
    // step is scaled so the swing keeps its size, as a slow sweep would leave
    // it; without this a corner that drops far rings many times louder.
    void retune(BiquadShape shape, float ratio)
    {
        const float removed1 = shape == BiquadShape::lowPass ? 0.0f : u1_;
        const float removed2 = shape == BiquadShape::lowPass ? 0.0f : u2_;
        const float swing1 = y1_ - removed1, swing2 = y2_ - removed2;
        y2_ = removed2 + (swing1 - (swing1 - swing2) * ratio);
    }

private:
    float u1_ = 0.0f, u2_ = 0.0f;  // last two feedback-corrected inputs
    float y1_ = 0.0f, y2_ = 0.0f;  // last two outputs
};

}  // namespace sweepling

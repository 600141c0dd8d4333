// The shaper's filters: one second-order section (quality factor 1, direct
// form I) in a low-pass and a high-pass response, two frequency laws and a
// one- or two-stage cascade.
#pragma once

#include <algorithm>
#include <cmath>

#include "flush.h"
#include "relaxed.h"

namespace quadspan {

enum class FilterResponse { lowpass, highpass };

// Both laws run from 20 Hz (position 0) to 22020 Hz (position 1).
enum class FrequencyLaw { fourthPower, square };

inline float cornerFrequency(FrequencyLaw law, float position)
{
    const float squared = position * position;
    return 20.0f + 22000.0f * (law == FrequencyLaw::fourthPower ? squared * squared : squared);
}

// The laws reach 22020 Hz whatever the rate; at rates below 44040 Hz that is
// at or past half the rate, where the section's poles leave the unit circle.
// The corner is held just below half the rate instead, which leaves every
// rate from 44100 Hz up untouched.
constexpr float kMaxCornerRatio = 0.4995f;

template <FilterResponse Response, FrequencyLaw Law, int Stages>
class SecondOrderSection {
    static_assert(Stages == 1 || Stages == 2, "a section runs one or two stages");

public:
    SecondOrderSection() { clear(); }

    void setRate(float rate)
    {
        sampleRate = rate;
        computeCoefficients();
    }

    void setPosition(float v)
    {
        position = v;
        frequency = cornerFrequency(Law, v);
        computeCoefficients();
    }

    float getPosition() const { return position; }
    float getFrequency() const { return frequency; }

    void computeCoefficients()
    {
        constexpr float kTwoPi = 6.28318530717958647692f;
        const float corner = std::min(frequency, kMaxCornerRatio * sampleRate);
        const float w0 = kTwoPi * corner / sampleRate;
        const float sinW0 = std::sin(w0);
        const float cosW0 = std::cos(w0);
        const float alpha = sinW0 / 2.0f;
        const float norm = 1.0f / (1.0f + alpha);
        const float numer = Response == FilterResponse::lowpass ? 1.0f - cosW0 : 1.0f + cosW0;
        b0 = numer * norm / 2.0f;
        b1 = (Response == FilterResponse::lowpass ? numer : -numer) * norm;
        a1 = -2.0f * cosW0 * norm;
        a2 = (1.0f - alpha) * norm;
    }

    void clear()
    {
        for (History& h : history)
            h = History();
    }

    float process(float x)
    {
        // One read of each coefficient per sample: both stages use the same set.
        const Coefficients c{b0.load(), b1.load(), a1.load(), a2.load()};
        float y = runStage(c, history[0], x);
        if (Stages == 2)
            y = runStage(c, history[Stages - 1], y);
        return y;
    }

private:
    struct Coefficients {
        float b0, b1, a1, a2;
    };
    struct History {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

    // b2 always equals b0 in both responses, so x and x2 share it.
    static float runStage(const Coefficients& c, History& h, float x)
    {
        const float y = flush(c.b0 * (x + h.x2) + c.b1 * h.x1 - c.a1 * h.y1 - c.a2 * h.y2);
        h.x2 = h.x1;
        h.x1 = x;
        h.y2 = h.y1;
        h.y1 = y;
        return y;
    }

    // Written by the parameter thread only.
    float position = 0.0f;
    float frequency = cornerFrequency(Law, 0.0f);
    float sampleRate = 44100.0f;
    // Read by the audio thread every sample.
    RelaxedFloat b0, b1, a1, a2;
    History history[Stages];
};

using CrossoverLowpass = SecondOrderSection<FilterResponse::lowpass, FrequencyLaw::fourthPower, 1>;
using LowCutFilter = SecondOrderSection<FilterResponse::highpass, FrequencyLaw::fourthPower, 1>;
using HighCutFilter = SecondOrderSection<FilterResponse::lowpass, FrequencyLaw::square, 1>;
using LowCutFilter24 = SecondOrderSection<FilterResponse::highpass, FrequencyLaw::fourthPower, 2>;
using HighCutFilter24 = SecondOrderSection<FilterResponse::lowpass, FrequencyLaw::square, 2>;

}  // namespace quadspan

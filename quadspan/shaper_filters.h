// The shaper's filters: one second-order section (quality factor 1, direct
// form I) in a low-pass and a high-pass response, two frequency laws and a
// one- or two-stage cascade.
#pragma once

#include <algorithm>
#include <cmath>

#include "flush.h"
#include "numbers.h"
#include "section_retune.h"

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

// The frequency a section of this law runs at for a position and a rate.
inline float runningCorner(FrequencyLaw law, float position, float rate)
{
    return std::min(cornerFrequency(law, position), kMaxCornerRatio * rate);
}

// The audio thread designs its sections itself from the latest position and
// rate, so a section never runs a set mixed from two designs.
template <FilterResponse Response, FrequencyLaw Law, int Stages>
class SecondOrderSection {
    static_assert(Stages == 1 || Stages == 2, "a section runs one or two stages");

public:
    SecondOrderSection() { clear(); }

    // A sounding section carries its memory over to the new corner.
    void design(float position, float rate)
    {
        const dsp::SectionCoefficients before = coefficients();
        computeCoefficients(position, rate);
        const dsp::SectionCoefficients after = coefficients();
        for (History& h : history)
            dsp::retune(kResponse, before, after, h);
    }

    void clear()
    {
        for (History& h : history)
            h = History();
    }

    float process(float x)
    {
        float y = runStage(history[0], x);
        if (Stages == 2)
            y = runStage(history[Stages - 1], y);
        return y;
    }

    using History = dsp::SectionMemory;
    dsp::SectionCoefficients coefficients() const { return {b0, b1, b0, a1, a2}; }
    // The first stage's memory, for running sections side by side.
    History& memory() { return history[0]; }

private:
    static constexpr dsp::SectionResponse kResponse =
        Response == FilterResponse::lowpass ? dsp::SectionResponse::lowPass : dsp::SectionResponse::highPass;

    void computeCoefficients(float position, float rate)
    {
        constexpr float kTwoPi = static_cast<float>(2.0 * kPi);
        const float w0 = kTwoPi * runningCorner(Law, position, rate) / rate;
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

    // b2 always equals b0 in both responses, so x and x2 share it.
    float runStage(History& h, float x) const
    {
        const float y = flush(b0 * (x + h.x2) + b1 * h.x1 - a1 * h.y1 - a2 * h.y2);
        h.x2 = h.x1;
        h.x1 = x;
        h.y2 = h.y1;
        h.y1 = y;
        return y;
    }

    // Until the first design a section passes nothing.
    float b0 = 0.0f, b1 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    History history[Stages];
};

using CrossoverLowpass = SecondOrderSection<FilterResponse::lowpass, FrequencyLaw::fourthPower, 1>;
using LowCutFilter = SecondOrderSection<FilterResponse::highpass, FrequencyLaw::fourthPower, 1>;
using HighCutFilter = SecondOrderSection<FilterResponse::lowpass, FrequencyLaw::square, 1>;
using LowCutFilter24 = SecondOrderSection<FilterResponse::highpass, FrequencyLaw::fourthPower, 2>;
using HighCutFilter24 = SecondOrderSection<FilterResponse::lowpass, FrequencyLaw::square, 2>;

}  // namespace quadspan

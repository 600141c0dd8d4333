// One channel's band: a second-order high-pass whose width is set in octaves.
// The band (the high-pass output) can be turned against the rest of the signal;
// rotateBlock does that for a stereo pair.
#pragma once

#include <cstdint>
#include <cstring>

#include "flush.h"

// What a band's coefficients follow: the rate and the two normalized values.
struct BandSettings {
    float sampleRate;
    float freqValue;   // 0..1, square law from 50 Hz to sampleRate / 2 - 50 Hz
    float widthValue;  // 0..1, 0.5 to 2 octaves

    bool operator==(const BandSettings& o) const
    {
        return sampleRate == o.sampleRate && freqValue == o.freqValue && widthValue == o.widthValue;
    }
    bool operator!=(const BandSettings& o) const { return !(*this == o); }
};

class BandSplitter {
public:
    // Coefficients already divided by a0.
    struct Coefficients {
        float b0, b1, b2, a1, a2;
    };

    // The high-pass for the settings. A band that cannot be a stable filter
    // below Nyquist (a degenerate rate or corner) is empty: all zeros.
    static Coefficients design(const BandSettings& settings);

    BandSplitter();

    // Clears the filter memories.
    void reset();

    // One input sample through the high-pass; returns the band sample.
    float band(float input, const Coefficients& c)
    {
        const float h = flush(c.b0 * input + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2);
        x2 = x1;
        x1 = input;
        y2 = y1;
        y1 = h;
        return h;
    }

private:
    float x1 = 0.0f, x2 = 0.0f;
    float y1 = 0.0f, y2 = 0.0f;
};

// Host input as the band takes it: denormals count as 0, and so do
// infinities and NaN, which the filter memories would otherwise keep.
inline float inputSample(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t exponent = bits & 0x7f800000u;
    return exponent == 0 || exponent == 0x7f800000u ? 0.0f : value;
}

// Gains and signs of one block, taken from the parameters at its start.
struct RotatorMix {
    bool bandTurned;  // the band at 180 degrees
    float drySign;    // +1 or -1
    float wetSign;    // +1 or -1
    float dryGain;
    float wetGain;
    float masterGain;
};

struct ReplaceOutput {
    static void store(float& out, float value) { out = value; }
};
struct AddToOutput {
    static void store(float& out, float value) { out += value; }
};

// Splits each channel into band and rest, turns the band, mixes wet and dry.
// Store decides whether the result replaces or adds to the output.
// Both channels run with the same whole coefficient set.
template <typename Store>
void rotateBlock(BandSplitter& left, BandSplitter& right, const BandSplitter::Coefficients& c, const RotatorMix& mix,
                 const float* inL, const float* inR, float* outL, float* outR, int32_t frames)
{
    for (int32_t i = 0; i < frames; ++i) {
        const float l = inputSample(inL[i]);
        const float r = inputSample(inR[i]);
        const float hL = left.band(l, c);
        const float hR = right.band(r, c);
        // rest + band: an unturned band gives back the input itself, which
        // (in - band) + band would only do up to rounding.
        const float rotL = mix.bandTurned ? flush(flush(l - hL) - hL) : flush(l);
        const float rotR = mix.bandTurned ? flush(flush(r - hR) - hR) : flush(r);
        const float wetL = flush(mix.wetSign * rotL);
        const float wetR = flush(mix.wetSign * rotR);
        const float dryL = flush(mix.drySign * l);
        const float dryR = flush(mix.drySign * r);
        Store::store(outL[i], mix.masterGain * (mix.dryGain * dryL + mix.wetGain * wetL));
        Store::store(outR[i], mix.masterGain * (mix.dryGain * dryR + mix.wetGain * wetR));
    }
}

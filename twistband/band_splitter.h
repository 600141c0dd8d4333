// One channel's band: a second-order high-pass whose width is set in octaves.
// The band (the high-pass output) can be turned against the rest of the signal;
// rotateBlock does that for a stereo pair.
#pragma once

#include <cstdint>

#include "flush.h"
#include "relaxed.h"

class BandSplitter {
public:
    // Coefficients already divided by a0.
    struct Coefficients {
        float b0, b1, b2, a1, a2;
    };

    BandSplitter();

    // Clears the filter memories.
    void reset();
    // Stores the rate only: the coefficients keep their values until the next
    // setFrequency or setBandWidth.
    void setSampleRate(float rate) { sampleRate = rate; }
    // Normalized value 0..1, square law from 50 Hz to sampleRate / 2 - 50 Hz.
    void setFrequency(float value);
    // Normalized value 0..1, 0.5 to 2 octaves.
    void setBandWidth(float value);
    void computeCoefficients();

    float getSampleRate() const { return sampleRate; }
    float getFrequency() const { return frequency; }
    float getOctaves() const { return octaves; }

    // The set the audio thread works with; each field is written whole by the
    // parameter thread.
    Coefficients coefficients() const { return {b0.load(), b1.load(), b2.load(), a1.load(), a2.load()}; }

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
    float sampleRate = 44100.0f;
    float frequency = 0.0f;
    float omega = 0.0f;  // radians per sample
    float sinOmega = 0.0f;
    float cosOmega = 0.0f;
    float alpha = 0.0f;
    RelaxedFloat b0, b1, b2, a1, a2;
    float x1 = 0.0f, x2 = 0.0f;
    float y1 = 0.0f, y2 = 0.0f;
    const float halfLn2 = 0.34657359f;
    float octaves = 0.0f;
};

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
template <typename Store>
void rotateBlock(BandSplitter& left, BandSplitter& right, const RotatorMix& mix, const float* inL, const float* inR,
                 float* outL, float* outR, int32_t frames)
{
    const BandSplitter::Coefficients cl = left.coefficients();
    const BandSplitter::Coefficients cr = right.coefficients();
    for (int32_t i = 0; i < frames; ++i) {
        // Denormal input would only slow every product it enters; it counts as 0.
        const float l = flush(inL[i]);
        const float r = flush(inR[i]);
        const float hL = left.band(l, cl);
        const float hR = right.band(r, cr);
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

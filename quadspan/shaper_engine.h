// The shaper's signal path: input trim, three crossovers splitting four bands,
// width, pan and gain per band, low and high cuts of two slopes, master gains
// and a static soft limiter. Setters run on the parameter thread; process on
// the audio thread.
#pragma once

#include <cstdint>
#include <limits>

#include "relaxed.h"
#include "shaper_filters.h"

namespace quadspan {

// Bands in parameter order; the sum runs Hi, Mid, Lo, Mid2.
enum Band { kHi, kMid, kMid2, kLo, kNumBands };

// A band's crossover term for its width law, from the normalized positions.
float widthCrossoverTerm(Band band, float loMid2Cross, float mid2MidCross, float midHiCross);

// Four bands from low-passes and differences; they add back to the input.
// The engine runs a channel's three sections side by side.
class FourBandSplitter {
public:
    void design(float loMid2Cross, float mid2MidCross, float midHiCross, float rate);
    void clear();

    // A channel's three low-passes, low to high.
    CrossoverLowpass& section(int channel, int index)
    {
        return index == 0 ? loMid2[channel] : index == 1 ? mid2Mid[channel] : midHi[channel];
    }

private:
    CrossoverLowpass loMid2[2];
    CrossoverLowpass mid2Mid[2];
    CrossoverLowpass midHi[2];
};

// Width matrix, pan matrix and gain of one band.
class StereoBand {
public:
    StereoBand();

    void setGain(float v);
    void setPan(float p);
    // m: the band's crossover term at the time the width is set.
    void setWidth(float w, float m);

    // The values mix() works with, read once.
    struct MixValues {
        float k, a, b, gain, panXL, panYL, panXR, panYR;
    };
    MixValues values() const { return {widthK, widthA, widthB, bandGain, panXL, panYL, panXR, panYR}; }

private:
    RelaxedFloat bandGain;
    RelaxedFloat panXL, panXR, panYR, panYL;
    RelaxedFloat widthA, widthB, widthK;
};

// A switchable cut of 12 or 24 dB per octave on both channels. A slope that
// starts (or restarts) clears its filters and lets that frame through.
template <class Gentle, class Steep>
class CutStage {
public:
    void design(float position, float rate)
    {
        for (int c = 0; c < 2; ++c) {
            gentle[c].design(position, rate);
            steep[c].design(position, rate);
        }
    }

    void clear()
    {
        for (int c = 0; c < 2; ++c) {
            gentle[c].clear();
            steep[c].clear();
        }
    }

    void process(float& l, float& r, bool on, bool steepSlope, bool& restart12, bool& restart24)
    {
        if (!on) {
            restart12 = true;
            restart24 = true;
        } else if (steepSlope) {
            runSlope(steep, l, r, restart24);
            restart12 = true;
        } else {
            runSlope(gentle, l, r, restart12);
            restart24 = true;
        }
    }

private:
    template <class Filter>
    static void runSlope(Filter (&filters)[2], float& l, float& r, bool& restart)
    {
        if (restart) {
            filters[0].clear();
            filters[1].clear();
            restart = false;
            return;
        }
        l = filters[0].process(l);
        r = filters[1].process(r);
    }

    Gentle gentle[2];
    Steep steep[2];
};

using LowCutStage = CutStage<LowCutFilter, LowCutFilter24>;
using HighCutStage = CutStage<HighCutFilter, HighCutFilter24>;

// Memoryless soft limiter: unchanged below its threshold, then bending over
// to at most about 0.99545 (at 1.618) and back towards the threshold.
float softLimit(float x);

class ShaperEngine {
public:
    ShaperEngine();

    // The rate and the positions take effect at the next block, where the
    // audio thread designs the sections they change.
    void setSampleRate(float rate) { wanted.rate = rate; }
    void setCrossovers(float loMid2Cross, float mid2MidCross, float midHiCross)
    {
        wanted.loMid2 = loMid2Cross;
        wanted.mid2Mid = mid2MidCross;
        wanted.midHi = midHiCross;
    }
    void setLowCutPosition(float v) { wanted.lowCut = v; }
    void setHighCutPosition(float v) { wanted.highCut = v; }

    // Clears the memory of all fourteen filters.
    void clear();

    StereoBand& band(Band b) { return bands[b]; }
    void setMasterGainL(float linear) { masterGainL = linear; }
    void setMasterGainR(float linear) { masterGainR = linear; }

    void setEQ(bool on) { eq = on; }
    void setLowCut(bool on) { lowCutOn = on; }
    void setHighCut(bool on) { highCutOn = on; }
    void setLowCutSteep(bool on) { lowCutSteep = on; }
    void setHighCutSteep(bool on) { highCutSteep = on; }
    void setOutLimit(bool on) { outLimit = on; }

    // replacing: store the result; otherwise add it to the output.
    void process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames, bool replacing);

private:
    template <typename T>
    struct SectionInputs {
        T rate{44100.0f};
        T loMid2{0.25f}, mid2Mid{0.5f}, midHi{0.75f};
        T lowCut{0.0f}, highCut{1.0f};
    };

    // Redesigns the sections whose rate or position changed since the last block.
    void designSections();
    template <bool Replacing>
    void run(const float* inL, const float* inR, float* outL, float* outR, int32_t frames);
    // Bypass passes the input unchanged.
    void bypass();

    FourBandSplitter splitter;
    StereoBand bands[kNumBands];
    LowCutStage lowCut;
    HighCutStage highCut;

    RelaxedFloat masterGainL{1.0f};
    RelaxedFloat masterGainR{1.0f};
    Relaxed<bool> eq{true};
    Relaxed<bool> lowCutOn{false};
    Relaxed<bool> highCutOn{false};
    Relaxed<bool> lowCutSteep{false};
    Relaxed<bool> highCutSteep{false};
    Relaxed<bool> outLimit{false};

    SectionInputs<RelaxedFloat> wanted;

    // Audio thread only. Nothing is designed before the first block.
    static constexpr float kNotDesigned = std::numeric_limits<float>::quiet_NaN();
    SectionInputs<float> designed{kNotDesigned, kNotDesigned, kNotDesigned, kNotDesigned, kNotDesigned, kNotDesigned};
    bool lowCut12Restart = true;
    bool lowCut24Restart = true;
    bool highCut12Restart = true;
    bool highCut24Restart = true;
    bool limiterRestart = true;
    bool clearOnBypass = true;
};

}  // namespace quadspan

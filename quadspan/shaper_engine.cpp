#include "shaper_engine.h"

#include <cmath>

#include "flush.h"

namespace quadspan {

namespace {
constexpr float kInputTrim = 0.67f;
constexpr float kLimiterThreshold = 0.582f;
constexpr float kHalfPi = 1.57079632679489661923f;
}  // namespace

float widthCrossoverTerm(Band band, float loMid2Cross, float mid2MidCross, float midHiCross)
{
    switch (band) {
    case kHi:
        return midHiCross / 2.0f;
    case kMid:
        return (mid2MidCross + midHiCross) / 4.0f;
    case kMid2:
        return (loMid2Cross + mid2MidCross) / 4.0f;
    default:
        return loMid2Cross / 2.0f;
    }
}

void FourBandSplitter::design(float loMid2Cross, float mid2MidCross, float midHiCross, float rate)
{
    for (int c = 0; c < 2; ++c) {
        loMid2[c].design(loMid2Cross, rate);
        mid2Mid[c].design(mid2MidCross, rate);
        midHi[c].design(midHiCross, rate);
    }
}

void FourBandSplitter::clear()
{
    for (int c = 0; c < 2; ++c) {
        loMid2[c].clear();
        mid2Mid[c].clear();
        midHi[c].clear();
    }
}

FourBandSplitter::Bands FourBandSplitter::split(int channel, float x)
{
    const float f1 = loMid2[channel].process(x);
    const float f2 = mid2Mid[channel].process(x);
    const float f3 = midHi[channel].process(x);
    return Bands{f1, f2 - f1, f3 - f2, x - f3};
}

StereoBand::StereoBand()
{
    setGain(0.5f);
    setPan(0.5f);
    setWidth(0.5f, 0.0f);
}

void StereoBand::setGain(float v) { bandGain = 2.0f * v; }

void StereoBand::setPan(float p)
{
    if (p == 0.5f) {
        panXL = 1.0f;
        panYR = 1.0f;
        panXR = 0.0f;
        panYL = 0.0f;
    } else if (p < 0.5f) {
        panXL = p + 0.5f;
        panYL = 0.5f - p;
        panXR = 0.0f;
        panYR = 2.0f * p;
    } else {
        const float t = 1.0f - p;
        panXL = 2.0f * t;
        panYL = 0.0f;
        panXR = 0.5f - t;
        panYR = 0.5f + t;
    }
}

void StereoBand::setWidth(float w, float m)
{
    if (w < 0.5f) {
        widthK = 0.0f;
        widthA = 0.75f * (1.0f + w);
    } else {
        const float c = 0.5f + m;
        const float k = c * (w - 0.5f);
        widthK = k;
        widthA = (1.5f + (1.0f - m) * k) * (1.0f + w) / 2.0f;
    }
    widthB = (1.0f - w) / 2.0f;
}

void StereoBand::mix(float bl, float br, float& sumL, float& sumR) const
{
    const float k = widthK, a = widthA, b = widthB;
    const float l1 = flush(bl - k * br);
    const float r1 = flush(br - k * bl);
    const float x = a * l1 + b * r1;
    const float y = a * r1 + b * l1;
    const float g = bandGain;
    sumL += g * (panXL * x + panYL * y);
    sumR += g * (panXR * x + panYR * y);
}

float softLimit(float x)
{
    const float a = std::fabs(x);
    if (a < kLimiterThreshold)
        return x;
    const float c1 = std::cos((a - kLimiterThreshold) / a * kHalfPi);
    const float c2 = std::cos((1.0f - c1) * kHalfPi);
    const float g = flush((kLimiterThreshold + (a - kLimiterThreshold) * c1 * c2) / a);
    return g * x;
}

ShaperEngine::ShaperEngine() = default;

void ShaperEngine::clear()
{
    splitter.clear();
    lowCut.clear();
    highCut.clear();
}

void ShaperEngine::designSections()
{
    // Each input is read once, so every section runs one whole design for the block.
    const SectionInputs<float> now{wanted.rate,   wanted.loMid2, wanted.mid2Mid,
                                   wanted.midHi,  wanted.lowCut, wanted.highCut};
    const bool rateChanged = now.rate != designed.rate;
    if (rateChanged || now.loMid2 != designed.loMid2 || now.mid2Mid != designed.mid2Mid ||
        now.midHi != designed.midHi)
        splitter.design(now.loMid2, now.mid2Mid, now.midHi, now.rate);
    if (rateChanged || now.lowCut != designed.lowCut)
        lowCut.design(now.lowCut, now.rate);
    if (rateChanged || now.highCut != designed.highCut)
        highCut.design(now.highCut, now.rate);
    designed = now;
}

void ShaperEngine::process(const float* inL, const float* inR, float* outL, float* outR, int32_t frames,
                           bool replacing)
{
    designSections();
    if (replacing)
        run<true>(inL, inR, outL, outR, frames);
    else
        run<false>(inL, inR, outL, outR, frames);
}

template <bool Replacing>
void ShaperEngine::run(const float* inL, const float* inR, float* outL, float* outR, int32_t frames)
{
    for (int32_t i = 0; i < frames; ++i) {
        // Read both inputs before writing: the host may process in place.
        float l = inL[i];
        float r = inR[i];
        if (eq)
            shape(l, r);
        else
            bypass();
        if (Replacing) {
            outL[i] = l;
            outR[i] = r;
        } else {
            outL[i] += l;
            outR[i] += r;
        }
    }
}

void ShaperEngine::bypass()
{
    // Everything downstream starts over when processing comes back on.
    lowCut12Restart = true;
    lowCut24Restart = true;
    highCut12Restart = true;
    highCut24Restart = true;
    limiterRestart = true;
    if (clearOnBypass) {
        clear();
        clearOnBypass = false;
    }
}

void ShaperEngine::shape(float& l, float& r)
{
    clearOnBypass = true;
    const float trimmedL = kInputTrim * usableInput(l);
    const float trimmedR = kInputTrim * usableInput(r);
    const FourBandSplitter::Bands bl = splitter.split(0, trimmedL);
    const FourBandSplitter::Bands br = splitter.split(1, trimmedR);

    float sumL = 0.0f;
    float sumR = 0.0f;
    bands[kHi].mix(bl.hi, br.hi, sumL, sumR);
    bands[kMid].mix(bl.mid, br.mid, sumL, sumR);
    bands[kLo].mix(bl.lo, br.lo, sumL, sumR);
    bands[kMid2].mix(bl.mid2, br.mid2, sumL, sumR);

    lowCut.process(sumL, sumR, lowCutOn, lowCutSteep, lowCut12Restart, lowCut24Restart);
    highCut.process(sumL, sumR, highCutOn, highCutSteep, highCut12Restart, highCut24Restart);

    sumL *= masterGainL;
    sumR *= masterGainR;
    if (!outLimit) {
        limiterRestart = true;
    } else if (limiterRestart) {
        limiterRestart = false;  // the first limited frame passes as it is
    } else {
        sumL = softLimit(sumL);
        sumR = softLimit(sumR);
    }
    l = sumL;
    r = sumR;
}

}  // namespace quadspan

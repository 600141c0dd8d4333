/*
 * Splits each channel into four bands with three crossover low-pass sections per channel, mixes
 * every band through its width, pan and gain, sums the bands, then applies low cut, high cut,
 * master gain and an optional soft limiter. process redesigns only the sections whose inputs
 * changed, then run handles the block in SSE registers whose lanes hold lo, mid2, mid and hi.
 * Crossover memory is copied into registers for each block and written back at its end. While eq
 * is false, input passes through unchanged, and bypass arms the restart flags and clears the
 * filters once.
 */
#include "shaper_engine.h"

#include <emmintrin.h>

#include <cmath>

#include "flush.h"

namespace quadspan {

namespace {
// Both channels are scaled by this before the split.
constexpr float kInputTrim = 0.67f;
// softLimit returns any magnitude below this unchanged.
constexpr float kLimiterThreshold = 0.582f;
constexpr float kHalfPi = 1.57079632679489661923f;
}  // namespace

// Gives half the single inner edge for an outer band, and a quarter of the sum of both edges for
// an inner band. For example, crossovers 0.25, 0.5 and 0.75 give mid (0.5 + 0.75) / 4 = 0.3125.
// Any band value other than the first three falls to the lo formula.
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

StereoBand::StereoBand()
{
    // Gain and pan at 0.5 give unity gain and identity routing; width 0.5 with m 0 gives k 0, a
    // 1.125 and b 0.25.
    setGain(0.5f);
    setPan(0.5f);
    setWidth(0.5f, 0.0f);
}

// 0.5 gives gain 1, 1 gives 2 and 0 mutes the band.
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

// In run, k subtracts the opposite channel, then a scales the band's own channel and b adds the
// other back. Below 0.5, k is 0 and b grows as w falls: w 0 gives a 0.75 and b 0.5. From 0.5 up, k
// grows with w scaled by 0.5 + m: w 1 with m 0 gives k 0.25, a 1.75 and b 0.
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

// The sign is kept. Above the threshold the magnitude is bent by two cosine factors: an input of
// 1.0 gives c1 ≈ 0.792 and c2 ≈ 0.947, so the output is about 0.896.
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
    // Every section's coefficients depend on the rate, so a rate change redesigns all three
    // groups.
    const bool rateChanged = now.rate != designed.rate;
    if (rateChanged || now.loMid2 != designed.loMid2 || now.mid2Mid != designed.mid2Mid ||
        now.midHi != designed.midHi)
        splitter.design(now.loMid2, now.mid2Mid, now.midHi, now.rate);
    if (rateChanged || now.lowCut != designed.lowCut)
        lowCut.design(now.lowCut, now.rate);
    if (rateChanged || now.highCut != designed.highCut)
        highCut.design(now.highCut, now.rate);
    // Recording the inputs just used lets the next block skip any section whose inputs are
    // unchanged.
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

namespace {

// flush() on four lanes.
inline __m128 flush4(__m128 v)
{
    // Zeroes lanes whose exponent bits are all zero, meaning zeros and denormals; a negative zero
    // comes out as positive zero.
    const __m128i exponent = _mm_and_si128(_mm_castps_si128(v), _mm_set1_epi32(0x7f800000));
    return _mm_andnot_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(exponent, _mm_setzero_si128())), v);
}

// usableInput() on four lanes.
inline __m128 usableInput4(__m128 v)
{
    // This also zeroes lanes with an all-ones exponent, so infinities and NaNs enter the filters
    // as zero.
    const __m128i exponent = _mm_and_si128(_mm_castps_si128(v), _mm_set1_epi32(0x7f800000));
    const __m128i unusable = _mm_or_si128(_mm_cmpeq_epi32(exponent, _mm_setzero_si128()),
                                          _mm_cmpeq_epi32(exponent, _mm_set1_epi32(0x7f800000)));
    return _mm_andnot_ps(_mm_castsi128_ps(unusable), v);
}

// One channel's three crossover low-passes side by side in lanes 0 to 2
// (lane 3 holds none), each lane the section's own steps.
struct CrossoverLanes {
    __m128 b0, b1, a1, a2;
    __m128 x1, x2, y1, y2;

    CrossoverLanes(FourBandSplitter& splitter, int channel)
    {
        // Zero-initialized, so lane 3 has zero coefficients and zero memory and its output stays
        // zero.
        alignas(16) float c[4][4] = {};
        alignas(16) float m[4][4] = {};
        for (int lane = 0; lane < 3; ++lane) {
            CrossoverLowpass& section = splitter.section(channel, lane);
            const dsp::SectionCoefficients k = section.coefficients();
            const dsp::SectionMemory& h = section.memory();
            c[0][lane] = k.b0;
            c[1][lane] = k.b1;
            c[2][lane] = k.a1;
            c[3][lane] = k.a2;
            m[0][lane] = h.x1;
            m[1][lane] = h.x2;
            m[2][lane] = h.y1;
            m[3][lane] = h.y2;
        }
        b0 = _mm_load_ps(c[0]);
        b1 = _mm_load_ps(c[1]);
        a1 = _mm_load_ps(c[2]);
        a2 = _mm_load_ps(c[3]);
        x1 = _mm_load_ps(m[0]);
        x2 = _mm_load_ps(m[1]);
        y1 = _mm_load_ps(m[2]);
        y2 = _mm_load_ps(m[3]);
    }

    // Only the memory goes back, and lane 3 is dropped.
    void storeTo(FourBandSplitter& splitter, int channel) const
    {
        alignas(16) float m[4][4];
        _mm_store_ps(m[0], x1);
        _mm_store_ps(m[1], x2);
        _mm_store_ps(m[2], y1);
        _mm_store_ps(m[3], y2);
        for (int lane = 0; lane < 3; ++lane)
            splitter.section(channel, lane).memory() = {m[0][lane], m[1][lane], m[2][lane], m[3][lane]};
    }

    // The bands of input x (in every lane): lo, mid2, mid, hi.
    __m128 split(__m128 x)
    {
        // y = b0·(x + x2) + b1·x1 − a1·y1 − a2·y2. y is flushed before it is kept as history.
        const __m128 sum = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(b0, _mm_add_ps(x, x2)), _mm_mul_ps(b1, x1)),
                                      _mm_mul_ps(a1, y1));
        const __m128 y = flush4(_mm_sub_ps(sum, _mm_mul_ps(a2, y2)));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        // (f1, f2, f3, x) - (0, f1, f2, f3)
        const __m128 upper = _mm_shuffle_ps(y, x, _MM_SHUFFLE(0, 0, 2, 2));
        const __m128 ends = _mm_shuffle_ps(y, upper, _MM_SHUFFLE(2, 0, 1, 0));
        return _mm_sub_ps(ends, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(y), 4)));
    }
};

}  // namespace

template <bool Replacing>
void ShaperEngine::run(const float* inL, const float* inR, float* outL, float* outR, int32_t frames)
{
    if (frames <= 0)
        return;
    // One consistent set of parameter values per block.
    if (!eq) {
        // This is called on every bypassed block, but it clears the filters only on the first,
        // because clearOnBypass stays false until a processed block sets it again.
        bypass();
        for (int32_t i = 0; i < frames; ++i) {
            // Read both inputs before writing: the host may process in place.
            const float l = inL[i];
            const float r = inR[i];
            if (Replacing) {
                outL[i] = l;
                outR[i] = r;
            } else {
                outL[i] += l;
                outR[i] += r;
            }
        }
        return;
    }
    clearOnBypass = true;
    const bool lowCutRuns = lowCutOn, lowCutSteepSlope = lowCutSteep;
    const bool highCutRuns = highCutOn, highCutSteepSlope = highCutSteep;
    const bool limits = outLimit;
    const float gainL = masterGainL, gainR = masterGainR;

    // The band mixes side by side, lanes in band order lo, mid2, mid, hi.
    alignas(16) float mixValues[8][4];
    // The lane order must match the order split returns: lo, mid2, mid, hi.
    const Band laneBands[4] = {kLo, kMid2, kMid, kHi};
    for (int lane = 0; lane < 4; ++lane) {
        const StereoBand::MixValues v = bands[laneBands[lane]].values();
        // Each entry's position n is the mixValues row that the loads below read.
        const float row[8] = {v.k, v.a, v.b, v.gain, v.panXL, v.panYL, v.panXR, v.panYR};
        for (int n = 0; n < 8; ++n)
            mixValues[n][lane] = row[n];
    }
    const __m128 k = _mm_load_ps(mixValues[0]), a = _mm_load_ps(mixValues[1]), b = _mm_load_ps(mixValues[2]);
    const __m128 gain = _mm_load_ps(mixValues[3]);
    const __m128 panXL = _mm_load_ps(mixValues[4]), panYL = _mm_load_ps(mixValues[5]);
    const __m128 panXR = _mm_load_ps(mixValues[6]), panYR = _mm_load_ps(mixValues[7]);
    const __m128 trim = _mm_set1_ps(kInputTrim);

    CrossoverLanes left(splitter, 0), right(splitter, 1);
    for (int32_t i = 0; i < frames; ++i) {
        // Read both inputs before writing: the host may process in place.
        const __m128 trimmed =
            _mm_mul_ps(trim, usableInput4(_mm_unpacklo_ps(_mm_load_ss(inL + i), _mm_load_ss(inR + i))));
        const __m128 bl = left.split(_mm_shuffle_ps(trimmed, trimmed, _MM_SHUFFLE(0, 0, 0, 0)));
        const __m128 br = right.split(_mm_shuffle_ps(trimmed, trimmed, _MM_SHUFFLE(1, 1, 1, 1)));

        // With width 0.5, k is 0, a is 1.125 and b is 0.25, so x = 1.125·l1 + 0.25·r1.
        const __m128 l1 = flush4(_mm_sub_ps(bl, _mm_mul_ps(k, br)));
        const __m128 r1 = flush4(_mm_sub_ps(br, _mm_mul_ps(k, bl)));
        const __m128 x = _mm_add_ps(_mm_mul_ps(a, l1), _mm_mul_ps(b, r1));
        const __m128 y = _mm_add_ps(_mm_mul_ps(a, r1), _mm_mul_ps(b, l1));
        const __m128 toL = _mm_mul_ps(gain, _mm_add_ps(_mm_mul_ps(panXL, x), _mm_mul_ps(panYL, y)));
        const __m128 toR = _mm_mul_ps(gain, _mm_add_ps(_mm_mul_ps(panXR, x), _mm_mul_ps(panYR, y)));
        // Left and right side by side, summed Hi, Mid, Lo, Mid2 from 0.
        const __m128 lower = _mm_unpacklo_ps(toL, toR);  // lo L, lo R, mid2 L, mid2 R
        const __m128 upper = _mm_unpackhi_ps(toL, toR);  // mid L, mid R, hi L, hi R
        __m128 sum = _mm_add_ps(_mm_setzero_ps(), _mm_movehl_ps(upper, upper));
        sum = _mm_add_ps(sum, upper);
        sum = _mm_add_ps(sum, lower);
        sum = _mm_add_ps(sum, _mm_movehl_ps(lower, lower));
        float sumL = _mm_cvtss_f32(sum);
        float sumR = _mm_cvtss_f32(_mm_shuffle_ps(sum, sum, _MM_SHUFFLE(1, 1, 1, 1)));

        // The restart flags that bypass armed are handed to each filter call.
        lowCut.process(sumL, sumR, lowCutRuns, lowCutSteepSlope, lowCut12Restart, lowCut24Restart);
        highCut.process(sumL, sumR, highCutRuns, highCutSteepSlope, highCut12Restart, highCut24Restart);

        sumL *= gainL;
        sumR *= gainR;
        // While the limiter is off the flag is re-armed every frame, so switching it on lets one
        // frame through before limiting starts.
        if (!limits) {
            limiterRestart = true;
        } else if (limiterRestart) {
            limiterRestart = false;  // the first limited frame passes as it is
        } else {
            sumL = softLimit(sumL);
            sumR = softLimit(sumR);
        }
        if (Replacing) {
            outL[i] = sumL;
            outR[i] = sumR;
        } else {
            outL[i] += sumL;
            outR[i] += sumR;
        }
    }
    // Writing the memory back carries the crossover state into the next block.
    left.storeTo(splitter, 0);
    right.storeTo(splitter, 1);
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

}  // namespace quadspan

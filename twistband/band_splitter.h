// One channel's band: a second-order high-pass whose width is set in octaves.
// The band (the high-pass output) can be turned against the rest of the signal;
// rotateBlock does that for a stereo pair.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "flush.h"
#include "section_retune.h"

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
    using Coefficients = dsp::SectionCoefficients;

    // The high-pass for the settings. A band that cannot be a stable filter
    // below Nyquist (a degenerate rate or corner) is empty: all zeros.
    static Coefficients design(const BandSettings& settings);

    BandSplitter();

    // Clears the filter memories.
    void reset();

    // Carries the memories over to a band designed anew while it sounds.
    void retune(const Coefficients& from, const Coefficients& to)
    {
        dsp::retune(dsp::SectionResponse::highPass, from, to, memory_);
    }

    // One input sample through the high-pass; returns the band sample.
    float band(float input, const Coefficients& c)
    {
        SectionMemory& m = memory_;
        const float h = flush(c.b0 * input + c.b1 * m.x1 + c.b2 * m.x2 - c.a1 * m.y1 - c.a2 * m.y2);
        m.x2 = m.x1;
        m.x1 = input;
        m.y2 = m.y1;
        m.y1 = h;
        return h;
    }

    // The filter memories, for running both channels side by side.
    using SectionMemory = dsp::SectionMemory;
    const SectionMemory& memory() const { return memory_; }
    void setMemory(const SectionMemory& m) { memory_ = m; }

private:
    SectionMemory memory_;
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

namespace rotator_lanes {

// Left in lane 0, right in lane 1.
inline __m128 pair(float left, float right) { return _mm_unpacklo_ps(_mm_set_ss(left), _mm_set_ss(right)); }

inline __m128i exponentBits(__m128 v) { return _mm_and_si128(_mm_castps_si128(v), _mm_set1_epi32(0x7f800000)); }

// flush() per lane.
inline __m128 flush(__m128 v)
{
    const __m128i none = _mm_cmpeq_epi32(exponentBits(v), _mm_setzero_si128());
    return _mm_andnot_ps(_mm_castsi128_ps(none), v);
}

// usableInput() per lane.
inline __m128 usableInput(__m128 v)
{
    const __m128i e = exponentBits(v);
    const __m128i zeroed = _mm_or_si128(_mm_cmpeq_epi32(e, _mm_setzero_si128()),
                                        _mm_cmpeq_epi32(e, _mm_set1_epi32(0x7f800000)));
    return _mm_andnot_ps(_mm_castsi128_ps(zeroed), v);
}

inline void store(ReplaceOutput, float* outL, float* outR, __m128 v)
{
    _mm_store_ss(outL, v);
    _mm_store_ss(outR, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
}

inline void store(AddToOutput, float* outL, float* outR, __m128 v)
{
    store(ReplaceOutput{}, outL, outR, _mm_add_ps(pair(*outL, *outR), v));
}

// Two frames at once: left and right of the first in lanes 0 and 1, of the second in 2 and 3.
inline void store2(ReplaceOutput, float* outL, float* outR, __m128 v)
{
    const __m128 channels = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 2, 0));  // left 1, left 2, right 1, right 2
    _mm_storel_pi(reinterpret_cast<__m64*>(outL), channels);
    _mm_storeh_pi(reinterpret_cast<__m64*>(outR), channels);
}

inline void store2(AddToOutput, float* outL, float* outR, __m128 v)
{
    __m128 before = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(outL));
    before = _mm_loadh_pi(before, reinterpret_cast<const __m64*>(outR));
    const __m128 channels = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128 sum = _mm_add_ps(before, channels);
    _mm_storel_pi(reinterpret_cast<__m64*>(outL), sum);
    _mm_storeh_pi(reinterpret_cast<__m64*>(outR), sum);
}

// Both channels at once, each lane exactly as rotateBlockPlain below.
// Input samples are never denormal, and so neither is a turned band (flushed)
// nor a sign times either: flushing those only turns -0 into +0, which adding
// +0 does as well, and leaves an unturned band as it is.
template <typename Store, bool BandTurned>
void rotate(BandSplitter& left, BandSplitter& right, const BandSplitter::Coefficients& c, const RotatorMix& mix,
            const float* inL, const float* inR, float* outL, float* outR, int32_t frames)
{
    const BandSplitter::SectionMemory l = left.memory(), r = right.memory();
    __m128 x1 = pair(l.x1, r.x1), x2 = pair(l.x2, r.x2);
    __m128 y1 = pair(l.y1, r.y1), y2 = pair(l.y2, r.y2);
    const __m128 b0 = _mm_set1_ps(c.b0), b1 = _mm_set1_ps(c.b1), b2 = _mm_set1_ps(c.b2);
    const __m128 a1 = _mm_set1_ps(c.a1), a2 = _mm_set1_ps(c.a2);
    const __m128 wetSign = _mm_set1_ps(mix.wetSign), drySign = _mm_set1_ps(mix.drySign);
    const __m128 wetGain = _mm_set1_ps(mix.wetGain), dryGain = _mm_set1_ps(mix.dryGain);
    const __m128 masterGain = _mm_set1_ps(mix.masterGain);
    const __m128 zero = _mm_setzero_ps();
    // The mix of input x and band h, lane by lane (no recursion: any number of frames side by side).
    const auto output = [&](__m128 x, __m128 h) {
        const __m128 rot = BandTurned ? flush(_mm_sub_ps(flush(_mm_sub_ps(x, h)), h)) : x;
        const __m128 wet = _mm_add_ps(_mm_mul_ps(wetSign, rot), zero);
        const __m128 dry = _mm_add_ps(_mm_mul_ps(drySign, x), zero);
        return _mm_mul_ps(masterGain, _mm_add_ps(_mm_mul_ps(dryGain, dry), _mm_mul_ps(wetGain, wet)));
    };

    if (!BandTurned) {
        // The mix is a few steps: frame after frame with the band.
        int32_t i = 0;
        const __m128i memories = _mm_castps_si128(_mm_or_ps(_mm_or_ps(x1, x2), _mm_or_ps(y1, y2)));
        if ((_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(memories, _mm_setzero_si128()))) & 3) == 3) {
            for (; i < frames; ++i) {
                const __m128 x = usableInput(pair(inL[i], inR[i]));
                if ((_mm_movemask_ps(_mm_cmpneq_ps(x, zero)) & 3) != 0)
                    break;
                store(Store{}, outL + i, outR + i, output(x, zero));
            }
        }
        for (; i < frames; ++i) {
            const __m128 x = usableInput(pair(inL[i], inR[i]));
            __m128 h = _mm_add_ps(_mm_mul_ps(b0, x), _mm_mul_ps(b1, x1));
            h = _mm_add_ps(h, _mm_mul_ps(b2, x2));
            h = _mm_sub_ps(h, _mm_mul_ps(a1, y1));
            h = _mm_sub_ps(h, _mm_mul_ps(a2, y2));
            const __m128i none = _mm_cmpeq_epi32(exponentBits(h), _mm_setzero_si128());
            if (__builtin_expect((_mm_movemask_ps(_mm_castsi128_ps(none)) & 3) != 0, 0))
                h = _mm_andnot_ps(_mm_castsi128_ps(none), h);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = h;
            store(Store{}, outL + i, outR + i, output(x, h));
        }
        float lane[4][4];
        _mm_storeu_ps(lane[0], x1);
        _mm_storeu_ps(lane[1], x2);
        _mm_storeu_ps(lane[2], y1);
        _mm_storeu_ps(lane[3], y2);
        left.setMemory({lane[0][0], lane[1][0], lane[2][0], lane[3][0]});
        right.setMemory({lane[0][1], lane[1][1], lane[2][1], lane[3][1]});
        return;
    }

    // A span's inputs and band samples, left and right of each frame side by
    // side: the band runs frame after frame, then the mix two frames at a time.
    constexpr int32_t kSpan = 128;
    alignas(16) float inputs[2 * kSpan];
    alignas(16) float bands[2 * kSpan];
    // A band at rest (every memory +0) stays there while the input is 0:
    // each band sample is a sum of zero products, flushed to +0.
    const __m128i memories = _mm_castps_si128(_mm_or_ps(_mm_or_ps(x1, x2), _mm_or_ps(y1, y2)));
    bool resting = (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(memories, _mm_setzero_si128()))) & 3) == 3;
    for (int32_t start = 0; start < frames; start += kSpan) {
        const int32_t count = frames - start < kSpan ? frames - start : kSpan;
        int32_t i = 0;
        if (resting) {
            for (; i < count; ++i) {
                const __m128 x = usableInput(pair(inL[start + i], inR[start + i]));
                if ((_mm_movemask_ps(_mm_cmpneq_ps(x, zero)) & 3) != 0) {
                    resting = false;
                    break;
                }
                _mm_storel_pi(reinterpret_cast<__m64*>(inputs + 2 * i), x);
                _mm_storel_pi(reinterpret_cast<__m64*>(bands + 2 * i), zero);
            }
        }
        for (; i < count; ++i) {
            const __m128 x = usableInput(pair(inL[start + i], inR[start + i]));
            __m128 h = _mm_add_ps(_mm_mul_ps(b0, x), _mm_mul_ps(b1, x1));
            h = _mm_add_ps(h, _mm_mul_ps(b2, x2));
            h = _mm_sub_ps(h, _mm_mul_ps(a1, y1));
            h = _mm_sub_ps(h, _mm_mul_ps(a2, y2));
            // Flushing leaves a band sample as it is but for zeros and denormals,
            // which a sounding band all but never gives: tested aside, so the
            // next sample's recursion does not wait for it.
            const __m128i none = _mm_cmpeq_epi32(exponentBits(h), _mm_setzero_si128());
            if (__builtin_expect((_mm_movemask_ps(_mm_castsi128_ps(none)) & 3) != 0, 0))
                h = _mm_andnot_ps(_mm_castsi128_ps(none), h);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = h;
            _mm_storel_pi(reinterpret_cast<__m64*>(inputs + 2 * i), x);
            _mm_storel_pi(reinterpret_cast<__m64*>(bands + 2 * i), h);
        }
        // Every input of the span is read: the outputs may be the same buffers.
        int32_t j = 0;
        for (; j + 2 <= count; j += 2) {
            const __m128 mixed = output(_mm_load_ps(inputs + 2 * j), _mm_load_ps(bands + 2 * j));
            store2(Store{}, outL + start + j, outR + start + j, mixed);
        }
        if (j < count) {
            const __m128 x = _mm_loadl_pi(zero, reinterpret_cast<const __m64*>(inputs + 2 * j));
            const __m128 h = _mm_loadl_pi(zero, reinterpret_cast<const __m64*>(bands + 2 * j));
            store(Store{}, outL + start + j, outR + start + j, output(x, h));
        }
    }
    float lane[4][4];
    _mm_storeu_ps(lane[0], x1);
    _mm_storeu_ps(lane[1], x2);
    _mm_storeu_ps(lane[2], y1);
    _mm_storeu_ps(lane[3], y2);
    left.setMemory({lane[0][0], lane[1][0], lane[2][0], lane[3][0]});
    right.setMemory({lane[0][1], lane[1][1], lane[2][1], lane[3][1]});
}

}  // namespace rotator_lanes

// rotateBlock one sample and one channel at a time, with BandSplitter::band
// and the scalar flushes: the reading of what each lane must give, which the
// tests hold rotateBlock against.
template <typename Store>
void rotateBlockPlain(BandSplitter& left, BandSplitter& right, const BandSplitter::Coefficients& c,
                      const RotatorMix& mix, const float* inL, const float* inR, float* outL, float* outR,
                      int32_t frames)
{
    for (int32_t i = 0; i < frames; ++i) {
        const float l = usableInput(inL[i]);
        const float r = usableInput(inR[i]);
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

// Splits each channel into band and rest, turns the band, mixes wet and dry.
// Store decides whether the result replaces or adds to the output.
// Both channels run with the same whole coefficient set, side by side.
template <typename Store>
void rotateBlock(BandSplitter& left, BandSplitter& right, const BandSplitter::Coefficients& c, const RotatorMix& mix,
                 const float* inL, const float* inR, float* outL, float* outR, int32_t frames)
{
    if (mix.bandTurned)
        rotator_lanes::rotate<Store, true>(left, right, c, mix, inL, inR, outL, outR, frames);
    else
        rotator_lanes::rotate<Store, false>(left, right, c, mix, inL, inR, outL, outR, frames);
}

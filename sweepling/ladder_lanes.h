// The ladder's four chains (resonant left and right, plain left and right)
// side by side in one SSE2 register: every lane does exactly what
// QelLadderPair::process does for its chain, so the output is the same bit for
// bit as runLadderPlain's, which the tests hold it against.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <utility>

#include "qel_ladder.h"

namespace sweepling {

// What a chunk hands on to the next: the last filtered samples, the
// anti-denormal offset for the next sample and the cross-fade.
struct ChunkCarry {
    float lastLeft, lastRight;
    float offset;
    float fade;
};

// One chunk of the ladder on both channels, fading from the dry input as the
// engine's chunk loop does; Replace overwrites the outputs, otherwise adds.
// Fading false: the fade is exactly 1 and stays there.
template <bool Replace, bool Fading>
ChunkCarry runLadderLanes(const float* inL, const float* inR, float* outL, float* outR, int32_t length,
                          float fadeStep, const LadderCoefficients& c, QelLadderPair& ladder,
                          ChunkCarry carry)
{
    __m128 u1 = _mm_load_ps(ladder.input);
    __m128 o0 = _mm_load_ps(ladder.out[0]), o1 = _mm_load_ps(ladder.out[1]);
    __m128 o2 = _mm_load_ps(ladder.out[2]), o3 = _mm_load_ps(ladder.out[3]);

    const __m128 inputGain = _mm_set1_ps(c.inputGain);
    const __m128 feedback = _mm_set1_ps(c.feedback);
    const __m128 previousInWeight = _mm_set1_ps(0.4f);
    const __m128 pole = _mm_set1_ps(c.pole);
    const __m128 mix = _mm_setr_ps(c.resonantMix, c.resonantMix, c.plainMix, c.plainMix);
    // One sample's ladder step; in holds the scaled input for each lane, the
    // result is the mixed output: resonant parts in lanes 0 and 1, plain parts
    // in lanes 2 and 3.
    const auto step = [&](__m128 in) {
        // Only the resonant chains take feedback (movq clears the plain lanes).
        const __m128 fed = _mm_castsi128_ps(_mm_move_epi64(_mm_castps_si128(_mm_mul_ps(feedback, o3))));
        const __m128 u = _mm_sub_ps(in, fed);  // in - (+0) is in itself
        // Stage j's history is its own output and the stage before's (its
        // previous input), both from the previous sample.
        const __m128 h0 = _mm_add_ps(_mm_mul_ps(previousInWeight, u1), _mm_mul_ps(pole, o0));
        const __m128 h1 = _mm_add_ps(_mm_mul_ps(previousInWeight, o0), _mm_mul_ps(pole, o1));
        const __m128 h2 = _mm_add_ps(_mm_mul_ps(previousInWeight, o1), _mm_mul_ps(pole, o2));
        const __m128 h3 = _mm_add_ps(_mm_mul_ps(previousInWeight, o2), _mm_mul_ps(pole, o3));
        u1 = u;
        o0 = _mm_add_ps(u, h0);
        o1 = _mm_add_ps(o0, h1);
        o2 = _mm_add_ps(o1, h2);
        o3 = _mm_add_ps(o2, h3);
        return _mm_mul_ps(mix, o3);
    };
    // Left, right of the first sample, left, right of the second.
    const auto finish = [&](__m128 x, __m128 mixedFirst, __m128 mixedSecond, float fadeFirst, float fadeSecond) {
        // resonant + plain per channel
        const __m128 s = _mm_add_ps(_mm_shuffle_ps(mixedFirst, mixedSecond, _MM_SHUFFLE(1, 0, 1, 0)),
                                    _mm_shuffle_ps(mixedFirst, mixedSecond, _MM_SHUFFLE(3, 2, 3, 2)));
        __m128 y;
        if (Fading) {
            const __m128 fade = _mm_setr_ps(fadeFirst, fadeFirst, fadeSecond, fadeSecond);
            y = _mm_add_ps(x, _mm_mul_ps(_mm_sub_ps(s, x), fade));
        } else {
            y = _mm_add_ps(x, _mm_sub_ps(s, x));  // times a fade of 1
        }
        return std::make_pair(s, y);
    };

    float offset = carry.offset;
    float fade = carry.fade;
    __m128 s = _mm_setzero_ps();
    int32_t i = 0;
    // Two samples at a time: the offset's sign flips from one to the next.
    const __m128 offsets = _mm_setr_ps(offset, offset, -offset, -offset);
    for (; i + 2 <= length; i += 2) {
        const __m128 left2 = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(inL + i)));
        const __m128 right2 = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(inR + i)));
        const __m128 x = _mm_add_ps(_mm_unpacklo_ps(left2, right2), offsets);
        const __m128 in = _mm_mul_ps(inputGain, x);
        const __m128 mixedFirst = step(_mm_movelh_ps(in, in));
        const __m128 mixedSecond = step(_mm_movehl_ps(in, in));
        float fadeFirst = fade, fadeSecond = fade;
        if (Fading) {
            fadeFirst = fade + fadeStep;
            fadeSecond = fadeFirst + fadeStep;
            fade = fadeSecond;
        }
        auto [sum, y] = finish(x, mixedFirst, mixedSecond, fadeFirst, fadeSecond);
        s = sum;
        const __m128 outPair = _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 1, 2, 0));  // left 1, left 2, right 1, right 2
        __m128 outLeft = outPair, outRight = _mm_movehl_ps(outPair, outPair);
        if (!Replace) {
            outLeft = _mm_add_ps(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(outL + i))), outLeft);
            outRight = _mm_add_ps(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(outR + i))), outRight);
        }
        _mm_store_sd(reinterpret_cast<double*>(outL + i), _mm_castps_pd(outLeft));
        _mm_store_sd(reinterpret_cast<double*>(outR + i), _mm_castps_pd(outRight));
    }
    if (i < length) {  // an odd sample left: the next offset is the negated one
        const __m128 x = _mm_add_ps(_mm_unpacklo_ps(_mm_load_ss(inL + i), _mm_load_ss(inR + i)), _mm_set1_ps(offset));
        offset = -offset;
        const __m128 in = _mm_mul_ps(inputGain, x);
        const __m128 mixed = step(_mm_movelh_ps(in, in));
        if (Fading)
            fade += fadeStep;
        auto [sum, y] = finish(x, mixed, mixed, fade, fade);
        s = sum;  // both halves hold this sample's result
        if (!Replace)
            y = _mm_add_ps(_mm_unpacklo_ps(_mm_load_ss(outL + i), _mm_load_ss(outR + i)), y);
        _mm_store_ss(outL + i, y);
        _mm_store_ss(outR + i, _mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    _mm_store_ps(ladder.input, u1);
    _mm_store_ps(ladder.out[0], o0);
    _mm_store_ps(ladder.out[1], o1);
    _mm_store_ps(ladder.out[2], o2);
    _mm_store_ps(ladder.out[3], o3);

    float last[4];
    _mm_storeu_ps(last, s);
    if (length > 0) {  // the last sample's result is in lanes 2 and 3
        carry.lastLeft = last[2];
        carry.lastRight = last[3];
    }
    carry.offset = offset;
    carry.fade = fade;
    return carry;
}

// runLadderLanes one sample and one channel at a time through
// QelLadderPair::process, as the engine's chunk loop runs its other filters:
// the reading of what each lane must give.
template <bool Replace, bool Fading>
ChunkCarry runLadderPlain(const float* inL, const float* inR, float* outL, float* outR, int32_t length,
                          float fadeStep, const LadderCoefficients& c, QelLadderPair& ladder, ChunkCarry carry)
{
    for (int32_t i = 0; i < length; ++i) {
        const float xL = inL[i] + carry.offset;
        const float xR = inR[i] + carry.offset;
        carry.offset = -carry.offset;
        if (Fading)
            carry.fade += fadeStep;
        carry.lastLeft = ladder.process(0, xL, c);
        carry.lastRight = ladder.process(1, xR, c);
        const float yL = xL + (carry.lastLeft - xL) * carry.fade;
        const float yR = xR + (carry.lastRight - xR) * carry.fade;
        if (Replace) {
            outL[i] = yL;
            outR[i] = yR;
        } else {
            outL[i] += yL;
            outR[i] += yR;
        }
    }
    return carry;
}

}  // namespace sweepling

// The ladder's four chains (resonant left and right, plain left and right)
// side by side in one SSE2 register: every lane does exactly what
// QelLadder::process does for its chain, so the output is the same bit for bit.
#pragma once

#include <cstdint>

#include "qel_ladder.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace sweepling {

// What a chunk hands on to the next: the last filtered samples, the
// anti-denormal offset for the next sample and the cross-fade.
struct ChunkCarry {
    float lastLeft, lastRight;
    float offset;
    float fade;
};

namespace ladder_lanes {

// Lanes 0 to 3: resonant left, resonant right, plain left, plain right.
struct Lanes {
    __m128 input;  // the first stage's last input
    __m128 out[LadderChain::kStages];
};

inline Lanes load(QelLadder& left, QelLadder& right)
{
    const LadderChain::State a = left.resonant().state(), b = right.resonant().state();
    const LadderChain::State c = left.plain().state(), d = right.plain().state();
    Lanes lanes;
    lanes.input = _mm_setr_ps(a.input, b.input, c.input, d.input);
    for (int j = 0; j < LadderChain::kStages; ++j)
        lanes.out[j] = _mm_setr_ps(a.out[j], b.out[j], c.out[j], d.out[j]);
    return lanes;
}

inline void store(const Lanes& lanes, QelLadder& left, QelLadder& right)
{
    float input[4], out[LadderChain::kStages][4];
    _mm_storeu_ps(input, lanes.input);
    for (int j = 0; j < LadderChain::kStages; ++j)
        _mm_storeu_ps(out[j], lanes.out[j]);
    LadderChain* chains[4] = {&left.resonant(), &right.resonant(), &left.plain(), &right.plain()};
    for (int lane = 0; lane < 4; ++lane)
        chains[lane]->setState({input[lane], {out[0][lane], out[1][lane], out[2][lane], out[3][lane]}});
}

}  // namespace ladder_lanes

// One chunk of the ladder on both channels, fading from the dry input as the
// engine's chunk loop does; Replace overwrites the outputs, otherwise adds.
// Fading false: the fade is exactly 1 and stays there.
template <bool Replace, bool Fading>
ChunkCarry runLadderLanes(const float* inL, const float* inR, float* outL, float* outR, int32_t length,
                          float fadeStep, const LadderCoefficients& c, QelLadder& left, QelLadder& right,
                          ChunkCarry carry)
{
    ladder_lanes::Lanes lanes = ladder_lanes::load(left, right);
    __m128 u1 = lanes.input;
    __m128 o0 = lanes.out[0], o1 = lanes.out[1], o2 = lanes.out[2], o3 = lanes.out[3];

    const __m128 inputGain = _mm_set1_ps(c.inputGain);
    const __m128 feedback = _mm_set1_ps(c.feedback);
    const __m128 resonantLanes = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0));
    const __m128 previousInWeight = _mm_set1_ps(0.4f);
    const __m128 pole = _mm_set1_ps(c.pole);
    const __m128 mix = _mm_setr_ps(c.resonantMix, c.resonantMix, c.plainMix, c.plainMix);
    const __m128 signBit = _mm_set1_ps(-0.0f);
    __m128 offset = _mm_set1_ps(carry.offset);
    float fade = carry.fade;
    __m128 s = _mm_setzero_ps();
    for (int32_t i = 0; i < length; ++i) {
        const __m128 x = _mm_add_ps(_mm_unpacklo_ps(_mm_load_ss(inL + i), _mm_load_ss(inR + i)), offset);
        offset = _mm_xor_ps(offset, signBit);
        const __m128 in = _mm_mul_ps(inputGain, _mm_movelh_ps(x, x));
        // The plain chains take no feedback: in - (+0) is in itself.
        const __m128 u = _mm_sub_ps(in, _mm_and_ps(_mm_mul_ps(feedback, o3), resonantLanes));
        // Each stage's own history, all from the previous sample.
        const __m128 h0 = _mm_add_ps(_mm_mul_ps(previousInWeight, u1), _mm_mul_ps(pole, o0));
        const __m128 h1 = _mm_add_ps(_mm_mul_ps(previousInWeight, o0), _mm_mul_ps(pole, o1));
        const __m128 h2 = _mm_add_ps(_mm_mul_ps(previousInWeight, o1), _mm_mul_ps(pole, o2));
        const __m128 h3 = _mm_add_ps(_mm_mul_ps(previousInWeight, o2), _mm_mul_ps(pole, o3));
        u1 = u;
        o0 = _mm_add_ps(u, h0);
        o1 = _mm_add_ps(o0, h1);
        o2 = _mm_add_ps(o1, h2);
        o3 = _mm_add_ps(o2, h3);
        const __m128 mixed = _mm_mul_ps(mix, o3);
        s = _mm_add_ps(mixed, _mm_movehl_ps(mixed, mixed));
        __m128 y;
        if (Fading) {
            fade += fadeStep;
            y = _mm_add_ps(x, _mm_mul_ps(_mm_sub_ps(s, x), _mm_set1_ps(fade)));
        } else {
            y = _mm_add_ps(x, _mm_sub_ps(s, x));  // times a fade of 1
        }
        if (!Replace)
            y = _mm_add_ps(_mm_unpacklo_ps(_mm_load_ss(outL + i), _mm_load_ss(outR + i)), y);
        _mm_store_ss(outL + i, y);
        _mm_store_ss(outR + i, _mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    lanes.input = u1;
    lanes.out[0] = o0;
    lanes.out[1] = o1;
    lanes.out[2] = o2;
    lanes.out[3] = o3;
    ladder_lanes::store(lanes, left, right);

    float last[4];
    _mm_storeu_ps(last, s);
    if (length > 0) {
        carry.lastLeft = last[0];
        carry.lastRight = last[1];
    }
    carry.offset = _mm_cvtss_f32(offset);
    carry.fade = fade;
    return carry;
}

}  // namespace sweepling
#endif

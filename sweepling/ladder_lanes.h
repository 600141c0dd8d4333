// The ladder's chunk loop with its four chains side by side in one SSE
// register (x86-64), built for SSE2 and, where the processor has it, for AVX:
// the same operations in the same order, so both give the same bits.
#pragma once

#include <cstdint>

#include "qel_ladder.h"

namespace sweepling {

// What a chunk hands on to the next: the last filtered samples, the
// anti-denormal offset for the next sample and the cross-fade.
struct ChunkCarry {
    float lastLeft, lastRight;
    float offset;
    float fade;
};

#if defined(__SSE2__)
// One chunk of the ladder on both channels, fading from the dry input as the
// engine's chunk loop does; replace overwrites the outputs, otherwise adds.
// fading false: the fade is exactly 1 and stays there.
ChunkCarry runLadderLanes(bool replace, bool fading, const float* inL, const float* inR, float* outL, float* outR,
                          int32_t length, float fadeStep, const LadderCoefficients& c, QelLadderPair& ladder,
                          ChunkCarry carry);
#endif

}  // namespace sweepling

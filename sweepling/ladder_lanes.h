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
// engine's chunk loop does.
struct LadderChunk {
    const float* inL;
    const float* inR;
    float* outL;
    float* outR;
    int32_t length;
    bool replace;  // overwrite the outputs, or add into them
    bool fading;   // false: the fade is exactly 1 and stays there
    float fadeStep;
    LadderCoefficients c;
    ChunkCarry carry;  // in and out
};
using LadderKernel = void (*)(LadderChunk& chunk, QelLadderPair& ladder);

// The kernel for this processor: AVX's encoding where it has it, else SSE2.
LadderKernel ladderKernel();
#endif

}  // namespace sweepling

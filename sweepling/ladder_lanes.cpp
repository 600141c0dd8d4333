#include "ladder_lanes.h"

#if defined(__SSE2__)
#include "ladder_kernel.h"

namespace sweepling {

#if defined(SWEEPLING_AVX_LANES)
// ladder_lanes_avx.cpp: the same kernel in AVX's three-operand encoding.
ChunkCarry runLadderLanesAvx(bool replace, bool fading, const float* inL, const float* inR, float* outL, float* outR,
                             int32_t length, float fadeStep, const LadderCoefficients& c, QelLadderPair& ladder,
                             ChunkCarry carry);

namespace {
bool processorHasAvx()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");  // also asks whether the system saves the AVX registers
}
}  // namespace
#endif

ChunkCarry runLadderLanes(bool replace, bool fading, const float* inL, const float* inR, float* outL, float* outR,
                          int32_t length, float fadeStep, const LadderCoefficients& c, QelLadderPair& ladder,
                          ChunkCarry carry)
{
#if defined(SWEEPLING_AVX_LANES)
    static const bool avx = processorHasAvx();
    if (avx)
        return runLadderLanesAvx(replace, fading, inL, inR, outL, outR, length, fadeStep, c, ladder, carry);
#endif
    return runLadderKernel(replace, fading, inL, inR, outL, outR, length, fadeStep, c, ladder, carry);
}

}  // namespace sweepling
#endif

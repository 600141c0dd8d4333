#include "ladder_lanes.h"

#if defined(__SSE2__)
#include "ladder_kernel.h"

namespace sweepling {

#if defined(SWEEPLING_AVX_LANES)
// ladder_lanes_avx.cpp: the same kernel in AVX's three-operand encoding.
void runLadderLanesAvx(LadderChunk& chunk, QelLadderPair& ladder);
#endif

LadderKernel ladderKernel()
{
#if defined(SWEEPLING_AVX_LANES)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx"))  // also asks whether the system saves the AVX registers
        return runLadderLanesAvx;
#endif
    return runLadderKernel;
}

}  // namespace sweepling
#endif

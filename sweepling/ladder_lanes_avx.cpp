// Built with AVX enabled: the ladder kernel's SSE operations in VEX encoding,
// which needs no register copies. Called only where the processor has AVX.
#include "ladder_lanes.h"

#if defined(__AVX__)
#include "ladder_kernel.h"

namespace sweepling {

ChunkCarry runLadderLanesAvx(bool replace, bool fading, const float* inL, const float* inR, float* outL, float* outR,
                             int32_t length, float fadeStep, const LadderCoefficients& c, QelLadderPair& ladder,
                             ChunkCarry carry)
{
    return runLadderKernel(replace, fading, inL, inR, outL, outR, length, fadeStep, c, ladder, carry);
}

}  // namespace sweepling
#endif

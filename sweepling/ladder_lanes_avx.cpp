// Built with AVX enabled: the ladder kernel's SSE operations in VEX encoding,
// which needs no register copies. Called only where the processor has AVX.
#include "ladder_lanes.h"

#if defined(__AVX__) && defined(__SSE2__)
#include "ladder_kernel.h"

namespace sweepling {

void runLadderLanesAvx(LadderChunk& chunk, QelLadderPair& ladder) { runLadderKernel(chunk, ladder); }

}  // namespace sweepling
#endif

// Quadspan's parameter indices as the host sees them; 0..16 and 45 are
// unused slots.
#pragma once

#include <cstdint>

namespace quadspanparam {

enum : int32_t {
    kSampleRate = 17,
    kEQ,
    kReset,
    kMidHi,
    kMid2Mid,
    kLoMid2,
    kHiPan,
    kHiWidth,
    kHiGain,
    kMidPan,
    kMidWidth,
    kMidGain,
    kMid2Pan,
    kMid2Width,
    kMid2Gain,
    kLoPan,
    kLoWidth,
    kLoGain,
    kLoCut,
    kHiCut,
    kLoCutSlope,
    kHiCutSlope,
    kLoCutFc,
    kHiCutFc,
    kMasterGainL,
    kMasterGainR,
    kLink,
    kOutLimit,
};

}  // namespace quadspanparam

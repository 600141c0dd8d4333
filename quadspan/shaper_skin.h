// The four-band stereo shaper's skin: what the artwork generator draws that
// the editor also names.
#pragma once

namespace shaper_skin {

// The cut slope switches' keys, left to right, as they are labelled.
constexpr const char* kSlopeNames[] = {"-12dB", "-24dB"};

}  // namespace shaper_skin

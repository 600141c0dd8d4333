// The room reverb's skin: what the artwork generator draws that the editor
// also names.
#pragma once

namespace reverb_skin {

// The density switch's positions, top to bottom, as its lamps are labelled.
constexpr const char* kDensityNames[] = {"1", "2", "3"};

}  // namespace reverb_skin

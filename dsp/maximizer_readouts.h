// The texts and the look of the readouts of the two gain parameters, shared
// by both maximizer editors (loudmire's and agedmire's).
#pragma once

#include <cstdint>

#include "gui/layout.h"

namespace maximizer_readouts {

// A readout row in the maximizers' look: Arial 10 in cyan over the field bitmap.
kit::LayoutRow readoutRow(const kit::Rect& r, int32_t field, int32_t parameter, kit::ValueToText toText,
                          kit::HAlign align);

// The ceiling of a normalized OutCelling value: "0.00 dB" at 1, "-12.00 dB"
// at 0, in between 20 log10(0.75 v + 0.25) with two decimals. text holds
// the kit's readout text size.
void ceilingText(float value, char* text);
// The input gain of a normalized Make up (or Gain) value: "0.00 dB" at 0,
// "+12.00 dB" at 1, in between -20 log10((1 - v) 0.75 + 0.25) with a sign.
void makeUpText(float value, char* text);

}  // namespace maximizer_readouts

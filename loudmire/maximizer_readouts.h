// The texts the maximizer editors show for the two gain parameters. Both
// editors (loudmire's and agedmire's) use them on their readouts.
#pragma once

namespace maximizer_readouts {

// The ceiling of a normalized OutCelling value: "0.00 dB" at 1, "-12.00 dB"
// at 0, in between 20 log10(0.75 v + 0.25) with two decimals. text holds
// the kit's readout text size.
void ceilingText(float value, char* text);
// The input gain of a normalized Make up (or Gain) value: "0.00 dB" at 0,
// "+12.00 dB" at 1, in between -20 log10((1 - v) 0.75 + 0.25) with a sign.
void makeUpText(float value, char* text);

}  // namespace maximizer_readouts

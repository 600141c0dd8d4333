/*
 * Turns the maximizers' two normalized gain parameters into decibel text and builds their readout
 * rows in one shared look. Each text function turns values outside 0..1 into a fixed end string
 * and otherwise maps the value onto 0.25..1 of full scale.
 */
#include "maximizer_readouts.h"

#include <cmath>
#include <cstdio>

#include "gui/controls.h"

namespace maximizer_readouts {

kit::LayoutRow readoutRow(const kit::Rect& r, int32_t field, int32_t parameter, kit::ValueToText toText,
                          kit::HAlign align)
{
    constexpr kit::Colour kReadoutColour{102, 255, 255};
    constexpr int kReadoutFont = 5;  // Arial 10
    return kit::readoutRow(r, field, parameter, toText)
        .font(kReadoutFont)
        .face(kit::kNormalFace)
        .fontColour(kReadoutColour)
        .align(align);
}

void ceilingText(float value, char* text)
{
    // At 0.5: 0.5 * 0.75 + 0.25 = 0.625, and 20 log10(0.625) gives "-4.08 dB". makeUpText mirrors
    // this to "+4.08 dB".
    if (value >= 1.0f)
        std::snprintf(text, kit::kReadoutTextSize, "0.00 dB");
    else if (value <= 0.0f)
        std::snprintf(text, kit::kReadoutTextSize, "-12.00 dB");
    else
        std::snprintf(text, kit::kReadoutTextSize, "%.2f dB", 20.0f * std::log10(value * 0.75f + 0.25f));
}

void makeUpText(float value, char* text)
{
    const float rest = 1.0f - value;
    if (rest <= 0.0f)
        std::snprintf(text, kit::kReadoutTextSize, "+12.00 dB");
    else if (rest >= 1.0f)
        std::snprintf(text, kit::kReadoutTextSize, "0.00 dB");
    else
        std::snprintf(text, kit::kReadoutTextSize, "+%.2f dB", -20.0f * std::log10(rest * 0.75f + 0.25f));
}

}  // namespace maximizer_readouts

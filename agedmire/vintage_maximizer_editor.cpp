/*
 * Builds the editor window from a fixed table of layout rows, each tying a skin area and its
 * bitmap to a parameter index. The table follows the Row enum order. The constructor hands
 * LayoutEditor the table, the background and the parameter range 0 to kLastParameter.
 */
#include "vintage_maximizer_editor.h"

#include "maximizer_readouts.h"
#include "vintage_maximizer_skin.h"

namespace {

namespace skin = vintage_skin;

// These indices must match the effect's Parameter enum: the ceiling is parameter 0 and gain is
// parameter 1.
constexpr int32_t kOutCelling = 0;
constexpr int32_t kGain = 1;
constexpr int32_t kLoCut = 2;
constexpr int32_t kDeepProcessing = 3;
constexpr int32_t kLastParameter = kDeepProcessing;

// Readouts are left-aligned and share the single kReadoutField bitmap as their backdrop.
kit::LayoutRow readout(const skin::Area& a, int32_t parameter, kit::ValueToText toText)
{
    return maximizer_readouts::readoutRow(a, skin::kReadoutField, parameter, toText, kit::HAlign::left);
}

// The buttons follow the host at the next idle; knobs and readouts at once.
const kit::LayoutRow kLayout[VintageMaximizerEditor::kRowCount] = {
    kit::knobRow(skin::kGainKnob, skin::kGainKnobStrip, kGain, skin::kKnobFrames),
    kit::knobRow(skin::kCeilingKnob, skin::kCeilingKnobStrip, kOutCelling, skin::kKnobFrames),
    kit::toggleRow(skin::kLoCutButton, skin::kLoCutButtonFrames, kLoCut).atIdle(),
    kit::toggleRow(skin::kDeepButton, skin::kDeepButtonFrames, kDeepProcessing).atIdle(),
    readout(skin::kCeilingReadout, kOutCelling, maximizer_readouts::ceilingText),
    readout(skin::kGainReadout, kGain, maximizer_readouts::makeUpText),
    kit::splashRow(skin::kSplashClick, skin::kSplash, VintageMaximizerEditor::kSplashTag,
                   kit::Rect(0, 0, skin::kWidth, skin::kHeight)),
};

}  // namespace

VintageMaximizerEditor::VintageMaximizerEditor(AudioEffect* effect)
    : LayoutEditor(effect, skin::kBackground, kLayout, 0, kLastParameter)
{
}

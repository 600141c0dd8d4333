/*
 * Builds a stereo gain plug-in whose editor lays out one control of each kind from the static
 * kLayout table. DemoEffect keeps every value, including an extra meter channel past the host
 * parameters, in one array of relaxed atomics. The audio callback reads gain and bypass from that
 * array and writes the block's clipped peak back into it. The editor and its effect are paired
 * through EditEffect, which createEffectInstance hands to the host.
 */
#include "kitdemo.h"

#include <cmath>
#include <cstdio>

#include "demo_bitmaps.h"
#include "display.h"

namespace demo {

namespace {

// Rounds to the nearest whole percent before formatting, so 0.456 becomes "46 %".
void percentText(float value, char* text)
{
    std::snprintf(text, kit::kReadoutTextSize, "%d %%", static_cast<int>(value * 100.0f + 0.5f));
}

}  // namespace

// The knob's 41 frames match the 41-frame strip, and the meter's 269 pixels match the meter
// bitmaps and this row's 269-pixel-wide rectangle.
const kit::LayoutRow kLayout[kRowCount] = {
    kit::knobRow({10, 10, 30, 30}, kKnobStrip, kGain, 41),
    kit::toggleRow({40, 10, 60, 20}, kToggle, kBypass),
    kit::switchRow({70, 10, 100, 22}, kSwitch, kMode, 3, kit::Selection::vertical),
    kit::sliderRow({10, 60, 130, 76}, kSliderTrack, kSliderHandle, kLevel, 10, 123, kit::SliderDirection::fromLeft)
        .handleOffset({1, 1}),
    kit::readoutRow({140, 60, 200, 74}, 0, kLevel, percentText)
        .font(4)
        .face(kit::kBoldFace)
        .fontColour({170, 211, 234})
        .colours({15, 46, 62}, {200, 200, 200}),
    kit::meterRow({10, 90, 279, 102}, kMeterOn, kMeterOff, kMeterChannel, 269),
    kit::splashRow({250, 180, 300, 200}, kSplash, kSplashTag, {50, 40, 250, 160}),
};

DemoEffect::DemoEffect(audioMasterCallback audioMaster) : AudioEffectX(audioMaster, 1, kNumParams)
{
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(0x6b643031);  // 'kd01'
    canProcessReplacing();
    // Gain starts at full scale, so an untouched plug-in passes audio unchanged and its knob shows
    // the last frame. All other values start at zero.
    values[kGain] = 1.0f;
}

void DemoEffect::setParameter(int32_t index, float value)
{
    // Accepts the meter channel as well as the host parameters, because processReplacing stores
    // the peak through this method.
    if (index >= 0 && index <= kMeterChannel)
        values[index] = value;
}

float DemoEffect::getParameter(int32_t index)
{
    return index >= 0 && index <= kMeterChannel ? values[index].load() : 0.0f;
}

void DemoEffect::getParameterName(int32_t index, char* text)
{
    static const char* const names[kNumParams] = {"Gain", "Bypass", "Mode", "Level"};
    // The meter channel has no name, since the check stops below kNumParams.
    if (index >= 0 && index < kNumParams)
        copyText(text, names[index], 8);
}

bool DemoEffect::getEffectName(char* name)
{
    copyText(name, "Kitdemo", 31);
    return true;
}

void DemoEffect::processReplacing(float** inputs, float** outputs, int32_t sampleFrames)
{
    // Any nonzero bypass value forces unity gain, whatever the gain parameter holds.
    const float gain = values[kBypass] != 0.0f ? 1.0f : values[kGain].load();
    float peak = 0.0f;
    for (int32_t i = 0; i < sampleFrames; ++i) {
        outputs[0][i] = inputs[0][i] * gain;
        outputs[1][i] = inputs[1][i] * gain;
        peak = std::fmax(peak, std::fmax(std::fabs(outputs[0][i]), std::fabs(outputs[1][i])));
    }
    // Clipped to 1 so the meter value stays within the 0 to 1 range the other values use.
    setParameter(kMeterChannel, std::fmin(peak, 1.0f));  // reaches an open editor's meter
}

DemoEditor::DemoEditor(AudioEffect* effect) : LayoutEditor(effect, kBackground, kLayout, 0, kNumParams - 1) {}

}  // namespace demo

AudioEffect* createEffectInstance(audioMasterCallback audioMaster)
{
    return createEditEffect<demo::DemoEditEffect>(audioMaster);
}

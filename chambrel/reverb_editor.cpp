/*
 * Lays out the reverb editor from a fixed table of rows (seven sliders, two text readouts, two
 * three-position switches and a splash area) and keeps them in step with the effect. A slider
 * change arriving through setParameter moves its slider and re-points its group's readout at that
 * parameter's value and text function. Each of the two readouts therefore shows whichever slider
 * in its group changed last. The switches take their frame from the effect's stored value when the
 * window opens and on each change.
 */
#include "reverb_editor.h"

#include <algorithm>
#include <cstdio>

#include "reverb_effect.h"
#include "reverb_skin.h"

namespace chambrel {

namespace {

constexpr int kSliderLeft = 123;
constexpr int kSliderRight = 283;
constexpr int kSliderHeight = 11;
// 283 - 21 = 262, so the handle ends flush with the slider's right edge.
constexpr int kHandleLast = 262;  // the 21-pixel handle's left edge at value 1

constexpr kit::Colour kReadoutText{0, 0, 0};

// Whole percent (or milliseconds) of a normalized value; the product is
// truncated, so a stored 0.7 reads 69.
int hundredths(float value) { return static_cast<int>(static_cast<double>(value) * 100.0); }

// snprintf writes at most kReadoutTextSize bytes, terminator included, truncating longer text.
void preDelayText(float v, char* text) { std::snprintf(text, kit::kReadoutTextSize, "Pre: %d ms", hundredths(v)); }
void timeText(float v, char* text) { std::snprintf(text, kit::kReadoutTextSize, "Time: %d %%", hundredths(v)); }
void widthText(float v, char* text) { std::snprintf(text, kit::kReadoutTextSize, "Width: %d %%", hundredths(v)); }
void hiDampText(float v, char* text) { std::snprintf(text, kit::kReadoutTextSize, "HiDamp: %d %%", hundredths(v)); }
void toneText(float v, char* text) { std::snprintf(text, kit::kReadoutTextSize, "Tone: %d %%", hundredths(v)); }
void wetText(float v, char* text) { std::snprintf(text, kit::kReadoutTextSize, "Wet: %d %%", hundredths(v)); }
void dryText(float v, char* text) { std::snprintf(text, kit::kReadoutTextSize, "Dry: %d %%", hundredths(v)); }

// The sliders' parameters: their track, row, readout and its text.
struct SliderFacts {
    int32_t parameter;
    int32_t track;
    int top;
    ReverbRow readout;
    kit::ValueToText text;
};

// Order must follow the parameter indices from kPreDelay on, because sliderFor indexes this array
// by parameter - kFirstSliderParameter; the tops match the artwork's tracks.
constexpr SliderFacts kSliders[] = {
    {kPreDelay, kPreDelayTrack, 34, kUpperReadoutRow, preDelayText},
    {kTime, kTimeTrack, 58, kUpperReadoutRow, timeText},
    {kWidth, kWidthTrack, 82, kUpperReadoutRow, widthText},
    {kHiDamp, kHiDampTrack, 106, kUpperReadoutRow, hiDampText},
    {kTone, kToneTrack, 130, kUpperReadoutRow, toneText},
    {kWet, kWetTrack, 186, kLowerReadoutRow, wetText},
    {kDry, kDryTrack, 210, kLowerReadoutRow, dryText},
};
constexpr int32_t kFirstSliderParameter = kPreDelay;
constexpr int32_t kSliderCount = static_cast<int32_t>(sizeof kSliders / sizeof kSliders[0]);

const SliderFacts* sliderFor(int32_t parameter)
{
    // Range first: the host's index may be anything, even INT32_MIN.
    if (parameter < kFirstSliderParameter || parameter >= kFirstSliderParameter + kSliderCount)
        return nullptr;
    return &kSliders[parameter - kFirstSliderParameter];
}

kit::LayoutRow sliderOf(const SliderFacts& s)
{
    // The handle's left edge moves from 123 at value 0 to 262 at value 1.
    return kit::sliderRow({kSliderLeft, s.top, kSliderRight, s.top + kSliderHeight}, s.track, kHandleBitmap,
                          s.parameter, kSliderLeft, kHandleLast, kit::SliderDirection::fromLeft)
        .atIdle();
}

// Readouts follow no parameter of their own: setParameter decides what they show.
kit::LayoutRow readoutAt(int top)
{
    // With parameter -1 the readout shows idleText until setParameter swaps in a slider's text
    // function.
    return kit::readoutRow({133, top, 273, top + 10}, kReadoutBitmap, -1, idleText)
        .font(5)
        .face(kit::kNormalFace)
        .fontColour(kReadoutText)
        .atIdle();
}

// control() in this file fetches rows by kDensityRow, kTypeRow and each slider's readout row, so
// this order has to agree with those constants.
const kit::LayoutRow kLayout[kRowCount] = {
    sliderOf(kSliders[0]),
    sliderOf(kSliders[1]),
    sliderOf(kSliders[2]),
    sliderOf(kSliders[3]),
    sliderOf(kSliders[4]),
    sliderOf(kSliders[5]),
    sliderOf(kSliders[6]),
    readoutAt(15),
    readoutAt(167),
    kit::switchRow({31, 89, 73, 125}, kDensitySwitchBitmap, kDensity, 3, kit::Selection::vertical)
        .named(reverb_skin::kDensityNames)
        .atIdle(),
    kit::switchRow({23, 34, 83, 45}, kTypeSwitchBitmap, kReverbType, 3, kit::Selection::horizontal).atIdle(),
    kit::splashRow({14, 179, 89, 214}, kSplashBitmap, kSplashTag, {0, 0, 313, 241}),
};

}  // namespace

void idleText(float, char* text) { std::snprintf(text, kit::kReadoutTextSize, ":-V"); }

}  // namespace chambrel

ReverbEditor::ReverbEditor(AudioEffect* effect)
    : LayoutEditor(effect, chambrel::kBackgroundBitmap, chambrel::kLayout, 0, kReverbParams - 1)
{
}

bool ReverbEditor::open(void* parentWindow)
{
    if (!LayoutEditor::open(parentWindow))
        return false;
    // Only after the base open succeeds are the switches set, so they show the effect's stored
    // choices when the window appears.
    showSwitchState(kDensity);
    showSwitchState(kReverbType);
    return true;
}

void ReverbEditor::showSwitchState(int32_t parameter)
{
    ControlAccess access{*this};
    if (!access || !effect)
        return;
    const float value = effect->getParameter(parameter);
    const bool density = parameter == kDensity;
    kit::Control* control = this->control(density ? chambrel::kDensityRow : chambrel::kTypeRow);
    if (!control)
        return;
    // Each switch value becomes a position, which is clamped to 0 to 2 and halved: position 2
    // gives 1.0, and an out-of-range 5 also gives 1.0.
    const int32_t position = density ? densityStep(value) : static_cast<int32_t>(reverbTypeOf(value));
    // Positions 0, 1, 2 are the values 0, 0.5, 1: the frames the kit draws for them.
    control->setValue(static_cast<float>(std::clamp(position, 0, 2)) * 0.5f);
}

void ReverbEditor::setParameter(int32_t index, float)
{
    // Switch changes return early, so followParameter is never called for them; postUpdate
    // requests the redraw.
    if (index == kDensity || index == kReverbType) {
        showSwitchState(index);
        postUpdate();
        return;
    }

    const chambrel::SliderFacts* slider = chambrel::sliderFor(index);
    if (ControlAccess access{*this}; access && slider && effect) {
        if (auto* readout = static_cast<kit::Readout*>(control(slider->readout))) {
            // The readout shows the effect's shownValue, not the normalized value passed in, which
            // is ignored.
            readout->setValue(static_cast<ReverbEffect*>(effect)->shownValue(index));
            readout->setValueToText(slider->text);
            readout->setDirty();  // the same value may now read differently
        }
    }
    // Runs for every index that is not a switch, including ones sliderFor rejects.
    followParameter(index);
}

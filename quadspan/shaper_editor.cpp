/*
 * Places the shaper's controls over the artwork's bitmaps and turns parameter values into readout
 * texts. kLayout holds one row per ShaperRow in that enum's order, so a ShaperRow value fetches
 * the control built from that row. kReadouts ties each parameter that has a readout to its row,
 * its frequency law and its text function; showReadout pushes value and text from there, and both
 * open and setParameter call it. Each band readout is shared by three parameters and shows
 * whichever of them was set last.
 */
#include "shaper_editor.h"

#include <cmath>
#include <cstdio>

#include "shaper_effect.h"
#include "shaper_skin.h"

namespace quadspan {

namespace {

using P = ShaperEffect;

constexpr kit::Colour kReadoutText{223, 254, 255};

// Readout over the shared field bitmap in bold kReadoutText, updated at idle.
kit::LayoutRow readoutAt(const kit::Rect& r)
{
    // No parameter of its own: showReadout gives every readout its value.
    return kit::readoutRow(r, kReadoutField, -1, nullptr)
        .font(5)
        .face(kit::kBoldFace)
        .fontColour(kReadoutText)
        .atIdle();
}

// The 10-px handle's left edge travels x to x+90 so it stays on the 100-px track; Lo at x = 27
// travels 27 to 117.
kit::LayoutRow bandSlider(int x, int y, int32_t parameter)
{
    return kit::sliderRow({x, y, x + 100, y + 10}, kBandTrack, kBandHandle, parameter, x, x + 90,
                          kit::SliderDirection::fromLeft)
        .atIdle();
}

// Track 62 to 462; the 12-px handle's left edge stops at 450 so its right edge meets the track's
// end.
kit::LayoutRow crossoverSlider(int y, int32_t parameter)
{
    return kit::sliderRow({62, y, 462, y + 10}, kCrossoverTrack, kCrossoverHandle, parameter, 62, 450,
                          kit::SliderDirection::fromLeft)
        .atIdle();
}

kit::LayoutRow masterSlider(int x, int32_t parameter)
{
    // The handle stops one pixel above the track's bottom at value 0.
    return kit::sliderRow({x, 252, x + 18, 435}, kMasterTrack, kMasterHandle, parameter, 252, 421,
                          kit::SliderDirection::fromBottom)
        .atIdle();
}

// The 121-px track runs 267 to 388 and the 10-px handle's left edge 267 to 378.
kit::LayoutRow cutSlider(int y, int32_t parameter)
{
    return kit::sliderRow({267, y, 388, y + 10}, kCutTrack, kCutHandle, parameter, 267, 378,
                          kit::SliderDirection::fromLeft)
        .atIdle();
}

kit::LayoutRow button(const kit::Rect& r, int32_t bitmap, int32_t parameter)
{
    return kit::toggleRow(r, bitmap, parameter).atIdle();
}

kit::LayoutRow slopeSwitch(int y, int32_t parameter)
{
    // Two positions across 153 to 232; the keys are named from the same kSlopeNames the artwork
    // prints on them.
    return kit::switchRow({153, y, 232, y + 13}, kSlopeSwitch, parameter, 2, kit::Selection::horizontal)
        .named(shaper_skin::kSlopeNames)
        .atIdle();
}

// Band columns from the left edge of their sliders.
constexpr int kHiX = 399;
constexpr int kMidX = 275;
constexpr int kMid2X = 151;
constexpr int kLoX = 27;
constexpr int kPanY = 279;
constexpr int kWidthY = 322;
constexpr int kGainY = 365;
// Band readouts span 238 to 248, inside the well the artwork draws from 237.
constexpr int kBandReadoutTop = 238;

// For Lo at x = 27 this gives 32 to 122.
kit::Rect bandReadout(int x) { return {x + 5, kBandReadoutTop, x + 95, kBandReadoutTop + 10}; }

// The order must follow ShaperRow exactly, since readouts look up their control by row; the splash
// row comes last, before kRowCount.
const kit::LayoutRow kLayout[kRowCount] = {
    masterSlider(559, P::kMasterGainL),
    masterSlider(582, P::kMasterGainR),
    crossoverSlider(142, P::kMidHi),
    crossoverSlider(166, P::kMid2Mid),
    crossoverSlider(190, P::kLoMid2),
    bandSlider(kHiX, kPanY, P::kHiPan),
    bandSlider(kHiX, kWidthY, P::kHiWidth),
    bandSlider(kHiX, kGainY, P::kHiGain),
    bandSlider(kMidX, kPanY, P::kMidPan),
    bandSlider(kMidX, kWidthY, P::kMidWidth),
    bandSlider(kMidX, kGainY, P::kMidGain),
    bandSlider(kMid2X, kPanY, P::kMid2Pan),
    bandSlider(kMid2X, kWidthY, P::kMid2Width),
    bandSlider(kMid2X, kGainY, P::kMid2Gain),
    bandSlider(kLoX, kPanY, P::kLoPan),
    bandSlider(kLoX, kWidthY, P::kLoWidth),
    bandSlider(kLoX, kGainY, P::kLoGain),
    button({551, 30, 613, 46}, kEQButton, P::kEQ),
    button({553, 102, 613, 115}, kResetButton, P::kReset),
    button({551, 455, 606, 480}, kLinkButton, P::kLink),
    button({52, 472, 114, 486}, kHiCutButton, P::kHiCut),
    button({52, 432, 114, 446}, kLoCutButton, P::kLoCut),
    button({533, 73, 613, 89}, kOutLimitButton, P::kOutLimit),
    slopeSwitch(433, P::kLoCutSlope),
    slopeSwitch(473, P::kHiCutSlope),
    cutSlider(435, P::kLoCutFc),
    cutSlider(475, P::kHiCutFc),
    readoutAt({406, 434, 496, 446}),
    readoutAt({406, 474, 496, 486}),
    readoutAt({542, 189, 616, 201}),
    readoutAt({542, 207, 616, 219}),
    readoutAt({312, 112, 402, 124}),
    readoutAt({216, 112, 306, 124}),
    readoutAt({120, 112, 210, 124}),
    readoutAt(bandReadout(kHiX)),
    readoutAt(bandReadout(kMidX)),
    readoutAt(bandReadout(kMid2X)),
    readoutAt(bandReadout(kLoX)),
    kit::splashRow({281, 517, 371, 529}, kSplashBitmap, kSplashTag, {0, 0, 638, 531}),
};

// How a readout turns a parameter's normalized value into the value it shows.
enum class Law { plain, fourthPowerHz, squareHz };

// shownAtOpen marks the one parameter per readout whose text appears when the window opens; for
// the bands that is Gain.
struct ReadoutFacts {
    int32_t parameter;
    ShaperRow row;
    Law law;
    kit::ValueToText text;
    bool shownAtOpen;  // a band readout starts on its Gain
};

// Each parameter appears once, so the first match in readoutFor is the only one.
const ReadoutFacts kReadouts[] = {
    {P::kMidHi, kMidHiReadoutRow, Law::fourthPowerHz, frequencyText, true},
    {P::kMid2Mid, kMid2MidReadoutRow, Law::fourthPowerHz, frequencyText, true},
    {P::kLoMid2, kLoMid2ReadoutRow, Law::fourthPowerHz, frequencyText, true},
    {P::kHiPan, kHiReadoutRow, Law::plain, panText, false},
    {P::kHiWidth, kHiReadoutRow, Law::plain, widthText, false},
    {P::kHiGain, kHiReadoutRow, Law::plain, gainText, true},
    {P::kMidPan, kMidReadoutRow, Law::plain, panText, false},
    {P::kMidWidth, kMidReadoutRow, Law::plain, widthText, false},
    {P::kMidGain, kMidReadoutRow, Law::plain, gainText, true},
    {P::kMid2Pan, kMid2ReadoutRow, Law::plain, panText, false},
    {P::kMid2Width, kMid2ReadoutRow, Law::plain, widthText, false},
    {P::kMid2Gain, kMid2ReadoutRow, Law::plain, gainText, true},
    {P::kLoPan, kLoReadoutRow, Law::plain, panText, false},
    {P::kLoWidth, kLoReadoutRow, Law::plain, widthText, false},
    {P::kLoGain, kLoReadoutRow, Law::plain, gainText, true},
    {P::kLoCutFc, kLoCutReadoutRow, Law::fourthPowerHz, cutoffText, true},
    {P::kHiCutFc, kHiCutReadoutRow, Law::squareHz, cutoffText, true},
    {P::kMasterGainL, kMasterLReadoutRow, Law::plain, leftMasterText, true},
    {P::kMasterGainR, kMasterRReadoutRow, Law::plain, rightMasterText, true},
};

// Linear search; parameters without a readout, such as the switches, give nullptr.
const ReadoutFacts* readoutFor(int32_t parameter)
{
    for (const ReadoutFacts& r : kReadouts)
        if (r.parameter == parameter)
            return &r;
    return nullptr;
}

bool isCrossover(int32_t index) { return index == P::kMidHi || index == P::kMid2Mid || index == P::kLoMid2; }

// A gain of 2v in decibels, with fixed texts for silence and the top.
struct DecibelTexts {
    const char* silent;
    const char* top;
    const char* format;
};

// 2v is a linear gain, so v = 0.5 gives 20·log10(1) = 0.00 dB and v = 0.25 about −6.02 dB; the
// fixed text at v ≤ 0 keeps log10(0) from being taken, and v ≥ 1 reads 6.00 where the formula
// gives 6.02.
void decibelText(float v, const DecibelTexts& texts, char* text)
{
    if (v <= 0.0f)
        std::snprintf(text, kit::kReadoutTextSize, "%s", texts.silent);
    else if (v >= 1.0f)
        std::snprintf(text, kit::kReadoutTextSize, "%s", texts.top);
    else
        std::snprintf(text, kit::kReadoutTextSize, texts.format, 20.0 * std::log10(2.0 * v));
}

constexpr DecibelTexts kLeftTexts{"L:  -oo dB", "L:  6.00 dB", "L: %.2f dB"};
constexpr DecibelTexts kRightTexts{"R:  -oo dB", "R:  6.00 dB", "R: %.2f dB"};
constexpr DecibelTexts kGainTexts{"Gain:  -oo dB", "Gain:  6.00 dB", "Gain:  %.2f dB"};

}  // namespace

void frequencyText(float hertz, char* text)
{
    // Truncates, so 1234.9 Hz reads 1234 Hz.
    std::snprintf(text, kit::kReadoutTextSize, "%d Hz", static_cast<int>(hertz));
}

void cutoffText(float hertz, char* text)
{
    std::snprintf(text, kit::kReadoutTextSize, "Cutoff: %d Hz", static_cast<int>(hertz));
}

void leftMasterText(float value, char* text) { decibelText(value, kLeftTexts, text); }

void rightMasterText(float value, char* text) { decibelText(value, kRightTexts, text); }

void gainText(float value, char* text) { decibelText(value, kGainTexts, text); }

// Only exactly 0.5 reads centre; otherwise the distance from centre is scaled to percent and
// truncated, so 0.75 reads R 50 % and 0.25 reads L 50 %.
void panText(float value, char* text)
{
    if (value == 0.5f)
        std::snprintf(text, kit::kReadoutTextSize, "Pan:    < C > ");
    else if (value > 0.5f)
        std::snprintf(text, kit::kReadoutTextSize, "Pan:   R %d %%", static_cast<int>((value - 0.5f) * 200.0f));
    else
        std::snprintf(text, kit::kReadoutTextSize, "Pan:   L %d %%", static_cast<int>((0.5f - value) * 200.0f));
}

void widthText(float value, char* text)
{
    // Truncated percent of the normalized value: 0.5 reads 50 %.
    std::snprintf(text, kit::kReadoutTextSize, "Stereo:   %d %% ", static_cast<int>(100.0f * value));
}

}  // namespace quadspan

ShaperEditor::ShaperEditor(AudioEffect* effect)
    : LayoutEditor(effect, quadspan::kBackgroundBitmap, quadspan::kLayout, ShaperEffect::kEQ, ShaperEffect::kOutLimit)
{
}

bool ShaperEditor::open(void* parentWindow)
{
    // Readouts are filled only when the base open succeeds; on failure this returns false without
    // touching them.
    if (!LayoutEditor::open(parentWindow))
        return false;
    for (const quadspan::ReadoutFacts& r : quadspan::kReadouts)
        if (r.shownAtOpen)
            showReadout(r.parameter);
    return true;
}

void ShaperEditor::showReadout(int32_t index)
{
    using quadspan::Law;
    const quadspan::ReadoutFacts* facts = quadspan::readoutFor(index);
    ControlAccess access{*this};
    auto* readout = facts && access ? static_cast<kit::Readout*>(control(facts->row)) : nullptr;
    // Returns without change when the parameter has no readout, the controls are not reachable or
    // no effect is attached.
    if (!readout || !effect)
        return;
    const float v = effect->getParameter(index);
    float shown = v;
    // Plain readouts keep the normalized value, which their text functions interpret themselves.
    if (facts->law != Law::plain) {
        // The corner the engine runs at, capped below half the rate as it is there.
        const auto law = facts->law == Law::squareHz ? quadspan::FrequencyLaw::square
                                                     : quadspan::FrequencyLaw::fourthPower;
        shown = quadspan::runningCorner(law, v, effect->getSampleRate());
    }
    readout->setValue(shown);
    // The text function is set on every call because a band readout switches between pan, width
    // and gain texts.
    readout->setValueToText(facts->text);
    readout->setDirty();  // the same value may now read differently
}

void ShaperEditor::setParameter(int32_t index, float)
{
    if (quadspan::isCrossover(index)) {
        // A crossover may have pushed its neighbours.
        for (int32_t c : {ShaperEffect::kMidHi, ShaperEffect::kMid2Mid, ShaperEffect::kLoMid2}) {
            showReadout(c);
            followParameter(c);
        }
        return;
    }
    // For a band parameter this switches its band's shared readout to that parameter's own text.
    showReadout(index);
    followParameter(index);
}

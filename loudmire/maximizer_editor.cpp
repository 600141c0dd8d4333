/*
 * Builds Loudmire's window from a fixed table of layout rows, and carries meter levels from the
 * audio thread to the meter controls. Parameter indices go straight to their controls through
 * followParameter. A meter index reads its level from the effect, parks it in an atomic slot and
 * raises an arrival flag. idle later passes each arrived level to its meter row. open clears the
 * flags, so a reopened window starts with empty meters.
 */
#include "maximizer_editor.h"

#include "audioeffect.h"
#include "maximizer_readouts.h"
#include "maximizer_skin.h"

namespace {

namespace skin = maximizer_skin;

// Tags for the four parameters, equal to the effect's parameter indices.
constexpr int32_t kOutCelling = 0;
constexpr int32_t kMode = 1;
constexpr int32_t kPeak = 2;
constexpr int32_t kMakeUp = 3;

kit::LayoutRow levelMeter(const skin::Area& a, int32_t channel)
{
    return kit::meterRow(a, skin::kLevelOn, skin::kLevelOff, channel, skin::kMeterSteps).fall(skin::kMeterFall);
}

// Reduction meters use the emptyFromRight orientation, while level meters take meterRow's default.
kit::LayoutRow reductionMeter(const skin::Area& a, int32_t channel)
{
    return kit::meterRow(a, skin::kReductionIdle, skin::kReductionLit, channel, skin::kMeterSteps,
                         kit::MeterOrientation::emptyFromRight)
        .fall(skin::kMeterFall);
}

kit::LayoutRow readout(const skin::Area& a, int32_t parameter, kit::ValueToText toText)
{
    return maximizer_readouts::readoutRow(a, skin::kReadoutField, parameter, toText, kit::HAlign::centre);
}

// The order must follow the Row enum, because idle finds meter m at row kInputLeftMeter + m, and
// meter tags 4 to 9 follow the same channel order.
const kit::LayoutRow kLayout[MaximizerEditor::kRowCount] = {
    levelMeter(skin::kInputMeterLeft, 4),
    levelMeter(skin::kInputMeterRight, 5),
    levelMeter(skin::kOutputMeterLeft, 6),
    levelMeter(skin::kOutputMeterRight, 7),
    reductionMeter(skin::kReductionMeterLeft, 8),
    reductionMeter(skin::kReductionMeterRight, 9),
    kit::knobRow(skin::kMakeUpKnob, skin::kMakeUpKnobStrip, kMakeUp, skin::kKnobFrames),
    kit::knobRow(skin::kCeilingKnob, skin::kCeilingKnobStrip, kOutCelling, skin::kKnobFrames),
    kit::sliderRow(skin::kMakeUpSlider, skin::kSliderTrack, skin::kSliderHandle, kMakeUp, skin::kSliderFirst,
                   skin::kSliderLast, kit::SliderDirection::fromRight),
    kit::sliderRow(skin::kCeilingSlider, skin::kSliderTrack, skin::kSliderHandle, kOutCelling,
                   skin::kSliderFirst, skin::kSliderLast, kit::SliderDirection::fromLeft),
    readout(skin::kCeilingReadout, kOutCelling, maximizer_readouts::ceilingText),
    readout(skin::kMakeUpReadout, kMakeUp, maximizer_readouts::makeUpText),
    kit::switchRow(skin::kModeSwitch, skin::kModeSwitchFrames, kMode, 3, kit::Selection::vertical)
        .named(skin::kModeNames),
    kit::switchRow(skin::kPeakSwitch, skin::kPeakSwitchFrames, kPeak, 2, kit::Selection::horizontal)
        .named(skin::kPeakNames),
    kit::splashRow(skin::kSplashClick, skin::kSplash, MaximizerEditor::kSplashTag,
                   kit::Rect(0, 0, skin::kWidth, skin::kHeight)),
};

bool isMeter(int32_t index)
{
    // Tags 4 to 9 are meters; tag 10, the about page, falls outside the range.
    return index >= MaximizerEditor::kFirstMeter && index < MaximizerEditor::kFirstMeter + MaximizerEditor::kMeterCount;
}

}  // namespace

MaximizerEditor::MaximizerEditor(AudioEffect* effect)
    : LayoutEditor(effect, skin::kBackground, kLayout, 0, kFirstMeter + kMeterCount - 1)
{
}

bool MaximizerEditor::open(void* parentWindow)
{
    for (auto& arrived : meterArrived)
        arrived.store(false, std::memory_order_relaxed);  // meters start empty
    return LayoutEditor::open(parentWindow);
}

void MaximizerEditor::idle()
{
    for (int32_t m = 0; m < kMeterCount; ++m) {
        const size_t slot = static_cast<size_t>(m);
        // exchange clears the flag and pairs with the release store in setParameter, so the level
        // loaded next is at least the one stored before the flag was raised.
        if (!meterArrived[slot].exchange(false, std::memory_order_acquire))
            continue;
        // Meter rows come first, in channel order.
        if (kit::Control* meter = control(static_cast<size_t>(kInputLeftMeter + m)))
            meter->setValue(meterLevel[slot].load(std::memory_order_relaxed));
    }
    AEffGUIEditor::idle();
}

void MaximizerEditor::setParameter(int32_t index, float)
{
    if (!isMeter(index)) {
        followParameter(index);
        return;
    }
    // With the window closed or no effect, nothing is parked, but postUpdate still runs.
    if (isOpen() && effect) {
        const size_t slot = static_cast<size_t>(index - kFirstMeter);
        // The level is read back from the effect, and the float argument is ignored.
        meterLevel[slot].store(effect->getParameter(index), std::memory_order_relaxed);
        meterArrived[slot].store(true, std::memory_order_release);
    }
    postUpdate();
}

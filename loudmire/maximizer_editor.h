// Loudmire's window: six level meters, a slider and a knob for each of the
// two gains with their readouts, the mode and peak switches and an about page.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "gui/aeffguieditor.h"
#include "gui/bitmap.h"

class MaximizerEditor : public LayoutEditor {
public:
    // Layout rows in the order open() creates the controls.
    enum Row {
        kInputLeftMeter,
        kInputRightMeter,
        kOutputLeftMeter,
        kOutputRightMeter,
        kReductionLeftMeter,
        kReductionRightMeter,
        kMakeUpKnobRow,
        kCeilingKnobRow,
        kMakeUpSliderRow,
        kCeilingSliderRow,
        kCeilingReadoutRow,
        kMakeUpReadoutRow,
        kModeSwitchRow,
        kPeakSwitchRow,
        kSplashRow,
        kRowCount
    };
    // Tags: parameters 0..3, meter channels 4..9, then the about page.
    static constexpr int32_t kFirstMeter = 4;
    static constexpr int32_t kMeterCount = 6;
    static constexpr int32_t kSplashTag = 10;

    explicit MaximizerEditor(AudioEffect* effect);

    bool open(void* parentWindow) override;
    // Hands the meter levels that arrived since the last idle to the meters,
    // then redraws what changed.
    void idle() override;
    // Parameters update their controls at once; meter channels (audio thread)
    // only leave their level for the next idle.
    void setParameter(int32_t index, float value) override;

private:
    // Meter levels waiting for the next idle, so the audio thread never
    // touches a control that closing the window may destroy.
    std::array<std::atomic<float>, kMeterCount> meterLevel{};
    std::array<std::atomic<bool>, kMeterCount> meterArrived{};
};

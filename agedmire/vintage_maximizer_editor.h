// Agedmire's window: the Gain and OutCelling knobs with their readouts, the
// LoCut and Deep Processing buttons and an about page.
#pragma once

#include <cstdint>

#include "gui/aeffguieditor.h"
#include "gui/bitmap.h"

class VintageMaximizerEditor : public LayoutEditor {
public:
    // Layout rows in the order open() creates the controls.
    enum Row {
        kGainKnobRow,
        kCeilingKnobRow,
        kLoCutButtonRow,
        kDeepButtonRow,
        kCeilingReadoutRow,
        kGainReadoutRow,
        kSplashRow,
        kRowCount
    };
    static constexpr int32_t kSplashTag = 4;

    explicit VintageMaximizerEditor(AudioEffect* effect);
};

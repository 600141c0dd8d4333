// The modulated filter's window: a slider per parameter on the right, the
// values in the editor's own texts on the left, and an about page.
#pragma once

#include <cstdint>

#include "gui/aeffguieditor.h"
#include "gui/bitmap.h"

namespace sweepling {

// Bitmap resources by id.
enum FilterBitmap : int32_t {
    kBackgroundBitmap = 1,
    kHandleBitmap = 2,
    kTrackBitmap = 3,
    kSplashBitmap = 4,
};

constexpr int32_t kEditorParams = 7;  // parameters 0..6 have a slider and a readout
constexpr int32_t kSplashTag = 7;

// Rows of the layout in creation order: the seven sliders, the seven
// readouts (parameter order in both), then the splash area.
constexpr int kFirstSliderRow = 0;
constexpr int kFirstReadoutRow = kFirstSliderRow + kEditorParams;
constexpr int kSplashRow = kFirstReadoutRow + kEditorParams;
constexpr int kRowCount = kSplashRow + 1;

// The editor's texts for a parameter's normalized value.
void typeText(float value, char* text);
void cutoffText(float value, char* text);
void percentText(float value, char* text);
void rateText(float value, char* text);

}  // namespace sweepling

class FilterEditor : public LayoutEditor {
public:
    // The slider and readout of a parameter follow the effect's value at the
    // next idle.
    explicit FilterEditor(AudioEffect* effect);
};

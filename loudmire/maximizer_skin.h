// The loudness maximizer's skin: bitmap resource ids and where each control
// sits in the window. The editor's layout and the artwork generator both read
// these, so the painted panel and the controls cannot drift apart.
#pragma once

#include <cstdint>

#include "gui/geometry.h"

namespace maximizer_skin {

enum Bitmap : int32_t {
    kBackground = 10001,     // 329 x 364
    kCeilingKnobStrip = 10002,    // 52 x 2214: 41 frames of 54
    kMakeUpKnobStrip = 10003,     // 52 x 2214: 41 frames of 54
    kLevelOff = 10004,       // 269 x 12, unlit level bar
    kLevelOn = 10005,        // 269 x 12, lit level bar
    kReductionIdle = 10006,  // 269 x 10, unlit reduction bar (the meter's on bitmap)
    kReductionLit = 10007,   // 269 x 10, lit reduction bar (the meter's off bitmap)
    kReadoutField = 10008,   // 56 x 14
    kSliderTrack = 10009,    // 293 x 17
    kSliderHandle = 10010,   // 24 x 17
    kSplash = 10011,         // 329 x 364
    kModeSwitchFrames = 10012,     // 84 x 144: 3 frames of 48
    kPeakSwitchFrames = 10013,     // 91 x 30: 2 frames of 15
};

// A control's place in the window: left and top in, right and bottom out.
using Area = kit::Rect;

constexpr int kWidth = 329;
constexpr int kHeight = 364;

constexpr Area kInputMeterLeft{31, 41, 300, 53};
constexpr Area kInputMeterRight{31, 55, 300, 67};
constexpr Area kOutputMeterLeft{31, 181, 300, 193};
constexpr Area kOutputMeterRight{31, 195, 300, 207};
constexpr Area kReductionMeterLeft{30, 100, 299, 110};
constexpr Area kReductionMeterRight{30, 121, 299, 131};
constexpr Area kMakeUpKnob{143, 266, 195, 320};
constexpr Area kCeilingKnob{239, 266, 291, 320};
constexpr Area kMakeUpSlider{18, 22, 311, 39};
constexpr Area kCeilingSlider{18, 162, 311, 179};
// Handle positions (its left edge) at the two ends of the sliders.
constexpr int kSliderFirst = 18;
constexpr int kSliderLast = 287;
constexpr int kSliderHandleWidth = 24;
constexpr Area kCeilingReadout{237, 234, 293, 248};
constexpr Area kMakeUpReadout{141, 234, 197, 248};
constexpr Area kModeSwitch{23, 248, 107, 296};
constexpr Area kPeakSwitch{23, 314, 114, 329};
constexpr Area kSplashClick{0, 351, 329, 364};

// The switches' position names, top to bottom and left to right, as their
// frames draw them.
constexpr const char* kModeNames[] = {"TRANSPARENT", "LOUDNESS", "EXTREME"};
constexpr const char* kPeakNames[] = {"SOFT", "HARD"};

constexpr int kKnobFrames = 41;
constexpr int kMeterSteps = 269;
constexpr float kMeterFall = 0.01f;

}  // namespace maximizer_skin

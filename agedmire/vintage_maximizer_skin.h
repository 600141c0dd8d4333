// The vintage maximizer's skin: bitmap resource ids and where each control
// sits in the window, read by both the editor's layout and the artwork
// generator.
#pragma once

#include <cstdint>

#include "gui/geometry.h"

namespace vintage_skin {

enum Bitmap : int32_t {
    kBackground = 10001,        // 378 x 241
    kGainKnobStrip = 10002,     // 109 x 4469: 41 frames of 109
    kCeilingKnobStrip = 10003,  // 109 x 4469: 41 frames of 109
    kReadoutField = 10004,      // 50 x 11
    kSplash = 10005,            // 378 x 241
    kDeepButtonFrames = 10006,  // 90 x 22: unlit and lit, 11 each
    kLoCutButtonFrames = 10007, // 37 x 22: unlit and lit, 11 each
};

// A control's place in the window: left and top in, right and bottom out.
using Area = kit::Rect;

constexpr int kWidth = 378;
constexpr int kHeight = 241;

constexpr Area kGainKnob{53, 82, 162, 191};
constexpr Area kCeilingKnob{216, 82, 325, 191};
constexpr Area kLoCutButton{300, 15, 337, 26};
constexpr Area kDeepButton{195, 15, 285, 26};
constexpr Area kCeilingReadout{250, 43, 300, 54};
constexpr Area kGainReadout{112, 43, 162, 54};
constexpr Area kSplashClick{195, 217, 351, 228};

constexpr int kKnobFrames = 41;

}  // namespace vintage_skin

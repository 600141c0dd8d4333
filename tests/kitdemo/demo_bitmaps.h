// The demonstration editor's bitmaps: ids, sizes and the colour of every
// pixel, so tests can tell from a pixel which bitmap (and which frame) is shown.
#pragma once

#include <cstdint>

namespace demo {

enum BitmapId : int32_t {
    kBackground = 100,   // 300 x 200, pixel (x, y) = (x % 256, y % 256, 30)
    kKnobStrip = 101,    // 20 x 820: 41 frames of 20; frame k = (5k, 100, 200)
    kSliderTrack = 102,  // 120 x 16, 8-bit palette, (40, 40, 40)
    kSliderHandle = 103, // 6 x 14, 8-bit palette, (250, 250, 0)
    kTrackTall = 104,    // 16 x 120, (40, 40, 40)
    kHandleFlat = 105,   // 14 x 6, (250, 250, 0)
    kSwitch = 106,       // 30 x 36: 3 frames of 12; frame k = (0, 60 + 60k, 0)
    kToggle = 107,       // 20 x 20: 2 frames of 10; frame 0 (90, 0, 0), frame 1 (200, 0, 0)
    kMeterOn = 108,      // 269 x 12, (0, 255, 0)
    kMeterOff = 109,     // 269 x 12, (64, 64, 64)
    kReadoutField = 110, // 56 x 14, (0, 0, 0)
    kSplash = 111,       // 200 x 120, (255, 0, 255)
    kPalettePattern = 112, // 7 x 5, 8-bit palette: index (x + 7y), palette i = (3i, 5i, 7i)
    kTruePattern = 113,    // 7 x 5, 24-bit: (30x, 40y, x + y)
};

constexpr uint32_t rgb(int r, int g, int b) { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b); }

inline uint32_t knobFrameColour(int frame) { return rgb(5 * frame, 100, 200); }
inline uint32_t switchFrameColour(int frame) { return rgb(0, 60 + 60 * frame, 0); }
constexpr uint32_t kToggleOff = rgb(90, 0, 0);
constexpr uint32_t kToggleOn = rgb(200, 0, 0);
constexpr uint32_t kTrack = rgb(40, 40, 40);
constexpr uint32_t kHandle = rgb(250, 250, 0);
constexpr uint32_t kOn = rgb(0, 255, 0);
constexpr uint32_t kOff = rgb(64, 64, 64);
constexpr uint32_t kSplashColour = rgb(255, 0, 255);
inline uint32_t backgroundAt(int x, int y) { return rgb(x % 256, y % 256, 30); }

}  // namespace demo

// Gestures on every editor, in its layout pixels (scale 1): played at scale 1
// and, with every point doubled along the same path, at scale 2, they must
// report the same parameter changes. Shared by the X11 and the Wine tests.
#pragma once

#include <vector>

namespace gestures {

enum Keys : unsigned { kNone = 0, kShift = 1, kControl = 2, kAlt = 4 };

struct Gesture {
    bool drag;
    int x1, y1, x2, y2;
    unsigned keys;
};

constexpr Gesture click(int x, int y, unsigned keys = kNone) { return {false, x, y, x, y, keys}; }
constexpr Gesture drag(int x1, int y1, int x2, int y2, unsigned keys = kNone) { return {true, x1, y1, x2, y2, keys}; }

struct Table {
    const char* plugin;
    int knobMode;  // the host's: 0 circular, 2 linear
    std::vector<Gesture> gestures;
};

// Clicks and drags on sliders, knobs (circular, relative and linear), switches
// and toggles, with the fine-tune (Shift), linear (Alt) and default (Control)
// modifiers.
inline const std::vector<Table>& tables()
{
    static const std::vector<Table> all = {
        {"sweepling", 0,
         {click(300, 68), drag(260, 104, 401, 104), drag(350, 140, 421, 137, kShift), click(300, 104, kControl),
          drag(250, 212, 445, 212)}},
        {"quadspan", 0,
         {drag(200, 147, 301, 147), drag(300, 147, 357, 147, kShift), drag(591, 300, 591, 381), click(578, 467),
          click(200, 439), click(40, 284), click(250, 147, kControl)}},
        {"loudmire", 0,
         {drag(169, 293, 150, 275), drag(265, 270, 265, 300, kAlt), drag(265, 270, 263, 311, kShift | kAlt),
          drag(169, 293, 190, 281, kShift), click(60, 290), click(100, 321), drag(100, 30, 203, 30),
          click(169, 293, kControl)}},
        {"chambrel", 0,
         {click(183, 63), drag(150, 87, 251, 87), drag(250, 111, 203, 111, kShift), click(75, 40), click(50, 120),
          click(183, 135, kControl)}},
        {"agedmire", 0,
         {drag(107, 136, 80, 121), drag(270, 109, 270, 150, kAlt), drag(107, 136, 131, 119, kShift),
          click(318, 20), click(240, 20), click(270, 136, kControl)}},
        {"agedmire", 2, {drag(107, 150, 110, 99), drag(301, 150, 270, 150, kShift), click(107, 136, kControl)}},
    };
    return all;
}

}  // namespace gestures

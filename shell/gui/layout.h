// An editor's layout as a table: one row per control, in the order the frame
// creates them. A row names the control's kind, rectangle, bitmaps (by
// resource id), tag and settings; build() turns it into a control.
//
//   const kit::LayoutRow kLayout[] = {
//       kit::meterRow({31, 41, 300, 53}, 10005, 10004, 4, 269).fall(0.01f),
//       kit::knobRow({143, 266, 195, 320}, 10003, 3, 41),
//       kit::sliderRow({18, 22, 311, 39}, 10009, 10010, 3, 18, 287, kit::SliderDirection::fromRight),
//       kit::readoutRow({237, 234, 293, 248}, 10008, 0, ceilingText).font(5).fontColour({102, 255, 255}),
//   };
#pragma once

#include <cstddef>
#include <cstdint>

#include "controls.h"

namespace kit {

enum class Kind { knob, slider, positionSwitch, toggle, readout, meter, splash };

struct LayoutRow {
    Kind kind = Kind::readout;
    Rect rect;
    int32_t bitmap = 0;   // strip, handle, frames, readout background, meter's on bitmap or splash image
    int32_t bitmap2 = 0;  // slider background or meter's off bitmap
    // The parameter the control changes or shows (readouts), the meter
    // channel, or the splash area's tag.
    int32_t tag = -1;
    int count = 0;  // frames, positions or meter steps
    int first = 0;
    int last = 0;
    SliderDirection direction = SliderDirection::fromLeft;
    Point handle;
    Selection selection = Selection::vertical;
    MeterOrientation orientation = MeterOrientation::fillFromLeft;
    float fallStep = 0.1f;
    TextStyle style;
    bool hasBackColours = false;
    Colour back;
    Colour frame;
    ValueToText toText = nullptr;
    Rect display;
    // Whether the editor's setParameter redraws the control at once (else the
    // next idle does).
    bool redrawNow = true;
    // A switch's position names as its frames draw them, one per position;
    // null where the frames draw none. Hosts that show the switch in words
    // take these.
    const char* const* positionNames = nullptr;
    int positionNameCount = 0;

    LayoutRow& handleOffset(Point p)
    {
        handle = p;
        return *this;
    }
    LayoutRow& fall(float step)
    {
        fallStep = step;
        return *this;
    }
    LayoutRow& font(int index)
    {
        style.font = index;
        return *this;
    }
    LayoutRow& face(int bits)
    {
        style.face = bits;
        return *this;
    }
    LayoutRow& fontColour(Colour c)
    {
        style.colour = c;
        return *this;
    }
    LayoutRow& align(HAlign a)
    {
        style.align = a;
        return *this;
    }
    LayoutRow& colours(Colour backColour, Colour frameColour)
    {
        hasBackColours = true;
        back = backColour;
        frame = frameColour;
        return *this;
    }
    LayoutRow& atIdle()
    {
        redrawNow = false;
        return *this;
    }
    template <size_t n>
    LayoutRow& named(const char* const (&names)[n])
    {
        positionNames = names;
        positionNameCount = static_cast<int>(n);
        return *this;
    }
    // The name drawn at the switch's position, or null.
    const char* positionName(int position) const
    {
        if (!positionNames || position < 0 || position >= positionNameCount)
            return nullptr;
        return positionNames[position];
    }
    // True for the kinds whose value the effect's parameter sets at open.
    bool followsParameter() const { return kind != Kind::meter && kind != Kind::splash; }
};

LayoutRow knobRow(const Rect& r, int32_t strip, int32_t tag, int frames);
LayoutRow sliderRow(const Rect& r, int32_t background, int32_t handle, int32_t tag, int first, int last,
                    SliderDirection direction);
LayoutRow switchRow(const Rect& r, int32_t bitmap, int32_t tag, int positions, Selection selection);
LayoutRow toggleRow(const Rect& r, int32_t bitmap, int32_t tag);
// background 0: a filled, framed rectangle (see colours()).
LayoutRow readoutRow(const Rect& r, int32_t background, int32_t parameter, ValueToText toText);
// Meters are redrawn at the next idle.
LayoutRow meterRow(const Rect& r, int32_t on, int32_t off, int32_t channel, int steps,
                   MeterOrientation orientation = MeterOrientation::fillFromLeft);
LayoutRow splashRow(const Rect& clickArea, int32_t image, int32_t tag, const Rect& display);

// The rectangle of a control placed at (x, y): the bitmap's width and the
// height of one of its frames.
Rect rectFromBitmap(int x, int y, const Bitmap& bitmap, int frames = 1);

// Creates the row's control with its settings (loading its bitmaps and giving
// them back once the control holds them); null when a bitmap is missing.
Control* build(const LayoutRow& row, ControlListener* listener);
// The same with the bitmaps for a frame drawn at scale 1 or 2.
Control* build(const LayoutRow& row, ControlListener* listener, int scale);

}  // namespace kit

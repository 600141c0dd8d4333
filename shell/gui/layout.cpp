/*
 * Row builders start from row(), which sets kind, rectangle and tag, and then fill the fields
 * their kind uses; everything else keeps LayoutRow's defaults. build() loads each nonzero bitmap
 * id at the requested scale and holds it in a SharedBitmap. It then constructs the matching
 * control and passes it the row's settings. A row that names a bitmap which fails to load yields
 * null instead of a partial control, as does any kind but a readout that has no first bitmap.
 */
#include "layout.h"

namespace kit {

namespace {

LayoutRow row(Kind kind, const Rect& r, int32_t tag)
{
    LayoutRow l;
    l.kind = kind;
    l.rect = r;
    l.tag = tag;
    return l;
}

// frames of zero or less count as one frame. Integer division drops leftover rows: a 121-pixel
// strip with 3 frames gives 40-pixel frames.
int frameHeightOf(const Bitmap& b, int frames) { return frames > 0 ? b.getHeight() / frames : b.getHeight(); }

}  // namespace

LayoutRow knobRow(const Rect& r, int32_t strip, int32_t tag, int frames)
{
    LayoutRow l = row(Kind::knob, r, tag);
    l.bitmap = strip;
    // For knobs, count is the number of frames in the strip, so build() can split it.
    l.count = frames;
    return l;
}

LayoutRow sliderRow(const Rect& r, int32_t background, int32_t handle, int32_t tag, int first, int last,
                    SliderDirection direction)
{
    LayoutRow l = row(Kind::slider, r, tag);
    l.bitmap = handle;
    l.bitmap2 = background;
    l.first = first;
    l.last = last;
    l.direction = direction;
    return l;
}

LayoutRow switchRow(const Rect& r, int32_t bitmap, int32_t tag, int positions, Selection selection)
{
    LayoutRow l = row(Kind::positionSwitch, r, tag);
    l.bitmap = bitmap;
    l.count = positions;
    l.selection = selection;
    return l;
}

LayoutRow toggleRow(const Rect& r, int32_t bitmap, int32_t tag)
{
    LayoutRow l = row(Kind::toggle, r, tag);
    l.bitmap = bitmap;
    // A toggle always has two frames, off and on; build() also divides by 2 on its own, without
    // reading this count.
    l.count = 2;
    return l;
}

LayoutRow readoutRow(const Rect& r, int32_t background, int32_t parameter, ValueToText toText)
{
    // For a readout, the tag slot carries the parameter it shows.
    LayoutRow l = row(Kind::readout, r, parameter);
    l.bitmap = background;
    l.toText = toText;
    return l;
}

LayoutRow meterRow(const Rect& r, int32_t on, int32_t off, int32_t channel, int steps, MeterOrientation orientation)
{
    LayoutRow l = row(Kind::meter, r, channel);
    l.bitmap = on;
    l.bitmap2 = off;
    l.count = steps;
    l.orientation = orientation;
    // Meters default to being redrawn at the next idle, as atIdle() sets for other rows.
    l.redrawNow = false;
    return l;
}

LayoutRow splashRow(const Rect& clickArea, int32_t image, int32_t tag, const Rect& display)
{
    LayoutRow l = row(Kind::splash, clickArea, tag);
    l.bitmap = image;
    l.display = display;
    return l;
}

Rect rectFromBitmap(int x, int y, const Bitmap& bitmap, int frames)
{
    // Example: a 50×150 bitmap with 3 frames placed at (10, 20) gives Rect(10, 20, 60, 70).
    return Rect::fromSize(x, y, bitmap.getWidth(), frameHeightOf(bitmap, frames));
}

// The scale-less form loads the scale-1 bitmaps.
Control* build(const LayoutRow& r, ControlListener* listener) { return build(r, listener, 1); }

Control* build(const LayoutRow& r, ControlListener* listener, int scale)
{
    SharedBitmap first(r.bitmap ? Bitmap::load(r.bitmap, scale) : nullptr);
    SharedBitmap second(r.bitmap2 ? Bitmap::load(r.bitmap2, scale) : nullptr);
    // An id of 0 means no bitmap; a nonzero id that finds nothing makes the whole row fail.
    if ((r.bitmap && !first) || (r.bitmap2 && !second))
        return nullptr;
    // A readout may have no bitmap: readoutRow with background 0 draws a filled, framed rectangle.
    if (!first && r.kind != Kind::readout)
        return nullptr;  // every other kind draws from its first bitmap
    switch (r.kind) {
    case Kind::knob:
        return new Knob(r.rect, listener, r.tag, r.count, frameHeightOf(*first, r.count), first.get());
    case Kind::slider: {
        auto* s = new Slider(r.rect, listener, r.tag, r.first, r.last, first.get(), second.get(), Point{}, r.direction);
        // The slider is built with a zero handle offset, and the row's handleOffset() value is
        // applied afterwards.
        s->setHandleOffset(r.handle);
        return s;
    }
    case Kind::positionSwitch:
        return new PositionSwitch(r.rect, listener, r.tag, r.count, frameHeightOf(*first, r.count), first.get(),
                                  Point{}, r.selection);
    case Kind::toggle:
        return new ToggleButton(r.rect, listener, r.tag, frameHeightOf(*first, 2), first.get());
    case Kind::readout: {
        auto* t = new Readout(r.rect, first.get(), r.tag);
        t->setFont(r.style.font);
        t->setTextFace(r.style.face);
        t->setFontColour(r.style.colour);
        t->setHoriAlign(r.style.align);
        // The back and frame colours are set only after colours() was called on the row; otherwise
        // the readout keeps its own.
        if (r.hasBackColours) {
            t->setBackColour(r.back);
            t->setFrameColour(r.frame);
        }
        t->setValueToText(r.toText);
        return t;
    }
    case Kind::meter: {
        auto* m = new BarMeter(r.rect, first.get(), second.get(), r.count, r.orientation);
        m->setFallStep(r.fallStep);
        return m;
    }
    case Kind::splash:
        return new SplashArea(r.rect, listener, r.tag, first.get(), r.display);
    }
    // Reached only for a Kind value outside the enumerators.
    return nullptr;
}

}  // namespace kit

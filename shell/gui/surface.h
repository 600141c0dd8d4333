// A software drawing surface of 0x00RRGGBB pixels. Every operation is clipped
// to the surface and to the current clip rectangle, and grows the dirty area
// that a window later puts on screen.
//
// Drawing is in layout pixels; the surface holds scale x scale of its own
// pixels for each (scale 1 or 2), so a frame drawn at 2 has the same layout
// and sharper pixels: bitmaps of the same scale are copied as they are,
// text is rasterized at the scale.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry.h"

namespace kit {

class Bitmap;

// Text faces; they combine.
enum FontFace { kNormalFace = 0, kBoldFace = 1, kItalicFace = 2, kUnderlineFace = 4 };

enum class HAlign { left, centre, right };

// The kit's fonts by index (face, pixel height): 0 Arial 12 bold, 1 Arial 18,
// 2 Arial 14, 3 Arial 12, 4 Arial 11, 5 Arial 10, 6 Arial 9, 7 Symbol 13.
constexpr int kFontCount = 8;

struct TextStyle {
    int font = 3;
    int face = kNormalFace;
    Colour colour{255, 255, 255};
    HAlign align = HAlign::centre;
};

class Surface {
public:
    // width and height in layout pixels.
    Surface(int width, int height, int scale = 1);

    // The surface's own pixels (scale times the layout size).
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    const std::vector<uint32_t>& getPixels() const { return pixels; }
    uint32_t pixel(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    int getScale() const { return scale; }
    Rect pixelBounds() const { return Rect(0, 0, width, height); }

    // Layout pixels from here on.
    void setClip(const Rect& r)
    {
        clip = r.intersect(bounds());
        pixelClip = scaled(clip);
    }
    void resetClip() { setClip(bounds()); }
    const Rect& getClip() const { return clip; }
    Rect bounds() const { return Rect(0, 0, width / scale, height / scale); }

    void fillRect(const Rect& r, Colour c);
    // A one-pixel outline just inside r.
    void frameRect(const Rect& r, Colour c);
    // Copies the part of the bitmap that starts at source into dest.
    void drawBitmap(const Bitmap& bitmap, const Rect& dest, Point source);
    // One line of text in rect: vertically centred, aligned as the style says
    // (left and right one pixel inside the edge), transparent background.
    void drawText(const char* text, const Rect& rect, const TextStyle& style);
    // Blends colour into one of the surface's own pixels with coverage
    // 0..255 (clipped).
    void blend(int x, int y, Colour c, int coverage);

    // The area drawn since the last call, in the surface's own pixels (what
    // a window puts on screen); empty when nothing was.
    Rect takeDirty()
    {
        Rect d = dirty;
        dirty = Rect();
        return d;
    }
    // r in layout pixels.
    void markDirty(const Rect& r) { dirty = dirty.unite(scaled(r.intersect(bounds()))); }
    // Writes one of the surface's own pixels (no clip, no dirty area): for
    // filling a surface from another.
    void put(int x, int y, uint32_t p) { pixels[static_cast<size_t>(y) * width + x] = p; }

private:
    Rect scaled(const Rect& r) const { return Rect(r.left * scale, r.top * scale, r.right * scale, r.bottom * scale); }

    int scale;
    int width;
    int height;
    std::vector<uint32_t> pixels;
    Rect clip;
    Rect pixelClip;
    Rect dirty;
};

// Width in pixels of one line of text in a font and face.
int textWidth(const char* text, int font, int face);

}  // namespace kit

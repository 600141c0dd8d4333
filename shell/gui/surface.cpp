/*
 * Drawing calls take layout-pixel rectangles, clip them to the layout clip, and scale them to own
 * pixels before writing. They then grow the dirty area in layout terms. blend() is the exception:
 * it works directly on own pixels against pixelClip and leaves the dirty area alone.
 */
#include "surface.h"

#include <algorithm>

#include "bitmap.h"

namespace kit {

// scale is declared first, so it is clamped before width and height use it: 300×200 at scale 3
// becomes 600×400 own pixels. Non-positive sizes give an empty surface.
Surface::Surface(int w, int h, int s)
    : scale(s >= 2 ? 2 : 1),
      width(w > 0 ? w * scale : 0),
      height(h > 0 ? h * scale : 0),
      pixels(static_cast<size_t>(width) * height, 0)
{
    // Sets clip and pixelClip to the whole surface; blend depends on pixelClip being set.
    resetClip();
}

void Surface::fillRect(const Rect& r, Colour c)
{
    const Rect area = r.intersect(clip);
    if (area.empty())
        return;
    const Rect own = scaled(area);
    const uint32_t value = c.pixel();
    for (int y = own.top; y < own.bottom; ++y)
        for (int x = own.left; x < own.right; ++x)
            pixels[static_cast<size_t>(y) * width + x] = value;
    markDirty(area);
}

void Surface::frameRect(const Rect& r, Colour c)
{
    if (r.empty())
        return;
    // Four one-pixel strips, each clipped and marked dirty through fillRect; on a one-pixel-thick
    // rect they overlap harmlessly.
    fillRect(Rect(r.left, r.top, r.right, r.top + 1), c);
    fillRect(Rect(r.left, r.bottom - 1, r.right, r.bottom), c);
    fillRect(Rect(r.left, r.top, r.left + 1, r.bottom), c);
    fillRect(Rect(r.right - 1, r.top, r.right, r.bottom), c);
}

void Surface::drawBitmap(const Bitmap& bitmap, const Rect& dest, Point source)
{
    // The destination shrinks to what the bitmap has from the source offset on.
    Rect available = Rect::fromSize(dest.left - source.x, dest.top - source.y, bitmap.getWidth(), bitmap.getHeight());
    const Rect area = dest.intersect(available).intersect(clip);
    if (area.empty())
        return;
    // The bitmap's pixel under each of ours: the same grid when the scales
    // agree, else the nearest (a bitmap of another scale still lands in place).
    const int b = bitmap.getScale();
    const Rect own = scaled(area);
    const int originX = (dest.left - source.x) * scale;
    const int originY = (dest.top - source.y) * scale;
    for (int y = own.top; y < own.bottom; ++y) {
        // Maps an own pixel to a bitmap pixel through both scales: at surface scale 2 with a
        // scale-1 bitmap, own row 7 below the origin reads bitmap row 3. The index is clamped to
        // the last row.
        const int fromY = std::min((y - originY) * b / scale, bitmap.pixelHeight() - 1);
        const uint32_t* from = bitmap.row(fromY);
        uint32_t* to = pixels.data() + static_cast<size_t>(y) * width;
        // Matching scales make the grids identical, so the row span is copied directly.
        if (b == scale) {
            std::copy(from + (own.left - originX), from + (own.right - originX), to + own.left);
            continue;
        }
        for (int x = own.left; x < own.right; ++x)
            to[x] = from[std::min((x - originX) * b / scale, bitmap.pixelWidth() - 1)];
    }
    markDirty(area);
}

void Surface::blend(int x, int y, Colour c, int coverage)
{
    // x and y are own pixels, so they are checked against pixelClip, not the layout clip.
    if (coverage <= 0 || !pixelClip.contains(Point{x, y}))
        return;
    uint32_t& p = pixels[static_cast<size_t>(y) * width + x];
    if (coverage >= 255) {
        p = c.pixel();
        return;
    }
    const int keep = 255 - coverage;
    // Weighted average, rounded by adding 127: coverage 128 of white over black gives (255·128 +
    // 127) / 255 = 128.
    const int r = (c.red * coverage + int((p >> 16) & 0xff) * keep + 127) / 255;
    const int g = (c.green * coverage + int((p >> 8) & 0xff) * keep + 127) / 255;
    const int b = (c.blue * coverage + int(p & 0xff) * keep + 127) / 255;
    p = (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}

}  // namespace kit

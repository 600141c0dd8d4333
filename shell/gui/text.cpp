// Text in the kit's fonts, rendered with stb_truetype from the Liberation Sans
// faces embedded in the library (metric-compatible with Arial).
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "resources.h"
#include "surface.h"

namespace kit {

// Generated at build time: the four faces as ids 0 regular, 1 bold, 2 italic,
// 3 bold italic.
const EmbeddedResource* embeddedFonts(size_t& count);

namespace {

// The layout-pixel height a font is scaled to, which also serves as its line height; face bits
// that layoutFor merges with the caller's; and whether letters go through symbolCodepoint.
struct FontSpec {
    int pixelHeight;
    int face;
    bool symbol;
};

// Indexed by font number. layoutFor maps any number outside the table to entry 3, the 12 px
// regular font.
constexpr FontSpec kFonts[kFontCount] = {
    {12, kBoldFace, false}, {18, kNormalFace, false}, {14, kNormalFace, false}, {12, kNormalFace, false},
    {11, kNormalFace, false}, {10, kNormalFace, false}, {9, kNormalFace, false}, {13, kNormalFace, true},
};

// valid stays false when the embedded table lacks this id or stbtt_InitFont rejects its data.
struct Face {
    stbtt_fontinfo info;
    bool valid = false;
};

// The four faces, parsed once (the data itself lives in the library).
const Face* faceFor(int faceBits)
{
    // Parsed once, on the first call. Ids outside 0..3 are skipped, and a later entry with the
    // same id overwrites the earlier result. Each info keeps a pointer into the embedded data
    // rather than a copy of it.
    static const std::vector<Face> faces = [] {
        std::vector<Face> all(4);
        size_t count = 0;
        const EmbeddedResource* table = embeddedFonts(count);
        for (size_t i = 0; i < count; ++i) {
            const int id = table[i].id;
            if (id < 0 || id >= 4)
                continue;
            const int offset = stbtt_GetFontOffsetForIndex(table[i].data, 0);
            all[id].valid = offset >= 0 && stbtt_InitFont(&all[id].info, table[i].data, offset) != 0;
        }
        return all;
    }();
    // Bold adds 1 and italic adds 2, matching the generated ids. A missing face falls back to
    // regular, and the result is null only when regular is missing too.
    const int index = ((faceBits & kBoldFace) ? 1 : 0) + ((faceBits & kItalicFace) ? 2 : 0);
    if (faces[index].valid)
        return &faces[index];
    return faces[0].valid ? &faces[0] : nullptr;
}

// The symbol font's letters are Greek; the rest of its lower half is ASCII.
int symbolCodepoint(int c)
{
    static const char16_t upper[26] = {0x391, 0x392, 0x3A7, 0x394, 0x395, 0x3A6, 0x393, 0x397, 0x399,
                                       0x3D1, 0x39A, 0x39B, 0x39C, 0x39D, 0x39F, 0x3A0, 0x398, 0x3A1,
                                       0x3A3, 0x3A4, 0x3A5, 0x3C2, 0x3A9, 0x39E, 0x3A8, 0x396};
    static const char16_t lower[26] = {0x3B1, 0x3B2, 0x3C7, 0x3B4, 0x3B5, 0x3C6, 0x3B3, 0x3B7, 0x3B9,
                                       0x3D5, 0x3BA, 0x3BB, 0x3BC, 0x3BD, 0x3BF, 0x3C0, 0x3B8, 0x3C1,
                                       0x3C3, 0x3C4, 0x3C5, 0x3D6, 0x3C9, 0x3BE, 0x3C8, 0x3B6};
    // Letters are looked up by their offset from 'A' or 'a', so 'b' reads lower[1]. Every other
    // byte passes through as its own code point.
    if (c >= 'A' && c <= 'Z')
        return upper[c - 'A'];
    if (c >= 'a' && c <= 'z')
        return lower[c - 'a'];
    return c;
}

struct Layout {
    const Face* face = nullptr;
    float scale = 0.0f;
    int ascent = 0;
    int lineHeight = 0;
    const FontSpec* fontSpec = nullptr;
    int faceBits = 0;
};

// The font at `pixels` of the surface's own pixels per layout pixel: the
// glyphs are rasterized at that size, not enlarged.
Layout layoutFor(int font, int faceBits, int pixels = 1)
{
    Layout l;
    if (font < 0 || font >= kFontCount)
        font = 3;
    l.fontSpec = &kFonts[font];
    // The font's own face bits are ORed with the caller's, so a font declared bold stays bold. The
    // underline bit is carried through for drawText.
    l.faceBits = faceBits | l.fontSpec->face;
    l.face = faceFor(l.faceBits);
    if (!l.face)
        return l;
    // Rasterizing at the final size: the 12 px font at surface scale 2 uses a 24 px scale. The
    // ascent is rounded to whole surface pixels, while the line height is the nominal height, not
    // taken from the font's metrics.
    l.scale = stbtt_ScaleForPixelHeight(&l.face->info, static_cast<float>(l.fontSpec->pixelHeight * pixels));
    int ascent = 0;
    int descent = 0;
    int gap = 0;
    stbtt_GetFontVMetrics(&l.face->info, &ascent, &descent, &gap);
    l.ascent = static_cast<int>(std::lround(ascent * l.scale));
    l.lineHeight = l.fontSpec->pixelHeight * pixels;
    return l;
}

// Glyph indices of the text (Latin-1 bytes).
std::vector<int> glyphsOf(const Layout& l, const char* text)
{
    std::vector<int> glyphs;
    // Reads bytes up to the NUL terminator; Latin-1 bytes equal the Unicode code points 0 to 255.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const int c = l.fontSpec->symbol ? symbolCodepoint(*p) : *p;
        glyphs.push_back(stbtt_FindGlyphIndex(&l.face->info, c));
    }
    return glyphs;
}

// The glyph's advance plus its kerning against the next glyph (the last glyph has none), kept as a
// float so fractions add up across the string.
float advanceOf(const Layout& l, const std::vector<int>& glyphs, size_t i)
{
    int advance = 0;
    int bearing = 0;
    stbtt_GetGlyphHMetrics(&l.face->info, glyphs[i], &advance, &bearing);
    float a = advance * l.scale;
    if (i + 1 < glyphs.size())
        a += stbtt_GetGlyphKernAdvance(&l.face->info, glyphs[i], glyphs[i + 1]) * l.scale;
    return a;
}

float widthOf(const Layout& l, const std::vector<int>& glyphs)
{
    float w = 0.0f;
    for (size_t i = 0; i < glyphs.size(); ++i)
        w += advanceOf(l, glyphs, i);
    return w;
}

}  // namespace

int textWidth(const char* text, int font, int face)
{
    const Layout l = layoutFor(font, face);
    if (!l.face || !text)
        return 0;
    // The sum is rounded up once, at scale 1.
    return static_cast<int>(std::ceil(widthOf(l, glyphsOf(l, text))));
}

void Surface::drawText(const char* text, const Rect& rect, const TextStyle& style)
{
    const Layout l = layoutFor(style.font, style.face, scale);
    if (!l.face || !text || !*text || rect.empty())
        return;
    // Placed in the surface's own pixels: the text keeps its place in the
    // layout, one layout pixel inside an edge, at any scale.
    const Rect area = scaled(rect);
    const std::vector<int> glyphs = glyphsOf(l, text);
    const int width = static_cast<int>(std::ceil(widthOf(l, glyphs)));
    // Centred by default: a 40 px run in a 100 px area starts at left + 30. Left and right
    // alignment keep one scale step from the edge.
    int x = area.left + (area.width() - width) / 2;
    if (style.align == HAlign::left)
        x = area.left + scale;
    else if (style.align == HAlign::right)
        x = area.right - scale - width;
    // Centres a line-height box vertically, then drops by the ascent. With an area 40 high and a
    // line height of 24, the baseline is at top + 8 + ascent.
    const int baseline = area.top + (area.height() - l.lineHeight) / 2 + l.ascent;

    const Rect saved = clip;
    // Glyphs that overflow are cut at the rect, and the caller's clip is restored afterwards.
    setClip(rect.intersect(saved));
    std::vector<unsigned char> coverage;
    float pen = static_cast<float>(x);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        // The pen is split into a whole origin and a fractional shift, so 10.6 gives origin 10 and
        // shift 0.6. Each glyph is rasterized at its fraction and spacing follows the float
        // advances.
        const float origin = std::floor(pen);
        const float shift = pen - origin;
        int x0 = 0;
        int y0 = 0;
        int x1 = 0;
        int y1 = 0;
        stbtt_GetGlyphBitmapBoxSubpixel(&l.face->info, glyphs[i], l.scale, l.scale, shift, 0.0f, &x0, &y0, &x1, &y1);
        const int w = x1 - x0;
        const int h = y1 - y0;
        // Glyphs with an empty box, such as a space, only move the pen.
        if (w > 0 && h > 0) {
            // One buffer is reused for every glyph, resized to that glyph's w by h with a stride
            // of w.
            coverage.assign(static_cast<size_t>(w) * h, 0);
            stbtt_MakeGlyphBitmapSubpixel(&l.face->info, coverage.data(), w, h, w, l.scale, l.scale, shift, 0.0f,
                                          glyphs[i]);
            const int left = static_cast<int>(origin) + x0;
            for (int row = 0; row < h; ++row)
                for (int col = 0; col < w; ++col)
                    blend(left + col, baseline + y0 + row, style.colour, coverage[static_cast<size_t>(row) * w + col]);
        }
        pen += advanceOf(l, glyphs, i);
    }
    if (l.faceBits & kUnderlineFace) {
        // Sits below the baseline by a tenth of the line height but at least one scale step, is
        // scale rows thick and spans the measured width.
        const int y = baseline + std::max(scale, l.lineHeight / 10);
        for (int row = y; row < y + scale; ++row)
            for (int px = x; px < x + width; ++px)
                blend(px, row, style.colour, 255);
    }
    // Marks the clip that was in force while drawing, before the caller's clip is restored.
    markDirty(clip);
    setClip(saved);
}

}  // namespace kit

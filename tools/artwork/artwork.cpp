/*
 * Draws control-panel artwork (brushed panels, wells, screws, knobs, sliders, meters, LEDs, lit
 * key plates, tick scales and an about page) with cairo onto Canvas image surfaces, and writes the
 * result as uncompressed 24-bit or palettised 8-bit BMP files. A program first builds an
 * OutputFolder from its arguments, which sets the file-wide drawing scale. Every Canvas reads that
 * scale when it is constructed, so the scale must be set before any canvas is made. Drawing
 * helpers take the canvas's cairo context and work in canvas pixels. strip and stripOver stack
 * animation frames vertically, and the Canvas writers flatten device pixels into 0xRRGGBB words
 * before encoding them.
 */
#include "artwork.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "numbers.h"

namespace artwork {

namespace {

// Pins v to the range 0..1; values outside it, for example -0.2 or 1.7, become 0 or 1.
double clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

// Converts an angle measured clockwise from straight up into cairo radians, where 0 points right
// and y grows downward. For example, 0 becomes -π/2 (up), 90 becomes 0 (right) and 180 becomes π/2
// (down).
double radians(double degreesFromUp) { return (degreesFromUp - 90.0) * kPi / 180.0; }

// --- BMP files

void put16(std::vector<unsigned char>& b, unsigned v)
{
    // BMP fields are little-endian, so the low byte goes first: 0x1234 is written as 0x34 then
    // 0x12.
    b.push_back(static_cast<unsigned char>(v & 0xff));
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
}

// Writes a little-endian 32-bit value as two 16-bit halves, low half first.
void put32(std::vector<unsigned char>& b, uint32_t v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// Builds the 14-byte file header followed by the 40-byte info header; the palette and the pixel
// rows are appended by the caller.
std::vector<unsigned char> bmpHeader(int width, int height, int bits, uint32_t paletteEntries, uint32_t imageBytes)
{
    std::vector<unsigned char> b;
    // Pixel data starts after both headers and the 4-byte palette entries. With a full 256-entry
    // palette this is 14 + 40 + 1024 = 1078.
    const uint32_t offset = 14 + 40 + paletteEntries * 4;
    b.push_back('B');
    b.push_back('M');
    put32(b, offset + imageBytes);
    put32(b, 0);
    put32(b, offset);
    put32(b, 40);
    put32(b, static_cast<uint32_t>(width));
    // Because the height is written as positive, the caller must emit the bottom row first.
    put32(b, static_cast<uint32_t>(height));  // positive: rows from the bottom
    put16(b, 1);
    put16(b, static_cast<unsigned>(bits));
    put32(b, 0);  // no compression
    put32(b, imageBytes);
    // The value is pixels per metre for both axes, and 2835 is about 72 per inch.
    put32(b, 2835);  // 72 dpi
    put32(b, 2835);
    put32(b, paletteEntries);
    put32(b, 0);
    return b;
}

// Returns false if the file cannot be opened, if any byte fails to write, or if closing fails. The
// file is closed even when the write came up short.
bool save(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    // The write is checked against the full size, because fwrite can return a partial count.
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Returns the squared RGB distance between two 0xRRGGBB colours, which is enough for comparing
// which colour is nearest. For example, pure red against pure green gives 255² + 255² = 130050.
int distance(uint32_t a, uint32_t b)
{
    const int dr = static_cast<int>((a >> 16) & 0xff) - static_cast<int>((b >> 16) & 0xff);
    const int dg = static_cast<int>((a >> 8) & 0xff) - static_cast<int>((b >> 8) & 0xff);
    const int db = static_cast<int>(a & 0xff) - static_cast<int>(b & 0xff);
    return dr * dr + dg * dg + db * db;
}

// A small deterministic generator for the grain.
struct Noise {
    // Holds the generator state; it advances on each call to next, so the same seed always yields
    // the same sequence.
    uint32_t state;
    // Scrambles the seed so that nearby seeds, such as 1 and 2, do not start from nearby states.
    explicit Noise(unsigned seed) : state(seed * 2654435761u + 12345u) {}
    double next()  // -1..1
    {
        // A linear congruential step that wraps modulo 2^32 through unsigned overflow.
        state = state * 1664525u + 1013904223u;
        // Keeps the top 24 bits (0..16777215) and divides by 2^23, giving 0 up to just under 2,
        // then shifts that range to -1 up to just under 1.
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

// The text split into its UTF-8 characters.
std::vector<std::string> characters(const std::string& s)
{
    // Each piece's length is read from its lead byte alone. Bytes below 0x80 are one byte, below
    // 0xe0 two, below 0xf0 three, and anything else four. A piece near the end is cut short by
    // substr rather than read past the string.
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char lead = static_cast<unsigned char>(s[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        out.push_back(s.substr(i, length));
        i += length;
    }
    return out;
}

// Sets the face, slant, weight and size on the context; every text measurement and drawing call
// here relies on this having just been applied.
void selectFont(cairo_t* cr, const Font& font)
{
    cairo_select_font_face(cr, font.family, font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, font.size);
}

// An opaque colour stop of a gradient.
void addStop(cairo_pattern_t* gradient, double offset, const Colour& c)
{
    // Adds the stop at full opacity, so the colour's own alpha is ignored.
    cairo_pattern_add_color_stop_rgb(gradient, offset, c.r, c.g, c.b);
}

// Fills the current path with the pattern, then lets the pattern go.
void fillWith(cairo_t* cr, cairo_pattern_t* pattern)
{
    // The pattern is destroyed after filling, so callers must not use it again.
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
}

}  // namespace

// --- colours

Colour rgb(int r, int g, int b, double alpha) { return {r / 255.0, g / 255.0, b / 255.0, alpha}; }

// Interpolates linearly in every channel, alpha included: t = 0 gives a, t = 1 gives b, and t =
// 0.5 gives the midpoint.
Colour mix(const Colour& a, const Colour& b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Returns the same colour with its alpha replaced.
Colour withAlpha(const Colour& c, double alpha) { return {c.r, c.g, c.b, alpha}; }

// Lightens toward white for positive amounts and darkens toward black for negative ones, keeping
// the original alpha. For example, 0.10 moves 10% of the way to white and -0.12 moves 12% of the
// way to black.
Colour shade(const Colour& c, double amount)
{
    // The target carries c's own alpha, so mixing leaves the alpha unchanged.
    const Colour towards = amount >= 0 ? Colour{1, 1, 1, c.a} : Colour{0, 0, 0, c.a};
    return mix(c, towards, std::fabs(amount));
}

// Makes the colour, with its alpha, the current source for the next fill or stroke.
void setColour(cairo_t* cr, const Colour& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// --- canvas

namespace {

// Device pixels per canvas pixel for every canvas made from now on.
int gScale = 1;

}  // namespace

// Any value of 2 or more becomes 2, and anything else becomes 1. Canvases that already exist keep
// the scale they were made with.
void setDrawingScale(int scale) { gScale = scale >= 2 ? 2 : 1; }

int drawingScale() { return gScale; }

// Records gScale at construction, so later calls to setDrawingScale do not affect this canvas.
Canvas::Canvas(int width, int height)
    : w(width),
      h(height),
      s(gScale),
      image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width * s, height * s)),
      context(nullptr)
{
    // The design stays in canvas pixels; cairo draws it at the finer grid.
    if (s != 1)
        cairo_surface_set_device_scale(image, s, s);
    // With the device scale set, all drawing coordinates stay in canvas pixels, while the surface
    // holds width*s by height*s device pixels.
    context = cairo_create(image);
    // Gray antialiasing is used for both shapes and glyphs, and hint metrics are off. Together
    // these keep text advances unsnapped, so measured widths scale smoothly.
    cairo_set_antialias(context, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(context, options);
    cairo_font_options_destroy(options);
    // Starts every canvas as opaque black. RGB24 has no alpha channel, so this is the backdrop
    // that strip frames draw on.
    cairo_set_source_rgb(context, 0, 0, 0);
    cairo_paint(context);
}

// Takes over the surface and context and nulls them in the source, so only one destructor releases
// them.
Canvas::Canvas(Canvas&& other) noexcept
    : w(other.w), h(other.h), s(other.s), image(other.image), context(other.context)
{
    other.image = nullptr;
    other.context = nullptr;
}

// Each handle is checked because a moved-from canvas holds nulls.
Canvas::~Canvas()
{
    if (context)
        cairo_destroy(context);
    if (image)
        cairo_surface_destroy(image);
}

// x and y are device pixels, not canvas pixels. At scale 2, the canvas point (10, 5) covers pixels
// (20..21, 10..11).
uint32_t Canvas::pixel(int x, int y) const
{
    // Flushing makes sure pending drawing has reached the memory that is about to be read
    // directly.
    cairo_surface_flush(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    uint32_t p;
    std::copy_n(data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 4,
                reinterpret_cast<unsigned char*>(&p));
    // Drops the unused top byte, leaving 0xRRGGBB.
    return p & 0xffffff;
}

// Returns device pixels row by row from the top, so the vector holds (w*s)·(h*s) entries, which is
// the order the BMP writers index with y*width+x.
std::vector<uint32_t> Canvas::pixels() const
{
    std::vector<uint32_t> all;
    all.reserve(static_cast<size_t>(w * s) * (h * s));
    for (int y = 0; y < h * s; ++y)
        for (int x = 0; x < w * s; ++x)
            all.push_back(pixel(x, y));
    return all;
}

// Produces a new canvas at the current drawing scale, containing the source area whose top left is
// (x, y) in canvas pixels.
Canvas Canvas::crop(int x, int y, int width, int height) const
{
    Canvas out(width, height);
    out.copyFrom(*this, x, y, width, height, 0, 0);
    return out;
}

// Replaces, rather than blends, the destination rectangle at (dx, dy) with the source area
// starting at (sx, sy). All coordinates are in canvas pixels.
void Canvas::copyFrom(const Canvas& from, int sx, int sy, int width, int height, int dx, int dy)
{
    cairo_save(context);
    // The clip limits the paint to the target rectangle; without it, the whole source surface
    // would be painted.
    cairo_rectangle(context, dx, dy, width, height);
    cairo_clip(context);
    // Offsetting the source by dx-sx, dy-sy makes source point (sx, sy) land on (dx, dy). For
    // example, copying from (30, 40) to (0, 0) offsets by (-30, -40).
    cairo_set_source_surface(context, from.image, dx - sx, dy - sy);
    // SOURCE replaces the destination pixels, which matters when the source has alpha-blended
    // edges.
    cairo_set_operator(context, CAIRO_OPERATOR_SOURCE);
    cairo_paint(context);
    cairo_restore(context);
}

// A cairo context keeps its first error and stops drawing after it, so checking once before
// writing catches any failure in the whole drawing.
bool Canvas::healthy(const std::string& path) const
{
    const cairo_status_t status = cairo_status(context);
    if (status == CAIRO_STATUS_SUCCESS)
        return true;
    std::fprintf(stderr, "%s: drawing failed: %s\n", path.c_str(), cairo_status_to_string(status));
    return false;
}

// Valid with one argument (the folder), or with two when the second is exactly "1" or "2". Any
// other form prints usage and leaves dir unset.
OutputFolder::OutputFolder(int argc, char** argv)
    : valid(argc == 2 || (argc == 3 && (std::string(argv[2]) == "1" || std::string(argv[2]) == "2")))
{
    if (valid) {
        dir = argv[1];
        // Only "1" or "2" can reach atoi here, so the scale is set explicitly in both cases.
        setDrawingScale(argc == 3 ? std::atoi(argv[2]) : 1);
    } else {
        std::fprintf(stderr, "usage: %s FOLDER [SCALE: 1 or 2]\n", argv[0]);
    }
}

bool Canvas::writeBmp24(const std::string& path) const
{
    // Writes at device resolution, so a scale-2 canvas of 100×50 produces a 200×100 file.
    return healthy(path) && artwork::writeBmp24(path, w * s, h * s, pixels());
}

// Builds a palette of at most 256 colours from the most used pixel colours. Each pixel then gets
// the index of its exact colour, or of the nearest palette colour when its own colour was left
// out.
bool Canvas::writeBmp8(const std::string& path) const
{
    if (!healthy(path))
        return false;
    const std::vector<uint32_t> all = pixels();
    // Counts how many times each colour appears.
    std::map<uint32_t, size_t> uses;
    for (uint32_t p : all)
        ++uses[p];
    std::vector<std::pair<size_t, uint32_t>> byUse;
    for (const auto& u : uses)
        byUse.emplace_back(u.second, u.first);
    // Most used first; equal counts by colour, so the palette is reproducible.
    std::sort(byUse.begin(), byUse.end(), [](const auto& a, const auto& b) {
        // Sorts by count in descending order, and by smaller colour value when counts tie.
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<uint32_t> palette;
    // Keeps at most 256 colours; rarer ones have to be approximated.
    for (size_t i = 0; i < byUse.size() && i < 256; ++i)
        palette.push_back(byUse[i].second);
    // Caches the chosen index per colour, so the nearest-colour search runs once per distinct
    // colour rather than once per pixel.
    std::map<uint32_t, uint8_t> index;
    std::vector<uint8_t> indices;
    indices.reserve(all.size());
    for (uint32_t p : all) {
        auto found = index.find(p);
        if (found == index.end()) {
            // Starts from entry 0. The strict comparison means that on equal distances the
            // earlier, more used entry wins.
            size_t best = 0;
            for (size_t i = 1; i < palette.size(); ++i)
                if (distance(palette[i], p) < distance(palette[best], p))
                    best = i;
            found = index.emplace(p, static_cast<uint8_t>(best)).first;
        }
        indices.push_back(found->second);
    }
    // An 8-bit BMP with indices into the palette built above.
    return artwork::writeBmp8(path, w * s, h * s, indices, palette);
}

// Expects width*height pixels, with the top row first, as 0xRRGGBB words.
bool writeBmp24(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels)
{
    // Each BMP row is padded to a multiple of 4 bytes. For example, width 5 gives 15 bytes of
    // colour, which rounds up to a stride of 16 with one zero byte of padding.
    const int stride = (width * 3 + 3) / 4 * 4;
    std::vector<unsigned char> b = bmpHeader(width, height, 24, 0, static_cast<uint32_t>(stride * height));
    // Rows are written bottom row first, to match the positive height in the header.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            // BMP stores each pixel as blue, green, red.
            b.push_back(static_cast<unsigned char>(p & 0xff));
            b.push_back(static_cast<unsigned char>((p >> 8) & 0xff));
            b.push_back(static_cast<unsigned char>((p >> 16) & 0xff));
        }
        for (int pad = width * 3; pad < stride; ++pad)
            b.push_back(0);
    }
    return save(path, b);
}

// Expects one palette index per pixel with the top row first. Palettes shorter than 256 are filled
// out with black.
bool writeBmp8(const std::string& path, int width, int height, const std::vector<uint8_t>& indices,
               const std::vector<uint32_t>& palette)
{
    // One byte per pixel, padded to 4 bytes; for example, width 5 gives a stride of 8.
    const int stride = (width + 3) / 4 * 4;
    // The header always declares 256 palette entries, matching the 256 entries written below.
    std::vector<unsigned char> b = bmpHeader(width, height, 8, 256, static_cast<uint32_t>(stride * height));
    for (size_t i = 0; i < 256; ++i) {
        // Entries past the end of the palette are written as black so the file always has exactly
        // 256.
        const uint32_t p = i < palette.size() ? palette[i] : 0;
        b.push_back(static_cast<unsigned char>(p & 0xff));
        b.push_back(static_cast<unsigned char>((p >> 8) & 0xff));
        b.push_back(static_cast<unsigned char>((p >> 16) & 0xff));
        // The fourth byte of each entry is reserved and written as zero.
        b.push_back(0);
    }
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x)
            b.push_back(indices[static_cast<size_t>(y) * width + x]);
        for (int pad = width; pad < stride; ++pad)
            b.push_back(0);
    }
    return save(path, b);
}

// --- shapes and surfaces

void roundedRect(cairo_t* cr, const Box& b, double r)
{
    // The radius is capped at half the shorter side. A 20×8 box asked for radius 6 gets radius 4,
    // which makes its ends fully round.
    r = std::min(r, std::min(b.w, b.h) / 2);
    // A zero or negative radius gives a plain rectangle.
    if (r <= 0) {
        cairo_rectangle(cr, b.x, b.y, b.w, b.h);
        return;
    }
    // A new sub-path keeps the first arc from being joined by a line to a point left by the
    // caller.
    cairo_new_sub_path(cr);
    // Corners are added clockwise on screen, starting at the top right; each arc spans a quarter
    // turn.
    cairo_arc(cr, b.right() - r, b.y + r, r, -kPi / 2, 0);
    cairo_arc(cr, b.right() - r, b.bottom() - r, r, 0, kPi / 2);
    cairo_arc(cr, b.x + r, b.bottom() - r, r, kPi / 2, kPi);
    cairo_arc(cr, b.x + r, b.y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void gradientFill(cairo_t* cr, const Box& b, double radius, const Colour& top, const Colour& bottom)
{
    // Only the y coordinates of the pattern matter, because the gradient runs vertically from the
    // box's top to its bottom.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, b.y, 0, b.bottom());
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    roundedRect(cr, b, radius);
    fillWith(cr, p);
}

// Draws a panel standing out from the surface: a soft shadow below, a face lighter at the top than
// at the bottom, and an edge line that is bright along the top and dark along the bottom.
void raisedPanel(cairo_t* cr, const Box& b, double radius, const Colour& face)
{
    // soft shadow under the panel
    for (int i = 3; i >= 1; --i) {
        // Three layers of 10% black, the largest and lowest first. Where they overlap near the
        // panel the shadow is darkest, and it fades outward.
        roundedRect(cr, {b.x - i * 0.5, b.y + i * 0.7, b.w + i, b.h + i * 0.6}, radius + i);
        setColour(cr, {0, 0, 0, 0.10});
        cairo_fill(cr);
    }
    // Draws the face 10% lighter at the top and 12% darker at the bottom.
    gradientFill(cr, b, radius, shade(face, 0.10), shade(face, -0.12));
    cairo_set_line_width(cr, 1.0);
    // Insetting by half a pixel puts the 1-pixel edge line on pixel centres so it stays crisp.
    roundedRect(cr, b.inset(0.5), radius);
    // The edge fades from 30% white at the top to nearly clear midway, then to 45% black at the
    // bottom.
    cairo_pattern_t* edge = cairo_pattern_create_linear(0, b.y, 0, b.bottom());
    cairo_pattern_add_color_stop_rgba(edge, 0, 1, 1, 1, 0.30);
    cairo_pattern_add_color_stop_rgba(edge, 0.5, 1, 1, 1, 0.04);
    cairo_pattern_add_color_stop_rgba(edge, 1, 0, 0, 0, 0.45);
    cairo_set_source(cr, edge);
    cairo_stroke(cr);
    cairo_pattern_destroy(edge);
}

// Draws a recessed area: a lip one pixel outside the box, dark at the top and light at the bottom,
// a fill darker toward the top, and a shadow inside along the top edge.
void well(cairo_t* cr, const Box& b, double radius, const Colour& inside)
{
    // lip: light below, dark above
    roundedRect(cr, {b.x - 1, b.y - 1, b.w + 2, b.h + 2}, radius + 1);
    // The lip gradient spans the enlarged shape, from 1 above the box to 1 below it.
    cairo_pattern_t* lip = cairo_pattern_create_linear(0, b.y - 1, 0, b.bottom() + 1);
    cairo_pattern_add_color_stop_rgba(lip, 0, 0, 0, 0, 0.55);
    cairo_pattern_add_color_stop_rgba(lip, 1, 1, 1, 1, 0.22);
    fillWith(cr, lip);
    // The inside runs from 25% darker at the top to the given colour at the bottom.
    gradientFill(cr, b, radius, shade(inside, -0.25), inside);
    // inner shadow along the top
    cairo_save(cr);
    roundedRect(cr, b, radius);
    cairo_clip(cr);
    // The inner shadow is at most 6 pixels deep, or half the height for short wells. A 4-pixel
    // well gets a 2-pixel shadow.
    cairo_pattern_t* shadow = cairo_pattern_create_linear(0, b.y, 0, b.y + std::min(6.0, b.h / 2));
    cairo_pattern_add_color_stop_rgba(shadow, 0, 0, 0, 0, 0.5);
    cairo_pattern_add_color_stop_rgba(shadow, 1, 0, 0, 0, 0.0);
    cairo_rectangle(cr, b.x, b.y, b.w, b.h);
    fillWith(cr, shadow);
    cairo_restore(cr);
}

void grain(Canvas& canvas, const Box& b, double strength, unsigned seed)
{
    cairo_t* cr = canvas.cr();
    // The seed fixes the pattern, so the same seed and box always give the same grain.
    Noise noise(seed);
    cairo_save(cr);
    cairo_rectangle(cr, b.x, b.y, b.w, b.h);
    cairo_clip(cr);
    cairo_set_line_width(cr, 1.0);
    // streaks of random length and brightness, one pixel high
    for (int y = static_cast<int>(b.y); y < static_cast<int>(b.bottom()); ++y) {
        // Each row starts up to 40 pixels left of the box, so streak ends do not line up along the
        // left edge; the clip hides the overhang.
        double x = b.x - 40 * std::fabs(noise.next());
        while (x < b.right()) {
            // Streaks are 12 to just under 62 pixels long.
            const double length = 12 + 50 * std::fabs(noise.next());
            // v lies between -strength and +strength. Positive values lighten with white at alpha
            // v, and negative values darken with black at alpha -v.
            const double v = noise.next() * strength;
            setColour(cr, v > 0 ? Colour{1, 1, 1, v} : Colour{0, 0, 0, -v});
            // The +0.5 centres the 1-pixel line on the pixel row, so it covers exactly one row.
            cairo_move_to(cr, x, y + 0.5);
            cairo_line_to(cr, x + length, y + 0.5);
            cairo_stroke(cr);
            x += length;
        }
    }
    cairo_restore(cr);
}

// Draws a whole metal face: a vertical gradient, then horizontal grain, then a faint light from
// above. The seed picks the grain pattern.
void brushedPanel(Canvas& canvas, const Box& b, const Colour& face, unsigned seed)
{
    cairo_t* cr = canvas.cr();
    // Square corners, 6% lighter at the top and 10% darker at the bottom.
    gradientFill(cr, b, 0, shade(face, 0.06), shade(face, -0.10));
    // Uses a fairly weak grain: each streak adds at most 3.5% white or black.
    grain(canvas, b, 0.035, seed);
    // a soft light from the top centre
    cairo_pattern_t* light =
        cairo_pattern_create_radial(b.centreX(), b.y - b.h * 0.2, 0, b.centreX(), b.y - b.h * 0.2, b.h * 1.1);
    // The light's centre sits 0.2 of the height above the top edge and its radius is 1.1 heights,
    // so it fades out before reaching the bottom.
    cairo_pattern_add_color_stop_rgba(light, 0, 1, 1, 1, 0.07);
    cairo_pattern_add_color_stop_rgba(light, 1, 1, 1, 1, 0.0);
    cairo_rectangle(cr, b.x, b.y, b.w, b.h);
    fillWith(cr, light);
}

void screw(cairo_t* cr, double cx, double cy, double r, const Colour& metal, double slotDegrees)
{
    cairo_new_path(cr);  // no line from a point left by the caller
    // First draws a shadow disc 0.6 larger than the head and shifted 0.6 down.
    cairo_arc(cr, cx, cy + 0.6, r + 0.6, 0, 2 * kPi);
    setColour(cr, {0, 0, 0, 0.45});
    cairo_fill(cr);
    // The highlight is centred up and to the left of the head's centre, so the head looks lit from
    // the top left.
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - r * 0.4, cy - r * 0.4, 0, cx, cy, r);
    const Colour hi = shade(metal, 0.45);
    const Colour lo = shade(metal, -0.35);
    addStop(p, 0, hi);
    addStop(p, 1, lo);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    fillWith(cr, p);
    // slotDegrees uses cairo's convention, with 0 horizontal and angles increasing clockwise on
    // screen, unlike the from-up angles of radians.
    const double a = slotDegrees * kPi / 180.0;
    // The slot is at least 0.8 pixels wide. It spans 0.75 of the radius on either side of the
    // centre, so it stays inside the head.
    cairo_set_line_width(cr, std::max(0.8, r * 0.28));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    setColour(cr, {0, 0, 0, 0.7});
    // The slot is a butt-capped line between two points opposite each other through the centre.
    cairo_move_to(cr, cx - std::cos(a) * r * 0.75, cy - std::sin(a) * r * 0.75);
    cairo_line_to(cr, cx + std::cos(a) * r * 0.75, cy + std::sin(a) * r * 0.75);
    cairo_stroke(cr);
}

// Draws an engraved line: a dark line with a lighter one right under it. y is the top of the dark
// line.
void groove(cairo_t* cr, double x0, double y0, double x1, double y1, const Colour& panel)
{
    cairo_set_line_width(cr, 1.0);
    // The dark line is 45% toward black, centred on row y.
    setColour(cr, shade(panel, -0.45));
    cairo_move_to(cr, x0, y0 + 0.5);
    cairo_line_to(cr, x1, y1 + 0.5);
    cairo_stroke(cr);
    // The light line is 35% toward white at 60% alpha, one row lower.
    setColour(cr, withAlpha(shade(panel, 0.35), 0.6));
    cairo_move_to(cr, x0, y0 + 1.5);
    cairo_line_to(cr, x1, y1 + 1.5);
    cairo_stroke(cr);
}

// --- text

double textWidth(cairo_t* cr, const std::string& s, const Font& font)
{
    // The font is selected first because the extents are measured with the current font.
    selectFont(cr, font);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    // Tracking is added between characters, not after the last one, so n characters get n-1 gaps.
    // For "ABC" with tracking 2, that adds 4.
    const size_t count = characters(s).size();
    // An empty string has no gaps, and this check also keeps count-1 from wrapping below zero.
    const double letters = count == 0 ? 0.0 : static_cast<double>(count - 1);
    return e.x_advance + font.tracking * letters;
}

// x is the left, centre or right end of the text depending on align, and y is the baseline.
void text(cairo_t* cr, const std::string& s, double x, double y, const Font& font, const Colour& colour, Align align)
{
    // Alignment uses the tracked width, so centred tracked text is centred including its extra
    // spacing.
    const double width = textWidth(cr, s, font);
    if (align == Align::centre)
        x -= width / 2;
    else if (align == Align::right)
        x -= width;
    selectFont(cr, font);
    setColour(cr, colour);
    // Without tracking, the whole string is shown in one call.
    if (font.tracking == 0.0) {
        cairo_move_to(cr, x, y);
        cairo_show_text(cr, s.c_str());
        return;
    }
    // With tracking, each character is shown on its own, and x moves by that character's advance
    // plus the tracking.
    for (const std::string& one : characters(s)) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, one.c_str(), &e);
        cairo_move_to(cr, x, y);
        cairo_show_text(cr, one.c_str());
        x += e.x_advance + font.tracking;
    }
}

// Centres the text vertically in the box and places it horizontally at the box's left edge, centre
// or right edge according to align.
void label(cairo_t* cr, const std::string& s, const Box& box, const Font& font, const Colour& colour, Align align)
{
    selectFont(cr, font);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    // capital height is about 0.72 of the size for the sans faces used
    const double baseline = std::round(box.centreY() + font.size * 0.36);
    // The anchor follows the alignment, and text then shifts the string from that anchor.
    double x = box.x;
    if (align == Align::centre)
        x = box.centreX();
    else if (align == Align::right)
        x = box.right();
    text(cr, s, x, baseline, font, colour, align);
}

void engravedLabel(cairo_t* cr, const std::string& s, const Box& box, const Font& font, const Colour& colour,
                   Align align)
{
    // A black copy one pixel lower, at 55% of the colour's alpha, is drawn first and shows as a
    // shadow under the main text.
    label(cr, s, {box.x, box.y + 1, box.w, box.h}, font, {0, 0, 0, 0.55 * colour.a}, align);
    label(cr, s, box, font, colour, align);
}

// --- scales

void horizontalScale(cairo_t* cr, double x0, double x1, double y, const std::vector<Tick>& ticks, double length,
                     const Font& font, const Colour& colour, bool clampEnds)
{
    // Ticks are 1-pixel butt-capped lines, so their length is exactly the length given.
    cairo_set_line_width(cr, 1.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    for (const Tick& t : ticks) {
        // Snaps each tick to a pixel centre. With x0 = 10, x1 = 110 and position 0.25, the raw x
        // is 35, round(34.5) gives 35, and the tick is drawn at 35.5.
        const double x = std::round(x0 + t.position * (x1 - x0) - 0.5) + 0.5;
        // Minor ticks are 55% as long as major ones and drawn at 60% of the colour's alpha.
        const double l = t.major ? length : length * 0.55;
        setColour(cr, t.major ? colour : withAlpha(colour, colour.a * 0.6));
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x, y + l);
        cairo_stroke(cr);
        if (t.label.empty())
            continue;
        // Labels are centred under their tick.
        const double w = textWidth(cr, t.label, font);
        double left = x - w / 2;
        // With clampEnds, a label is kept between x0 and x1, so labels at the ends do not overhang
        // the scale.
        if (clampEnds)
            left = std::max(x0, std::min(x1 - w, left));
        // When ticks point down (length ≥ 0), the label sits 1.5 pixels below the tip, with its
        // baseline lowered by about a capital height. When ticks point up, the baseline is 2
        // pixels above the tip.
        const double baseline = length >= 0 ? y + length + 1.5 + font.size * 0.74 : y + length - 2.0;
        text(cr, t.label, std::round(left), std::round(baseline), font, colour);
    }
}

// Draws radial ticks from start to end, in degrees clockwise from up, around (cx, cy), with labels
// centred on labelRadius.
void arcScale(cairo_t* cr, double cx, double cy, double inner, double outer, double start, double end,
              const std::vector<Tick>& ticks, double labelRadius, const Font& font, const Colour& colour)
{
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (const Tick& t : ticks) {
        // position 0 maps to start and 1 to end. For start -135 and end 135, position 0.5 points
        // straight up.
        const double a = radians(start + t.position * (end - start));
        // Minor ticks begin 40% of the way from inner to outer, so they are shorter than major
        // ticks and share the outer end.
        const double in = t.major ? inner : inner + (outer - inner) * 0.4;
        cairo_set_line_width(cr, t.major ? 1.3 : 0.9);
        setColour(cr, t.major ? colour : withAlpha(colour, colour.a * 0.65));
        cairo_move_to(cr, cx + std::cos(a) * in, cy + std::sin(a) * in);
        cairo_line_to(cr, cx + std::cos(a) * outer, cy + std::sin(a) * outer);
        cairo_stroke(cr);
        if (t.label.empty())
            continue;
        const double lx = cx + std::cos(a) * labelRadius;
        const double ly = cy + std::sin(a) * labelRadius;
        // Each label is centred in a 40-pixel-wide box around its point, so label() centres it
        // both ways.
        label(cr, t.label, {lx - 20, ly - font.size / 2, 40, font.size}, font, colour);
    }
}

// --- controls

double knobAngle(double value) { return -135.0 + 270.0 * clamp01(value); }

// Draws a knob turned to value in the range 0..1. The order is shadow, optional skirt, body with a
// fixed sheen, rotating grip ridges, outline, cap, and pointer with its shadow; each layer covers
// parts of the one before it.
void knob(cairo_t* cr, double cx, double cy, const KnobStyle& s, double value)
{
    cairo_new_path(cr);  // no line from a point left by the caller
    const double r = s.radius;
    // drop shadow
    for (int i = 4; i >= 1; --i) {
        // Four discs of growing size, each shifted further down and right and drawn at 12% of
        // s.shadow. Where they overlap near the knob, the shadow is darkest.
        cairo_arc(cr, cx + 0.3 * i, cy + 0.8 * i, r + i * 0.6, 0, 2 * kPi);
        setColour(cr, {0, 0, 0, s.shadow * 0.12});
        cairo_fill(cr);
    }
    // The skirt is a disc 1.16 times the radius, lighter at the top and darker at the bottom.
    if (s.skirt) {
        const double sr = r * 1.16;
        cairo_pattern_t* p = cairo_pattern_create_linear(cx, cy - sr, cx, cy + sr);
        const Colour hi = shade(s.skirtColour, 0.25);
        const Colour lo = shade(s.skirtColour, -0.4);
        addStop(p, 0, hi);
        addStop(p, 1, lo);
        cairo_arc(cr, cx, cy, sr, 0, 2 * kPi);
        fillWith(cr, p);
    }
    // side of the knob: a conical sheen that stays put while the knob turns
    {
        // The gradient runs diagonally from the top left to the bottom right and does not depend
        // on value, so the sheen stays still while the knob turns.
        cairo_pattern_t* p = cairo_pattern_create_linear(cx - r, cy - r, cx + r, cy + r);
        const Colour hi = shade(s.body, 0.35);
        const Colour lo = shade(s.body, -0.45);
        addStop(p, 0, hi);
        addStop(p, 0.55, s.body);
        addStop(p, 1, lo);
        cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
        fillWith(cr, p);
    }
    // knobAngle maps the value to a 270° sweep. Value 0 gives -135° (lower left), 0.5 gives 0°
    // (straight up) and 1 gives 135° (lower right).
    const double angle = radians(knobAngle(value));
    // grip ridges turn with the knob
    if (s.grips > 0) {
        // Ridges are at least 0.8 pixels wide, and run from 0.80 to 0.98 of the radius.
        cairo_set_line_width(cr, std::max(0.8, r * 0.05));
        for (int i = 0; i < s.grips; ++i) {
            // Ridges are spread evenly around the knob, starting at the pointer's angle, so they
            // turn with the knob.
            const double a = angle + 2 * kPi * i / s.grips;
            // light is 1 for a ridge at cairo angle -135° (top left) and 0 at the opposite side.
            // Ridges above 0.5 get a white highlight of 10% to 22.5%, and the rest get a black
            // shade of 15% to 32.5%.
            const double light = 0.5 + 0.5 * std::cos(a + kPi * 0.75);  // lit from the top left
            setColour(cr, light > 0.5 ? Colour{1, 1, 1, 0.10 + 0.25 * (light - 0.5)}
                                      : Colour{0, 0, 0, 0.15 + 0.35 * (0.5 - light)});
            cairo_move_to(cr, cx + std::cos(a) * r * 0.80, cy + std::sin(a) * r * 0.80);
            cairo_line_to(cr, cx + std::cos(a) * r * 0.98, cy + std::sin(a) * r * 0.98);
            cairo_stroke(cr);
        }
    }
    // outline
    cairo_set_line_width(cr, 1.0);
    // A 1-pixel outline inset by half a pixel so it lies just inside the knob's edge.
    cairo_arc(cr, cx, cy, r - 0.5, 0, 2 * kPi);
    setColour(cr, {0, 0, 0, 0.55});
    cairo_stroke(cr);
    // top face
    const double capR = r * 0.78;
    {
        // The cap's highlight is centred up and to the left, so it matches the light on the grips
        // and body.
        cairo_pattern_t* p = cairo_pattern_create_radial(cx - capR * 0.35, cy - capR * 0.45, capR * 0.05, cx, cy, capR);
        const Colour hi = shade(s.cap, 0.22);
        const Colour lo = shade(s.cap, -0.18);
        addStop(p, 0, hi);
        addStop(p, 1, lo);
        cairo_arc(cr, cx, cy, capR, 0, 2 * kPi);
        fillWith(cr, p);
        cairo_set_line_width(cr, 1.0);
        cairo_arc(cr, cx, cy, capR, 0, 2 * kPi);
        // The cap's rim is dark at the top and light at the bottom, so the cap looks set into the
        // body.
        cairo_pattern_t* rim = cairo_pattern_create_linear(cx, cy - capR, cx, cy + capR);
        cairo_pattern_add_color_stop_rgba(rim, 0, 0, 0, 0, 0.45);
        cairo_pattern_add_color_stop_rgba(rim, 1, 1, 1, 1, 0.25);
        cairo_set_source(cr, rim);
        cairo_stroke(cr);
        cairo_pattern_destroy(rim);
    }
    // pointer
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // The pointer runs from pointerFrom to pointerTo, both as fractions of the radius along the
    // knob's angle.
    const double x0 = cx + std::cos(angle) * r * s.pointerFrom;
    const double y0 = cy + std::sin(angle) * r * s.pointerFrom;
    const double x1 = cx + std::cos(angle) * r * s.pointerTo;
    const double y1 = cy + std::sin(angle) * r * s.pointerTo;
    // The shadow is 1.2 pixels wider than the pointer and shifted 0.4 right and 0.7 down, so it
    // shows as a dark edge on the lower right.
    cairo_set_line_width(cr, s.pointerWidth + 1.2);
    setColour(cr, {0, 0, 0, 0.35});
    cairo_move_to(cr, x0 + 0.4, y0 + 0.7);
    cairo_line_to(cr, x1 + 0.4, y1 + 0.7);
    cairo_stroke(cr);
    cairo_set_line_width(cr, s.pointerWidth);
    setColour(cr, s.pointer);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

namespace {

// Draws every frame of a strip, each clipped to its own place and with its
// top left at (0, 0).
void drawFrames(Canvas& out, int frameHeight, int frames, const std::function<void(cairo_t*, int)>& draw)
{
    // f is passed to the callback as the frame index, for example to pick the value each frame
    // shows.
    for (int f = 0; f < frames; ++f) {
        cairo_t* cr = out.cr();
        cairo_save(cr);
        // The clip keeps each frame's drawing out of its neighbours, even when a shape runs past
        // the frame edge.
        cairo_rectangle(cr, 0, f * frameHeight, out.width(), frameHeight);
        cairo_clip(cr);
        // The translation lets the callback draw every frame as if it were alone at the origin;
        // cairo_restore removes both the translation and the clip.
        cairo_translate(cr, 0, f * frameHeight);
        draw(cr, f);
        cairo_restore(cr);
    }
}

}  // namespace

// Builds a vertical strip of frames, each starting with the same width×frameHeight area of the
// backdrop taken from (x, y), before the frame is drawn.
Canvas stripOver(const Canvas& backdrop, int x, int y, int width, int frameHeight, int frames,
                 const std::function<void(cairo_t*, int)>& draw)
{
    // The canvas holds frames stacked from the top; frame f occupies rows f*frameHeight up to the
    // next frame.
    Canvas out(width, frameHeight * frames);
    // The backdrop copy comes first, so the callback draws over the panel's real background.
    for (int f = 0; f < frames; ++f)
        out.copyFrom(backdrop, x, y, width, frameHeight, 0, f * frameHeight);
    drawFrames(out, frameHeight, frames, draw);
    return out;
}

// Like stripOver, but every frame starts from the canvas's black background.
Canvas strip(int width, int frameHeight, int frames, const std::function<void(cairo_t*, int)>& draw)
{
    Canvas out(width, frameHeight * frames);
    drawFrames(out, frameHeight, frames, draw);
    return out;
}

// Draws a track face with a rounded groove through the middle, inset 3 pixels at each end.
void sliderTrack(cairo_t* cr, const Box& b, const Colour& panel, const Colour& grooveColour)
{
    gradientFill(cr, b, 0, shade(panel, 0.04), shade(panel, -0.06));
    // The groove is 24% of the track height, rounded, and at least 3 pixels. A 20-pixel track
    // gives round(4.8) = 5.
    const double gh = std::max(3.0, std::round(b.h * 0.24));
    // The groove top is rounded to a whole pixel so the well's edges are crisp.
    const Box g{b.x + 3, std::round(b.centreY() - gh / 2), b.w - 6, gh};
    // A radius of half the groove height makes the groove's ends fully round.
    well(cr, g, gh / 2, grooveColour);
}

// Draws a slider cap: a dark outer frame, a lighter face inset by one pixel, two pairs of ribs,
// and a centre line in the given colour.
void sliderHandle(cairo_t* cr, const Box& b, const Colour& face, const Colour& line)
{
    // Fills the whole box dark first; only a 1-pixel border of it remains once the face is drawn
    // over it.
    gradientFill(cr, b, 2.5, shade(face, -0.5), shade(face, -0.7));
    const Box top = {b.x + 1, b.y + 1, b.w - 2, b.h - 2};
    gradientFill(cr, top, 2.0, shade(face, 0.30), shade(face, -0.20));
    // ribs either side of the centre line
    cairo_set_line_width(cr, 1.0);
    // Ribs sit 3 and 6 pixels either side of the centre, with the centre itself skipped. Each is a
    // dark line with a light line one pixel to its right, so it looks raised.
    for (int i = -2; i <= 2; ++i) {
        if (i == 0)
            continue;
        const double x = std::round(b.centreX() + i * 3.0) + 0.5;
        setColour(cr, {0, 0, 0, 0.28});
        cairo_move_to(cr, x, b.y + 4);
        cairo_line_to(cr, x, b.bottom() - 4);
        cairo_stroke(cr);
        setColour(cr, {1, 1, 1, 0.22});
        cairo_move_to(cr, x + 1, b.y + 4);
        cairo_line_to(cr, x + 1, b.bottom() - 4);
        cairo_stroke(cr);
    }
    // The centre line is 2 pixels wide, starting half a pixel left of the floored centre.
    const double cx = std::floor(b.centreX());
    cairo_rectangle(cr, cx - 0.5, b.y + 2, 2, b.h - 4);
    setColour(cr, line);
    cairo_fill(cr);
}

// Draws a meter as a frame filled with segments coloured along the bar's length. lit chooses
// between the bright and the dimmed look.
void meterBar(cairo_t* cr, const Box& b, const MeterStyle& s, bool lit)
{
    // The frame colour fills the whole box, and the 1-pixel border left after the inner segments
    // are drawn forms the frame.
    cairo_rectangle(cr, b.x, b.y, b.w, b.h);
    setColour(cr, s.frame);
    cairo_fill(cr);
    const Box inner = b.inset(1);
    // Maps a position t in the range 0..1 along the bar to a colour. Below highFrom it only moves
    // from low 35% of the way to high. From highFrom to peakFrom it runs from high to high
    // lightened by 10%. From peakFrom on it is peak. For example, with highFrom 0.7, t = 0.35
    // mixes 17.5% toward high.
    auto colourAt = [&](double t) {
        if (s.reversed)
            t = 1 - t;
        // reversed mirrors the colouring, putting the low colour at the right end.
        if (t < s.highFrom)
            return mix(s.low, s.high, t / s.highFrom * 0.35);
        if (t < s.peakFrom)
            return mix(s.high, shade(s.high, 0.1), (t - s.highFrom) / (s.peakFrom - s.highFrom));
        return s.peak;
    };
    // A positive segment size gives blocks separated by gaps. Otherwise the bar is filled one
    // pixel column at a time, which gives a continuous ramp.
    const int step = s.segment > 0 ? s.segment + s.gap : 1;
    for (double x = inner.x; x < inner.right(); x += step) {
        // The last block is cut to the space left, so it never reaches past the inner edge.
        const double w = std::min<double>(s.segment > 0 ? s.segment : 1, inner.right() - x);
        // Each block is coloured by its centre's position along the inner width.
        const double t = (x + w / 2 - inner.x) / inner.w;
        Colour c = colourAt(t);
        // Unlit blocks are darkened 78% toward black and then mixed 25% toward the frame colour,
        // so the zones stay faintly visible.
        if (!lit)
            c = mix(shade(c, -0.78), s.frame, 0.25);
        cairo_pattern_t* p = cairo_pattern_create_linear(0, inner.y, 0, inner.bottom());
        const Colour hi = lit ? shade(c, 0.45) : shade(c, 0.12);
        const Colour lo = lit ? shade(c, -0.25) : shade(c, -0.2);
        addStop(p, 0, hi);
        addStop(p, 0.45, c);
        addStop(p, 1, lo);
        cairo_rectangle(cr, x, inner.y, w, inner.h);
        fillWith(cr, p);
    }
}

// Draws a round lamp; lit adds a glow around it and a bright body, and unlit gives a dark body
// with a weak highlight.
void led(cairo_t* cr, double cx, double cy, double r, const Colour& colour, bool lit)
{
    cairo_new_path(cr);  // no line from a point left by the caller
    // When lit, the glow fades from 55% at half the radius to clear at 2.6 radii and is drawn
    // under the body.
    if (lit) {
        cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy, r * 0.5, cx, cy, r * 2.6);
        cairo_pattern_add_color_stop_rgba(glow, 0, colour.r, colour.g, colour.b, 0.55);
        cairo_pattern_add_color_stop_rgba(glow, 1, colour.r, colour.g, colour.b, 0.0);
        cairo_arc(cr, cx, cy, r * 2.6, 0, 2 * kPi);
        fillWith(cr, glow);
    }
    // A dark ring 0.8 pixels wider than the body frames it.
    cairo_arc(cr, cx, cy, r + 0.8, 0, 2 * kPi);
    setColour(cr, {0, 0, 0, 0.7});
    cairo_fill(cr);
    // Unlit lamps keep their hue but are 72% darker.
    const Colour body = lit ? colour : shade(colour, -0.72);
    // The highlight is centred up and to the left so the lamp looks lit from the top left.
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - r * 0.3, cy - r * 0.35, 0, cx, cy, r);
    const Colour hi = lit ? shade(body, 0.7) : shade(body, 0.25);
    addStop(p, 0, hi);
    addStop(p, 1, body);
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    fillWith(cr, p);
}

// Draws a key plate with a text label. When lit, the face is tinted and glows, and the text takes
// the lit colour. When unlit, the text is dim and has a shadow.
void keyLabel(cairo_t* cr, const Box& b, const std::string& s, const Font& font, const Colour& plate,
              const Colour& dimText, const Colour& litColour, bool lit)
{
    // The box is filled dark first, and the 1-pixel border left around the face becomes the
    // plate's frame.
    cairo_rectangle(cr, b.x, b.y, b.w, b.h);
    setColour(cr, shade(plate, -0.6));
    cairo_fill(cr);
    const Box face = b.inset(1);
    // A lit face is moved 30% toward litColour.
    const Colour f = lit ? mix(plate, litColour, 0.30) : plate;
    gradientFill(cr, face, 1.0, shade(f, 0.12), shade(f, -0.12));
    // The glow is clipped to the face and reaches half the face width from its centre; save and
    // restore remove the clip afterward.
    if (lit) {
        cairo_save(cr);
        cairo_rectangle(cr, face.x, face.y, face.w, face.h);
        cairo_clip(cr);
        cairo_pattern_t* glow =
            cairo_pattern_create_radial(face.centreX(), face.centreY(), 0, face.centreX(), face.centreY(), face.w / 2);
        cairo_pattern_add_color_stop_rgba(glow, 0, litColour.r, litColour.g, litColour.b, 0.35);
        cairo_pattern_add_color_stop_rgba(glow, 1, litColour.r, litColour.g, litColour.b, 0.0);
        cairo_rectangle(cr, face.x, face.y, face.w, face.h);
        fillWith(cr, glow);
        cairo_restore(cr);
        // Lit text is the lit colour lightened 60% and has no shadow.
        label(cr, s, face, font, shade(litColour, 0.6));
    } else {
        // Unlit text gets a 50% black copy one pixel lower before the dim text.
        label(cr, s, {face.x, face.y + 1, face.w, face.h}, font, {0, 0, 0, 0.5});
        label(cr, s, face, font, dimText);
    }
}

// --- pages

void aboutPage(Canvas& canvas, const AboutPage& page)
{
    // Lays out the page from the canvas size, in canvas pixels, so the same code fits any page
    // size.
    cairo_t* cr = canvas.cr();
    const double w = canvas.width();
    const double h = canvas.height();
    // The fixed seed makes the about page's grain the same on every run.
    brushedPanel(canvas, {0, 0, w, h}, page.face, 91);
    // a vignette darkening the edges
    cairo_pattern_t* v = cairo_pattern_create_radial(w / 2, h * 0.42, h * 0.15, w / 2, h * 0.42, std::max(w, h) * 0.75);
    // The vignette is clear within 0.15 of the height of a point slightly above the centre, and
    // reaches 55% black at three quarters of the larger side.
    cairo_pattern_add_color_stop_rgba(v, 0, 0, 0, 0, 0.0);
    cairo_pattern_add_color_stop_rgba(v, 1, 0, 0, 0, 0.55);
    cairo_rectangle(cr, 0, 0, w, h);
    fillWith(cr, v);

    // Title, tagline and version are placed relative to a baseline at 40% of the height.
    const double titleY = h * 0.40;
    // accent rule above and below the title
    const double ruleW = std::min(w * 0.62, textWidth(cr, page.product, page.titleFont) + 40);
    // The rule is the title's width plus 40 pixels, but at most 62% of the page width.
    cairo_set_line_width(cr, 1.0);
    // One rule sits above the title, clearing the font size plus 10 pixels, and one sits 14 pixels
    // below the baseline.
    for (double y : {titleY - page.titleFont.size - 10, titleY + 14}) {
        cairo_pattern_t* p = cairo_pattern_create_linear(w / 2 - ruleW / 2, 0, w / 2 + ruleW / 2, 0);
        cairo_pattern_add_color_stop_rgba(p, 0, page.accent.r, page.accent.g, page.accent.b, 0.0);
        cairo_pattern_add_color_stop_rgba(p, 0.5, page.accent.r, page.accent.g, page.accent.b, 0.9);
        cairo_pattern_add_color_stop_rgba(p, 1, page.accent.r, page.accent.g, page.accent.b, 0.0);
        cairo_move_to(cr, w / 2 - ruleW / 2, std::round(y) + 0.5);
        cairo_line_to(cr, w / 2 + ruleW / 2, std::round(y) + 0.5);
        cairo_set_source(cr, p);
        cairo_stroke(cr);
        cairo_pattern_destroy(p);
    }
    // A dark copy 2 pixels lower serves as the title's shadow.
    text(cr, page.product, w / 2, titleY + 2, page.titleFont, {0, 0, 0, 0.6}, Align::centre);
    text(cr, page.product, w / 2, titleY, page.titleFont, page.ink, Align::centre);
    Font tag{11.0, false};
    tag.italic = true;
    // The tagline and version sit 32 and 52 pixels below the title baseline.
    text(cr, page.tagline, w / 2, titleY + 32, tag, withAlpha(page.ink, 0.8), Align::centre);
    Font ver{11.0, true};
    ver.tracking = 1.0;
    text(cr, page.version, w / 2, titleY + 52, ver, page.accent, Align::centre);

    Font small{9.0, false};
    // notes stacked above the vendor line
    double y = h - 42 - 13.0 * (static_cast<double>(page.notes.size()) - 1);
    // Notes are 13 pixels apart, and the first is placed so that the last lands at h - 42. With
    // three notes, they sit 68, 55 and 42 pixels above the bottom.
    for (const std::string& n : page.notes) {
        text(cr, n, w / 2, y, small, withAlpha(page.ink, 0.6), Align::centre);
        y += 13.0;
    }
    // The vendor line is bold, spaced 3 pixels apart and set 16 pixels above the bottom.
    Font vendor{13.0, true};
    vendor.tracking = 3.0;
    text(cr, page.vendor, w / 2, h - 16, vendor, withAlpha(page.ink, 0.85), Align::centre);
}

}  // namespace artwork

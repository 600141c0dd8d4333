// Artwork toolkit for the build-time programs that draw the editors' bitmaps.
//
// A generator draws on a Canvas (an RGB image with a cairo context, anti-
// aliased) with the helpers below and writes BMP files that the plug-in
// embeds by resource id. Everything is deterministic: no clock, no random
// source other than the seeded grain, fonts from fontconfig by family name.
//
//   artwork::Canvas bg(329, 364);
//   artwork::brushedPanel(bg, {0, 0, 329, 364}, artwork::rgb(40, 44, 50), 7);
//   artwork::well(bg.cr(), {20, 40, 290, 30}, 3, artwork::rgb(12, 14, 16));
//   artwork::label(bg.cr(), "INPUT", {20, 4, 290, 14}, {9, true}, artwork::rgb(200, 210, 220));
//   bg.writeBmp24(dir + "/10001.bmp");
//
//   // 41 rotations of a knob, each frame drawn over the background beneath it:
//   artwork::Canvas strip = artwork::stripOver(bg, 143, 266, 52, 54, 41,
//       [&](cairo_t* cr, int frame) { artwork::knob(cr, 26, 27, style, frame / 40.0); });
//
// Coordinates are pixels with (0, 0) at the top left; a rectangle is
// x, y, width, height. Colours are made with rgb() from 8-bit channels and an
// alpha of 0..1. In CMake, kestrune_artwork(PLUGIN generator.cpp IDS...) builds
// the program, runs it at build time and embeds its BMPs (see CMakeLists.txt).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace artwork {

struct Colour {
    double r = 0.0;  // 0..1
    double g = 0.0;
    double b = 0.0;
    double a = 1.0;
};

Colour rgb(int r, int g, int b, double alpha = 1.0);
// t = 0 gives a, t = 1 gives b.
Colour mix(const Colour& a, const Colour& b, double t);
Colour withAlpha(const Colour& c, double alpha);
// Towards white (amount > 0) or black (amount < 0), amount in -1..1.
Colour shade(const Colour& c, double amount);
void setColour(cairo_t* cr, const Colour& c);

struct Box {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    Box inset(double d) const { return {x + d, y + d, w - 2 * d, h - 2 * d}; }
    double right() const { return x + w; }
    double bottom() const { return y + h; }
    double centreX() const { return x + w / 2; }
    double centreY() const { return y + h / 2; }
};

// Device pixels per canvas pixel of the canvases made from now on: 1, or 2
// for the double-resolution set of an editor's bitmaps (OutputFolder sets it
// from the program's arguments). A canvas keeps its width, height and every
// coordinate in the design's pixels; at 2 each of them is drawn as 2 x 2
// finer pixels, so shapes and text come out sharp, not enlarged.
void setDrawingScale(int scale);
int drawingScale();

// An RGB image with a cairo context on it.
class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(Canvas&& other) noexcept;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    Canvas& operator=(Canvas&&) = delete;

    cairo_t* cr() const { return context; }
    cairo_surface_t* surface() const { return image; }
    // In the design's pixels.
    int width() const { return w; }
    int height() const { return h; }
    // Device pixels per design pixel (the drawing scale when it was made).
    int scale() const { return s; }
    // 0x00RRGGBB of one device pixel.
    uint32_t pixel(int x, int y) const;
    // Every device pixel, row by row from the top, as 0x00RRGGBB.
    std::vector<uint32_t> pixels() const;
    // A new canvas holding a copy of the w x h area at (x, y): the backdrop
    // for a bitmap that must blend into the panel it sits on.
    Canvas crop(int x, int y, int width, int height) const;
    // Copies the w x h area at (sx, sy) of another canvas to (dx, dy).
    void copyFrom(const Canvas& from, int sx, int sy, int width, int height, int dx, int dy);

    // Writes the image as an uncompressed 24-bit BMP; fails (with a message)
    // when any drawing on the canvas failed, e.g. on a malformed text.
    bool writeBmp24(const std::string& path) const;
    // Writes the image as an 8-bit BMP with a palette: exact when it holds at
    // most 256 colours, otherwise the 256 most used ones (nearest match).
    bool writeBmp8(const std::string& path) const;

private:
    bool healthy(const std::string& path) const;

    int w;
    int h;
    int s;
    cairo_surface_t* image;
    cairo_t* context;
};

// Where an artwork program writes: its first argument, a folder that takes
// each picture as ID.bmp; an optional second argument, 1 or 2, is the
// drawing scale.
class OutputFolder {
public:
    // Prints the usage unless the arguments are a folder and maybe a scale.
    OutputFolder(int argc, char** argv);
    explicit operator bool() const { return valid; }
    std::string path(int id) const { return dir + "/" + std::to_string(id) + ".bmp"; }

private:
    std::string dir;
    bool valid;
};

// Plain writers: pixels are 0x00RRGGBB, row by row from the top.
bool writeBmp24(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels);
bool writeBmp8(const std::string& path, int width, int height, const std::vector<uint8_t>& indices,
               const std::vector<uint32_t>& palette);

// --- shapes and surfaces

void roundedRect(cairo_t* cr, const Box& b, double radius);
// Fills a box with a vertical gradient.
void gradientFill(cairo_t* cr, const Box& b, double radius, const Colour& top, const Colour& bottom);
// A panel face with a gradient, a light upper edge and a dark lower edge.
void raisedPanel(cairo_t* cr, const Box& b, double radius, const Colour& face);
// A recessed field: dark inside, shadow along the top, light lip along the bottom.
void well(cairo_t* cr, const Box& b, double radius, const Colour& inside);
// Adds a fine horizontal grain (brushed metal) to an area; seed picks the pattern.
void grain(Canvas& canvas, const Box& b, double strength, unsigned seed);
// A face colour with grain and a soft top light: the editor's base.
void brushedPanel(Canvas& canvas, const Box& b, const Colour& face, unsigned seed);
// A slotted screw head.
void screw(cairo_t* cr, double cx, double cy, double radius, const Colour& metal, double slotDegrees);
// A thin engraved line (dark with a light line under it).
void groove(cairo_t* cr, double x0, double y0, double x1, double y1, const Colour& panel);

// --- text

enum class Align { left, centre, right };

struct Font {
    double size = 9.0;  // pixels
    bool bold = false;
    const char* family = "Liberation Sans";
    bool italic = false;
    double tracking = 0.0;  // extra pixels between letters
};

double textWidth(cairo_t* cr, const std::string& text, const Font& font);
// One line with its baseline at y, aligned at x.
void text(cairo_t* cr, const std::string& text, double x, double y, const Font& font, const Colour& colour,
          Align align = Align::left);
// One line centred vertically in a box and aligned within it.
void label(cairo_t* cr, const std::string& text, const Box& box, const Font& font, const Colour& colour,
           Align align = Align::centre);
// A label cut into the panel: a dark shade above, a light one below.
void engravedLabel(cairo_t* cr, const std::string& text, const Box& box, const Font& font, const Colour& colour,
                   Align align = Align::centre);

// --- scales

struct Tick {
    double position;    // 0..1 along the scale
    std::string label;  // empty: no label
    bool major = true;
};

// Ticks along a horizontal line from x0 to x1 at y; ticks point down (length
// > 0) or up (< 0); labels sit beyond the ticks' ends, centred on them (the
// first and last are kept inside x0..x1 when clampEnds is set).
void horizontalScale(cairo_t* cr, double x0, double x1, double y, const std::vector<Tick>& ticks, double length,
                     const Font& font, const Colour& colour, bool clampEnds = true);
// Ticks on an arc around (cx, cy) from startDegrees to endDegrees (clockwise,
// 0 = up); a tick runs from inner to outer radius; labels centred at labelRadius.
void arcScale(cairo_t* cr, double cx, double cy, double inner, double outer, double startDegrees,
              double endDegrees, const std::vector<Tick>& ticks, double labelRadius, const Font& font,
              const Colour& colour);

// --- controls

struct KnobStyle {
    double radius = 20.0;
    Colour body = {0.2, 0.2, 0.22, 1.0};  // the knob's side
    Colour cap = {0.3, 0.3, 0.33, 1.0};   // the top face
    Colour pointer = {1.0, 1.0, 1.0, 1.0};
    double pointerWidth = 2.0;
    double pointerFrom = 0.35;  // of the radius
    double pointerTo = 0.85;
    int grips = 0;              // ridges around the edge (0: smooth)
    double shadow = 0.5;        // strength of the drop shadow
    bool skirt = false;         // a wider ring under the knob
    Colour skirtColour = {0.1, 0.1, 0.1, 1.0};
};

// Degrees (clockwise from up) for a value 0..1 over the usual 270-degree sweep.
double knobAngle(double value);
// A knob at (cx, cy) turned to value 0..1 (-135 to +135 degrees).
void knob(cairo_t* cr, double cx, double cy, const KnobStyle& style, double value);

// A vertical strip of frames of frameHeight each, every frame first filled
// with the area of the backdrop at (x, y) (so controls blend into the panel
// they sit on) and then drawn by draw(cr, frame) with the origin at its top left.
Canvas stripOver(const Canvas& backdrop, int x, int y, int width, int frameHeight, int frames,
                 const std::function<void(cairo_t*, int)>& draw);
// The same without a backdrop: each frame starts black.
Canvas strip(int width, int frameHeight, int frames, const std::function<void(cairo_t*, int)>& draw);

// A slider groove across a box.
void sliderTrack(cairo_t* cr, const Box& b, const Colour& panel, const Colour& groove);
// A slider cap filling a box, with a centre line.
void sliderHandle(cairo_t* cr, const Box& b, const Colour& face, const Colour& line);

struct MeterStyle {
    Colour low;       // colour of the bar's lower part
    Colour high;      // colour towards the top
    Colour peak;      // colour of the last part
    double highFrom = 0.6;  // where low turns into high (0..1 along the bar)
    double peakFrom = 0.9;
    bool reversed = false;  // colours run from the right end instead
    int segment = 3;        // pixels per segment (0: continuous)
    int gap = 1;
    Colour frame = {0.02, 0.02, 0.02, 1.0};
};
// A segmented bar filling the box, lit or dark (a dark bar shows faint segments).
void meterBar(cairo_t* cr, const Box& b, const MeterStyle& style, bool lit);

// A round lamp; lit adds a glow.
void led(cairo_t* cr, double cx, double cy, double radius, const Colour& colour, bool lit);
// A text key on a small plate; lit draws the text glowing in litColour.
void keyLabel(cairo_t* cr, const Box& b, const std::string& text, const Font& font, const Colour& plate,
              const Colour& dimText, const Colour& litColour, bool lit);

// --- pages

struct AboutPage {
    std::string product;   // large title
    std::string version;   // e.g. "Version 1.1"
    std::string vendor = "kestrune";
    std::string tagline;   // one line under the title
    std::vector<std::string> notes;  // small lines further down
    Colour face;
    Colour accent;
    Colour ink;
    Font titleFont = {34.0, true};
};
// An about page filling the canvas.
void aboutPage(Canvas& canvas, const AboutPage& page);

}  // namespace artwork

// Draws the four-band stereo shaper's bitmaps (24-bit BMP files named by
// resource id) into the folder given on the command line.
#include <cmath>
#include <string>
#include <vector>

#include "artwork.h"
#include "shaper_skin.h"

using namespace artwork;

namespace {

// Dark moss-green panel with a lime light; the bands run from warm (Lo) to
// cool (Hi).
const Colour kPanel = rgb(36, 46, 40);
const Colour kInk = rgb(226, 238, 222);
const Colour kDimInk = rgb(146, 166, 148);
const Colour kLime = rgb(160, 230, 96);
const Colour kField = rgb(12, 20, 16);
const Colour kGroove = rgb(8, 14, 10);
const Colour kHandleFace = rgb(214, 224, 210);
// Indexed by band from Lo (0) to Hi (3), the same order as kBandName and kBandX.
const Colour kBandColour[4] = {rgb(236, 150, 72), rgb(226, 204, 84), rgb(150, 214, 96), rgb(84, 196, 190)};
const char* const kBandName[4] = {"Lo", "Mid2", "Mid", "Hi"};

// Size of both the background and the about page; the editor's splash row covers the same 638 by
// 531 area.
constexpr int kWidth = 638;
constexpr int kHeight = 531;

// Where the editor puts its controls (left edges of the band columns from Lo up).
constexpr int kBandX[4] = {27, 151, 275, 399};
// Top edges of the three slider rows in each band column, the same values the editor's band
// sliders use; captions are placed from these.
constexpr int kPanY = 279;
constexpr int kWidthY = 322;
constexpr int kGainY = 365;

// Builds a bold-by-default Font and sets its letter spacing, which is zero unless given.
Font font(double size, bool bold = true, double tracking = 0.0)
{
    Font f{size, bold};
    f.tracking = tracking;
    return f;
}

// Strokes a 1-px line with 3-on, 3-off dashes; the save and restore keep the dash pattern from
// carrying into later strokes on the same context.
void dashedLine(cairo_t* cr, double x0, double y0, double x1, double y1, const Colour& c)
{
    const double dash[] = {3.0, 3.0};
    cairo_save(cr);
    cairo_set_dash(cr, dash, 2, 0);
    cairo_set_line_width(cr, 1.0);
    setColour(cr, c);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The shaft stops 4 px short of x1 and a filled triangle 5 px long and 6 px tall puts its tip at
// x1; unlike dashedLine this leaves the line width and colour set on cr.
void arrow(cairo_t* cr, double x0, double x1, double y, const Colour& c)
{
    cairo_set_line_width(cr, 1.2);
    setColour(cr, c);
    cairo_move_to(cr, x0, y);
    cairo_line_to(cr, x1 - 4, y);
    cairo_stroke(cr);
    cairo_move_to(cr, x1, y);
    cairo_line_to(cr, x1 - 5, y - 3);
    cairo_line_to(cr, x1 - 5, y + 3);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// The band diagram: four trapezoids over a frequency axis.
void drawDiagram(cairo_t* cr)
{
    // Every position in the diagram is taken from this box.
    const Box area{28, 16, 440, 80};
    well(cr, area, 4, kField);
    // faint grid
    cairo_set_line_width(cr, 1.0);
    // Seven faint rules split the box into eighths; for i = 1 the rule lies at floor(16 + 10) +
    // 0.5 = 26.5, the half pixel centring the 1-px stroke on one pixel row.
    for (int i = 1; i < 8; ++i) {
        setColour(cr, {1, 1, 1, 0.04});
        cairo_move_to(cr, area.x + 2, std::floor(area.y + i * area.h / 8) + 0.5);
        cairo_line_to(cr, area.right() - 2, std::floor(area.y + i * area.h / 8) + 0.5);
        cairo_stroke(cr);
    }
    // Band b spans edges[b] to edges[b+1]; the three inner edges, 138, 250 and 362, also place the
    // dashed separators drawn after the loop.
    const double edges[5] = {area.x + 6, 138, 250, 362, area.right() - 6};
    const double top = area.y + 16;
    const double base = area.bottom() - 8;
    for (int b = 0; b < 4; ++b) {
        const double l = edges[b];
        const double r = edges[b + 1];
        // Lo's left side and Hi's right side stand upright, other sides lean in 8 px on the outer
        // bands and 14 px on the inner two, and base corners sit 2 px in to leave a gap between
        // neighbours. For Mid2 (b = 1) the base runs 140 to 248 and the top 152 to 236.
        const double slope = (b == 0 || b == 3) ? 8 : 14;
        cairo_move_to(cr, l + (b == 0 ? 0 : 2), base);
        cairo_line_to(cr, l + (b == 0 ? 0 : slope), top);
        cairo_line_to(cr, r - (b == 3 ? 0 : slope), top);
        cairo_line_to(cr, r - (b == 3 ? 0 : 2), base);
        cairo_close_path(cr);
        // The fill fades in the band's colour from 55% opacity at the top edge to 10% at the base;
        // fill_preserve keeps the path so the outline is stroked on the same shape.
        cairo_pattern_t* p = cairo_pattern_create_linear(0, top, 0, base);
        const Colour c = kBandColour[b];
        cairo_pattern_add_color_stop_rgba(p, 0, c.r, c.g, c.b, 0.55);
        cairo_pattern_add_color_stop_rgba(p, 1, c.r, c.g, c.b, 0.10);
        cairo_set_source(cr, p);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(p);
        setColour(cr, withAlpha(c, 0.95));
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
        // The band name is centred 12 px below the top edge across the band's span.
        label(cr, kBandName[b], {l, top + 12, r - l, 14}, font(11.0), kInk);
    }
    // Separators are drawn last so they lie over the trapezoids, spanning nearly the full well
    // height.
    for (int s = 1; s < 4; ++s)
        dashedLine(cr, std::floor(edges[s]) + 0.5, area.y + 4, std::floor(edges[s]) + 0.5, area.bottom() - 3,
                   withAlpha(kInk, 0.6));
}

// Draws one band's panel behind its sliders: the panel starts 10 px left of the slider's left edge
// and is 120 px wide, so Lo at x = 27 covers 17 to 137.
void drawBandColumn(cairo_t* cr, int band)
{
    const double x = kBandX[band];
    const Box column{x - 10, 214, 120, 180};
    raisedPanel(cr, column, 5, shade(kPanel, 0.05));
    // coloured cap with the band's name
    cairo_rectangle(cr, column.x + 6, column.y + 5, column.w - 12, 2);
    setColour(cr, withAlpha(kBandColour[band], 0.9));
    cairo_fill(cr);
    label(cr, kBandName[band], {column.x, 219, column.w, 14}, font(10.0, true, 1.0), kInk);
    // Recess for the band readout; the editor's readout rectangle from (x+5, 238) to (x+95, 248)
    // lies one pixel inside it.
    well(cr, {x + 4, 237, 92, 12}, 2, kField);
    struct Row {
        int y;
        const char* title;
        const char* low;
        const char* high;
    };
    // Each row's y is the top of a 10-px slider track, so the title sits 14 px above it and the
    // end captions 11 px below.
    const Row rows[3] = {{kPanY, "PAN", "Left", "Right"},
                         {kWidthY, "STEREO WIDTH", "Narrow", "Wide"},
                         {kGainY, "OUTPUT GAIN", "-oo dB", "+6 dB"}};
    for (const Row& r : rows) {
        engravedLabel(cr, r.title, {x, r.y - 14.0, 100, 10}, font(7.5, true, 1.0), kInk);
        label(cr, r.low, {x, r.y + 11.0, 100, 9}, font(7.0, false), kDimInk, Align::left);
        label(cr, r.high, {x, r.y + 11.0, 100, 9}, font(7.0, false), kDimInk, Align::right);
        // centre mark
        setColour(cr, withAlpha(kDimInk, 0.7));
        cairo_set_line_width(cr, 1.0);
        // Tick under the track's midpoint: at value 0.5 the 10-px handle, whose left edge travels
        // x to x+90, spans x+45 to x+55, centred on x+50; the extra half pixel keeps the line
        // sharp.
        cairo_move_to(cr, x + 50.5, r.y + 11);
        cairo_line_to(cr, x + 50.5, r.y + 14);
        cairo_stroke(cr);
    }
}

// Paints the whole editor background; every position here has to agree with the rectangles in the
// editor's kLayout, because main cuts the control bitmaps out of this canvas.
void drawBackground(Canvas& c)
{
    cairo_t* cr = c.cr();
    const double w = c.width();
    const double h = c.height();
    brushedPanel(c, {0, 0, w, h}, kPanel, 29);
    cairo_set_line_width(cr, 1.0);
    // The frame is drawn at 0.5 so the 1-px stroke covers exactly the outermost pixel row and
    // column.
    cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
    setColour(cr, {0, 0, 0, 0.7});
    cairo_stroke(cr);

    drawDiagram(cr);
    // crossover readouts and their captions
    const char* const crossNames[3] = {"Lo - Mid2", "Mid2 - Mid", "Mid - Hi"};
    for (int i = 0; i < 3; ++i) {
        // Wells at x 120, 216 and 312 frame the editor's Lo-Mid2, Mid2-Mid and Mid-Hi readouts
        // with a 1-px margin.
        const double x = 120 + 96 * i;
        label(cr, crossNames[i], {x, 99, 90, 11}, font(8.0, true, 0.5), kDimInk);
        well(cr, {x - 1, 111, 92, 14}, 2, kField);
    }
    // crossover tracks with their names
    const char* const trackNames[3] = {"Mid -- Hi", "Mid2 -- Mid", "Lo -- Mid2"};
    // Rows at 142, 166 and 190 match the editor's Mid-Hi, Mid2-Mid and Lo-Mid2 sliders; each name
    // is right-aligned to end just left of the tracks at x 62.
    for (int i = 0; i < 3; ++i) {
        const double y = 142 + 24 * i;
        label(cr, trackNames[i], {4, y - 1, 54, 12}, font(7.5, true), kInk, Align::right);
    }
    std::vector<Tick> decades;
    // The sliders follow 20 + 22000 v^4 Hz: ticks at 100 Hz, 1 kHz and 10 kHz.
    for (double hz : {20.0, 100.0, 1000.0, 10000.0, 22020.0}) {
        // Inverting the slider law gives each tick's position: 1 kHz maps to (980 / 22000)^0.25 ≈
        // 0.459, 100 Hz to ≈ 0.246 and 10 kHz to ≈ 0.821, while 20 Hz and 22020 Hz give the
        // unlabelled ends 0 and 1.
        const double v = std::pow((hz - 20.0) / 22000.0, 0.25);
        const char* name = hz == 100.0 ? "100" : (hz == 1000.0 ? "1k" : (hz == 10000.0 ? "10k" : ""));
        decades.push_back({v, name, true});
    }
    // The scale spans 68 to 456, the travel of the handle's centre: the editor moves the 12-px
    // handle's left edge over 62 to 450, so 6 is added.
    horizontalScale(cr, 62 + 6, 450 + 6, 202, decades, 3, font(6.5, false), kDimInk, false);

    for (int b = 0; b < 4; ++b)
        drawBandColumn(cr, b);

    // the two cut rows
    raisedPanel(cr, {20, 408, 490, 90}, 5, shade(kPanel, 0.05));
    const char* const captions[4] = {"FILTER", "SLOPE", "FREQUENCY", "CORNER"};
    const double captionX[4] = {52, 153, 267, 406};
    const double captionW[4] = {62, 79, 121, 90};
    for (int row = 0; row < 2; ++row) {
        // Row 0 at 420 belongs to Lo Cut and row 1 at 460 to Hi Cut, matching the editor's
        // controls at 432 to 446 and 472 to 486.
        const double y = row == 0 ? 420 : 460;
        for (int i = 0; i < 4; ++i)
            label(cr, captions[i], {captionX[i], y, captionW[i], 10}, font(7.0, true, 1.0), kDimInk);
        // Frames the cutoff readout, which the editor places from x 406.
        well(cr, {405, row == 0 ? 433.0 : 473.0, 92, 14}, 2, kField);
        // End labels under the 121-px cut track, whose left end is 20 Hz and right end 22 kHz.
        label(cr, "20 Hz", {267, row == 0 ? 447.0 : 487.0, 121, 8}, font(6.5, false), kDimInk, Align::left);
        label(cr, "22 kHz", {267, row == 0 ? 447.0 : 487.0, 121, 8}, font(6.5, false), kDimInk, Align::right);
    }

    // processing switches at the top right
    raisedPanel(cr, {525, 16, 100, 108}, 5, shade(kPanel, 0.05));
    label(cr, "PROCESSING", {525, 18, 100, 10}, font(7.0, true, 1.0), kDimInk);
    label(cr, "LIMITER", {525, 61, 100, 10}, font(7.0, true, 1.0), kDimInk);

    // the GAIN section
    raisedPanel(cr, {525, 140, 100, 352}, 5, shade(kPanel, 0.05));
    engravedLabel(cr, "GAIN", {525, 150, 100, 14}, font(11.0, true, 3.0), kInk);
    label(cr, "MASTER", {525, 166, 100, 10}, font(7.0, true, 1.0), kDimInk);
    // Wells for the left and right master readouts, which the editor puts at 189 and 207.
    well(cr, {541, 188, 76, 14}, 2, kField);
    well(cr, {541, 206, 76, 14}, 2, kField);
    // scale beside the master sliders: handle centre at 258.5 + (1 - v) * 169
    struct Mark {
        double v;
        const char* text;
    };
    for (const Mark& m : {Mark{1.0, "+6"}, Mark{0.75, ""}, Mark{0.5, "0"}, Mark{0.25, ""}, Mark{0.0, "-oo"}}) {
        // For value v the tick lies at the handle centre: v = 1 gives 258.5, which is 252 plus
        // half the 13-px handle, v = 0.5 gives 343.5, and v = 0 gives 427.5; ticks flank the
        // tracks at x 559 and 582.
        const double y = std::floor(258.5 + (1.0 - m.v) * 169.0) + 0.5;
        setColour(cr, kDimInk);
        cairo_set_line_width(cr, 1.0);
        cairo_move_to(cr, 550, y);
        cairo_line_to(cr, 556, y);
        cairo_stroke(cr);
        cairo_move_to(cr, 602, y);
        cairo_line_to(cr, 608, y);
        cairo_stroke(cr);
        // The quarter marks carry empty text, so only +6, 0 and -oo get a number.
        if (*m.text)
            label(cr, m.text, {527, y - 5, 22, 10}, font(7.0, true), kInk, Align::right);
    }
    label(cr, "L", {559, 437, 18, 10}, font(8.0, true), kInk);
    label(cr, "R", {582, 437, 18, 10}, font(8.0, true), kInk);

    // title strip with the question mark over the splash area
    gradientFill(cr, {0, 503, w, h - 503}, 0, shade(kPanel, -0.35), shade(kPanel, -0.5));
    cairo_rectangle(cr, 0, 503.5, w, 0);
    setColour(cr, withAlpha(kLime, 0.5));
    cairo_move_to(cr, 0, 503.5);
    cairo_line_to(cr, w, 503.5);
    cairo_stroke(cr);
    Font title = font(14.0, true, 4.0);
    text(cr, "QUADSPAN", 20, 523, title, kInk);
    label(cr, "FOUR-BAND STEREO SHAPER", {142, 513, 130, 12}, font(7.0, false, 1.0), kDimInk, Align::left);
    // Round well, radius half its 14-px side, behind the question mark.
    well(cr, {319, 516, 14, 14}, 7, kField);
    label(cr, "?", {319, 516, 14, 14}, font(10.0, true), kLime);
    Font maker = font(10.0, true, 2.5);
    // Right-aligned so the text ends 20 px from the right edge.
    text(cr, "kestrune", w - 20, 523, maker, kDimInk, Align::right);
}

// Starts each control bitmap from the patch of background it will cover, so a 24-bit BMP, which
// has no alpha channel, still blends with the panel around it.
Canvas over(const Canvas& background, int x, int y, int w, int h)
{
    Canvas c(w, h);
    c.copyFrom(background, x, y, w, h, 0, 0);
    return c;
}

Canvas horizontalTrack(const Canvas& background, int x, int y, int w, int h)
{
    Canvas t = over(background, x, y, w, h);
    // Groove inset 1 px at the sides and 3 px top and bottom, rounded with half its height; for h
    // = 10 it is 4 px tall with radius 2.
    well(t.cr(), {1, 3, w - 2.0, h - 6.0}, (h - 6.0) / 2, kGroove);
    return t;
}

Canvas handle(const Canvas& background, int x, int y, int w, int h)
{
    Canvas t = over(background, x, y, w, h);
    // The handle fills the whole bitmap, so w and h must match the handle size the editor's slider
    // travel assumes.
    sliderHandle(t.cr(), {0, 0, static_cast<double>(w), static_cast<double>(h)}, kHandleFace, kLime);
    return t;
}

// A two-frame key: dark, then lit.
Canvas key(const Canvas& background, int x, int y, int w, int frameH, const std::vector<std::string>& lines)
{
    // Each frame gets the key face with no text of its own, then the lines split the frame's
    // height evenly, so the 25-px LINK key gives two 12.5-px lines.
    return stripOver(background, x, y, w, frameH, 2, [&](cairo_t* cr, int frame) {
        keyLabel(cr, {0, 0, static_cast<double>(w), static_cast<double>(frameH)}, "", font(8.0),
                 shade(kPanel, -0.25), kDimInk, kLime, frame == 1);
        const double lineH = static_cast<double>(frameH) / lines.size();
        for (size_t i = 0; i < lines.size(); ++i)
            label(cr, lines[i], {0, lineH * i, static_cast<double>(w), lineH}, font(8.0, true, 0.5),
                  frame == 1 ? shade(kLime, 0.4) : kDimInk);
    });
}

// Two keys side by side, the first or the second lit.
Canvas slopeSwitch(const Canvas& background, int x, int y)
{
    // Frame k lights key k; the two 39-px keys at x 0 and 40 fill the 79 px that the editor's
    // switch row spans.
    return stripOver(background, x, y, 79, 13, 2, [](cairo_t* cr, int frame) {
        for (int k = 0; k < 2; ++k)
            keyLabel(cr, {k * 40.0, 0, 39, 13}, shaper_skin::kSlopeNames[k], font(7.5), shade(kPanel, -0.25), kDimInk,
                     kLime, frame == k);
    });
}

// Fills the shared about page, then adds a centred row of five stage boxes joined by arrows.
void drawAbout(Canvas& c)
{
    AboutPage page;
    page.product = "Quadspan";
    page.version = "Version 1.0";
    page.tagline = "Four-band stereo shaper";
    page.notes = {"VST is a trademark of Steinberg Media Technologies GmbH.", "Copyright kestrune. All rights reserved."};
    page.face = kPanel;
    page.accent = kLime;
    page.ink = kInk;
    page.titleFont = {44.0, true};
    aboutPage(c, page);
    // signal flow
    cairo_t* cr = c.cr();
    const char* const stages[5] = {"EQ", "Lo Cut", "Hi Cut", "Master", "Limiter"};
    const double boxW = 78;
    const double gap = 26;
    // 5 × 78 + 4 × 26 = 494 px, so on the 638-px page the row starts at (638 − 494) / 2 = 72.
    const double total = 5 * boxW + 4 * gap;
    double x = (c.width() - total) / 2;
    const double y = 330;
    label(cr, "SIGNAL FLOW", {0, y - 18, static_cast<double>(c.width()), 10}, font(7.5, true, 2.0), kDimInk);
    for (int i = 0; i < 5; ++i) {
        raisedPanel(cr, {x, y, boxW, 24}, 4, shade(kPanel, 0.15));
        label(cr, stages[i], {x, y, boxW, 24}, font(10.0, true), kInk);
        if (i < 4)
            arrow(cr, x + boxW + 4, x + boxW + gap - 4, y + 12, kLime);
        x += boxW + gap;
    }
}

}  // namespace

// Exit code 2 when the output folder is not usable, 1 when a write fails, 0 when all eighteen
// bitmaps are written.
int main(int argc, char** argv)
{
    const OutputFolder out(argc, argv);
    if (!out)
        return 2;

    Canvas bg(kWidth, kHeight);
    drawBackground(bg);
    Canvas about(kWidth, kHeight);
    drawAbout(about);

    // Covers the editor's master slider rectangle, 18 px wide from y 252 to 435; the groove is a
    // 6-px strip centred across that width with radius 3.
    Canvas masterTrack = over(bg, 559, 252, 18, 183);
    well(masterTrack.cr(), {6, 2, 6, 179}, 3, kGroove);

    // The && chain stops at the first failed write, and later files are then not written; each id
    // matches the ShaperBitmap enum in shaper_editor.h.
    bool ok = bg.writeBmp24(out.path(10001)) && about.writeBmp24(out.path(10002));
    ok = ok && handle(bg, 559, 300, 18, 13).writeBmp24(out.path(10003));
    ok = ok && masterTrack.writeBmp24(out.path(10004));
    // One handle and one track bitmap serve every slider of a kind, cut at the first such slider's
    // position.
    ok = ok && handle(bg, 62, 142, 12, 10).writeBmp24(out.path(10005));
    ok = ok && horizontalTrack(bg, 62, 142, 400, 10).writeBmp24(out.path(10006));
    ok = ok && handle(bg, 267, 435, 10, 10).writeBmp24(out.path(10007));
    ok = ok && horizontalTrack(bg, 267, 435, 121, 10).writeBmp24(out.path(10008));
    ok = ok && handle(bg, 27, 279, 10, 10).writeBmp24(out.path(10009));
    ok = ok && horizontalTrack(bg, 27, 279, 100, 10).writeBmp24(out.path(10010));
    ok = ok && key(bg, 551, 455, 55, 25, {"L <- R", "LINK"}).writeBmp24(out.path(10011));
    // The EQ key reads BYPASS when dark and ON when lit.
    ok = ok && stripOver(bg, 551, 30, 62, 16, 2, [](cairo_t* cr, int frame) {
                   keyLabel(cr, {0, 0, 62, 16}, frame == 0 ? "BYPASS" : "ON", font(8.0, true, 0.5),
                            shade(kPanel, -0.25), kDimInk, kLime, frame == 1);
               }).writeBmp24(out.path(10012));
    ok = ok && key(bg, 553, 102, 60, 13, {"RESET"}).writeBmp24(out.path(10013));
    ok = ok && key(bg, 52, 472, 62, 14, {"HI CUT"}).writeBmp24(out.path(10014));
    ok = ok && key(bg, 52, 432, 62, 14, {"Lo CUT"}).writeBmp24(out.path(10015));
    ok = ok && slopeSwitch(bg, 153, 433).writeBmp24(out.path(10016));
    ok = ok && key(bg, 533, 73, 80, 16, {"OUT LIMIT"}).writeBmp24(out.path(10017));
    // Shaded background for the readouts, 90 by 12 like the cut and crossover readout rectangles.
    Canvas field(90, 12);
    gradientFill(field.cr(), {0, 0, 90, 12}, 0, shade(kField, -0.2), kField);
    ok = ok && field.writeBmp24(out.path(10018));
    return ok ? 0 : 1;
}

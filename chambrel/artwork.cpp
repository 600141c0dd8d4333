// Draws the room reverb's bitmaps (24-bit BMP files named by resource id)
// into the folder given on the command line.
#include <cmath>
#include <string>
#include <vector>

#include "artwork.h"
#include "reverb_skin.h"

using namespace artwork;

namespace {

// Aubergine panel, pale lilac ink, a violet light; the readouts are pale
// fields for the editor's black text.
const Colour kPanel = rgb(54, 42, 64);
// The panel ink is used for the switch captions, the logo and the about page's text.
const Colour kInk = rgb(236, 228, 242);
const Colour kDimInk = rgb(172, 156, 190);
const Colour kViolet = rgb(190, 150, 255);  // lit lamps and keys
const Colour kField = rgb(226, 220, 236);
const Colour kGroove = rgb(22, 16, 28);
const Colour kMetal = rgb(196, 188, 212);  // metal of handles and screws

// The background and the about page are both drawn at this size, which matches the full-size box
// {0, 0, 313, 241} the editor's splash row opens.
constexpr int kWidth = 313;
constexpr int kHeight = 241;

// Where the editor puts its controls.
constexpr int kSliderLeft = 123;
// 160 is the editor's slider span (kSliderRight 283 minus kSliderLeft 123), so each track bitmap
// fills its slider row exactly.
constexpr int kTrackWidth = 160;
constexpr int kTrackHeight = 11;
// The handle's left edge travels 160 - 21 = 139 pixels, the offset used for the scale's last tick
// and the notch spacing.
constexpr int kHandleWidth = 21;
// Boxes are x, y, width, height: 133 + 140 = 273, matching the editor's readout rows at tops 15
// and 167.
constexpr Box kUpperReadout{133, 15, 140, 10};
constexpr Box kLowerReadout{133, 167, 140, 10};
// Same places as the editor's switch rows: 23 + 60 = 83 and 34 + 11 = 45 for the type keys, and 31
// + 42 = 73 and 89 + 36 = 125 for density.
constexpr Box kTypeSwitch{23, 34, 60, 11};
constexpr Box kDensitySwitch{31, 89, 42, 36};
constexpr Box kInfoArea{14, 179, 75, 35};

// One slider groove: the resource id its bitmap is written under, the groove's top edge on the
// panel, and its engraved caption.
struct Track {
    int id;
    int top;
    const char* name;
};

// The ids run 10005 to 10011 in row order, and the tops repeat the editor's slider table, so
// artwork and controls line up.
const Track kTracks[] = {
    {10005, 34, "PRE-DELAY"}, {10006, 58, "TIME"}, {10007, 82, "WIDTH"}, {10008, 106, "HI DAMP"},
    {10009, 130, "TONE"},     {10010, 186, "WET"}, {10011, 210, "DRY"},
};

// Fonts default to bold with one unit of tracking; callers pass false and 0 for plain scale and
// hint text.
Font small(double size, bool bold = true, double tracking = 1.0)
{
    Font f{size, bold};
    f.tracking = tracking;
    return f;
}

void drawBackground(Canvas& c)
{
    cairo_t* cr = c.cr();
    const double w = c.width();
    const double h = c.height();
    brushedPanel(c, {0, 0, w, h}, kPanel, 5);
    cairo_set_line_width(cr, 1.0);
    // Half-pixel offsets put the 1-pixel strokes on pixel centres, so the outer dark edge and the
    // inner light edge each cover exactly one pixel row.
    cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
    setColour(cr, {0, 0, 0, 0.6});
    cairo_stroke(cr);
    cairo_rectangle(cr, 1.5, 1.5, w - 3, h - 3);
    setColour(cr, {1, 1, 1, 0.10});
    cairo_stroke(cr);
    // Four screws, each 7 pixels in from a corner.
    for (double x : {7.0, w - 7.0})
        for (double y : {7.0, h - 7.0})
            screw(cr, x, y, 2.6, kMetal, 50.0);

    // The two readout fields and the groups they belong to.
    raisedPanel(cr, {112, 8, 184, 145}, 4, shade(kPanel, 0.06));
    raisedPanel(cr, {112, 160, 184, 70}, 4, shade(kPanel, 0.06));
    for (const Box& r : {kUpperReadout, kLowerReadout})
        well(cr, r.inset(-1), 1.5, kGroove);
    Font caption = small(7.0);
    for (const Track& t : kTracks)
        engravedLabel(cr, t.name, {kSliderLeft + 2.0, t.top - 8.0, 100, 7}, caption, kDimInk, Align::left);
    // Value scale under the lowest slider of each group.
    Font scale = small(6.5, false, 0.0);
    // The scale runs between the handle's centre at value 0 (123 + 10.5 = 133.5) and at value 1
    // (123 + 139 + 10.5 = 272.5).
    const double first = kSliderLeft + kHandleWidth / 2.0;
    const double last = kSliderLeft + 139 + kHandleWidth / 2.0;
    // 130 and 210 are the TONE and DRY rows, the lowest slider of the upper and lower groups.
    for (int top : {130, 210}) {
        std::vector<Tick> ticks;
        for (int i = 0; i <= 10; ++i)
            ticks.push_back({i / 10.0, i == 0 ? "0" : (i == 5 ? "50" : (i == 10 ? "100" : "")), i % 5 == 0});
        // The scale's baseline sits 1.5 pixels below the groove, e.g. 130 + 11 + 1.5 = 142.5.
        horizontalScale(cr, first, last, top + kTrackHeight + 1.5, ticks, 3.0, scale, kDimInk, false);
    }

    // Left column: the two switches with their captions.
    raisedPanel(cr, {12, 8, 92, 128}, 4, shade(kPanel, 0.06));
    engravedLabel(cr, "REVERB TYPE", {12, 20, 92, 9}, small(7.5), kInk);
    well(cr, kTypeSwitch.inset(-1), 1.5, kGroove);
    engravedLabel(cr, "DENSITY", {12, 64, 92, 9}, small(7.5), kInk);
    Font hint = small(6.5, false, 0.5);
    label(cr, "SPARSE", {12, 76, 92, 8}, hint, kDimInk);
    well(cr, kDensitySwitch.inset(-1), 1.5, kGroove);
    label(cr, "DENSE", {12, 127, 92, 8}, hint, kDimInk);

    // A decaying echo pattern between the switches and the logo.
    const Box tail{14, 141, 88, 30};
    well(cr, tail, 2.5, kGroove);
    // The clip keeps the bars inside the well; restore drops it before the logo is drawn.
    cairo_save(cr);
    cairo_rectangle(cr, tail.x, tail.y, tail.w, tail.h);
    cairo_clip(cr);
    cairo_set_line_width(cr, 1.0);
    // A fixed seed makes the pseudo-random bar heights identical on every run, so the bitmap does
    // not change between builds.
    unsigned seed = 12345;
    // Stepping by 2 draws 42 bars, at x from tail.x + 3.5 to tail.x + 85.5, inside the 88-pixel
    // well.
    for (int i = 0; i < 84; i += 2) {
        seed = seed * 1103515245u + 12345u;
        // Bits 16 to 30 of the seed give 0 to 32767, so jitter falls between 0.55 and 1.0.
        const double jitter = 0.55 + 0.45 * ((seed >> 16) & 0x7fff) / 32767.0;
        // The full height of 24 decays with a 26-pixel constant: at i = 26 it is about 24 × 0.37 ≈
        // 8.8 before jitter; the first three bars (i = 0, 2, 4) skip jitter and draw brighter.
        const double height = (tail.h - 6) * std::exp(-i / 26.0) * (i < 6 ? 1.0 : jitter);
        const double x = tail.x + 3 + i + 0.5;
        setColour(cr, withAlpha(kViolet, i < 6 ? 0.95 : 0.75));
        cairo_move_to(cr, x, tail.bottom() - 3);
        cairo_line_to(cr, x, tail.bottom() - 3 - height);
        cairo_stroke(cr);
    }
    cairo_restore(cr);

    // Logo plate: the information picture opens from here.
    raisedPanel(cr, kInfoArea, 3, shade(kPanel, 0.12));
    Font logo = small(11.0, true, 1.0);
    engravedLabel(cr, "CHAMBREL", {kInfoArea.x, kInfoArea.y + 5, kInfoArea.w, 14}, logo, kInk);
    label(cr, "room reverb", {kInfoArea.x, kInfoArea.y + 20, kInfoArea.w, 10}, small(7.0, false, 0.6), kViolet);
    Font maker = small(8.0, true, 2.0);
    label(cr, "kestrune", {12, 218, 92, 10}, maker, kDimInk);
}

// A slider's groove as it sits on the panel.
Canvas drawTrack(const Canvas& background, int top)
{
    Canvas t(kTrackWidth, kTrackHeight);
    // Starting from the panel pixels under the groove keeps the track bitmap seamless with the
    // background the editor draws around it.
    t.copyFrom(background, kSliderLeft, top, kTrackWidth, kTrackHeight, 0, 0);
    cairo_t* cr = t.cr();
    well(cr, {1, 3, kTrackWidth - 2.0, 5}, 2.5, kGroove);
    // Ten notches along the groove.
    cairo_set_line_width(cr, 1.0);
    for (int i = 1; i < 10; ++i) {
        // Spacing 13.9 is 139 / 10, so each notch falls under the handle's centre at a tenth: i =
        // 1 gives floor(24.4) + 0.5 = 24.5, i = 5 gives 80.5 and is drawn brighter; only i = 1 to
        // 9 are drawn.
        const double x = std::floor(kHandleWidth / 2.0 + i * 13.9) + 0.5;
        setColour(cr, withAlpha(kDimInk, i == 5 ? 0.55 : 0.25));
        cairo_move_to(cr, x, 4);
        cairo_line_to(cr, x, 7);
        cairo_stroke(cr);
    }
    return t;
}

Canvas drawHandle(const Canvas& background)
{
    Canvas hnd(kHandleWidth, kTrackHeight);
    // The handle's backdrop is the left end of the PRE-DELAY row (top 34).
    hnd.copyFrom(background, kSliderLeft, 34, kHandleWidth, kTrackHeight, 0, 0);
    sliderHandle(hnd.cr(), {0, 0, kHandleWidth, kTrackHeight}, kMetal, shade(kViolet, 0.3));
    return hnd;
}

// A pale field for the readouts' black text.
Canvas drawReadoutField()
{
    // 140 by 10 is the size of both readout boxes.
    Canvas f(140, 10);
    gradientFill(f.cr(), {0, 0, 140, 10}, 0, shade(kField, 0.08), shade(kField, -0.08));
    return f;
}

// Three keys side by side (A, B, C), the selected one lit.
Canvas drawTypeSwitch(const Canvas& background)
{
    // Three frames, each drawing all three keys with only the frame's own key lit; the editor
    // shows frame 0, 1 or 2 for values 0, 0.5 and 1.
    return stripOver(background, static_cast<int>(kTypeSwitch.x), static_cast<int>(kTypeSwitch.y), 60, 11, 3,
                     [](cairo_t* cr, int frame) {
                         static const char* const names[] = {"A", "B", "C"};
                         for (int k = 0; k < 3; ++k)
                             keyLabel(cr, {k * 20.0, 0, 20, 11}, names[k], small(7.5, true, 0.0), shade(kPanel, -0.3),
                                      kDimInk, kViolet, k == frame);
                     });
}

// Three rows (1, 2, 3 as the host reads them) with a lamp each, the selected one lit.
Canvas drawDensitySwitch(const Canvas& background)
{
    return stripOver(background, static_cast<int>(kDensitySwitch.x), static_cast<int>(kDensitySwitch.y), 42, 36, 3,
                     [](cairo_t* cr, int frame) {
                         // Each frame fills the 42 × 36 box, then stacks three 12-pixel rows, with
                         // the lamp centred at y = 12k + 6.
                         gradientFill(cr, {0, 0, 42, 36}, 0, shade(kGroove, 0.1), kGroove);
                         for (int k = 0; k < 3; ++k) {
                             const bool lit = k == frame;
                             led(cr, 10, k * 12 + 6, 2.6, kViolet, lit);
                             label(cr, reverb_skin::kDensityNames[k], {18, k * 12.0, 20, 12}, small(8.0, true, 0.0),
                                   lit ? shade(kViolet, 0.3) : kDimInk, Align::left);
                         }
                     });
}

}  // namespace

int main(int argc, char** argv)
{
    const OutputFolder out(argc, argv);
    // Exit code 2 means the output folder could not be used; 1 means a bitmap failed to write.
    if (!out)
        return 2;

    Canvas background(kWidth, kHeight);
    // The background has to be drawn first because the track, handle and switch bitmaps copy their
    // backdrops from it.
    drawBackground(background);
    bool ok = background.writeBmp24(out.path(10001));

    Canvas about(kWidth, kHeight);
    AboutPage page;
    page.product = "Chambrel";
    page.version = "Version 1.0";
    page.tagline = "Room reverb";
    page.notes = {"VST is a trademark of Steinberg Media Technologies GmbH.", "Copyright kestrune."};
    page.face = kPanel;
    page.accent = kViolet;
    page.ink = kInk;
    page.titleFont = {30.0, true};
    aboutPage(about, page);
    // Because of the && chain, the first failed write stops every later bitmap from being drawn or
    // written.
    ok = ok && about.writeBmp24(out.path(10002));

    ok = ok && drawReadoutField().writeBmp24(out.path(10003));
    ok = ok && drawHandle(background).writeBmp24(out.path(10004));
    for (const Track& t : kTracks)
        ok = ok && drawTrack(background, t.top).writeBmp24(out.path(t.id));
    ok = ok && drawTypeSwitch(background).writeBmp24(out.path(10012));
    ok = ok && drawDensitySwitch(background).writeBmp24(out.path(10013));
    return ok ? 0 : 1;
}

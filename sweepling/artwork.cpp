// Draws the modulated filter's bitmaps into the folder given on the command
// line: 1 background (24-bit), 2 slider handle and 3 slider track (8-bit with
// a palette), 4 about page (24-bit).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "artwork.h"

using namespace artwork;

namespace {

// Blue-grey panel, ice-blue ink; the readouts' colours come from the editor.
const Colour kPanel = rgb(44, 56, 68);
const Colour kRim = rgb(104, 122, 140);
const Colour kInk = rgb(170, 211, 234);
const Colour kDimInk = rgb(120, 150, 170);
const Colour kAccent = rgb(110, 196, 236);
const Colour kField = rgb(15, 46, 62);
const Colour kTrackDark = rgb(12, 24, 32);

// Size of the background bitmap in pixels.
constexpr int kWidth = 500;
constexpr int kHeight = 344;

// Where the editor puts its controls.
constexpr int kSliderLeft = 245;
// Slider row i has its track top at 60 + 36·i: the seventh row (i = 6) at 276.
constexpr int kSliderTop = 60;
constexpr int kSliderPitch = 36;
constexpr int kTrackWidth = 200;
constexpr int kTrackHeight = 16;
constexpr int kHandleWidth = 6;
constexpr int kHandleHeight = 14;
constexpr int kReadoutLeft = 145;
// Readout row i sits at 71 + 24·i: the seventh at 215.
constexpr int kReadoutTop = 71;
constexpr int kReadoutPitch = 24;
// The INFO button's box, drawn at its x and y with its width and height.
constexpr Box kInfoButton{114, 285, 33, 12};

struct Caption {
    const char* name;
    // Tick positions along the slider (0..1) and the scale's end texts.
    std::vector<double> ticks;
    const char* low;
    const char* high;
};

// count + 1 fractions from 0 to 1 inclusive: even(7) gives eight ticks at k/7.
std::vector<double> even(int count)
{
    std::vector<double> t;
    for (int i = 0; i <= count; ++i)
        t.push_back(static_cast<double>(i) / count);
    return t;
}

// One entry per parameter row; the order sets the rows of both the readout column and the slider
// column.
const std::vector<Caption>& captions()
{
    static const std::vector<Caption> all = {
        {"FILTER TYPE", {0.0, 0.5, 1.0}, "QEL LP", "IIR HP"},
        {"CUTOFF", even(10), "0 Hz", "44.1 kHz"},
        {"Q", even(10), "0 %", "100 %"},
        {"LFO RATE", even(7), "1/16", "4/1"},
        {"LFO PHASE", even(10), "0 %", "100 %"},
        {"LFO AMOUNT", even(10), "0 %", "100 %"},
        {"OUTPUT", even(10), "0 %", "100 %"},
    };
    return all;
}

void drawBackground(Canvas& c)
{
    cairo_t* cr = c.cr();
    const double w = c.width();
    const double h = c.height();
    // The lighter rim, then the panel inside it.
    gradientFill(cr, {0, 0, w, h}, 0, shade(kRim, 0.12), shade(kRim, -0.25));
    // The panel is inset 5 pixels, leaving the gradient rim showing around it.
    brushedPanel(c, {5, 5, w - 10, h - 10}, kPanel, 17);
    cairo_set_line_width(cr, 1.0);
    // Half-pixel coordinates put the 1-pixel line on one row of pixels rather than across two.
    cairo_rectangle(cr, 4.5, 4.5, w - 9, h - 9);
    setColour(cr, {0, 0, 0, 0.55});
    cairo_stroke(cr);
    for (double x : {12.0, w - 12.0})
        for (double y : {12.0, h - 12.0})
            screw(cr, x, y, 3.5, shade(kRim, 0.1), 35.0);

    // Title at the top left.
    Font title{26.0, true};
    title.tracking = 3.0;
    text(cr, "SWEEPLING", 27, 45, title, {0, 0, 0, 0.5});
    text(cr, "SWEEPLING", 26, 44, title, kInk);
    Font sub{9.0, true};
    sub.tracking = 2.0;
    text(cr, "MODULATED FILTER", 28, 58, sub, kDimInk);

    // Left column: captions beside the readouts, whose fields sit in wells.
    Font caption{9.0, true};
    caption.tracking = 0.6;
    for (size_t i = 0; i < captions().size(); ++i) {
        const double y = kReadoutTop + kReadoutPitch * static_cast<double>(i);
        well(cr, {kReadoutLeft - 1.0, y - 1, 62, 16}, 2.0, kField);
        label(cr, std::string(captions()[i].name) + ":", {20, y, 118, 14}, caption, kInk, Align::right);
    }
    groove(cr, 222.5, 46, 222.5, 300, kPanel);

    // Right column: captions over the tracks, ticks under them.
    Font scaleFont{7.5, false};
    // Tick ends are the handle's centre at its leftmost and rightmost places: 245 + 1 + 3 = 249
    // and 245 + 200 − 6 − 1 + 1 + 3 = 442.
    const double firstCentre = kSliderLeft + 1 + kHandleWidth / 2.0;
    const double lastCentre = kSliderLeft + kTrackWidth - kHandleWidth - 1 + 1 + kHandleWidth / 2.0;
    for (size_t i = 0; i < captions().size(); ++i) {
        const Caption& cap = captions()[i];
        const double top = kSliderTop + kSliderPitch * static_cast<double>(i);
        label(cr, cap.name, {kSliderLeft + 1.0, top - 13, 120, 11}, caption, kInk, Align::left);
        label(cr, std::string(cap.low) + "  \xe2\x80\xa6  " + cap.high, {kSliderLeft + 80.0, top - 13, 119, 11},
              scaleFont, kDimInk, Align::right);
        cairo_set_line_width(cr, 1.0);
        for (size_t k = 0; k < cap.ticks.size(); ++k) {
            // With 193 pixels between the ends, tick 0.5 lands at floor(249 + 96.5) + 0.5 = 345.5,
            // the centre of pixel column 345.
            const double x = std::floor(firstCentre + cap.ticks[k] * (lastCentre - firstCentre)) + 0.5;
            // The ends and the middle are major ticks, drawn longer (4 pixels instead of 2) and
            // more opaque.
            const bool major = k == 0 || k + 1 == cap.ticks.size() || cap.ticks[k] == 0.5;
            setColour(cr, withAlpha(kDimInk, major ? 0.95 : 0.6));
            cairo_move_to(cr, x, top + kTrackHeight + 2);
            cairo_line_to(cr, x, top + kTrackHeight + (major ? 6 : 4));
            cairo_stroke(cr);
        }
    }

    // A resonant low-pass curve swept by the LFO, under the readouts.
    const Box scope{26, 237, 180, 36};
    well(cr, scope, 3.0, kTrackDark);
    cairo_save(cr);
    cairo_rectangle(cr, scope.x, scope.y, scope.w, scope.h);
    cairo_clip(cr);
    // Three curves with corners at 0.28, 0.42 and 0.56 of the width; only the middle one is opaque
    // and thicker.
    for (int k = 0; k < 3; ++k) {
        const double corner = 0.42 + 0.14 * (k - 1);  // of the width
        const double alpha = k == 1 ? 1.0 : 0.3;
        cairo_new_path(cr);
        for (int i = 0; i <= 178; ++i) {
            const double f = i / 178.0;
            // a second-order peak at the corner, falling beyond it
            const double r = f / corner;
            // At r = 1 the gain is 1 / √(1/16) = 4, drawn at scope.y + 20 − 20·log10 4 ≈ scope.y +
            // 8; at r = 0 it is 1, drawn at scope.y + 20.
            const double gain = 1.0 / std::sqrt((1 - r * r) * (1 - r * r) + (r / 4.0) * (r / 4.0));
            // The floor of 0.05 keeps log10 finite and puts the lowest point at scope.y + 46,
            // below the 36-pixel scope, where the clip cuts it off.
            const double y = scope.y + 20 - 20 * std::log10(std::max(gain, 0.05));
            if (i == 0)
                cairo_move_to(cr, scope.x + 1 + i, y);
            else
                cairo_line_to(cr, scope.x + 1 + i, y);
        }
        cairo_set_line_width(cr, k == 1 ? 1.6 : 1.0);
        setColour(cr, withAlpha(kAccent, alpha));
        cairo_stroke(cr);
    }
    cairo_restore(cr);

    // Maker's name and the framed INFO button at the bottom left.
    Font maker{12.0, true};
    maker.tracking = 2.5;
    text(cr, "kestrune", 27, 296, maker, kDimInk);
    well(cr, kInfoButton, 2.0, kField);
    cairo_rectangle(cr, kInfoButton.x + 0.5, kInfoButton.y + 0.5, kInfoButton.w - 1, kInfoButton.h - 1);
    setColour(cr, withAlpha(kAccent, 0.8));
    cairo_stroke(cr);
    Font info{8.0, true};
    info.tracking = 1.0;
    label(cr, "INFO", kInfoButton, info, kInk);
}

// A dark track with a light rim.
void drawTrack(Canvas& c)
{
    cairo_t* cr = c.cr();
    cairo_rectangle(cr, 0, 0, kTrackWidth, kTrackHeight);
    setColour(cr, kRim);
    cairo_fill(cr);
    cairo_rectangle(cr, 1, 1, kTrackWidth - 2, kTrackHeight - 2);
    setColour(cr, kTrackDark);
    cairo_fill(cr);
    cairo_rectangle(cr, 3, 7, kTrackWidth - 6, 2);
    setColour(cr, shade(kField, 0.15));
    cairo_fill(cr);
}

// A small light-rimmed bar.
void drawHandle(Canvas& c)
{
    cairo_t* cr = c.cr();
    cairo_rectangle(cr, 0, 0, kHandleWidth, kHandleHeight);
    setColour(cr, rgb(226, 240, 248));
    cairo_fill(cr);
    cairo_rectangle(cr, 1, 1, kHandleWidth - 2, kHandleHeight - 2);
    setColour(cr, kAccent);
    cairo_fill(cr);
    cairo_rectangle(cr, 2, 2, kHandleWidth - 4, kHandleHeight - 4);
    setColour(cr, shade(kAccent, -0.25));
    cairo_fill(cr);
}

}  // namespace

// Exits with 2 for an unusable output folder and 1 when a write fails; the && chain stops at the
// first failed write.
int main(int argc, char** argv)
{
    const OutputFolder out(argc, argv);
    if (!out)
        return 2;

    Canvas background(kWidth, kHeight);
    drawBackground(background);
    Canvas handle(kHandleWidth, kHandleHeight);
    drawHandle(handle);
    Canvas track(kTrackWidth, kTrackHeight);
    drawTrack(track);

    // The about page is drawn on its own canvas and written as bitmap 4.
    Canvas about(481, 323);
    AboutPage page;
    page.product = "Sweepling";
    page.version = "Version 1.0";
    page.tagline = "Modulated filter locked to the host's tempo";
    page.notes = {"VST is a trademark of Steinberg Media Technologies GmbH.",
                  "Copyright kestrune. All rights reserved."};
    page.face = kPanel;
    page.accent = kAccent;
    page.ink = kInk;
    aboutPage(about, page);
    // A rim, as the page stands over the panel.
    cairo_set_line_width(about.cr(), 2.0);
    cairo_rectangle(about.cr(), 1, 1, about.width() - 2, about.height() - 2);
    setColour(about.cr(), kRim);
    cairo_stroke(about.cr());

    const bool ok = background.writeBmp24(out.path(1)) && handle.writeBmp8(out.path(2)) &&
                    track.writeBmp8(out.path(3)) && about.writeBmp24(out.path(4));
    return ok ? 0 : 1;
}

// Draws the vintage maximizer's bitmaps: a dark walnut panel with brass
// trim and cream lettering, two large bakelite knobs on engraved scales, lit
// key buttons and an about page. Usage: artwork_agedmire FOLDER.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "artwork.h"
#include "numbers.h"
#include "vintage_maximizer_skin.h"

namespace {

using namespace artwork;
namespace skin = vintage_skin;

// The palette.
const Colour kPanel = rgb(56, 42, 33);      // walnut
const Colour kDeep = rgb(26, 19, 15);       // recesses
const Colour kBrass = rgb(201, 162, 92);
const Colour kCream = rgb(236, 224, 198);   // lettering
const Colour kDimCream = rgb(168, 150, 122);
const Colour kGlow = rgb(255, 178, 72);     // lit keys

const Font kCaption{8.5, true, "Liberation Sans", false, 1.6};
const Font kSmall{7.0, true, "Liberation Sans", false, 1.0};
const Font kKnobScale{8.0, false, "Liberation Serif"};
const Font kKey{7.0, true, "Liberation Sans", false, 0.6};

// Converts a skin Area's integer left, top, width and height into a Box of doubles, so the skin's
// rectangles can be passed straight to the drawing helpers.
Box box(const skin::Area& a) { return {double(a.left), double(a.top), double(a.width()), double(a.height())}; }

// Gain at v lifts by -20 log10((1 - v) 0.75 + 0.25) dB; the ceiling at v is
// 20 log10(0.75 v + 0.25) dB.
double gainValue(double dB) { return 1.0 - (std::pow(10.0, -dB / 20.0) - 0.25) / 0.75; }
// Both functions invert the laws above, so each dB mark lands at the knob position that produces
// it. For example, 10^(-6/20) is about 0.501, so gainValue(6) = 1 - 0.251 / 0.75, about 0.665, and
// ceilingValue(-6) is about 0.335. At 0 dB they give 0 and 1.
double ceilingValue(double dB) { return (std::pow(10.0, dB / 20.0) - 0.25) / 0.75; }

// Draws a dark brass line on row y and a brighter one on row y + 1. The half-pixel offsets centre
// each 1-pixel stroke on one pixel row instead of smearing it over two.
void brassRule(cairo_t* cr, double x0, double x1, double y)
{
    cairo_set_line_width(cr, 1.0);
    setColour(cr, shade(kBrass, -0.55));
    cairo_move_to(cr, x0, y + 0.5);
    cairo_line_to(cr, x1, y + 0.5);
    cairo_stroke(cr);
    setColour(cr, withAlpha(kBrass, 0.85));
    cairo_move_to(cr, x0, y + 1.5);
    cairo_line_to(cr, x1, y + 1.5);
    cairo_stroke(cr);
}

// An engraved scale around a knob: ticks every step, labels at the marks.
void knobScale(cairo_t* cr, const skin::Area& knob, const std::vector<Tick>& ticks)
{
    const double cx = knob.left + knob.width() / 2.0;
    const double cy = knob.top + knob.height() / 2.0;
    // The copy keeps each tick's position and major flag but drops its text, so arcScale draws
    // ticks only. The loop below sets the labels on a wider ring.
    std::vector<Tick> marks = ticks;
    for (Tick& t : marks)
        t.label.clear();
    // a thin brass arc under the ticks
    cairo_set_line_width(cr, 1.0);
    setColour(cr, withAlpha(kBrass, 0.55));
    cairo_new_path(cr);
    // Cairo measures angles from the +x axis and turns clockwise with y down. Subtracting 90
    // degrees measures from the top instead, so the arc sweeps 270 degrees from -135 to +135
    // around twelve o'clock.
    cairo_arc(cr, cx, cy, 41, (-135 - 90) * kPi / 180, (135 - 90) * kPi / 180);
    cairo_stroke(cr);
    arcScale(cr, cx, cy, 41, 45.5, -135, 135, marks, 0, kKnobScale, kCream);
    for (const Tick& t : ticks) {
        if (t.label.empty())
            continue;
        // Position 0 maps to -135 degrees from the top (lower left), 0.5 to straight up and 1 to
        // +135 degrees (lower right), matching the arc above.
        const double a = (-135 + 270 * t.position - 90) * kPi / 180;
        // Each label is centred in a 30 by 10 box on a ring that reaches 53 across and 52 down
        // from the knob's centre.
        const double lx = cx + std::cos(a) * 53;
        const double ly = cy + std::sin(a) * 52;
        label(cr, t.label, {lx - 15, ly - 5, 30, 10}, kKnobScale, kCream);
    }
}

void recess(cairo_t* cr, const skin::Area& a, double margin)
{
    const Box b = box(a);
    well(cr, {b.x - margin, b.y - margin, b.w + 2 * margin, b.h + 2 * margin}, 2.5, kDeep);
}

Canvas background()
{
    const double w = skin::kWidth;
    const double h = skin::kHeight;
    Canvas c(skin::kWidth, skin::kHeight);
    cairo_t* cr = c.cr();
    // The brushed panel fills the whole canvas first, and everything after paints over it. main
    // later crops the knob strips out of this same canvas.
    brushedPanel(c, {0, 0, w, h}, kPanel, 7);

    // top strip: the two keys in recesses, with their captions
    gradientFill(cr, {0, 0, w, 34}, 0, shade(kPanel, -0.35), shade(kPanel, -0.22));
    brassRule(cr, 0, w, 34);
    label(cr, "CURVE", {double(skin::kDeepButton.left) - 70, 15, 64, 11}, kSmall, kDimCream, Align::right);
    recess(cr, skin::kDeepButton, 2);
    recess(cr, skin::kLoCutButton, 2);
    label(cr, "MAXIMIZER", {18, 8, 120, 20}, {11.0, true, "Liberation Serif", false, 2.5}, kBrass, Align::left);

    // the bar with the knob captions and the readouts
    {
        const Box bar{14, 40, w - 28, 17};
        raisedPanel(cr, bar, 3, shade(kPanel, 0.10));
        engravedLabel(cr, "GAIN", {double(skin::kGainReadout.left) - 62, 40, 56, 17}, kCaption, kCream,
                      Align::right);
        engravedLabel(cr, "CEILING", {double(skin::kCeilingReadout.left) - 72, 40, 66, 17}, kCaption, kCream,
                      Align::right);
        recess(cr, skin::kGainReadout, 1);
        recess(cr, skin::kCeilingReadout, 1);
    }

    // knob wells with their scales
    for (const skin::Area& k : {skin::kGainKnob, skin::kCeilingKnob}) {
        const double cx = k.left + k.width() / 2.0;
        const double cy = k.top + k.height() / 2.0;
        // Paints a soft shadow under each knob: alpha 0.35 at radius 30, fading to 0 at radius 54,
        // and only inside the 54-radius circle filled below.
        cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 30, cx, cy, 54);
        cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.35);
        cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0.0);
        cairo_arc(cr, cx, cy, 54, 0, 2 * kPi);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    }
    {
        std::vector<Tick> ticks;
        for (int dB = 0; dB <= 12; ++dB) {
            // Every third dB is a major, labelled tick: 0, +3, +6, +9 and +12 on the gain scale,
            // and -12 to 0 in threes on the ceiling scale. The other ticks stay unlabelled.
            const bool major = dB % 3 == 0;
            const std::string text = major ? (dB == 0 ? "0" : "+" + std::to_string(dB)) : "";
            // gainValue(12) is about 0.998, just short of the scale's end. std::min stops any
            // position from going past 1.
            ticks.push_back({std::min(1.0, gainValue(dB)), text, major});
        }
        knobScale(cr, skin::kGainKnob, ticks);
        ticks.clear();
        for (int dB = -12; dB <= 0; ++dB) {
            const bool major = dB % 3 == 0;
            ticks.push_back({std::max(0.0, ceilingValue(dB)), major ? std::to_string(dB) : "", major});
        }
        knobScale(cr, skin::kCeilingKnob, ticks);
    }
    label(cr, "dB", {double(skin::kGainKnob.left), 184, double(skin::kGainKnob.width()), 12}, kSmall, kDimCream);
    label(cr, "dB", {double(skin::kCeilingKnob.left), 184, double(skin::kCeilingKnob.width()), 12}, kSmall,
          kDimCream);

    // title strip
    {
        const Box strip{0, 206, w, h - 206};
        gradientFill(cr, strip, 0, shade(kPanel, -0.40), shade(kPanel, -0.55));
        brassRule(cr, 0, w, 205);
        label(cr, "Agedmire", {18, strip.y, 150, strip.h}, {19.0, true, "Liberation Serif", false, 0.6}, kCream,
              Align::left);
        // The caption sits in kSplashClick, the area the editor's splash row watches, so clicking
        // the caption opens the about page.
        const Box click = box(skin::kSplashClick);
        label(cr, "VINTAGE MAXIMIZER  \xc2\xb7  kestrune", click, kSmall, kBrass, Align::right);
    }
    for (double x : {8.0, w - 8.0})
        for (double y : {17.0, 223.0})
            screw(cr, x, y, 3.2, kBrass, x < 100 ? 35 : 110);
    return c;
}

KnobStyle knobStyle()
{
    KnobStyle s;
    s.radius = 33;
    s.body = rgb(30, 26, 24);  // bakelite
    s.cap = rgb(42, 36, 32);
    s.pointer = kCream;
    s.pointerWidth = 3.0;
    s.pointerFrom = 0.35;
    s.pointerTo = 0.90;
    s.grips = 36;
    s.shadow = 0.8;
    s.skirt = true;
    s.skirtColour = shade(kBrass, -0.25);
    return s;
}

Canvas knobStrip(const Canvas& bg, const skin::Area& at)
{
    const KnobStyle style = knobStyle();
    return stripOver(bg, at.left, at.top, at.width(), at.height(), skin::kKnobFrames, [&](cairo_t* cr, int frame) {
        // frame / (kKnobFrames - 1) spreads the frames evenly from 0 for the first frame to 1 for
        // the last. Each knob is drawn centred in its own crop of the background.
        knob(cr, at.width() / 2.0, at.height() / 2.0, style, frame / double(skin::kKnobFrames - 1));
    });
}

Canvas readoutField()
{
    // Sized from the gain readout. The editor uses this one bitmap as the field behind both
    // readouts.
    Canvas c(skin::kGainReadout.width(), skin::kGainReadout.height());
    gradientFill(c.cr(), {0, 0, double(c.width()), double(c.height())}, 0, rgb(6, 10, 12), rgb(12, 20, 22));
    return c;
}

Canvas key(const skin::Area& a, const std::string& text)
{
    // Two stacked frames: frame 0 draws the key unlit, frame 1 draws it lit in kGlow.
    return strip(a.width(), a.height(), 2, [&](cairo_t* cr, int frame) {
        keyLabel(cr, {0, 0, double(a.width()), double(a.height())}, text, kKey, shade(kPanel, -0.25), kDimCream,
                 kGlow, frame == 1);
    });
}

Canvas splash()
{
    Canvas c(skin::kWidth, skin::kHeight);
    AboutPage page;
    page.product = "Agedmire";
    page.version = "VERSION 1.1";
    page.tagline = "vintage maximizer";
    page.notes = {"Gentle and strong gain curves \xc2\xb7 switchable low cut", "Click to close"};
    page.face = shade(kPanel, -0.3);
    page.accent = kBrass;
    page.ink = kCream;
    page.titleFont = {40.0, true, "Liberation Serif", false, 0.5};
    aboutPage(c, page);
    return c;
}

}  // namespace

int main(int argc, char** argv)
{
    const OutputFolder out(argc, argv);
    if (!out)
        return 2;
    const Canvas bg = background();
    // ok is combined with &= so every bitmap is still written after one fails. Any failure makes
    // the program exit with code 1.
    bool ok = bg.writeBmp24(out.path(skin::kBackground));
    // The knob strips are cut from the finished background, so the corners of each frame match the
    // panel behind the knob.
    ok &= knobStrip(bg, skin::kGainKnob).writeBmp24(out.path(skin::kGainKnobStrip));
    ok &= knobStrip(bg, skin::kCeilingKnob).writeBmp24(out.path(skin::kCeilingKnobStrip));
    ok &= readoutField().writeBmp24(out.path(skin::kReadoutField));
    ok &= splash().writeBmp24(out.path(skin::kSplash));
    ok &= key(skin::kDeepButton, "DEEP PROCESSING").writeBmp24(out.path(skin::kDeepButtonFrames));
    ok &= key(skin::kLoCutButton, "LO CUT").writeBmp24(out.path(skin::kLoCutButtonFrames));
    return ok ? 0 : 1;
}

// Draws the loudness maximizer's bitmaps: a graphite panel with three meter
// sections on one decibel scale, cyan level bars, amber reduction bars, two
// knobs and the mode and peak switches. Usage: artwork_loudmire FOLDER.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "artwork.h"
#include "maximizer_skin.h"
#include "numbers.h"

namespace {

using namespace artwork;
namespace skin = maximizer_skin;

// The palette.
const Colour kPanel = rgb(50, 54, 60);
const Colour kWell = rgb(21, 23, 27);
const Colour kInk = rgb(196, 206, 216);  // captions
const Colour kDimInk = rgb(120, 130, 142);
const Colour kCyan = rgb(102, 255, 255);  // the readouts' colour
const Colour kAmber = rgb(255, 168, 52);
const Colour kKnobBody = rgb(34, 36, 40);
const Colour kKnobCap = rgb(52, 55, 61);

const Font kCaption{9.0, true, "Liberation Sans", false, 1.2};
const Font kScale{7.0, false};
const Font kKnobScale{7.0, true};
const Font kSwitchFont{8.0, true, "Liberation Sans", false, 0.5};

// Converts an integer skin area into a drawing box at the same place and size.
Box box(const skin::Area& a) { return {double(a.left), double(a.top), double(a.width()), double(a.height())}; }

// Level meters show (a - 0.25) / 0.75 of an amplitude a; the reduction meters
// uncover 1 - (1 - a) / 0.75 from the left for a gain a at full scale. Both
// put a decibel value at the same place along the bar.
double meterPosition(double dB) { return (std::pow(10.0, dB / 20.0) - 0.25) / 0.75; }

// Make up at value v puts the limiter at (1 - v) * 0.75 + 0.25 of full scale;
// the ceiling at v gives 0.75 v + 0.25.
double makeUpValue(double dB) { return 1.0 - (std::pow(10.0, -dB / 20.0) - 0.25) / 0.75; }
// Same formula as meterPosition, so a ceiling knob mark sits where the same decibel value sits on
// the meters: -6 dB gives (0.501 - 0.25) / 0.75 ≈ 0.335, and -12 dB about 0.0016.
double ceilingValue(double dB) { return (std::pow(10.0, dB / 20.0) - 0.25) / 0.75; }

// Builds the shared meter scale from -12 to 0 dB. Every decibel gets a tick, but -11, -10, -9 and
// -7 are unlabelled. -12 dB lands at about 0.0016 of the bar, -6 dB at 0.335 and 0 dB at 1.
std::vector<Tick> meterTicks()
{
    struct Mark {
        int dB;
        bool labelled;
    };
    const Mark marks[] = {{-12, true}, {-11, false}, {-10, false}, {-9, false}, {-8, true}, {-7, false}, {-6, true},
                          {-5, true},  {-4, true},   {-3, true},   {-2, true}, {-1, true}, {0, true}};
    std::vector<Tick> ticks;
    for (const Mark& m : marks)
        ticks.push_back({std::max(0.0, meterPosition(m.dB)), m.labelled ? std::to_string(m.dB) : "", m.labelled});
    return ticks;
}

// The groove runs between the handle's centre positions; a faint cyan line
// marks the travel.
void sliderGroove(cairo_t* cr, const skin::Area& slider)
{
    // The handle's left edge runs from kSliderFirst to kSliderLast, so adding half its width gives
    // the two ends of the centre's travel.
    const double first = skin::kSliderFirst + skin::kSliderHandleWidth / 2.0;
    const double last = skin::kSliderLast + skin::kSliderHandleWidth / 2.0;
    const double y = slider.top + 7;
    // The dark well reaches 2 px past both ends of the travel and is 3 px tall. The cyan line
    // fills its middle pixel row.
    well(cr, {first - 2, y, last - first + 4, 3}, 1.5, rgb(2, 3, 4));
    setColour(cr, withAlpha(kCyan, 0.18));
    cairo_rectangle(cr, first, y + 1, last - first, 1);
    cairo_fill(cr);
}

void meterFrame(cairo_t* cr, const skin::Area& a)
{
    // A near-black plate one pixel outside the meter area, then a faint light outline half a pixel
    // beyond it, frame the spot the meter bitmap covers.
    const Box b = box(a);
    roundedRect(cr, {b.x - 1, b.y - 1, b.w + 2, b.h + 2}, 1.5);
    setColour(cr, rgb(0, 0, 0, 0.9));
    cairo_fill(cr);
    roundedRect(cr, {b.x - 1.5, b.y - 1.5, b.w + 3, b.h + 3}, 2);
    cairo_set_line_width(cr, 1.0);
    setColour(cr, rgb(255, 255, 255, 0.06));
    cairo_stroke(cr);
}

// A section: a recessed well with a caption row.
void section(Canvas& c, const Box& b, const std::string& title, const std::string& note)
{
    cairo_t* cr = c.cr();
    // The caption sits at the left of a 13 px row at the top. The optional note is right-aligned
    // in a 150 px box that ends 7 px in from the right edge.
    well(cr, b, 4, kWell);
    engravedLabel(cr, title, {b.x + 7, b.y + 2, 150, 13}, kCaption, kInk, Align::left);
    if (!note.empty())
        label(cr, note, {b.right() - 157, b.y + 2, 150, 13}, {7.5, false, "Liberation Sans", false, 0.6}, kDimInk,
              Align::right);
}

void channelLetters(cairo_t* cr, const skin::Area& left, const skin::Area& right, double x)
{
    // "L" and "R" go in a 10 px column at x, each spanning its own meter's height.
    const Font f{7.5, true};
    label(cr, "L", {x, double(left.top), 10, double(left.height())}, f, kDimInk);
    label(cr, "R", {x, double(right.top), 10, double(right.height())}, f, kDimInk);
}

void knobScale(cairo_t* cr, const skin::Area& knob, const std::vector<Tick>& ticks)
{
    // Knob centre in panel coordinates, the pivot for both the arc and the hand-placed labels.
    const double cx = knob.left + knob.width() / 2.0;
    const double cy = knob.top + knob.height() / 2.0;
    // A copy with its labels cleared lets arcScale draw only the tick marks over -135..135
    // degrees, at radii 22 to 25.5.
    std::vector<Tick> marks = ticks;
    for (Tick& t : marks)
        t.label.clear();
    arcScale(cr, cx, cy, 22, 25.5, -135, 135, marks, 0, kKnobScale, kInk);
    // labels placed by hand: the ends sit below the knob, the middle one above it
    for (const Tick& t : ticks) {
        if (t.label.empty())
            continue;
        // Position p maps to -135 + 270 p degrees from straight up. Subtracting 90 turns that into
        // cairo's angle from the +x axis, with y pointing down. For example, p = 0 gives -225
        // degrees (lower left), p = 0.5 gives -90 (straight up) and p = 1 gives 45 (lower right).
        const double a = (-135 + 270 * t.position - 90) * kPi / 180;
        // Labels in the outer tenth at either end sit at radius 28. The others go out to 33,
        // beyond the tick ring's 25.5.
        const double r = t.position < 0.1 || t.position > 0.9 ? 28 : 33;
        const double lx = cx + std::cos(a) * r;
        const double ly = cy + std::sin(a) * r + 2.5;
        label(cr, t.label, {lx - 15, ly - 5, 30, 10}, kKnobScale, kInk);
    }
}

Canvas background()
{
    Canvas c(skin::kWidth, skin::kHeight);
    cairo_t* cr = c.cr();
    // Draw order matters: each section's well is painted before its meter frames and scales, so
    // those lie on top of it.
    brushedPanel(c, {0, 0, double(skin::kWidth), double(skin::kHeight)}, kPanel, 19);

    // input: make-up slider over the input meters
    section(c, {10, 4, 309, 79}, "INPUT", "MAKE UP SETS THE LIMITER THRESHOLD");
    meterFrame(cr, skin::kInputMeterLeft);
    meterFrame(cr, skin::kInputMeterRight);
    channelLetters(cr, skin::kInputMeterLeft, skin::kInputMeterRight, 19);
    // The input scale spans the meters' width and sits 1.5 px under the right-channel meter.
    horizontalScale(cr, skin::kInputMeterLeft.left, skin::kInputMeterLeft.right, skin::kInputMeterRight.bottom + 1.5,
                    meterTicks(), 2.5, kScale, kDimInk);

    sliderGroove(cr, skin::kMakeUpSlider);

    // attenuation: two reduction bars with the scale between them
    section(c, {10, 85, 309, 56}, "ATTENUATION", "GAIN REDUCTION  dB");
    meterFrame(cr, skin::kReductionMeterLeft);
    meterFrame(cr, skin::kReductionMeterRight);
    channelLetters(cr, skin::kReductionMeterLeft, skin::kReductionMeterRight, 18);
    {
        // Reuses the labelled meter marks with the minus sign cut off, so "-12" becomes "12". "0"
        // has no sign and stays as it is.
        std::vector<Tick> labels;
        for (const Tick& t : meterTicks())
            if (!t.label.empty())
                labels.push_back({t.position, t.label == "0" ? "0" : t.label.substr(1), true});
        const double x0 = skin::kReductionMeterLeft.left;
        const double x1 = skin::kReductionMeterLeft.right;
        for (const Tick& t : labels) {
            const double x = x0 + t.position * (x1 - x0);
            const double w = textWidth(cr, t.label, kScale);
            // Each label is centred on its mark but kept inside the bar. The "12" at position
            // 0.0016 starts at x0 instead of hanging past it, and the "0" at position 1 ends at
            // x1.
            const double left = std::max(x0, std::min(x1 - w, x - w / 2));
            text(cr, t.label, std::round(left), skin::kReductionMeterLeft.bottom + 8.5, kScale, kDimInk);
        }
    }

    // output: ceiling slider over the output meters
    section(c, {10, 144, 309, 79}, "OUTPUT", "CEILING");
    sliderGroove(cr, skin::kCeilingSlider);
    meterFrame(cr, skin::kOutputMeterLeft);
    meterFrame(cr, skin::kOutputMeterRight);
    channelLetters(cr, skin::kOutputMeterLeft, skin::kOutputMeterRight, 19);
    horizontalScale(cr, skin::kOutputMeterLeft.left, skin::kOutputMeterLeft.right,
                    skin::kOutputMeterRight.bottom + 1.5, meterTicks(), 2.5, kScale, kDimInk);

    // mode and peak panel
    raisedPanel(cr, {10, 228, 114, 118}, 4, shade(kPanel, 0.04));
    engravedLabel(cr, "MODE", {18, 233, 90, 12}, kCaption, kInk, Align::left);
    {
        const Box sw = box(skin::kModeSwitch);
        // Each switch well is 2 px larger than its switch on every side, leaving a dark rim around
        // the switch bitmap.
        well(cr, {sw.x - 2, sw.y - 2, sw.w + 4, sw.h + 4}, 3, kWell);
    }
    engravedLabel(cr, "PEAK", {18, 300, 90, 12}, kCaption, kInk, Align::left);
    {
        const Box sw = box(skin::kPeakSwitch);
        well(cr, {sw.x - 2, sw.y - 2, sw.w + 4, sw.h + 4}, 3, kWell);
    }

    // knob panel: readouts, captions, knob wells with scales
    raisedPanel(cr, {130, 228, 189, 118}, 4, shade(kPanel, 0.04));
    // The same 2 px rim goes around both readout fields.
    for (const skin::Area& r : {skin::kMakeUpReadout, skin::kCeilingReadout}) {
        const Box b = box(r);
        well(cr, {b.x - 2, b.y - 2, b.w + 4, b.h + 4}, 3, kWell);
    }
    engravedLabel(cr, "MAKE UP", {double(skin::kMakeUpKnob.left) - 20, 251, 92, 12}, kCaption, kInk);
    engravedLabel(cr, "CEILING", {double(skin::kCeilingKnob.left) - 20, 251, 92, 12}, kCaption, kInk);
    {
        std::vector<Tick> ticks;
        // Make-up ticks fall every 3 dB from 0 to +12, labelled only at 0, +6 and +12.
        // makeUpValue(6) = 1 - (0.501 - 0.25) / 0.75 ≈ 0.665. +12 dB gives about 0.998, just short
        // of the knob's end.
        for (int dB = 0; dB <= 12; dB += 3) {
            const std::string text = dB == 0 ? "0" : dB == 6 || dB == 12 ? "+" + std::to_string(dB) : "";
            // The cap keeps any mark within the knob's travel of 0..1.
            ticks.push_back({std::min(1.0, makeUpValue(dB)), text, true});
        }
        knobScale(cr, skin::kMakeUpKnob, ticks);
        ticks.clear();
        // Ceiling ticks fall every 3 dB from -12 to 0, labelled at -12, -6 and 0. -12 dB gives
        // about 0.0016 and -6 dB gives 0.335.
        for (int dB = -12; dB <= 0; dB += 3) {
            const std::string text = dB == -12 || dB == -6 || dB == 0 ? std::to_string(dB) : "";
            // Keeps a mark below about -12.04 dB from falling before the knob's start.
            ticks.push_back({std::max(0.0, ceilingValue(dB)), text, true});
        }
        knobScale(cr, skin::kCeilingKnob, ticks);
    }
    engravedLabel(cr, "dB", {double(skin::kMakeUpKnob.left), 322, double(skin::kMakeUpKnob.width()), 14},
                  {7.5, false}, kDimInk);
    engravedLabel(cr, "dB", {double(skin::kCeilingKnob.left), 322, double(skin::kCeilingKnob.width()), 14},
                  {7.5, false}, kDimInk);

    // title strip
    {
        const Box strip = box(skin::kSplashClick);
        gradientFill(cr, strip, 0, rgb(16, 18, 21), rgb(8, 9, 11));
        cairo_set_line_width(cr, 1.0);
        setColour(cr, withAlpha(kCyan, 0.35));
        // The +0.5 puts the 1 px line on a pixel row's centre, so it covers one row instead of
        // blurring over two.
        cairo_move_to(cr, 0, strip.y + 0.5);
        cairo_line_to(cr, strip.right(), strip.y + 0.5);
        cairo_stroke(cr);
        label(cr, "LOUDMIRE", {8, strip.y, 100, strip.h}, {8.5, true, "Liberation Sans", false, 2.0}, kCyan,
              Align::left);
        label(cr, "LOUDNESS MAXIMIZER", {82, strip.y, 150, strip.h}, {7.0, false, "Liberation Sans", false, 1.0},
              kDimInk, Align::left);
        label(cr, "kestrune", {strip.right() - 108, strip.y, 100, strip.h}, {8.5, true, "Liberation Sans", true, 0.0},
              kInk, Align::right);
    }
    return c;
}

// Both knob strips use this one style, so the make-up and ceiling knobs match.
KnobStyle knobStyle()
{
    KnobStyle s;
    s.radius = 15.5;
    s.body = kKnobBody;
    s.cap = kKnobCap;
    s.pointer = kCyan;
    s.pointerWidth = 2.0;
    s.pointerFrom = 0.30;
    s.pointerTo = 0.80;
    s.grips = 24;
    s.skirt = true;
    s.skirtColour = rgb(24, 25, 28);
    return s;
}

Canvas knobStrip(const Canvas& bg, const skin::Area& at)
{
    const KnobStyle style = knobStyle();
    // Frame i of kKnobFrames is drawn at value i / (kKnobFrames - 1), so the first frame shows 0
    // and the last shows 1. The knob is centred in its area.
    return stripOver(bg, at.left, at.top, at.width(), at.height(), skin::kKnobFrames, [&](cairo_t* cr, int frame) {
        knob(cr, at.width() / 2.0, at.height() / 2.0, style, frame / double(skin::kKnobFrames - 1));
    });
}

MeterStyle levelStyle()
{
    MeterStyle s;
    s.low = rgb(20, 170, 190);
    s.high = rgb(90, 240, 240);
    s.peak = kAmber;
    // On the meter scale, -6 dB is about 0.335 and -1 dB about 0.855 of the bar; the colour steps
    // to high and to peak there.
    s.highFrom = meterPosition(-6);
    s.peakFrom = meterPosition(-1);
    s.segment = 2;
    s.gap = 1;
    return s;
}

MeterStyle reductionStyle()
{
    MeterStyle s;
    s.low = rgb(230, 120, 30);
    s.high = kAmber;
    s.peak = rgb(255, 90, 60);
    s.highFrom = 0.45;
    // 1 - 0.335 = 0.665 of the reversed bar.
    s.peakFrom = 1.0 - meterPosition(-6);  // deeper than 6 dB
    s.reversed = true;
    s.segment = 2;
    s.gap = 1;
    return s;
}

Canvas meter(int width, int height, const MeterStyle& style, bool lit)
{
    Canvas c(width, height);
    // One whole bar, lit or unlit, fills the canvas.
    meterBar(c.cr(), {0, 0, double(width), double(height)}, style, lit);
    return c;
}

Canvas readoutField()
{
    Canvas c(skin::kMakeUpReadout.width(), skin::kMakeUpReadout.height());
    cairo_t* cr = c.cr();
    gradientFill(cr, {0, 0, double(c.width()), double(c.height())}, 0, rgb(4, 8, 10), rgb(10, 18, 20));
    // a faint glass line along the top
    cairo_set_line_width(cr, 1.0);
    setColour(cr, rgb(255, 255, 255, 0.05));
    // y = 1.5 centres the line on pixel row 1. It stops 1 px short of each side.
    cairo_move_to(cr, 1, 1.5);
    cairo_line_to(cr, c.width() - 1, 1.5);
    cairo_stroke(cr);
    return c;
}

// Both sliders sit at the same place in sections of the same size, so one
// track bitmap cut from the panel fits both.
Canvas sliderTrackBitmap(const Canvas& bg)
{
    const skin::Area& a = skin::kMakeUpSlider;
    return bg.crop(a.left, a.top, a.width(), a.height());
}

Canvas sliderHandleBitmap(const Canvas& bg)
{
    // over a piece of the groove, so the cap's corners show the track
    const int w = skin::kSliderHandleWidth;
    const int h = skin::kMakeUpSlider.height();
    Canvas c = bg.crop(skin::kMakeUpSlider.left + 120, skin::kMakeUpSlider.top, w, h);
    sliderHandle(c.cr(), {1, 0.5, w - 2.0, h - 1.0}, rgb(150, 156, 164), kCyan);
    return c;
}

void switchRow(cairo_t* cr, const Box& b, const std::string& text, bool lit)
{
    if (lit) {
        // A horizontal glow fades from 0.22 to 0.02 alpha across the lit row, inset 1 px. The
        // pattern can be destroyed right after the fill because cairo_set_source keeps its own
        // reference.
        cairo_pattern_t* glow = cairo_pattern_create_linear(b.x, 0, b.right(), 0);
        cairo_pattern_add_color_stop_rgba(glow, 0, kCyan.r, kCyan.g, kCyan.b, 0.22);
        cairo_pattern_add_color_stop_rgba(glow, 1, kCyan.r, kCyan.g, kCyan.b, 0.02);
        roundedRect(cr, b.inset(1), 2);
        cairo_set_source(cr, glow);
        cairo_fill(cr);
        cairo_pattern_destroy(glow);
    }
    // The LED is centred 7.5 px in and the text starts at 14 px. A lit row gets the cyan shade for
    // its text, an unlit one dim ink.
    led(cr, b.x + 7.5, b.centreY(), 2.6, kCyan, lit);
    label(cr, text, {b.x + 14, b.y, b.w - 14, b.h}, kSwitchFont, lit ? shade(kCyan, 0.6) : kDimInk, Align::left);
}

Canvas modeSwitch()
{
    const int w = skin::kModeSwitch.width();
    const int h = skin::kModeSwitch.height();
    // Three stacked rows, each h / 3 tall. Frame f lights row f, the one named kModeNames[f].
    return strip(w, h, 3, [&](cairo_t* cr, int frame) {
        cairo_rectangle(cr, 0, 0, w, h);
        setColour(cr, kWell);
        cairo_fill(cr);
        for (int i = 0; i < 3; ++i)
            switchRow(cr, {0, i * h / 3.0, double(w), h / 3.0}, skin::kModeNames[i], i == frame);
    });
}

Canvas peakSwitch()
{
    const int w = skin::kPeakSwitch.width();
    const int h = skin::kPeakSwitch.height();
    // Two side-by-side halves; frame f lights half f. The divider at floor(w / 2) + 0.5 keeps its
    // 1 px line on one pixel column.
    return strip(w, h, 2, [&](cairo_t* cr, int frame) {
        cairo_rectangle(cr, 0, 0, w, h);
        setColour(cr, kWell);
        cairo_fill(cr);
        for (int i = 0; i < 2; ++i)
            switchRow(cr, {i * w / 2.0, 0, w / 2.0, double(h)}, skin::kPeakNames[i], i == frame);
        cairo_set_line_width(cr, 1.0);
        setColour(cr, rgb(255, 255, 255, 0.08));
        cairo_move_to(cr, std::floor(w / 2.0) + 0.5, 3);
        cairo_line_to(cr, std::floor(w / 2.0) + 0.5, h - 3);
        cairo_stroke(cr);
    });
}

Canvas splash()
{
    Canvas c(skin::kWidth, skin::kHeight);
    AboutPage page;
    page.product = "Loudmire";
    page.version = "VERSION 1.1";
    page.tagline = "loudness maximizer";
    page.notes = {"Look-ahead peak limiter with make-up gain and output ceiling",
                  "Transparent \xc2\xb7 Loudness \xc2\xb7 Extreme", "Click to close"};
    page.face = shade(kPanel, -0.35);
    page.accent = kCyan;
    page.ink = rgb(226, 234, 240);
    page.titleFont = {40.0, true, "Liberation Sans", false, 1.0};
    aboutPage(c, page);
    // a lit level bar held just under the ceiling, the product in one picture
    const Box bar{74, 222, 181, 8};
    // For the 181 px bar, floor(181 * 0.86) = 155 px are lit and the remaining 26 px are unlit.
    const double lit = std::floor(bar.w * 0.86);
    cairo_t* cr = c.cr();
    cairo_save(cr);
    // Both passes draw the full bar clipped to their own part, so segments line up across the
    // split. Each save and restore drops the clip it set.
    cairo_rectangle(cr, bar.x, bar.y, lit, bar.h);
    cairo_clip(cr);
    meterBar(cr, bar, levelStyle(), true);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_rectangle(cr, bar.x + lit, bar.y, bar.w - lit, bar.h);
    cairo_clip(cr);
    meterBar(cr, bar, levelStyle(), false);
    cairo_restore(cr);
    return c;
}

}  // namespace

int main(int argc, char** argv)
{
    const OutputFolder out(argc, argv);
    // An unusable output folder ends the program with 2 before anything is drawn.
    if (!out)
        return 2;
    // The background is rendered once and reused: the knob strips and both slider bitmaps take
    // pieces of it.
    const Canvas bg = background();
    bool ok = bg.writeBmp24(out.path(skin::kBackground));
    // ok &= keeps writing every remaining bitmap after a failure. The exit status is 1 if any
    // write failed.
    ok &= knobStrip(bg, skin::kCeilingKnob).writeBmp24(out.path(skin::kCeilingKnobStrip));
    ok &= knobStrip(bg, skin::kMakeUpKnob).writeBmp24(out.path(skin::kMakeUpKnobStrip));
    const int meterW = skin::kInputMeterLeft.width();
    ok &= meter(meterW, skin::kInputMeterLeft.height(), levelStyle(), false).writeBmp24(out.path(skin::kLevelOff));
    ok &= meter(meterW, skin::kInputMeterLeft.height(), levelStyle(), true).writeBmp24(out.path(skin::kLevelOn));
    // Both reduction bitmaps take the input meter's width but their own meter's height.
    ok &= meter(meterW, skin::kReductionMeterLeft.height(), reductionStyle(), false)
              .writeBmp24(out.path(skin::kReductionIdle));
    ok &= meter(meterW, skin::kReductionMeterLeft.height(), reductionStyle(), true)
              .writeBmp24(out.path(skin::kReductionLit));
    ok &= readoutField().writeBmp24(out.path(skin::kReadoutField));
    ok &= sliderTrackBitmap(bg).writeBmp24(out.path(skin::kSliderTrack));
    ok &= sliderHandleBitmap(bg).writeBmp24(out.path(skin::kSliderHandle));
    ok &= splash().writeBmp24(out.path(skin::kSplash));
    ok &= modeSwitch().writeBmp24(out.path(skin::kModeSwitchFrames));
    ok &= peakSwitch().writeBmp24(out.path(skin::kPeakSwitchFrames));
    return ok ? 0 : 1;
}

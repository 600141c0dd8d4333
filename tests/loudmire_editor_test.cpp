// Loudmire's editor through the built plug-in: opened by the host in a window
// on a virtual X server, read back as pixels and compared with the artwork
// bitmaps and with readout text drawn by the kit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "editor_window.h"
#include "maximizer_texts.h"
#include "plugin_host.h"

using testeditor::EditorWindow;
using testeditor::Image;
using maximizertext::ceilingText;
using maximizertext::gainText;
using maximizertext::knobFrame;
using testhost::Plugin;

namespace {

constexpr int kOutCelling = 0;
constexpr int kMode = 1;
constexpr int kPeak = 2;
constexpr int kMakeUp = 3;

Image art(int id) { return testeditor::artwork("loudmire", id); }

// Where the controls sit (left, top) and their bitmaps.
using Place = kit::Point;
constexpr Place kMakeUpKnob{143, 266};
constexpr Place kCeilingKnob{239, 266};
constexpr Place kMakeUpSlider{18, 22};
constexpr Place kCeilingSlider{18, 162};
constexpr Place kModeSwitch{23, 248};
constexpr Place kPeakSwitch{23, 314};
constexpr int kKnobFrameHeight = 54;
constexpr int kSliderFirst = 18;
constexpr int kSliderLast = 287;
constexpr int kMeterWidth = 269;

struct Meter {
    int channel;
    kit::Rect rect;
    bool fromRight;
};
const Meter kMeters[] = {
    {4, {31, 41, 300, 53}, false},  {5, {31, 55, 300, 67}, false},    {6, {31, 181, 300, 193}, false},
    {7, {31, 195, 300, 207}, false}, {8, {30, 100, 299, 110}, true}, {9, {30, 121, 299, 131}, true},
};

testeditor::ReadoutLook readout(int left)
{
    testeditor::ReadoutLook look;
    look.rect = kit::Rect(left, 234, left + 56, 248);
    look.background = art(10008);
    look.style.font = 5;
    look.style.face = kit::kNormalFace;
    look.style.colour = {102, 255, 255};
    look.style.align = kit::HAlign::centre;
    return look;
}
const int kCeilingReadoutLeft = 237;
const int kMakeUpReadoutLeft = 141;

// The handle's left edge: from the left for the ceiling, from the right for
// the make-up gain.
int handleX(double v, bool fromRight)
{
    const double along = fromRight ? 1 - v : v;
    return static_cast<int>(kSliderFirst + along * (kSliderLast - kSliderFirst) + 1e-4);
}

// base with top pasted at (x, y).
Image overlay(Image base, const Image& top, int x, int y)
{
    for (int row = 0; row < top.height; ++row)
        for (int col = 0; col < top.width; ++col)
            base.pixels[static_cast<size_t>(y + row) * base.width + x + col] = top.at(col, row);
    return base;
}

Image sliderShowing(double v, bool fromRight)
{
    return overlay(art(10009), art(10010), handleX(v, fromRight) - kSliderFirst, 0);
}

// A meter's look: the on bitmap left of the boundary, the off bitmap right of it.
Image meterShowing(const Meter& m, double v)
{
    const double q = m.fromRight ? 1 - v : v;
    const int boundary = static_cast<int>(std::floor(kMeterWidth * q + 0.5));
    const Image on = art(m.fromRight ? 10006 : 10005);
    const Image off = art(m.fromRight ? 10007 : 10004);
    Image shown = off;
    for (int row = 0; row < on.height; ++row)
        for (int col = 0; col < boundary; ++col)
            shown.pixels[static_cast<size_t>(row) * on.width + col] = on.at(col, row);
    return shown;
}

// The meters of the given channels (all when none are given) show their
// channel's value, or nothing.
void expectMetersShow(const Image& window, Plugin& p, bool empty, std::vector<int> channels = {})
{
    for (const Meter& m : kMeters) {
        if (!channels.empty() && std::find(channels.begin(), channels.end(), m.channel) == channels.end())
            continue;
        const double v = empty ? 0.0 : p.getParameter(m.channel);
        EXPECT_TRUE(testeditor::showsAt(window, meterShowing(m, v), m.rect.left, m.rect.top))
            << "meter " << m.channel << " at " << v;
    }
}

// Both gains' controls agree with the parameter values.
void expectGainControlsShow(const Image& window, double ceiling, double makeUp)
{
    EXPECT_TRUE(testeditor::showsFrameAt(window, art(10002), kKnobFrameHeight, knobFrame(ceiling), kCeilingKnob.x,
                                         kCeilingKnob.y))
        << "ceiling knob at " << ceiling;
    EXPECT_TRUE(testeditor::showsFrameAt(window, art(10003), kKnobFrameHeight, knobFrame(makeUp), kMakeUpKnob.x,
                                         kMakeUpKnob.y))
        << "make-up knob at " << makeUp;
    EXPECT_TRUE(testeditor::showsAt(window, sliderShowing(ceiling, false), kCeilingSlider.x, kCeilingSlider.y))
        << "ceiling slider at " << ceiling;
    EXPECT_TRUE(testeditor::showsAt(window, sliderShowing(makeUp, true), kMakeUpSlider.x, kMakeUpSlider.y))
        << "make-up slider at " << makeUp;
    EXPECT_TRUE(testeditor::readoutShows(window, readout(kCeilingReadoutLeft), ceilingText(ceiling)));
    EXPECT_TRUE(testeditor::readoutShows(window, readout(kMakeUpReadoutLeft), gainText(makeUp)));
}

std::vector<float> sine(float amplitude, int frames)
{
    std::vector<float> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        s[static_cast<size_t>(i)] = amplitude * static_cast<float>(std::sin(2 * M_PI * 1000.0 * i / 44100.0));
    return s;
}

void play(Plugin& p, float amplitude, int frames = 8820)
{
    const std::vector<float> in = sine(amplitude, frames);
    std::vector<float> outL;
    std::vector<float> outR;
    p.run(in, in, outL, outR);
}

class LoudmireEditor : public testeditor::EditorTest {
protected:
    LoudmireEditor() : EditorTest("loudmire") {}
    void SetUp() override
    {
        EditorTest::SetUp();
        if (HasFatalFailure())
            return;
        p.setSampleRate(44100.0f);
        p.resume();
    }
    Plugin& p = plugin;
};

}  // namespace

TEST(LoudmireEditorRect, IsTheBackgroundsSizeBeforeOpen)
{
    Plugin p("loudmire");
    testeditor::expectEditorRect(p, 329, 364);
    const Image background = art(10001);
    EXPECT_EQ(329, background.width);
    EXPECT_EQ(364, background.height);
}

TEST(LoudmireArtwork, BitmapsHaveTheSizesTheLayoutNeeds)
{
    struct Size {
        int id;
        int width;
        int height;
    };
    // knobs: 41 frames of 54; mode: 3 frames of 48; peak: 2 frames of 15
    const Size sizes[] = {{10001, 329, 364}, {10002, 52, 2214}, {10003, 52, 2214}, {10004, 269, 12},
                          {10005, 269, 12},  {10006, 269, 10},  {10007, 269, 10},  {10008, 56, 14},
                          {10009, 293, 17},  {10010, 24, 17},   {10011, 329, 364}, {10012, 84, 144},
                          {10013, 91, 30}};
    for (const Size& s : sizes) {
        const Image image = art(s.id);
        EXPECT_EQ(s.width, image.width) << s.id;
        EXPECT_EQ(s.height, image.height) << s.id;
    }
}

TEST_F(LoudmireEditor, OpensOnTheBackgroundWithTheDefaults)
{
    EditorWindow w(p);
    ASSERT_TRUE(w.opened());
    const Image shot = w.grab();
    // a spot no control covers: the title strip's left end
    EXPECT_TRUE(testeditor::showsAt(shot, art(10001).crop({0, 351, 140, 364}), 0, 351));
    expectGainControlsShow(shot, 1.0, 0.0);
    EXPECT_TRUE(testeditor::showsFrameAt(shot, art(10012), 48, 0, kModeSwitch.x, kModeSwitch.y));
    EXPECT_TRUE(testeditor::showsFrameAt(shot, art(10013), 15, 1, kPeakSwitch.x, kPeakSwitch.y));
    expectMetersShow(shot, p, true);
}

TEST_F(LoudmireEditor, GainControlsAndReadoutsFollowTheHost)
{
    struct Case {
        double ceiling;
        double makeUp;
    };
    // the end points, the middle and a host change made while closed
    const Case cases[] = {{0.0, 1.0}, {1.0, 0.0}, {0.5, 0.5}, {0.99, 0.25}};
    EditorWindow w(p);
    ASSERT_TRUE(w.opened());
    for (const Case& c : cases) {
        p.setParameter(kOutCelling, static_cast<float>(c.ceiling));
        p.setParameter(kMakeUp, static_cast<float>(c.makeUp));
        expectGainControlsShow(w.grab(), c.ceiling, c.makeUp);
    }
    // the texts the readouts are known by
    p.setParameter(kOutCelling, 0.0f);
    p.setParameter(kMakeUp, 0.5f);
    Image shot = w.grab();
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kCeilingReadoutLeft), "-12.00 dB"));
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kMakeUpReadoutLeft), "+4.08 dB"));
    p.setParameter(kMakeUp, 1.0f);
    shot = w.grab();
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kMakeUpReadoutLeft), "+12.00 dB"));
    EXPECT_TRUE(testeditor::showsAt(shot, art(10010), 18, kMakeUpSlider.y));

    w.reopen();
    expectGainControlsShow(w.grab(), 0.0, 1.0);
    p.dispatch(effEditClose);
    p.setParameter(kOutCelling, 0.75f);
    p.setParameter(kMakeUp, 0.125f);
    ASSERT_TRUE(w.reopen());
    expectGainControlsShow(w.grab(), 0.75, 0.125);
}

TEST_F(LoudmireEditor, KnobSliderAndReadoutMoveTogether)
{
    EditorWindow w(p);
    ASSERT_TRUE(w.opened());

    // make-up knob: dragged round from the lower left
    w.drag(150, 312, 170, 270);
    ASSERT_FALSE(p.automateCalls.empty());
    EXPECT_EQ(kMakeUp, p.automateCalls.back().index);
    double makeUp = p.getParameter(kMakeUp);
    EXPECT_FLOAT_EQ(p.automateCalls.back().value, static_cast<float>(makeUp));
    EXPECT_GT(makeUp, 0.2);
    expectGainControlsShow(w.grab(), 1.0, makeUp);

    // make-up slider: the handle's middle goes under the pointer
    p.automateCalls.clear();
    w.click(200, 30);
    ASSERT_EQ(1u, p.automateCalls.size());
    EXPECT_EQ(kMakeUp, p.automateCalls[0].index);
    makeUp = 1.0 - (200 - 12 - kSliderFirst) / 269.0;
    EXPECT_NEAR(makeUp, p.automateCalls[0].value, 1e-6);
    expectGainControlsShow(w.grab(), 1.0, p.getParameter(kMakeUp));

    // ceiling slider, then the ceiling knob
    p.automateCalls.clear();
    w.click(100, 170);
    ASSERT_EQ(1u, p.automateCalls.size());
    EXPECT_EQ(kOutCelling, p.automateCalls[0].index);
    EXPECT_NEAR((100 - 12 - kSliderFirst) / 269.0, p.automateCalls[0].value, 1e-6);
    expectGainControlsShow(w.grab(), p.getParameter(kOutCelling), p.getParameter(kMakeUp));

    p.automateCalls.clear();
    w.drag(250, 312, 285, 280);
    ASSERT_FALSE(p.automateCalls.empty());
    for (const testhost::AutomateCall& call : p.automateCalls)
        EXPECT_EQ(kOutCelling, call.index);
    expectGainControlsShow(w.grab(), p.getParameter(kOutCelling), p.getParameter(kMakeUp));
}

TEST_F(LoudmireEditor, SwitchesChooseByWhereTheClickLands)
{
    EditorWindow w(p);
    ASSERT_TRUE(w.opened());
    struct Case {
        int x;
        int y;
        int index;
        float value;
        int frame;
    };
    // Mode: thirds of the height from the top; Peak: halves of the width.
    const Case cases[] = {
        {60, 292, kMode, 1.0f, 2}, {60, 272, kMode, 0.5f, 1}, {100, 250, kMode, 0.0f, 0},
        {30, 321, kPeak, 0.0f, 0}, {105, 321, kPeak, 1.0f, 1},
    };
    for (const Case& c : cases) {
        p.automateCalls.clear();
        w.click(c.x, c.y);
        ASSERT_EQ(1u, p.automateCalls.size()) << c.x << ", " << c.y;
        EXPECT_EQ(c.index, p.automateCalls[0].index);
        EXPECT_FLOAT_EQ(c.value, p.automateCalls[0].value);
        EXPECT_FLOAT_EQ(c.value, p.getParameter(c.index));
        const Image shot = w.grab();
        if (c.index == kMode)
            EXPECT_TRUE(testeditor::showsFrameAt(shot, art(10012), 48, c.frame, kModeSwitch.x, kModeSwitch.y));
        else
            EXPECT_TRUE(testeditor::showsFrameAt(shot, art(10013), 15, c.frame, kPeakSwitch.x, kPeakSwitch.y));
    }
    // the host's values show as well
    p.setParameter(kMode, 0.7f);
    EXPECT_TRUE(testeditor::showsFrameAt(w.grab(), art(10012), 48, 1, kModeSwitch.x, kModeSwitch.y));
}

TEST_F(LoudmireEditor, MetersRiseWithSignalAndEmptyAfterResume)
{
    {
        EditorWindow w(p);
        ASSERT_TRUE(w.opened());
        expectMetersShow(w.grab(), p, true);

        // below the limiter: level meters rise, the reduction meters stay unlit
        play(p, 0.9f);
        const Image shot = w.grab();
        EXPECT_GT(p.getParameter(4), 0.8f);
        EXPECT_GT(p.getParameter(6), 0.8f);
        EXPECT_EQ(0.0f, p.getParameter(8));
        expectMetersShow(shot, p, false);
        EXPECT_TRUE(testeditor::showsAt(shot, art(10006), 30, 100));

        // 12 dB of make-up into the limiter: the lit reduction bar uncovers from the right
        p.setParameter(kMakeUp, 1.0f);
        play(p, 0.8f);
        const Image limited = w.grab();
        EXPECT_GT(p.getParameter(8), 0.3f);
        EXPECT_GT(p.getParameter(9), 0.3f);
        // (the level meters are still falling from the louder signal before)
        expectMetersShow(limited, p, false, {8, 9});
        EXPECT_TRUE(testeditor::showsAt(limited, art(10007).crop({260, 0, 269, 10}), 30 + 260, 100));
        EXPECT_TRUE(testeditor::showsAt(limited, art(10006).crop({0, 0, 20, 10}), 30, 100));

        // resume clears the meter channels; the bars fall back to empty
        p.resume();
        for (int channel = 4; channel <= 9; ++channel)
            EXPECT_EQ(0.0f, p.getParameter(channel));
        w.idle(110);
        expectMetersShow(w.grab(), p, true);
    }
    // signal while closed: a new window still starts with empty meters
    play(p, 0.9f);
    EXPECT_GT(p.getParameter(4), 0.8f);
    EditorWindow again(p);
    ASSERT_TRUE(again.opened());
    expectMetersShow(again.grab(), p, true);
}

TEST_F(LoudmireEditor, SplashShowsAndHidesWithoutChangingParameters)
{
    EditorWindow w(p);
    ASSERT_TRUE(w.opened());
    const Image before = w.grab();
    w.click(160, 357);
    EXPECT_TRUE(testeditor::showsAt(w.grab(), art(10011), 0, 0));
    w.click(20, 100);  // anywhere on the page hides it again
    EXPECT_TRUE(testeditor::showsAt(w.grab(), before, 0, 0));
    EXPECT_TRUE(p.automateCalls.empty());
    const float defaults[] = {1.0f, 0.0f, 1.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(defaults[i], p.getParameter(i)) << i;
}

TEST_F(LoudmireEditor, EveryControlReachesTheHostWithItsIndex)
{
    EditorWindow w(p);
    ASSERT_TRUE(w.opened());
    struct Gesture {
        const char* control;
        int x1, y1, x2, y2;  // a click when both points are the same
        int index;
    };
    const Gesture gestures[] = {
        {"make-up knob", 150, 312, 169, 268, kMakeUp}, {"ceiling knob", 285, 312, 250, 280, kOutCelling},
        {"make-up slider", 120, 30, 120, 30, kMakeUp}, {"ceiling slider", 60, 170, 60, 170, kOutCelling},
        {"mode switch", 60, 280, 60, 280, kMode},      {"peak switch", 30, 321, 30, 321, kPeak},
    };
    for (const Gesture& g : gestures) {
        p.automateCalls.clear();
        if (g.x1 == g.x2 && g.y1 == g.y2)
            w.click(g.x1, g.y1);
        else
            w.drag(g.x1, g.y1, g.x2, g.y2);
        ASSERT_FALSE(p.automateCalls.empty()) << g.control;
        for (const testhost::AutomateCall& call : p.automateCalls)
            EXPECT_EQ(g.index, call.index) << g.control;
        EXPECT_FLOAT_EQ(p.automateCalls.back().value, p.getParameter(g.index)) << g.control;
    }
}

// Agedmire's editor through the built plug-in: opened by the host in a window
// on a virtual X server, read back as pixels and compared with the artwork
// bitmaps and with readout text drawn by the kit.
#include <gtest/gtest.h>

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
constexpr int kGain = 1;
constexpr int kLoCut = 2;
constexpr int kDeepProcessing = 3;

// Artwork bitmaps are looked up by numeric id in the plug-in's own resources. The ids used here
// are 10001 (background), 10002 and 10003 (gain and ceiling knob strips), 10004 (readout
// background), 10005 (splash), 10006 and 10007 (Deep Processing and LoCut button strips).
Image art(int id) { return testeditor::artwork("agedmire", id); }

using Place = kit::Point;
constexpr Place kGainKnob{53, 82};
constexpr Place kCeilingKnob{216, 82};
constexpr Place kLoCutButton{300, 15};
constexpr Place kDeepButton{195, 15};
// The knob strips are 4469 pixels tall, so 4469 / 109 gives 41 frames; knobFrame maps a parameter
// value onto one of them.
constexpr int kKnobFrameHeight = 109;
constexpr int kButtonFrameHeight = 11;

// A readout box is 50 by 11 pixels (left to left + 50, rows 43 to 54), the same size as bitmap
// 10004. The text is drawn over that background, so readoutShows needs the background as well as
// the style.
testeditor::ReadoutLook readout(int left)
{
    testeditor::ReadoutLook look;
    look.rect = kit::Rect(left, 43, left + 50, 54);
    look.background = art(10004);
    look.style.font = 5;
    look.style.face = kit::kNormalFace;
    look.style.colour = {102, 255, 255};
    look.style.align = kit::HAlign::left;
    return look;
}
const int kCeilingReadoutLeft = 250;
const int kGainReadoutLeft = 112;

// Each knob is checked two ways: the strip frame drawn at its place and the readout text for the
// same value. A knob that moves while its readout stays stale fails the test.
void expectKnobsShow(const Image& window, double ceiling, double gain)
{
    EXPECT_TRUE(testeditor::showsFrameAt(window, art(10003), kKnobFrameHeight, knobFrame(ceiling), kCeilingKnob.x,
                                         kCeilingKnob.y))
        << "ceiling knob at " << ceiling;
    EXPECT_TRUE(
        testeditor::showsFrameAt(window, art(10002), kKnobFrameHeight, knobFrame(gain), kGainKnob.x, kGainKnob.y))
        << "gain knob at " << gain;
    EXPECT_TRUE(testeditor::readoutShows(window, readout(kCeilingReadoutLeft), ceilingText(ceiling)));
    EXPECT_TRUE(testeditor::readoutShows(window, readout(kGainReadoutLeft), gainText(gain)));
}

void expectButtonsShow(const Image& window, int loCutFrame, int deepFrame)
{
    EXPECT_TRUE(testeditor::showsFrameAt(window, art(10007), kButtonFrameHeight, loCutFrame, kLoCutButton.x,
                                         kLoCutButton.y))
        << "LoCut";
    EXPECT_TRUE(testeditor::showsFrameAt(window, art(10006), kButtonFrameHeight, deepFrame, kDeepButton.x,
                                         kDeepButton.y))
        << "Deep Processing";
}

// The output of a second of constant input after the start-up fade.
std::vector<float> steady(Plugin& p, float level)
{
    // 44100 frames is one second at the rate set in SetUp. Only the left channel is returned, and
    // the callers compare just that.
    const std::vector<float> in(44100, level);
    std::vector<float> outL;
    std::vector<float> outR;
    p.run(in, in, outL, outR);
    return outL;
}

class AgedmireEditor : public testeditor::EditorTest {
protected:
    AgedmireEditor() : EditorTest("agedmire") {}
    void SetUp() override
    {
        EditorTest::SetUp();
        // If the base SetUp failed, for example because the plug-in did not load, the plug-in is
        // not configured further and the test stops there.
        if (HasFatalFailure())
            return;
        p.setSampleRate(44100.0f);
        p.resume();
    }
    // An alias for the base fixture's plugin. It is bound when the member is initialized, which
    // happens after EditorTest's constructor has run.
    Plugin& p = plugin;
};

}  // namespace

TEST(AgedmireEditorRect, IsTheBackgroundsSizeBeforeOpen)
{
    Plugin p("agedmire");
    // The editor rectangle must already report the background size (bitmap 10001, 378 by 241)
    // before any window is opened.
    testeditor::expectEditorRect(p, 378, 241);
}

TEST(AgedmireArtwork, BitmapsHaveTheSizesTheLayoutNeeds)
{
    struct Size {
        int id;
        int width;
        int height;
    };
    // knobs: 41 frames of 109; buttons: 2 frames of 11
    const Size sizes[] = {{10001, 378, 241}, {10002, 109, 4469}, {10003, 109, 4469}, {10004, 50, 11},
                          {10005, 378, 241}, {10006, 90, 22},    {10007, 37, 22}};
    for (const Size& s : sizes) {
        const Image image = art(s.id);
        EXPECT_EQ(s.width, image.width) << s.id;
        EXPECT_EQ(s.height, image.height) << s.id;
    }
}

TEST_F(AgedmireEditor, OpensWithTheDefaults)
{
    EditorWindow w(p);
    ASSERT_TRUE(w.opened());
    const Image shot = w.grab();
    // Only the strip at rows 206 to 241 and columns 0 to 190 is compared with the background. The
    // rest of the window is checked by the knob, readout and button checks.
    EXPECT_TRUE(testeditor::showsAt(shot, art(10001).crop({0, 206, 190, 241}), 0, 206));
    expectKnobsShow(shot, 1.0, 0.0);
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kGainReadoutLeft), "0.00 dB"));
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kCeilingReadoutLeft), "0.00 dB"));
    expectButtonsShow(shot, 0, 0);
}

TEST_F(AgedmireEditor, KnobsAndReadoutsFollowTheHost)
{
    struct Case {
        double ceiling;
        double gain;
    };
    // The cases cover both ends of each knob, the middle, and a value just below the top.
    const Case cases[] = {{0.0, 1.0}, {1.0, 0.0}, {0.5, 0.5}, {0.99, 0.3}};
    EditorWindow w(p);
    ASSERT_TRUE(w.opened());
    for (const Case& c : cases) {
        p.setParameter(kOutCelling, static_cast<float>(c.ceiling));
        p.setParameter(kGain, static_cast<float>(c.gain));
        expectKnobsShow(w.grab(), c.ceiling, c.gain);
    }
    p.setParameter(kOutCelling, 0.5f);
    p.setParameter(kGain, 0.5f);
    Image shot = w.grab();
    // At 0.5 both readouts show 4.08 dB, with opposite signs for ceiling and gain. At the ends
    // (713 to 717) they show -12.00 and +12.00 dB.
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kCeilingReadoutLeft), "-4.08 dB"));
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kGainReadoutLeft), "+4.08 dB"));
    p.setParameter(kOutCelling, 0.0f);
    p.setParameter(kGain, 1.0f);
    shot = w.grab();
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kCeilingReadoutLeft), "-12.00 dB"));
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kGainReadoutLeft), "+12.00 dB"));

    // changed while closed, shown after the next open
    p.dispatch(effEditClose);
    p.setParameter(kGain, 0.25f);
    ASSERT_TRUE(w.reopen());
    expectKnobsShow(w.grab(), 0.0, 0.25);
}

TEST_F(AgedmireEditor, DraggedKnobMovesItsReadout)
{
    EditorWindow w(p);
    ASSERT_TRUE(w.opened());
    // the gain knob, dragged round from its lower left towards the top
    w.drag(75, 165, 107, 95);
    ASSERT_FALSE(p.automateCalls.empty());
    for (const testhost::AutomateCall& call : p.automateCalls)
        EXPECT_EQ(kGain, call.index);
    const double gain = p.getParameter(kGain);
    // The last automate call must carry the value the parameter ended at. The ceiling keeps its
    // default of 1.0 because the gesture only sends gain calls.
    EXPECT_FLOAT_EQ(p.automateCalls.back().value, static_cast<float>(gain));
    EXPECT_GT(gain, 0.3);
    expectKnobsShow(w.grab(), 1.0, gain);

    p.automateCalls.clear();
    w.drag(300, 165, 240, 110);
    ASSERT_FALSE(p.automateCalls.empty());
    for (const testhost::AutomateCall& call : p.automateCalls)
        EXPECT_EQ(kOutCelling, call.index);
    expectKnobsShow(w.grab(), p.getParameter(kOutCelling), gain);
}

TEST_F(AgedmireEditor, ButtonsLightForAnyValueButZero)
{
    EditorWindow w(p);
    ASSERT_TRUE(w.opened());
    struct Case {
        float loCut;
        float deep;
        int loCutFrame;
        int deepFrame;
    };
    // 0.01 already lights LoCut and 0.3 lights Deep Processing, so any non-zero value shows frame
    // 1.
    const Case cases[] = {{0.7f, 0.3f, 1, 1}, {0.01f, 0.0f, 1, 0}, {0.0f, 1.0f, 0, 1}, {0.0f, 0.0f, 0, 0}};
    for (const Case& c : cases) {
        p.setParameter(kLoCut, c.loCut);
        p.setParameter(kDeepProcessing, c.deep);
        expectButtonsShow(w.grab(), c.loCutFrame, c.deepFrame);
    }
}

TEST_F(AgedmireEditor, LoCutClickSwitchesTheFilter)
{
    EditorWindow w(p);
    ASSERT_TRUE(w.opened());
    // (318, 20) lies inside the LoCut button, which spans x 300 to 337 (37 wide) and y 15 to 26
    // (one 11-pixel frame).
    w.click(318, 20);
    ASSERT_EQ(1u, p.automateCalls.size());
    EXPECT_EQ(kLoCut, p.automateCalls[0].index);
    EXPECT_EQ(1.0f, p.automateCalls[0].value);
    EXPECT_EQ(1.0f, p.getParameter(kLoCut));
    expectButtonsShow(w.grab(), 1, 0);
    // the high-pass filter takes a constant level away
    EXPECT_LT(std::fabs(steady(p, 0.25f).back()), 1e-3f);

    w.click(318, 20);
    ASSERT_EQ(2u, p.automateCalls.size());
    EXPECT_EQ(0.0f, p.automateCalls[1].value);
    EXPECT_EQ(0.0f, p.getParameter(kLoCut));
    expectButtonsShow(w.grab(), 0, 0);
    // With LoCut off, a constant 0.25 comes out above 0.25. Together with the near-zero result at
    // 777, this shows the click really changed the processing.
    EXPECT_GT(steady(p, 0.25f).back(), 0.25f);  // passes, lifted by the curve
}

TEST_F(AgedmireEditor, DeepProcessingLitAtPointThreeKeepsTheGentleCurve)
{
    EditorWindow w(p);
    ASSERT_TRUE(w.opened());
    // A second instance is left at Deep Processing 0. Identical output from both shows that a
    // value of 0.3 processes the same as 0, even though the button is lit.
    Plugin gentle("agedmire");
    ASSERT_TRUE(gentle.loaded());
    gentle.setSampleRate(44100.0f);
    gentle.resume();
    p.setParameter(kDeepProcessing, 0.3f);
    expectButtonsShow(w.grab(), 0, 1);
    EXPECT_EQ(steady(gentle, 0.1f), steady(p, 0.1f));
}

TEST_F(AgedmireEditor, SplashShowsAndHidesWithoutChangingParameters)
{
    EditorWindow w(p);
    ASSERT_TRUE(w.opened());
    const Image before = w.grab();
    w.click(270, 222);
    // The first click shows the splash bitmap over the whole window. The second click must bring
    // back exactly the earlier screen.
    EXPECT_TRUE(testeditor::showsAt(w.grab(), art(10005), 0, 0));
    w.click(270, 222);
    EXPECT_TRUE(testeditor::showsAt(w.grab(), before, 0, 0));
    EXPECT_TRUE(p.automateCalls.empty());
    // Defaults by index: ceiling 1, gain 0, LoCut 0, Deep Processing 0.
    const float defaults[] = {1.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(defaults[i], p.getParameter(i)) << i;
}

TEST_F(AgedmireEditor, EveryControlReachesTheHostWithItsIndex)
{
    EditorWindow w(p);
    ASSERT_TRUE(w.opened());
    struct Gesture {
        const char* control;
        // Deep Processing is clicked at (240, 20), inside its button's span of x 195 to 285.
        int x1, y1, x2, y2;  // a click when both points are the same
        int index;
    };
    const Gesture gestures[] = {
        {"gain knob", 75, 165, 107, 95, kGain},
        {"ceiling knob", 300, 165, 240, 110, kOutCelling},
        {"LoCut button", 318, 20, 318, 20, kLoCut},
        {"Deep Processing button", 240, 20, 240, 20, kDeepProcessing},
    };
    for (const Gesture& g : gestures) {
        p.automateCalls.clear();
        // Identical start and end points mean a click; any other pair is sent as a drag.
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

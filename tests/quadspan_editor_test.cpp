// The four-band stereo shaper's editor through the built plug-in: its window
// on a virtual X server compared with the artwork and with the readout texts
// it is meant to show.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "editor_window.h"
#include "plugin_host.h"
#include "quadspan_parameters.h"

using testeditor::EditorWindow;
using testeditor::Image;

namespace {

using namespace quadspanparam;

// Band columns by their first parameter (Hi, Mid, Mid2, Lo) and left edge.
struct Band {
    // Index of the band's Pan parameter. Width and Gain follow it at +1 and +2, as the enum orders
    // them, so firstParam + row picks the parameter for a row of kBandRowY.
    int firstParam;
    // Left end of the band's horizontal slider track. The track runs 90 px from here, and the
    // band's readout sits 5 px inside it.
    int x;
};
// Listed Hi to Lo in parameter order, but drawn right to left: Hi is the rightmost column at 399
// and Lo the leftmost at 27, with each column 124 px from the next.
const Band kBands[] = {{kHiPan, 399}, {kMidPan, 275}, {kMid2Pan, 151}, {kLoPan, 27}};
const int kBandRowY[] = {279, 322, 365};  // Pan, Width, Gain

// Indexed like kCrossoverY: 0 Mid-Hi, 1 Mid2-Mid, 2 Lo-Mid2. The readouts step 96 px to the left
// from Mid-Hi to Lo-Mid2.
const kit::Rect kCrossoverReadout[] = {{312, 112, 402, 124}, {216, 112, 306, 124}, {120, 112, 210, 124}};
const int kCrossoverY[] = {142, 166, 190};  // Mid-Hi, Mid2-Mid, Lo-Mid2
const kit::Rect kLoCutReadout{406, 434, 496, 446};
const kit::Rect kHiCutReadout{406, 474, 496, 486};
const kit::Rect kLeftReadout{542, 189, 616, 201};
const kit::Rect kRightReadout{542, 207, 616, 219};

// The readout spans the same column as the band's sliders, from x + 5 to x + 95, above the Pan
// row.
kit::Rect bandReadout(const Band& b) { return {b.x + 5, 238, b.x + 95, 248}; }

// Every readout in these tests shares one background artwork, font, bold face and colour; only the
// rectangle changes from call to call.
testeditor::ReadoutLook readout(const kit::Rect& r)
{
    testeditor::ReadoutLook look;
    look.rect = r;
    look.background = testeditor::artwork("quadspan", 10018);
    look.style.font = 5;
    look.style.face = kit::kBoldFace;
    look.style.colour = {223, 254, 255};
    return look;
}

// Formats a single int into a text of at most 63 characters; longer results would be cut, which
// none of the formats used here reach.
std::string format(const char* f, int n)
{
    char text[64];
    std::snprintf(text, sizeof text, f, n);
    return text;
}

// Gives the readout text for a 0..1 gain: 20·log10(2v) dB, so 0.5 reads 0.00 and 0.25 reads -6.02.
// The editor shows the top of the range as 6.00 and zero as -oo, so tests give those two as
// literal texts instead.
std::string decibels(const char* f, float v)
{
    char text[64];
    std::snprintf(text, sizeof text, f, 20.0 * std::log10(2.0 * v));
    return text;
}

// A slider handle's left (or top) edge for a value.
int place(int first, int last, float v) { return first + static_cast<int>(v * (last - first) + 1e-4f); }

// Fixture for one plug-in instance, `plugin`, from EditorTest. Its helpers turn a parameter value
// into the pixel where a handle's artwork must appear in a grabbed window.
class QuadspanEditor : public testeditor::EditorTest {
protected:
    QuadspanEditor() : EditorTest("quadspan") {}

    // All three crossover handles share one track from 62 to 450 and differ only in y. For
    // example, Mid-Hi's default 0.75 puts the handle's left edge at 62 + 0.75·388 = 353.
    bool crossoverAt(const Image& shot, int which, float v)
    {
        return testeditor::showsAt(shot, crossoverHandle, place(62, 450, v), kCrossoverY[which]);
    }
    // A band slider spans 90 px from the column's left edge. For example, 0.5 in the Hi column
    // gives 399 + 45 = 444.
    bool bandSliderAt(const Image& shot, const Band& b, int row, float v)
    {
        return testeditor::showsAt(shot, bandHandle, place(b.x, b.x + 90, v), kBandRowY[row]);
    }
    // The master sliders are vertical and the value runs upward, hence 1 - v. A value of 1 puts
    // the top edge at 252, 0 at 421, and 0.5 at 252 + int(84.5) = 336. The caller supplies x: 559
    // for left, 582 for right.
    bool masterAt(const Image& shot, int x, float v)
    {
        return testeditor::showsAt(shot, masterHandle, x, place(252, 421, 1.0f - v));
    }
    // Checks a button's state by which frame of its artwork is drawn at x, y, with frames
    // frameHeight px tall. These tests use frame 1 for on or linked and frame 0 for off.
    bool buttonFrame(const Image& shot, int id, int frameHeight, int frame, int x, int y)
    {
        return testeditor::showsFrameAt(shot, testeditor::artwork("quadspan", id), frameHeight, frame, x, y);
    }

    // The handle artworks are loaded as members, so each test's fixture gets its own copies to
    // compare against.
    Image crossoverHandle = testeditor::artwork("quadspan", 10005);
    Image bandHandle = testeditor::artwork("quadspan", 10009);
    Image masterHandle = testeditor::artwork("quadspan", 10003);
};

}  // namespace

// The editor rectangle must be 638 by 531 even before a window opens; the about page checked below
// has this same size.
TEST(QuadspanEditorSize, RectangleIsTheBackgroundsSizeBeforeOpen)
{
    testhost::Plugin p("quadspan");
    testeditor::expectEditorRect(p, 638, 531);
}

TEST_F(QuadspanEditor, DefaultProgramAt44100)
{
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    const Image shot = window.grab();
    // Lo-Mid2 reads 105: 22000 * 0.25^4 + 20 = 105.9375, truncated.
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kCrossoverReadout[2]), "105 Hz"));
    // 22000·0.5^4 + 20 = 1375 + 20.
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kCrossoverReadout[1]), "1395 Hz"));
    // 22000·0.75^4 + 20 = 6960.9375 + 20 = 6980.9375, truncated.
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kCrossoverReadout[0]), "6980 Hz"));
    // The Lo Cut corner defaults to position 0, the bottom of the law: 20 Hz. Hi Cut's default
    // position 1 gives 22020 Hz.
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kLoCutReadout), "Cutoff: 20 Hz"));
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kHiCutReadout), "Cutoff: 22020 Hz"));
    // A master gain of 0.5 is unity: 20·log10(2·0.5) = 0 dB.
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kLeftReadout), "L: 0.00 dB"));
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kRightReadout), "R: 0.00 dB"));
    for (const Band& b : kBands) {
        // By default each band readout shows its gain, with two spaces after the colon.
        EXPECT_TRUE(testeditor::readoutShows(shot, readout(bandReadout(b)), "Gain:  0.00 dB")) << b.x;
        for (int row = 0; row < 3; ++row)
            EXPECT_TRUE(bandSliderAt(shot, b, row, 0.5f)) << b.x << " row " << row;
    }
    // The three crossover handles sit at the default positions 0.75, 0.5 and 0.25.
    EXPECT_TRUE(crossoverAt(shot, 0, 0.75f));
    EXPECT_TRUE(crossoverAt(shot, 1, 0.5f));
    EXPECT_TRUE(crossoverAt(shot, 2, 0.25f));
    // The left master slider is drawn at x 559 and the right one at 582, both at the middle of
    // their track.
    EXPECT_TRUE(masterAt(shot, 559, 0.5f));
    EXPECT_TRUE(masterAt(shot, 582, 0.5f));
    EXPECT_TRUE(buttonFrame(shot, 10012, 16, 1, 551, 30));   // EQ on
    EXPECT_TRUE(buttonFrame(shot, 10013, 13, 0, 553, 102));  // Reset
    EXPECT_TRUE(buttonFrame(shot, 10011, 25, 1, 551, 455));  // linked
    EXPECT_TRUE(buttonFrame(shot, 10015, 14, 0, 52, 432));   // Lo Cut off
    EXPECT_TRUE(buttonFrame(shot, 10014, 14, 0, 52, 472));   // Hi Cut off
    EXPECT_TRUE(buttonFrame(shot, 10017, 16, 0, 533, 73));   // limiter off
    EXPECT_TRUE(buttonFrame(shot, 10016, 13, 0, 153, 433));  // -12 dB
    // The Hi Cut slope switch, 40 px below the Lo Cut one, also starts at -12 dB.
    EXPECT_TRUE(buttonFrame(shot, 10016, 13, 0, 153, 473));
}

TEST_F(QuadspanEditor, FrequencyReadoutsShowTheCornersTheEngineRuns)
{
    // The rate is set before the window opens, so the first readouts are drawn for 48 kHz.
    plugin.setSampleRate(48000.0f);
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    // 22000 * 0.75^4 + 20 = 6980.94 at any rate that leaves the corner below half of it.
    EXPECT_TRUE(testeditor::readoutShows(window.grab(), readout(kCrossoverReadout[0]), "6980 Hz"));
    // Each case changes the rate while the window is open, so the readouts must follow the host's
    // rate and not only the rate the editor opened with.
    const struct {
        float rate;
        int32_t parameter;
        float value;
        kit::Rect readout;
        const char* text;
    } cases[] = {
        {48000.0f, kMidHi, 1.0f, kCrossoverReadout[0], "22020 Hz"},
        {48000.0f, kHiCutFc, 1.0f, kHiCutReadout, "Cutoff: 22020 Hz"},
        {48000.0f, kLoCutFc, 0.5f, kLoCutReadout, "Cutoff: 1395 Hz"},  // 22000 / 16 + 20
        // Past 0.4995 of the rate the engine holds the corner there: 11013.975 Hz.
        {22050.0f, kMidHi, 1.0f, kCrossoverReadout[0], "11013 Hz"},
        {22050.0f, kHiCutFc, 1.0f, kHiCutReadout, "Cutoff: 11013 Hz"},
        {22050.0f, kLoCutFc, 0.9f, kLoCutReadout, "Cutoff: 11013 Hz"},  // the law's 14454 Hz
        {22050.0f, kLoMid2, 0.25f, kCrossoverReadout[2], "105 Hz"},
    };
    // All cases run on one instance, so earlier settings stay in place. The 22050 Hz cases show
    // the corner held at 0.4995·22050 = 11013.975 Hz, while Lo-Mid2's 105 Hz is far below that
    // hold and stays as the law gives it.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz: " << c.text);
        plugin.setSampleRate(c.rate);
        plugin.setParameter(c.parameter, c.value);
        EXPECT_TRUE(testeditor::readoutShows(window.grab(), readout(c.readout), c.text));
    }
    // The host's display keeps the law.
    EXPECT_EQ("22020.00", plugin.paramDisplay(kMidHi));
}

TEST_F(QuadspanEditor, CrossoverSlidersFollowPushedNeighbours)
{
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    // Drag Mid-Hi to the left end: it pushes both others down with it.
    window.drag(place(62, 450, 0.75f) + 6, 147, 40, 147);
    // Dragging from 6 px inside the Mid-Hi handle to x 40, left of the track's start at 62, pins
    // Mid-Hi at 0. Only Mid-Hi is reported to the host; the two neighbours it pushes change
    // without automate calls of their own.
    ASSERT_FALSE(plugin.automateCalls.empty());
    for (const testhost::AutomateCall& c : plugin.automateCalls)
        EXPECT_EQ(kMidHi, c.index);
    EXPECT_FLOAT_EQ(0.0f, plugin.getParameter(kMidHi));
    EXPECT_FLOAT_EQ(0.0f, plugin.getParameter(kMid2Mid));
    EXPECT_FLOAT_EQ(0.0f, plugin.getParameter(kLoMid2));
    Image shot = window.grab();
    // All three handles are drawn at the track's start, and each readout shows the law's bottom:
    // 22000·0 + 20 = 20 Hz.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(crossoverAt(shot, i, 0.0f)) << i;
        EXPECT_TRUE(testeditor::readoutShows(shot, readout(kCrossoverReadout[i]), "20 Hz")) << i;
    }

    // From the host: Lo-Mid2 at 0.9 pushes the two above it up.
    plugin.setParameter(kLoMid2, 0.9f);
    // The push made from the host side must repaint all three sliders as well.
    shot = window.grab();
    const int hz = static_cast<int>(22000.0 * std::pow(0.9, 4) + 20.0);  // 14454
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(crossoverAt(shot, i, 0.9f)) << i;
        EXPECT_TRUE(testeditor::readoutShows(shot, readout(kCrossoverReadout[i]), format("%d Hz", hz))) << i;
    }
}

TEST_F(QuadspanEditor, BandReadoutShowsTheLastChangedOfPanWidthAndGain)
{
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    const Band& mid = kBands[1];
    const struct {
        int offset;  // 0 Pan, 1 Width, 2 Gain
        float value;
        std::string text;
    } cases[] = {
        {1, 0.3f, "Stereo:   30 % "},
        {0, 0.25f, "Pan:   L 50 %"},
        {0, 0.5f, "Pan:    < C > "},
        {0, 1.0f, "Pan:   R 100 %"},
        {0, 0.2501f, "Pan:   L 49 %"},
        {1, 0.5f, "Stereo:   50 % "},
        {2, 1.0f, "Gain:  6.00 dB"},
        {2, 0.0f, "Gain:  -oo dB"},
        {2, 0.25f, decibels("Gain:  %.2f dB", 0.25f)},  // -6.02
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // offset picks Pan, Width or Gain of the Mid band, whose firstParam is kMidPan.
        plugin.setParameter(mid.firstParam + c.offset, c.value);
        const Image shot = window.grab();
        EXPECT_TRUE(testeditor::readoutShows(shot, readout(bandReadout(mid)), c.text));
        // The moved slider must follow the host's value too.
        EXPECT_TRUE(bandSliderAt(shot, mid, c.offset, c.value));
        // The other bands keep their gain texts.
        EXPECT_TRUE(testeditor::readoutShows(shot, readout(bandReadout(kBands[0])), "Gain:  0.00 dB"));
    }

    // The user's slider does the same: the Lo band's Width.
    const Band& lo = kBands[3];
    // A click 32 px into the Lo column's Width row sets Width to 27/90 = 0.3, as checked below.
    window.click(lo.x + 5 + 27, kBandRowY[1] + 5);
    ASSERT_FALSE(plugin.automateCalls.empty());
    EXPECT_EQ(lo.firstParam + 1, plugin.automateCalls.back().index);
    const float width = plugin.getParameter(lo.firstParam + 1);
    EXPECT_NEAR(27.0f / 90.0f, width, 1e-6);
    // The expected text is built from the value read back, with the percentage truncated: 0.3
    // gives 30.
    EXPECT_TRUE(testeditor::readoutShows(window.grab(), readout(bandReadout(lo)),
                                         format("Stereo:   %d %% ", static_cast<int>(100.0f * width))));
}

TEST_F(QuadspanEditor, ResetButtonCentresTheBandsAndFallsBack)
{
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    // These band values are set from the host before the click, so the Reset button has something
    // to undo.
    plugin.setParameter(kHiPan, 0.1f);
    plugin.setParameter(kMid2Width, 0.9f);
    plugin.setParameter(kLoGain, 0.2f);
    window.click(583, 108);
    // The click reports only Reset with value 1. The band parameters it moves back to 0.5 send no
    // automate calls.
    ASSERT_EQ(1u, plugin.automateCalls.size());
    EXPECT_EQ(kReset, plugin.automateCalls[0].index);
    EXPECT_FLOAT_EQ(1.0f, plugin.automateCalls[0].value);
    // Reset falls back to 0 by itself, and its button is drawn at frame 0 again.
    EXPECT_FLOAT_EQ(0.0f, plugin.getParameter(kReset));
    const Image shot = window.grab();
    EXPECT_TRUE(buttonFrame(shot, 10013, 13, 0, 553, 102));
    for (const Band& b : kBands) {
        EXPECT_TRUE(testeditor::readoutShows(shot, readout(bandReadout(b)), "Gain:  0.00 dB")) << b.x;
        for (int row = 0; row < 3; ++row)
            EXPECT_TRUE(bandSliderAt(shot, b, row, 0.5f)) << b.x << " row " << row;
    }
}

TEST_F(QuadspanEditor, RightMasterSnapsBackWhileLinked)
{
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    // 336 + 6 = 342: the drag starts 6 px below the handle's top edge.
    const int centre = place(252, 421, 0.5f) + 6;
    window.drag(591, centre, 591, 280);
    // While linked, a drag on the right slider is still reported to the host, but Mst_GainR stays
    // at 0.5 and the handle is redrawn at the middle.
    ASSERT_FALSE(plugin.automateCalls.empty());
    EXPECT_EQ(kMasterGainR, plugin.automateCalls.back().index);
    EXPECT_FLOAT_EQ(0.5f, plugin.getParameter(kMasterGainR));
    Image shot = window.grab();
    EXPECT_TRUE(masterAt(shot, 582, 0.5f));
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kRightReadout), "R: 0.00 dB"));

    // The left slider takes the right one along.
    window.drag(568, centre, 568, 280);
    // A drag to y 280 puts the handle's top at 280 - 6 = 274. The value is 1 - (274 - 252)/169 = 1
    // - 22/169 ≈ 0.8698.
    const float left = plugin.getParameter(kMasterGainL);
    EXPECT_NEAR(1.0f - (280 - 6 - 252) / 169.0f, left, 1e-6);
    // Linked, the right gain takes the left value, and both handles and readouts follow it.
    EXPECT_FLOAT_EQ(left, plugin.getParameter(kMasterGainR));
    shot = window.grab();
    EXPECT_TRUE(masterAt(shot, 559, left));
    EXPECT_TRUE(masterAt(shot, 582, left));
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kLeftReadout), decibels("L: %.2f dB", left)));
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kRightReadout), decibels("R: %.2f dB", left)));

    // Unlinked, the right slider goes its own way.
    window.click(578, 467);
    // The click on the link button toggled Link to 0.
    EXPECT_FLOAT_EQ(0.0f, plugin.getParameter(kLink));
    // Unlinked, the drag to y 400 sets the right gain to 1 - 142/169 ≈ 0.160, while the left gain
    // keeps its value.
    window.drag(591, 280, 591, 400);
    const float right = plugin.getParameter(kMasterGainR);
    EXPECT_NEAR(1.0f - (400 - 6 - 252) / 169.0f, right, 1e-6);
    shot = window.grab();
    // The link button is drawn at frame 0 once unlinked.
    EXPECT_TRUE(buttonFrame(shot, 10011, 25, 0, 551, 455));
    EXPECT_TRUE(masterAt(shot, 582, right));
    EXPECT_TRUE(masterAt(shot, 559, left));
}

TEST_F(QuadspanEditor, SlopeSwitchHalvesAndTheTopOfTheMasterRange)
{
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    // Each slope switch is split in two: a click on its right part sets 1 (-24 dB) and a click on
    // its left part sets 0. On the Hi Cut switch the split lies between x 192 and x 193.
    const struct {
        int x;
        int y;
        int parameter;
        float value;
    } clicks[] = {
        {225, 439, kLoCutSlope, 1.0f}, {160, 439, kLoCutSlope, 0.0f}, {193, 479, kHiCutSlope, 1.0f},
        {192, 479, kHiCutSlope, 0.0f}, {193, 479, kHiCutSlope, 1.0f},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        // Clearing the record before each click lets the assertion demand exactly one automate
        // call per click.
        plugin.automateCalls.clear();
        window.click(c.x, c.y);
        ASSERT_EQ(1u, plugin.automateCalls.size());
        EXPECT_EQ(c.parameter, plugin.automateCalls[0].index);
        EXPECT_FLOAT_EQ(c.value, plugin.automateCalls[0].value);
        // The switch's frame, 0 or 1, equals the value it sent, and it is drawn 6 px above the
        // click.
        EXPECT_TRUE(buttonFrame(window.grab(), 10016, 13, static_cast<int>(c.value), 153, c.y - 6));
    }
    // The last Hi Cut click set 1, and the last Lo Cut click set 0.
    EXPECT_EQ("-24dB", plugin.paramDisplay(kHiCutSlope));
    EXPECT_EQ("-12dB", plugin.paramDisplay(kLoCutSlope));

    // Link is turned off before the right gain is set; while linked, the right gain would follow
    // the left one.
    plugin.setParameter(kMasterGainL, 1.0f);
    plugin.setParameter(kLink, 0.0f);
    plugin.setParameter(kMasterGainR, 0.0f);
    const Image shot = window.grab();
    // At the top of the range the readout shows 6.00 dB, and at 0 it shows -oo.
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kLeftReadout), "L:  6.00 dB"));
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kRightReadout), "R:  -oo dB"));
    EXPECT_TRUE(masterAt(shot, 559, 1.0f));
    EXPECT_TRUE(masterAt(shot, 582, 0.0f));
}

TEST_F(QuadspanEditor, QuestionMarkShowsTheAboutPageAndChangesNothing)
{
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    const Image before = window.grab();
    const Image about = testeditor::artwork("quadspan", 10002);
    // The about artwork is as large as the whole editor, so comparing it at 0, 0 covers the entire
    // window.
    ASSERT_EQ(638, about.width);
    ASSERT_EQ(531, about.height);
    // The first click shows the about page, and the second click brings back exactly the earlier
    // image. Neither click sends an automate call.
    window.click(326, 523);
    EXPECT_TRUE(testeditor::showsAt(window.grab(), about, 0, 0));
    window.click(326, 523);
    EXPECT_TRUE(testeditor::showsAt(window.grab(), before, 0, 0));
    EXPECT_TRUE(plugin.automateCalls.empty());
}

TEST_F(QuadspanEditor, ProgramChangeMovesEveryControl)
{
    EditorWindow window(plugin);
    ASSERT_TRUE(window.opened());
    // These edits go to program 0. Program 1 still holds its defaults, so after the switch every
    // affected control must be redrawn.
    plugin.setParameter(kHiWidth, 0.8f);
    plugin.setParameter(kOutLimit, 1.0f);
    plugin.setParameter(kLoCutFc, 0.5f);
    plugin.setProgram(1);
    const Image shot = window.grab();
    for (const Band& b : kBands) {
        EXPECT_TRUE(testeditor::readoutShows(shot, readout(bandReadout(b)), "Gain:  0.00 dB")) << b.x;
        EXPECT_TRUE(bandSliderAt(shot, b, 1, 0.5f)) << b.x;
    }
    EXPECT_TRUE(buttonFrame(shot, 10017, 16, 0, 533, 73));
    EXPECT_TRUE(testeditor::readoutShows(shot, readout(kLoCutReadout), "Cutoff: 20 Hz"));
}
